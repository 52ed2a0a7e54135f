"""The installation and the Debian package: what they put where, what the
package depends on, and that the installed program starts."""

import os
import re
import subprocess

import pytest

BUILD = os.environ.get("BRUMET_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
SIZES = ["16", "22", "24", "32", "48", "64", "128", "256", "512"]
EXPECTED_FILES = sorted(
    ["etc/xdg/autostart/brumet.desktop",
     "usr/bin/brumet",
     "usr/libexec/brumet/brumet-thumbnailer",
     "usr/libexec/brumet/brumet-window",
     "usr/share/applications/brumet.desktop",
     "usr/share/doc/brumet/changelog.gz",
     "usr/share/doc/brumet/copyright",
     "usr/share/man/man1/brumet.1.gz"]
    + [f"usr/share/icons/hicolor/{s}x{s}/apps/brumet.png" for s in SIZES])


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, check=False, **options)


def files_below(root):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    output = tmp_path_factory.mktemp("package")
    result = run("cpack", "-B", str(output), cwd=BUILD)
    assert result.returncode == 0, result.stdout + result.stderr
    debs = [name for name in os.listdir(output) if name.endswith(".deb")]
    assert len(debs) == 1, debs
    return os.path.join(output, debs[0])


def test_install_puts_exactly_the_expected_files_under_destdir(tmp_path):
    result = run("cmake", "--install", BUILD, env={**os.environ, "DESTDIR": str(tmp_path)})
    assert result.returncode == 0, result.stderr
    assert files_below(tmp_path) == EXPECTED_FILES
    for entry in ["usr/share/applications/brumet.desktop", "etc/xdg/autostart/brumet.desktop"]:
        validation = run("desktop-file-validate", str(tmp_path / entry))
        assert validation.returncode == 0 and validation.stdout == "", validation.stdout


def test_package_lists_its_files_and_runtime_dependencies(package):
    info = run("dpkg-deb", "--info", package).stdout
    fields = dict(line.strip().split(": ", 1) for line in info.splitlines()
                  if ": " in line and line.startswith(" ") and not line.startswith("  "))
    assert fields["Package"] == "brumet"
    assert fields["Version"] == "1.3.442"
    depends = fields["Depends"]
    for needed in ["libqt5webengine5", "libqt5widgets5", "libboost-log1.74.0", "libpoconetssl80",
                   "libpocodatasqlite80", "libopencv-videoio406", "libseccomp2", "libssl3",
                   "qml-module-qtwebengine", "qml-module-qtquick-controls",
                   "qml-module-qtquick-dialogs", "qml-module-qtwebchannel"]:
        assert needed in depends, needed
    contents = run("dpkg-deb", "--contents", package).stdout
    listed = sorted(line.split()[-1].lstrip("./") for line in contents.splitlines()
                    if not line.startswith("d"))
    assert listed == EXPECTED_FILES
    # The login entry is a configuration file the user may change.
    assert run("dpkg-deb", "-I", package, "conffiles").stdout.strip() == \
        "/etc/xdg/autostart/brumet.desktop"


# One line per tag: its level, the package (and its type), the tag's name.
LINTIAN_TAG = re.compile(r"^([EWIPXCNO]): brumet(?: [a-z]+)?: (\S+)")


def test_package_passes_lintian_without_errors(package):
    # Classification tags (always some) show that lintian looked inside.
    result = run("lintian", "--display-level", "+classification", "--tag-display-limit", "0",
                 package)
    assert result.returncode == 0, result.stdout + result.stderr
    tags = [LINTIAN_TAG.match(line) for line in result.stdout.splitlines()]
    assert all(tags), result.stdout
    assert "data-tarball-compression-format" in [tag[2] for tag in tags], result.stdout
    assert [tag[0] for tag in tags if tag[1] == "E"] == [], result.stdout


def needed_libraries(binary):
    dynamic = run("readelf", "--dynamic", binary).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)


def test_the_tray_program_leaves_the_web_engine_to_its_window(package, tmp_path):
    assert run("dpkg-deb", "-x", package, str(tmp_path)).returncode == 0
    tray = needed_libraries(tmp_path / "usr/bin/brumet")
    window = needed_libraries(tmp_path / "usr/libexec/brumet/brumet-window")
    assert "libQt5Widgets.so.5" in tray, tray
    heavy = ("libQt5WebEngine", "libQt5Quick", "libQt5Qml", "libopencv")
    assert [name for name in tray if name.startswith(heavy)] == [], tray
    assert "libQt5WebEngine.so.5" in window, window


def test_the_installed_program_starts(package, tmp_path):
    assert run("dpkg-deb", "-x", package, str(tmp_path)).returncode == 0
    environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    environment["HOME"] = str(tmp_path / "home")
    result = run(str(tmp_path / "usr/bin/brumet"), "--help", env=environment)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("Brumet help\nBrumet options:\n")
    assert result.stdout.endswith("Received program options. Brumet will not be started.")
    assert not os.path.exists(tmp_path / "home")
