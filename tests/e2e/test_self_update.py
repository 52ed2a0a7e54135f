"""Updating itself: a request through the relay names a newer release; the
program fetches the installer from the service, checks its SHA-256, starts
it and ends, or refuses an installer whose checksum does not match."""

import hashlib
import os
import re
import stat
import uuid
from pathlib import Path

from e2e_processes import LINK_COUNT, wait_for

RELEASE = "9.9.9.9"
INSTALLER = "BrumetSetup.exe"
SWITCHES = ["/VERYSILENT", "/NORESTART", "/CLOSEAPPLICATIONS", "/RESTARTAPPLICATIONS"]
UPDATE_REQUEST = {"requestType": "Heartbeat", "latestStorageVersion": RELEASE}


def make_installer(folder, record):
    """A stand-in installer: a shell script that writes where it was
    started from and its arguments, one a line, to `record`, and the
    descriptors a program it starts has (`ls -l`) to `record`.fds."""
    folder.mkdir(parents=True, exist_ok=True)
    script = folder / INSTALLER
    script.write_text("#!/bin/sh\n"
                      "# Records how the installer was started.\n"
                      f"ls -l /proc/self/fd > '{record}.fds'\n"
                      f"printf '%s\\n' \"$0\" \"$@\" > '{record}.part' && "
                      f"mv '{record}.part' '{record}'\n")
    os.chmod(script, 0o644)  # the program must make it executable itself
    return script


def start_signed_in(make_program, desktop, folder_name, **config):
    program = make_program(desktop)
    folder = program.home / folder_name
    folder.mkdir()
    storage_id = uuid.uuid4().hex.upper()
    program.write_signed_in_config(folder, storage_id, **config)
    return program, folder, storage_id, program.start()


def wait_links(service, storage_id, run):
    wait_for(lambda: len(service.auths(storage_id)) >= LINK_COUNT, 30,
             f"{LINK_COUNT} links never authenticated", run.output_tail)


def test_newer_release_is_downloaded_checked_and_started(desktop, make_program,
                                                         start_service, tmp_path):
    record = tmp_path / "installer-started.txt"
    installer = make_installer(tmp_path / "installers", record)
    service = start_service("--installers", installer.parent, "--release-name", RELEASE)
    program, folder, storage_id, run = start_signed_in(make_program, desktop, "Storage")
    wait_links(service, storage_id, run)

    service.raw(UPDATE_REQUEST, storage_id)

    wait_for(lambda: run.returncode() is not None, 60,
             "the program did not end to let the installer run", run.output_tail)
    assert run.returncode() == 0, run.output_tail()
    wait_for(record.exists, 15, "the installer was never started")
    started, *arguments = record.read_text().splitlines()
    assert arguments == SWITCHES
    # What ran is the copy fetched into the user's private updates folder,
    # started from the descriptor it was checked through; it is byte for
    # byte the service's.
    assert started == "/proc/self/fd/3", started
    fetched = program.data_home / "brumet" / "updates" / INSTALLER
    assert stat.S_IMODE(fetched.parent.stat().st_mode) == 0o700
    digest = hashlib.sha256(installer.read_bytes()).hexdigest()
    assert hashlib.sha256(fetched.read_bytes()).hexdigest() == digest
    assert not any(folder.rglob(INSTALLER)), "the installer was fetched into the storage"
    assert service.requests("/latest-release"), "the release was never asked for"
    assert service.requests(f"/installers/{INSTALLER}"), "the installer was never fetched"
    assert program.config()["applicationUpdated"] == "1", program.config()
    # Started with standard input, output and error and its own file only:
    # no socket, log file or other descriptor of the program.
    # (`ls` sees what a program the installer starts inherits; the one
    # descriptor it opens itself is its listing of /proc/<pid>/fd.)
    for line in Path(f"{record}.fds").read_text().splitlines():
        if " -> " not in line:
            continue
        number, target = line.split()[-3], line.split(" -> ", 1)[1]
        assert (int(number) <= 2 or target == str(fetched)
                or re.fullmatch(r"/proc/\d+/fd", target)), line


def test_installer_with_a_wrong_checksum_is_not_started(desktop, make_program,
                                                        start_service, tmp_path):
    record = tmp_path / "installer-started.txt"
    installer = make_installer(tmp_path / "installers", record)
    service = start_service("--installers", installer.parent, "--release-name", RELEASE,
                            "--release-checksum", "0" * 64)
    program, folder, storage_id, run = start_signed_in(make_program, desktop, "Storage",
                                                       loggingActivated="1")
    wait_links(service, storage_id, run)

    result, replies = service.raw(UPDATE_REQUEST, storage_id)
    # The request is answered as usual, at once; the update is checked
    # meanwhile, off the link.
    assert result.returncode == 0, result.stdout + result.stderr
    assert [reply["status"] for reply in replies] == ["OK"], replies
    wait_for(lambda: service.requests(f"/installers/{INSTALLER}"), 30,
             "the installer was never fetched")
    wait_for(lambda: "Installer corrupted" in program.log_text(), 15,
             "the log does not say 'Installer corrupted'")
    # Further requests naming the same release are served without another
    # download for an hour.
    for _ in range(3):
        result, replies = service.raw(UPDATE_REQUEST, storage_id)
        assert [reply["status"] for reply in replies] == ["OK"], replies
    assert len(service.requests(f"/installers/{INSTALLER}")) == 1, \
        service.requests(f"/installers/{INSTALLER}")

    # It keeps running and serving; the installer never ran.
    listing = service.client("list", "/", storage_id=storage_id)
    assert listing.returncode == 0, listing.stdout + listing.stderr
    assert run.running()
    assert not record.exists(), "the corrupted installer was started"
    assert program.config().get("applicationUpdated") != "1"
