"""The headless program on a machine without a desktop: no display at all,
signing in from the command line (a terminal or a script), serving the
folder, telling its state to people, scripts and the service manager, and
stopping in order."""

import json
import os
import stat
import pty
import select
import signal
import socket
import subprocess
import time

import pytest

from e2e_processes import (API_PORT, BINARY, EMAIL, HEADLESS_BINARY, LINK_COUNT, PASSWORD,
                           descendants, port_is_free, wait_for)

NEEDS_SIGN_IN = 78
SIGN_IN_ROUTE = "/sign-in"


def headless(make_program):
    return make_program(binary=HEADLESS_BINARY)


def status(program, *options, binary=None):
    """`--status` of the program: its exit code and its output."""
    result = program.run_to_end("--status", *options, binary=binary)
    return result.returncode, result.stdout


def status_json(program):
    code, text = status(program, "--json")
    return code, json.loads(text)


def sign_in_with_input(program, password, *options):
    """`--sign-in` as a script runs it: the password on standard input."""
    return program.run_to_end("--sign-in", "--email", EMAIL, *options, input=password + "\n")


def sign_in_on_a_terminal(program, password, *options):
    """`--sign-in` as a person runs it: a terminal for input and output,
    the password typed after the prompt. Returns the exit code and all the
    terminal showed."""
    main, secondary = pty.openpty()
    process = subprocess.Popen([str(program.binary), "--sign-in", "--email", EMAIL, *options],
                               stdin=secondary, stdout=secondary, stderr=secondary,
                               env=program.env(), cwd=program.home, start_new_session=True)
    os.close(secondary)
    shown = b""
    typed = False
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([main], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(main, 4096)
            except OSError:  # the program ended and closed the terminal
                break
            if not chunk:
                break
            shown += chunk
        if not typed and b"Password for " in shown:
            os.write(main, password.encode() + b"\n")
            typed = True
        if process.poll() is not None and not ready:
            break
    os.close(main)
    return process.wait(10), shown.decode(errors="replace")


@pytest.fixture
def signed_in(make_program, start_service):
    """The headless program signed in from the command line, and the
    service."""
    service = start_service()
    program = headless(make_program)
    folder = program.home / "Storage"
    result = sign_in_with_input(program, PASSWORD, "--folder", str(folder))
    assert result.returncode == 0, result.stderr
    return program, service, folder


def storage_id_of(program):
    return program.config()["storageId"]


def wait_links_up(program, service, run):
    wait_for(lambda: len(service.auths(storage_id_of(program))) >= LINK_COUNT, 30,
             "the headless program's links did not authenticate", run.output_tail)


# --- signing in -----------------------------------------------------------------


@pytest.mark.parametrize("way", ["standard input", "terminal"])
def test_sign_in_is_accepted_and_stored_as_the_window_stores_it(way, make_program,
                                                                start_service):
    service = start_service()
    program = headless(make_program)
    folder = program.home / "Storage" / "new"
    # The usual umask, which would let every local user read new folders.
    previous = os.umask(0o022)
    try:
        if way == "terminal":
            code, shown = sign_in_on_a_terminal(program, PASSWORD, "--folder", str(folder))
            assert PASSWORD not in shown, f"the password was shown: {shown!r}"
            output = shown
        else:
            result = sign_in_with_input(program, PASSWORD, "--folder", str(folder))
            code, output = result.returncode, result.stdout + result.stderr
    finally:
        os.umask(previous)
    assert code == 0, output
    assert f"Signed in as {EMAIL}" in output, output
    # The storage folder it made is the user's alone.
    for made in (folder, folder.parent):
        assert stat.S_IMODE(made.stat().st_mode) == 0o700, oct(made.stat().st_mode)

    config = program.config()
    assert config["email"] == EMAIL
    assert config["directoryToSync"] == str(folder)
    assert folder.is_dir()
    # The credentials are protected as the sign-in window leaves them.
    assert config["passwordHash"].startswith("protected:v1:"), config
    assert config["fileEncryptionKey"].startswith("protected:v1:"), config
    assert len(config["storageId"]) == 32 and config["storageId"].isupper()
    assert os.stat(program.config_path).st_mode & 0o777 == 0o600
    assert [r["status"] for r in service.requests(SIGN_IN_ROUTE)] == [200]


@pytest.mark.parametrize("way", ["standard input", "terminal"])
def test_a_refused_password_stores_nothing(way, make_program, start_service):
    service = start_service()
    program = headless(make_program)
    folder = program.home / "Storage" / "inner"
    if way == "terminal":
        code, output = sign_in_on_a_terminal(program, "wrong horse", "--folder", str(folder))
        assert "wrong horse" not in output
    else:
        result = sign_in_with_input(program, "wrong horse", "--folder", str(folder))
        code, output = result.returncode, result.stderr
        assert result.stdout == ""
    assert code == 1, output
    # In words for a person: no internal names.
    assert "The service refused the sign-in: check the e-mail address and the password." \
        in output, output
    assert "HttpError" not in output, output
    assert [r["status"] for r in service.requests(SIGN_IN_ROUTE)] == [401]
    assert (program.config() or {}).get("email", "") == ""
    assert not folder.parent.exists(), "the folders made for a refused sign-in stayed"
    assert program.home.is_dir()


def test_an_unreachable_service_and_an_uncreatable_folder_are_reported(make_program):
    program = headless(make_program)
    wait_for(lambda: port_is_free(API_PORT), 60, "the API port stays taken")
    result = sign_in_with_input(program, PASSWORD, "--folder", str(program.home / "Storage"))
    assert result.returncode == 1, result.stderr
    assert result.stderr.startswith("The Brumet service could not be reached"), \
        result.stderr

    # A folder below a file cannot be made, not even by root.
    (program.home / "a-file").write_text("x")
    folder = program.home / "a-file" / "Storage"
    result = sign_in_with_input(program, PASSWORD, "--folder", str(folder))
    assert result.returncode == 1
    assert result.stderr == f'The folder "{folder}" cannot be created.\n'
    # Each refusal says why.
    for bad, why in (("/", "The root of the file system cannot be the storage folder"),
                     ("relative\x01name", "The folder's name holds a control character"),
                     (str(program.home.parent), "holds the home folder")):
        result = sign_in_with_input(program, PASSWORD, "--folder", bad)
        assert result.returncode == 1 and "cannot be the storage folder: " in result.stderr \
            and why in result.stderr, (bad, result.stderr)
    assert (program.config() or {}).get("email", "") == ""


def test_no_password_and_no_address_are_refused(make_program):
    program = headless(make_program)
    result = program.run_to_end("--sign-in", "--email", EMAIL, input="")
    assert result.returncode == 1
    assert result.stderr == "No password was given.\n"
    result = program.run_to_end("--sign-in", input=PASSWORD + "\n")
    assert result.returncode == 1
    assert result.stderr.startswith("No e-mail address")
    result = program.run_to_end("--sign-in", "--status")
    assert result.returncode == 1 and "choose one of" in result.stderr


def test_sign_out_unlinks_the_storage_and_forgets_the_account(signed_in):
    program, service, _ = signed_in
    storage_id = storage_id_of(program)
    result = program.run_to_end("--sign-out")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "Signed out.\n"
    unlinks = [json.loads(r["body"]) for r in service.requests("/unlink-storage")
               if r["status"] == 200]
    assert [body["storageId"] for body in unlinks] == [storage_id]
    config = program.config()
    assert config["email"] == "" and config["passwordHash"] == "", config
    # Nothing to serve now: the service manager is told not to restart it.
    result = program.run_to_end(timeout=30)
    assert result.returncode == NEEDS_SIGN_IN
    assert result.stderr == 'Not signed in: run "brumetd --sign-in" first\n'


# --- serving --------------------------------------------------------------------


def test_serves_reports_its_state_and_stops_in_order(signed_in):
    program, service, folder = signed_in
    (folder / "notes.txt").write_text("kept here\n")
    code, _ = status(program)
    assert code == 3

    run = program.start()
    wait_links_up(program, service, run)
    assert "DISPLAY" not in program.env()
    listing = service.client("list", "/", storage_id=storage_id_of(program))
    assert listing.returncode == 0 and "/notes.txt" in listing.stdout, listing.stdout

    wait_for(lambda: status_json(program)[1].get("lastRequest"), 10,
             "the status record never showed the request served")
    code, state = status_json(program)
    assert code == 0, state
    assert state["running"] is True and state["program"] == "brumetd"
    assert state["pid"] == run.pid
    assert (state["account"], state["folder"]) == (EMAIL, str(folder))
    assert (state["linksUp"], state["linkCount"]) == (LINK_COUNT, LINK_COUNT)
    record = program.runtime_dir / "brumet-status.json"
    assert os.stat(record).st_mode & 0o777 == 0o600
    # The tray program reads the same state, and both share one instance.
    code, text = status(program, binary=BINARY)
    assert code == 0 and f"Links connected: {LINK_COUNT} of {LINK_COUNT}" in text, text
    second = program.run_to_end(timeout=30)
    assert second.returncode == 1, second.stderr
    assert f"Brumet is already running (brumetd, process {run.pid})" in second.stderr, \
        second.stderr
    refused = program.run_to_end("--sign-in", "--email", EMAIL, input=PASSWORD + "\n")
    assert refused.returncode == 1 and "Brumet is running" in refused.stderr

    # The relay goes: running, but degraded, with the failure named.
    service.stop()
    wait_for(lambda: status(program)[0] == 1, 20, "--status never said the links are down")
    code, state = status_json(program)
    assert state["linksUp"] < LINK_COUNT and state["lastError"].startswith("Relay link: "), state

    group = descendants(run.pid)
    os.kill(run.pid, signal.SIGTERM)
    wait_for(lambda: not run.running(), 15, "SIGTERM did not end the program")
    assert run.returncode() == 0, run.output_tail()
    assert not record.exists(), "the status record outlived the program"
    for pid in group:
        assert not os.path.exists(f"/proc/{pid}") or \
            open(f"/proc/{pid}/stat").read().split(")")[-1].split()[0] == "Z", pid
    assert status(program)[0] == 3
    assert f"Serving {folder} ({LINK_COUNT} of {LINK_COUNT} links connected)" in run.output()


def test_tells_the_service_manager_once_its_links_are_up(signed_in, tmp_path):
    program, service, _ = signed_in
    path = str(tmp_path / "notify")
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as manager:
        manager.bind(path)
        run = program.start(env={"NOTIFY_SOCKET": path})
        manager.settimeout(60)
        messages = []
        while not any("READY=1" in m for m in messages):
            messages.append(manager.recv(4096).decode())
        assert len(service.auths(storage_id_of(program))) >= LINK_COUNT, messages
        ready = next(m for m in messages if "READY=1" in m)
        assert f"STATUS={LINK_COUNT} of {LINK_COUNT} links connected" in ready, messages
        run.process.send_signal(signal.SIGINT)
        while "STOPPING=1" not in messages[-1]:
            messages.append(manager.recv(4096).decode())
    wait_for(lambda: not run.running(), 15, "SIGINT did not end the program")
    assert run.returncode() == 0


def test_a_sign_out_from_the_service_ends_it(signed_in):
    program, service, _ = signed_in
    run = program.start()
    wait_links_up(program, service, run)
    service.raw({"requestType": "SignOut"}, storage_id_of(program), wait=1)
    wait_for(lambda: not run.running(), 30, "the program went on after being signed out",
             run.output_tail)
    assert run.returncode() == 0
    assert "Signed out by the service" in run.output()
    assert program.config()["email"] == ""


def test_options_are_spelled_out_and_a_proxy_password_never_shows_in_the_arguments(signed_in):
    """Any user of the machine can read a process's arguments: the proxy's
    password is blanked there once the options are read, however the
    option was written, and an abbreviation of it is refused."""
    program, _, _ = signed_in
    secret = "s3cret-of-the-proxy"
    url = f"http://user:{secret}@127.0.0.1:9"
    refused = program.run_to_end("--prox", url)
    assert refused.returncode == 1 and "unrecognised option '--prox'" in refused.stderr, \
        refused.stderr
    for arguments in (["--proxy", url], [f"--proxy={url}"]):
        run = program.start(*arguments)
        # The status record is written once the options are read and serving began.
        wait_for(lambda: status_json(program)[1].get("pid") == run.pid, 30,
                 "the program never reported its state", run.output_tail)
        shown = open(f"/proc/{run.pid}/cmdline", "rb").read()
        assert b"--proxy" in shown and secret.encode() not in shown, (arguments, shown)
        run.stop()
