"""The program tells the truth: real faults (the service stopped, a proxy
that refuses, the storage folder removed, unreadable or on a full disk,
signed out) seen on every surface the owner looks at, and their end seen
too. For the headless program: `--status` (exit code, its State line, the
JSON record) and its journal (standard error). For the tray program: the
icon's picture under a real tray host, and the balloons.

Every fault must show within 10 s (the program looks at its storage folder
every 5 s), and so must its end."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from e2e_headless import (NOBODY, RECONNECTED_WITHIN, SHOWN_WITHIN, Headless, free_port,
                          status_text, unavailable)
from e2e_processes import HEADLESS_BINARY, LINK_COUNT, ProcessGroup, Program, wait_for


@pytest.fixture
def service(start_service):
    return start_service()


def test_a_storage_folder_removed_and_made_again(make_program, service):
    headless = Headless(make_program, service)
    headless.start()
    headless.assert_serving(30)
    shutil.rmtree(headless.folder)
    record = headless.assert_problem("storage-problem", "is missing")
    assert record["reason"] == f"The storage folder {headless.folder} is missing", record
    assert record["linksUp"] == LINK_COUNT  # links up do not make it a success
    headless.folder.mkdir()
    headless.assert_serving()
    assert headless.journal().count("is missing") == 1, headless.journal()


def test_a_full_disk_under_the_storage_folder(make_program, service):
    headless = Headless(make_program, service)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs",
                              str(headless.folder)], capture_output=True, text=True)
    if mounted.returncode != 0:
        unavailable(f"cannot mount a tmpfs: {mounted.stderr.strip()}")
    try:
        headless.start()
        headless.assert_serving(30)
        with open(headless.folder / "filler.bin", "wb") as filler:
            try:
                filler.write(b"f" * (4 << 20))
            except OSError:
                pass  # full, as meant
        headless.assert_problem("storage-problem", "is full")
        (headless.folder / "filler.bin").unlink()
        headless.assert_serving()
    finally:
        headless.run.stop()
        subprocess.run(["umount", "-l", str(headless.folder)])


def test_the_service_stopped_and_started_again(make_program, service):
    headless = Headless(make_program, service)
    headless.start()
    headless.assert_serving(30)
    service.stop()
    headless.assert_problem("reconnecting", "Can't reach the Brumet service")
    code, text = status_text(headless.program)
    assert "Can't reach the Brumet service — retrying" in text, text
    service.start()
    headless.assert_serving(RECONNECTED_WITHIN)


def test_a_proxy_that_refuses(make_program, service):
    headless = Headless(make_program, service)
    closed = free_port()  # nothing listens there
    headless.start("--proxy", f"http://127.0.0.1:{closed}")
    record = headless.assert_problem("reconnecting", "The proxy fails", timeout=30)
    assert f"127.0.0.1:{closed}" in record["reason"], record
    headless.run.stop()
    headless.start("--proxy", "direct")
    headless.assert_serving(30)


def test_an_unreadable_storage_folder(service, request, cert_dir):
    """Root reads any folder: here the program runs as a user of its own,
    as a person's program does, from folders that user can reach."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        unavailable("running the program as another user needs root and setpriv")
    root = Path(tempfile.mkdtemp(prefix="brumet-nobody-"))
    request.addfinalizer(lambda: shutil.rmtree(root, ignore_errors=True))
    os.chmod(root, 0o755)
    binary = root / "brumetd"
    shutil.copy2(HEADLESS_BINARY, binary)
    ca = root / "ca.pem"
    shutil.copy2(cert_dir / "ca.pem", ca)
    program = Program(root / "program", None, ca, binary)
    request.addfinalizer(program.stop)

    def make_program(binary=None):
        return program

    headless = Headless(make_program, service)
    for path in (root, *root.rglob("*")):
        os.chown(path, NOBODY, NOBODY, follow_symlinks=False)

    def as_nobody():
        run = ProcessGroup(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}",
                            "--clear-groups", binary], program.root / "nobody.log",
                           env=program.env(), cwd=program.home)
        program.runs.append(run)
        return run

    headless.start(command=as_nobody)
    headless.assert_serving(30)
    os.chmod(headless.folder, 0)
    record = headless.assert_problem("storage-problem", "cannot be read")
    assert record["reason"] == f"The storage folder {headless.folder} cannot be read"
    os.chmod(headless.folder, 0o700)
    headless.assert_serving()


def icon_colour(desktop):
    """The colour of the tray icon's badge, left of its glyph: "indigo"
    (serving), "amber" (a problem) or "grey" (signed out)."""
    centre = desktop.tray_icon()
    if centre is None:
        return None
    x, y = centre
    r, g, b = desktop.pixels((x - 8, y, 1, 1))[:3]
    if b > r + 60:
        return "indigo"
    if r > b + 60:
        return "amber"
    return "grey"


def test_the_tray_shows_a_storage_problem_and_its_end(desktop, make_program, service):
    program = make_program(desktop)
    folder = program.home / "Storage"
    folder.mkdir()
    storage_id = "FFEEDDCCBBAA99887766554433221100"
    program.write_signed_in_config(folder, storage_id, loggingActivated="1")
    run = program.start()
    wait_for(lambda: len(service.auths(storage_id)) >= LINK_COUNT, 30,
             "the tray program's links did not come up", run.output_tail)
    wait_for(lambda: icon_colour(desktop) == "indigo", SHOWN_WITHIN,
             "the icon never showed serving", lambda: icon_colour(desktop))
    assert desktop.popups(run.pid) == []

    shutil.rmtree(folder)
    wait_for(lambda: icon_colour(desktop) == "amber", SHOWN_WITHIN,
             "the icon never showed the problem", lambda: icon_colour(desktop))
    wait_for(lambda: desktop.popups(run.pid), SHOWN_WITHIN, "no balloon told of the problem")
    desktop.screenshot("tray-storage-problem.png")
    wait_for(lambda: f"Balloon: The storage folder {folder} is missing" in program.log_text(),
             5, "the balloon did not say what is wrong")

    folder.mkdir()
    wait_for(lambda: icon_colour(desktop) == "indigo", SHOWN_WITHIN,
             "the icon never showed the problem's end", lambda: icon_colour(desktop))
    wait_for(lambda: f"Balloon: Serving again: {folder}" in program.log_text(), 5,
             "no balloon told of the problem's end")
