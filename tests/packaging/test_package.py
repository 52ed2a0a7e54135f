"""The installation and the two Debian packages (the desktop one and the
headless one): what they put where, what they depend on, and that the
installed programs start."""

import os
import re
import subprocess

import pytest

BUILD = os.environ.get("BRUMET_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
SIZES = ["16", "22", "24", "32", "48", "64", "128", "256", "512"]
DESKTOP_FILES = sorted(
    ["etc/xdg/autostart/brumet.desktop",
     "usr/bin/brumet",
     "usr/libexec/brumet/brumet-thumbnailer",
     "usr/libexec/brumet/brumet-window",
     "usr/share/applications/brumet.desktop",
     "usr/share/doc/brumet/changelog.gz",
     "usr/share/doc/brumet/copyright",
     "usr/share/man/man1/brumet.1.gz"]
    + [f"usr/share/icons/hicolor/{s}x{s}/apps/brumet.png" for s in SIZES])
HEADLESS_FILES = sorted(
    ["usr/bin/brumetd",
     "usr/lib/systemd/user/brumet.service",
     "usr/libexec/brumetd/brumet-thumbnailer",
     "usr/share/doc/brumet-headless/changelog.gz",
     "usr/share/doc/brumet-headless/copyright",
     "usr/share/man/man1/brumetd.1.gz"])
# What a machine without a desktop must not be made to install. (Wayland's
# small server library is not among them: Debian 13's video decoders pull
# it in through the graphics buffer library.)
DESKTOP_ONLY = ("libqt6gui", "libqt6widgets", "libqt6webengine", "libqt6qml", "libqt6quick",
                "qml6-module", "libqt5", "qml-module", "xserver", "xvfb", "libgtk")
# The QML modules the window imports, which no library link names.
QML_MODULES = ["qml6-module-qtquick", "qml6-module-qtquick-window", "qml6-module-qtwebengine",
               "qml6-module-qtwebchannel", "qml6-module-qt-labs-platform"]


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, check=False, **options)


def files_below(root):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


@pytest.fixture(scope="module")
def packages(tmp_path_factory):
    """Both packages, by name."""
    output = tmp_path_factory.mktemp("package")
    result = run("cpack", "-B", str(output), cwd=BUILD)
    assert result.returncode == 0, result.stdout + result.stderr
    debs = sorted(name for name in os.listdir(output) if name.endswith(".deb"))
    assert debs == ["brumet-headless_1.3.442_amd64.deb", "brumet_1.3.442_amd64.deb"], debs
    return {name.split("_")[0]: os.path.join(output, name) for name in debs}


@pytest.fixture(scope="module")
def package(packages):
    return packages["brumet"]


@pytest.fixture(scope="module")
def headless_package(packages):
    return packages["brumet-headless"]


def control_fields(package):
    info = run("dpkg-deb", "--info", package).stdout
    return dict(line.strip().split(": ", 1) for line in info.splitlines()
                if ": " in line and line.startswith(" ") and not line.startswith("  "))


def listed_files(package):
    contents = run("dpkg-deb", "--contents", package).stdout
    return sorted(line.split()[-1].lstrip("./") for line in contents.splitlines()
                  if not line.startswith("d"))


def dependency_names(field):
    """The package names of a Depends field, alternatives included."""
    return [re.split(r"[ (]", choice.strip())[0]
            for entry in field.split(",") for choice in entry.split("|")]


def linked_packages(binary):
    """The packages of this system that hold the shared libraries `binary`
    names, found by the system itself (the loader's paths, then dpkg), so
    that the expectation follows the release the test runs on."""
    listing = run("ldd", str(binary)).stdout
    found_at = dict(re.findall(r"^\s*(\S+) => (/\S+) \(", listing, re.MULTILINE))
    names = needed_libraries(binary)
    assert names and set(names) <= set(found_at), listing
    paths = [found_at[name] for name in names]
    owners = set()
    for path in paths:
        real = os.path.realpath(path)
        # dpkg knows a library by the path its package installed, with or
        # without the /usr that merged folders add.
        candidates = {path, real} | {p[len("/usr"):] for p in (path, real) if p.startswith("/usr/")}
        candidates |= {"/usr" + p for p in (path, real) if not p.startswith("/usr/")}
        found = run("dpkg", "-S", *sorted(candidates)).stdout
        names = {line.split(":")[0] for line in found.splitlines() if ": " in line}
        assert names, f"no package holds {path}"
        owners |= names
    return owners


def test_install_puts_exactly_the_expected_files_under_destdir(tmp_path):
    result = run("cmake", "--install", BUILD, env={**os.environ, "DESTDIR": str(tmp_path)})
    assert result.returncode == 0, result.stderr
    assert files_below(tmp_path) == sorted(DESKTOP_FILES + HEADLESS_FILES)
    for entry in ["usr/share/applications/brumet.desktop", "etc/xdg/autostart/brumet.desktop"]:
        validation = run("desktop-file-validate", str(tmp_path / entry))
        assert validation.returncode == 0 and validation.stdout == "", validation.stdout


# Each library package a program loads is a dependency, under the name this
# release gives it; and none of Qt 5.
def test_package_lists_its_files_and_runtime_dependencies(package, tmp_path):
    fields = control_fields(package)
    assert fields["Package"] == "brumet"
    assert fields["Version"] == "1.3.442"
    depends = dependency_names(fields["Depends"])
    assert run("dpkg-deb", "-x", package, str(tmp_path)).returncode == 0
    for program in ["usr/bin/brumet", "usr/libexec/brumet/brumet-window",
                    "usr/libexec/brumet/brumet-thumbnailer"]:
        needed = linked_packages(tmp_path / program)
        assert sorted(needed - set(depends)) == [], program
    for needed in QML_MODULES:
        assert needed in depends, needed
    assert [name for name in depends if name.startswith(("libqt5", "qml-module"))] == [], depends
    assert any(name.startswith("libqt6webenginequick6") for name in depends), depends
    assert listed_files(package) == DESKTOP_FILES
    # The login entry is a configuration file the user may change.
    assert run("dpkg-deb", "-I", package, "conffiles").stdout.strip() == \
        "/etc/xdg/autostart/brumet.desktop"


def test_headless_package_needs_no_desktop(headless_package, tmp_path):
    fields = control_fields(headless_package)
    assert fields["Package"] == "brumet-headless"
    assert fields["Version"] == "1.3.442"
    assert listed_files(headless_package) == HEADLESS_FILES
    depends = dependency_names(fields["Depends"])
    assert run("dpkg-deb", "-x", headless_package, str(tmp_path)).returncode == 0
    for program in ["usr/bin/brumetd", "usr/libexec/brumetd/brumet-thumbnailer"]:
        needed = linked_packages(tmp_path / program)
        assert sorted(needed - set(depends)) == [], program
    assert any(name.startswith("libqt6core6") for name in depends), depends
    assert [name for name in depends if name.startswith(DESKTOP_ONLY)] == [], depends
    assert "systemd" in fields["Recommends"]
    # Nor through what those packages need in turn: what apt would install
    # on a machine that has nothing yet (an empty package status), choosing
    # among alternatives as it does.
    empty_status = tmp_path / "empty-status"
    empty_status.write_text("")
    plan = run("apt-get", "--simulate", "--no-install-recommends", "-o", "Debug::NoLocking=1",
               "-o", f"Dir::State::status={empty_status}", "install", *depends)
    if plan.returncode != 0:
        reason = f"apt cannot plan installing {depends}: {plan.stderr.strip()[-300:]}"
        # Set-up fetches the lists: where they must be there, a skip would
        # only hide a fault.
        if os.environ.get("CI") == "true" or os.environ.get("BRUMET_TESTS_REQUIRED") == "1":
            pytest.fail(reason, pytrace=False)
        pytest.skip(reason)
    installed = [line.split()[1] for line in plan.stdout.splitlines() if line.startswith("Inst ")]
    assert set(depends) <= set(installed), plan.stdout
    assert sorted(name for name in installed if name.startswith(DESKTOP_ONLY)) == []


def test_both_packages_install_side_by_side(package, headless_package):
    assert set(listed_files(package)).isdisjoint(listed_files(headless_package))


def test_the_user_service_passes_systemd_verification(headless_package, tmp_path):
    assert run("dpkg-deb", "-x", headless_package, str(tmp_path)).returncode == 0
    unit = (tmp_path / "usr/lib/systemd/user/brumet.service").read_text()
    assert "\nExecStart=/usr/bin/brumetd\n" in unit and "\nType=notify\n" in unit
    # The program is checked where the package put it, not where it will be.
    checked = tmp_path / "brumet.service"
    checked.write_text(unit.replace("/usr/bin/brumetd", str(tmp_path / "usr/bin/brumetd")))
    result = run("systemd-analyze", "verify", "--man=no", str(checked))
    assert result.returncode == 0, result.stderr
    # Verification only warns about much (an unknown type, a bad option).
    assert result.stdout + result.stderr == ""


# One line per tag: its level, the package (and its type), the tag's name.
LINTIAN_TAG = re.compile(r"^([EWIPXCNO]): brumet(?:-headless)?(?: [a-z]+)?: (\S+)")


@pytest.mark.parametrize("name", ["brumet", "brumet-headless"])
def test_package_passes_lintian_without_errors(packages, name):
    # Classification tags (always some) show that lintian looked inside.
    result = run("lintian", "--display-level", "+classification", "--tag-display-limit", "0",
                 packages[name])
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
    assert "libQt6Widgets.so.6" in tray, tray
    heavy = ("libQt6WebEngine", "libQt6Quick", "libQt6Qml", "libopencv")
    assert [name for name in tray if name.startswith(heavy)] == [], tray
    assert "libQt6WebEngineQuick.so.6" in window, window
    assert [name for name in tray + window if name.startswith("libQt5")] == [], tray + window


def test_the_installed_headless_program_starts_without_a_display(headless_package, tmp_path):
    assert run("dpkg-deb", "-x", headless_package, str(tmp_path)).returncode == 0
    binary = tmp_path / "usr/bin/brumetd"
    needed = needed_libraries(binary)
    assert [name for name in needed if name.startswith(("libQt6Gui", "libQt6Widgets",
                                                        "libQt6WebEngine", "libQt5",
                                                        "libopencv"))] == []
    environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    environment["HOME"] = str(tmp_path / "home")
    result = run(str(binary), "--version", env=environment)
    assert (result.returncode, result.stdout) == (0, "Brumet 1.3.442.0\n"), result.stderr
    result = run(str(binary), "--help", env=environment)
    assert result.returncode == 0 and "--sign-in" in result.stdout, result.stdout
    assert not os.path.exists(tmp_path / "home")


def test_the_installed_program_starts(package, tmp_path):
    assert run("dpkg-deb", "-x", package, str(tmp_path)).returncode == 0
    environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    environment["HOME"] = str(tmp_path / "home")
    result = run(str(tmp_path / "usr/bin/brumet"), "--help", env=environment)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("Brumet help\nBrumet options:\n")
    assert result.stdout.endswith("Received program options. Brumet will not be started.")
    assert not os.path.exists(tmp_path / "home")
