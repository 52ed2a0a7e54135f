"""`make test-debian13` finds the machine's Debian mirror in whichever apt
source files exist: the one-line form, the deb822 form alone (a fresh
Debian 12 machine here), or none, which it says."""

import os
import pathlib
import subprocess

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "test-debian13"

DEB822 = """Types: deb
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main

Types: deb
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main
"""


def mirrors(apt):
    return subprocess.run([str(SCRIPT), "--mirrors"], capture_output=True, text=True,
                          env={**os.environ, "BRUMET_APT_DIR": str(apt)}, timeout=30)


def test_the_mirror_is_found_in_each_form_and_its_absence_is_said(tmp_path):
    cases = {
        "deb822 alone": {"sources.list.d/debian.sources": DEB822},
        "one-line form": {"sources.list": "deb http://mirror.example/debian/ bookworm main\n"
                                          "deb http://mirror.example/debian-security bookworm"
                                          "-security main\n"},
    }
    for name, files in cases.items():
        apt = tmp_path / name.replace(" ", "-")
        for relative, text in files.items():
            (apt / relative).parent.mkdir(parents=True, exist_ok=True)
            (apt / relative).write_text(text)
        done = mirrors(apt)
        assert done.returncode == 0, f"{name}: {done.stdout}{done.stderr}"
        assert done.stdout.split() == ["http://mirror.example/debian",
                                       "http://mirror.example/debian-security"], name
    empty = tmp_path / "none"
    (empty / "sources.list.d").mkdir(parents=True)
    done = mirrors(empty)
    assert done.returncode == 1 and "no Debian mirror" in done.stdout, done.stdout + done.stderr
