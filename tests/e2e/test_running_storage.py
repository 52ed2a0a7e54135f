"""A program that starts with stored credentials, as after every login: it
shows no window, serves its folder through the relay, has a tray menu,
refuses a second start, and obeys what the service asks through its links.

The tests share one run of the program and go in order: the tray menu and
the second start while it is signed in, then the service's requests, the
last of which signs it out."""

import hashlib
import json
import os
import stat
import threading
import time
import uuid
from random import Random

import pytest

from e2e_pages import (CLOSE_BUTTON, EMAIL_FIELD, FOLDER_FIELD, MENU_KEYS, Window,
                       close_tray_menu, open_tray_menu)
from e2e_processes import LINK_COUNT, PASSWORD, Program, launch_service, wait_for

STORAGE_ID = uuid.uuid4().hex.upper()
menu_heights = {}


class Running:
    def __init__(self, desktop, service, program, run, folder):
        self.desktop = desktop
        self.service = service
        self.program = program
        self.run = run
        self.folder = folder

    def auths(self):
        return self.service.auths(STORAGE_ID)

    def client(self, *arguments):
        return self.service.client(*arguments, storage_id=STORAGE_ID)

    def raw(self, request, wait=2):
        """Sends one request through the relay; the replies, parsed."""
        return self.service.raw(request, STORAGE_ID, wait)

    def links_up(self, count=LINK_COUNT, timeout=30):
        wait_for(lambda: len(self.auths()) >= count, timeout,
                 f"the storage's links did not authenticate {count} times",
                 lambda: f"{len(self.auths())} so far; program: {self.run.output_tail()}")


@pytest.fixture(scope="module")
def running(desktop_session, tmp_path_factory, cert_dir, accounts_file, request):
    root = tmp_path_factory.mktemp("running")
    # A short wait for a free link: after signing out there is none, and the
    # relay then says so soon.
    service = launch_service(root / "service", cert_dir, accounts_file, request.addfinalizer,
                             "--link-wait", "3")
    program = Program(root / "program", desktop_session, cert_dir / "ca.pem")
    request.addfinalizer(program.stop)
    folder = program.home / "Storage"
    folder.mkdir()
    (folder / "notes.txt").write_text("kept here\n")
    program.write_signed_in_config(folder, STORAGE_ID, loggingActivated="1")
    desktop_session.start_tray()
    run = program.start()
    return Running(desktop_session, service, program, run, folder)


def test_starts_hidden_and_serves_its_folder(running):
    running.links_up()
    assert running.run.running()
    assert running.desktop.program_windows("Brumet", running.run.pid) == [], \
        "a window appeared although the credentials are stored"
    assert len(running.service.requests("/sign-in")) == 1

    (running.folder / "added later.txt").write_text("new\n")
    listing = running.client("list", "/")
    assert listing.returncode == 0, listing.stdout + listing.stderr
    assert "/notes.txt" in listing.stdout and "/added later.txt" in listing.stdout, \
        listing.stdout
    assert "2 entries" in listing.stdout, listing.stdout


def test_status_tells_scripts_that_it_serves(running):
    running.links_up()
    wait_for(lambda: running.program.run_to_end("--status").returncode == 0, 10,
             "--status never said every link is up")
    result = running.program.run_to_end("--status", "--json")
    state = json.loads(result.stdout)
    assert (state["running"], state["program"], state["pid"]) == (True, "brumet",
                                                                   running.run.pid), state
    assert state["folder"] == str(running.folder) and state["linksUp"] == LINK_COUNT, state
    assert "Received program options" not in result.stdout


def test_files_go_out_and_come_back_whole_in_both_forms(running, tmp_path):
    content = os.urandom(9 * 1024 * 1024 + 7)
    local = tmp_path / "sent.bin"
    local.write_bytes(content)
    environment = {**os.environ, "BRUMET_PASSWORD": PASSWORD}
    for form in ([], ["--parts"]):
        remote = "/sent" + ("-parts" if form else "") + ".bin"
        back = tmp_path / ("back" + remote.replace("/", "-"))
        put = running.service.client("put", *form, local, remote, storage_id=STORAGE_ID,
                                     env=environment)
        assert put.returncode == 0, put.stdout + put.stderr
        got = running.service.client("get", *form, remote, back, storage_id=STORAGE_ID,
                                     env=environment)
        assert got.returncode == 0, got.stdout + got.stderr
        assert hashlib.sha256(back.read_bytes()).digest() == hashlib.sha256(content).digest()
        assert (running.folder / remote.lstrip("/")).read_bytes() == content


def test_folder_changes_and_shares_through_the_relay(running):
    steps = [
        ("mkdir", "/Shared/inner"),
        ("cp", "/notes.txt", "/Shared/notes.txt"),
        ("mv", "/Shared/notes.txt", "/Shared/inner/moved.txt"),
        ("share", "create", "/Shared", "e2e-share"),
    ]
    for step in steps:
        done = running.client(*step)
        assert done.returncode == 0, f"{step}: {done.stdout}{done.stderr}"
    assert (running.folder / "Shared/inner/moved.txt").read_text() == "kept here\n"
    listing = running.client("list", "--share", "e2e-share", "/", "--recursive")
    assert listing.returncode == 0 and "/inner/moved.txt" in listing.stdout, listing.stdout
    assert "/notes.txt" not in listing.stdout.replace("/inner/moved.txt", ""), listing.stdout
    refused = running.client("rm", "--share", "e2e-share", "/inner")
    assert refused.returncode == 1 and "ReadOnly" in refused.stdout, refused.stdout
    assert running.client("share", "revoke", "e2e-share").returncode == 0
    gone = running.client("list", "--share", "e2e-share", "/")
    assert gone.returncode == 1 and "Share not found" in gone.stdout + gone.stderr, gone.stdout
    assert running.client("rm", "/Shared").returncode == 0
    assert not (running.folder / "Shared").exists()


def _files(folder):
    """Every file of the storage (the program's own folder aside) with its SHA-256."""
    return {str(path.relative_to(folder)): hashlib.sha256(path.read_bytes()).hexdigest()
            for path in folder.rglob("*")
            if path.is_file() and ".brumet" not in path.relative_to(folder).parts}


def _cut_once(running, direction, at):
    """The relay cuts the next conversation `at` bytes into `direction`."""
    script = running.service.state_dir / "relay-faults.json"
    aside = script.with_suffix(".new")
    aside.write_text(json.dumps({"rules": [
        {"direction": direction, "at": at, "cut": True, "times": 1}]}))
    os.replace(aside, script)


def test_transfers_cut_by_the_relay_leave_nothing_behind(running, tmp_path):
    """The relay drops the link at a seeded random offset during uploads and
    downloads in both forms; the program goes on, its links come back within
    the reconnection delay, and the storage holds nothing partial."""
    random = Random(int(os.environ.get("BRUMET_FAULT_SEED", "20261215")))
    environment = {**os.environ, "BRUMET_PASSWORD": PASSWORD}
    content = os.urandom(6 * 1024 * 1024 + 3)
    local = tmp_path / "to-cut.bin"
    local.write_bytes(content)
    downloaded = (running.folder / "sent.bin").stat().st_size
    before = _files(running.folder)
    temporary = running.folder / ".brumet" / "tmp"
    for form in ([], ["--parts"]):
        remote = "/cut" + ("-parts" if form else "") + ".bin"
        for direction, command, size in (
                ("to-link", ["put", *form, local, remote], len(content)),
                ("to-client", ["get", *form, "/sent.bin", tmp_path / "got.bin"], downloaded)):
            at = random.randrange(size)
            what = f"{command[0]} {' '.join(form)} cut {direction} at {at}"
            auths = len(running.auths())
            _cut_once(running, direction, at)
            cut = running.service.client(*command, storage_id=STORAGE_ID, env=environment)
            assert cut.returncode != 0, f"{what}: not cut\n{cut.stdout}{cut.stderr}"
            assert running.run.running(), f"{what}: {running.run.output_tail()}"
            running.links_up(auths + 1, timeout=5 + 10)
            if form and direction == "to-link":
                # As a client does after a failed transfer in parts.
                running.client("cancel-upload", remote)
            wait_for(lambda: not any(temporary.iterdir()), 10, f"{what}: temporary files left",
                     lambda: str(list(temporary.iterdir())))
            assert _files(running.folder) == before, what
    put = running.service.client("put", local, "/cut.bin", storage_id=STORAGE_ID, env=environment)
    assert put.returncode == 0, put.stdout + put.stderr
    assert (running.folder / "cut.bin").read_bytes() == content
    (running.folder / "cut.bin").unlink()


def test_tray_menu_when_signed_in(running):
    desktop = running.desktop
    running.links_up()
    menu = open_tray_menu(desktop, running.run.pid)
    time.sleep(0.3)  # lets the menu finish drawing before the picture
    desktop.screenshot("tray-menu.png")
    x, y, width, height = desktop.geometry(menu)
    icon = desktop.tray_icon()
    assert abs(y - icon[1]) <= 30 and x <= icon[0] <= x + width + 30, \
        f"the menu at {(x, y, width, height)} does not open at the icon at {icon}"
    menu_heights["signed in"] = height

    # "Change Folder...", which only the signed-in menu has, shows the
    # folder page with the storage folder.
    desktop.key(MENU_KEYS["Change Folder..."])
    wait_for(lambda: not desktop.is_viewable(menu), 10, "the menu stays open")
    window = Window(desktop, running.run).wait_shown()
    window.wait_field(FOLDER_FIELD, str(running.folder),
                      "Change Folder... does not show the storage folder")
    # The window's close button hides it without changing anything.
    window.click(CLOSE_BUTTON)
    window.wait_hidden()
    assert running.program.config()["directoryToSync"] == str(running.folder)


def test_a_second_start_brings_the_running_ones_state_forward(running):
    desktop = running.desktop
    running.links_up()
    desktop.xdotool("mousemove", "640", "700")  # no tooltip of the icon
    wait_for(lambda: desktop.popups(running.run.pid) == [], 15, "a balloon stays shown")
    second = running.program.start()
    wait_for(lambda: second.returncode() is not None, 15, "the second start did not end")
    assert second.returncode() == 0, second.output_tail()
    assert "already running" in second.output(), second.output_tail()
    assert desktop.message_boxes(second.pid) == []
    # The running one shows its state in a balloon at its icon.
    wait_for(lambda: desktop.popups(running.run.pid), 10,
             "the running program showed nothing of its state")
    desktop.screenshot("already-running.png")
    # The first one keeps serving.
    assert running.run.running()
    listing = running.client("list", "/")
    assert listing.returncode == 0 and "/notes.txt" in listing.stdout, listing.stdout


def test_visual_operation_is_shown_once_then_limited(running):
    running.links_up()
    request = {"requestType": "VisualOperation", "message": "hello", "mode": "tray",
               "type": "info"}
    # The message shows for eight seconds as a balloon at the tray icon: look
    # for it while the client still waits for more frames (once any balloon
    # shown before has gone).
    running.desktop.xdotool("mousemove", "640", "700")  # no tooltip of the icon
    wait_for(lambda: running.desktop.popups(running.run.pid) == [], 15, "a balloon stays shown")
    answers = []
    client = threading.Thread(target=lambda: answers.append(running.raw(request)))
    client.start()
    try:
        wait_for(lambda: running.desktop.popups(running.run.pid), 10,
                 "no balloon with the message appeared at the tray icon")
        running.desktop.screenshot("tray-message.png")
    finally:
        client.join()
    first, replies = answers[0]
    assert first.returncode == 0, first.stdout + first.stderr
    assert [r["status"] for r in replies] == ["OK"], replies
    second, replies = running.raw(request)
    assert [r["status"] for r in replies] == ["TooManyRequests"], replies
    assert second.returncode == 1
    wait_for(lambda: "hello" in running.program.log_text(), 10,
             "the tray message does not reach the log")
    # The log names the account: only its owner may read it.
    logs = running.program.logs_dir
    assert stat.S_IMODE(logs.stat().st_mode) == 0o700
    assert all(stat.S_IMODE(path.stat().st_mode) == 0o600 for path in logs.iterdir())


def test_sign_in_request_restarts_the_service(running):
    running.links_up()
    before = len(running.auths())
    sign_ins = len(running.service.requests("/sign-in"))
    running.raw({"requestType": "SignIn"}, wait=1)
    running.links_up(before + LINK_COUNT)
    assert len(running.auths()) > LINK_COUNT
    wait_for(lambda: len(running.service.requests("/sign-in")) > sign_ins, 10,
             "the restarted service did not sign in again")
    closed = running.service.relay_events("link-closed", STORAGE_ID)
    assert len(closed) >= LINK_COUNT, "the old links were not closed"
    assert running.run.running()
    assert running.client("list", "/").returncode == 0


def test_sign_out_request_unlinks_and_forgets_the_account(running):
    desktop = running.desktop
    running.links_up()
    running.raw({"requestType": "SignOut"}, wait=1)

    def unlinked():
        return [r for r in running.service.requests("/unlink-storage")
                if json.loads(r["body"]).get("storageId") == STORAGE_ID and r["status"] == 200]

    wait_for(unlinked, 20, "no /unlink-storage request for the storage",
             lambda: running.service.requests()[-3:])
    wait_for(lambda: (running.program.config() or {}).get("email") == "", 10,
             "the stored e-mail address was not cleared")
    config = running.program.config()
    assert config["email"] == "" and config["passwordHash"] == "", config

    window = Window(desktop, running.run).wait_shown()
    window.wait_drawn("the sign-in page was never drawn")
    desktop.screenshot("signed-out.png")
    window.type_into(EMAIL_FIELD, "back@brumet.test")
    window.wait_field(EMAIL_FIELD, "back@brumet.test", "the sign-in page does not take an "
                      "e-mail address")
    assert running.run.running()
    # No link of the storage is left at the relay.
    listing = running.client("list", "/")
    assert listing.returncode == 2 and "no Brumet link" in listing.stderr, \
        listing.stdout + listing.stderr
    assert running.service.relay_events("no-link", STORAGE_ID)


def test_tray_menu_when_signed_out_has_no_change_folder(running):
    if "signed in" not in menu_heights:
        pytest.skip("the signed-in menu was not measured")
    desktop = running.desktop
    menu = open_tray_menu(desktop, running.run.pid)
    time.sleep(0.3)
    desktop.screenshot("tray-menu-signed-out.png")
    height = desktop.geometry(menu)[3]
    close_tray_menu(desktop, menu)
    assert height < menu_heights["signed in"], \
        f"signed out {height} px, signed in {menu_heights['signed in']} px"
