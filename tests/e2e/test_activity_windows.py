"""The tray program's Activity and Shares windows, under a real tray host,
with the data of a real run: a visitor downloading through a share while
the owner works. A single click on the icon opens Activity; Shares revokes
the chosen share, which ends the visitor's download; Revoke all asks first.
Each window is kept as a screenshot."""

import json
import os
import subprocess
import time
import uuid

from e2e_pages import pick_in_tray_menu, wait_message_box
from e2e_processes import HEADLESS_BINARY, LINK_COUNT, wait_for

LIMIT_KIBS = "128"
BIG = 4 * 1024 * 1024
ACTIVITY = "Brumet — Activity"
SHARES = "Brumet — Shares"
REFRESH = 1.2  # seconds: the Activity window looks at the journal once a second


def control(program, *arguments):
    """A command to the running tray program, as brumetd sends it."""
    done = program.run_to_end(*arguments, "--json", binary=HEADLESS_BINARY)
    assert done.returncode == 0, done.stdout + done.stderr
    return json.loads(done.stdout)


def shown_window(desktop, run, name):
    window = wait_for(lambda: desktop.visible_windows(name, run.pid) or None, 15,
                      f"{name!r} was not shown")[0]
    geometry = wait_for(lambda: desktop.geometry(window), 5, f"{name!r} has no geometry")
    desktop.wait_until_drawn(geometry, 15, f"{name!r} was not drawn")
    return window, geometry


def closed_by_escape(desktop, run, window, name):
    desktop.focus(window)
    desktop.key("Escape")
    wait_for(lambda: not desktop.visible_windows(name, run.pid), 10, f"{name!r} stays open")


def test_activity_and_shares_windows(desktop, make_program, start_service, tmp_path):
    service = start_service()
    program = make_program(desktop)
    folder = program.home / "Storage"
    (folder / "Holiday").mkdir(parents=True)
    (folder / "Holiday/video.bin").write_bytes(os.urandom(BIG))
    storage_id = uuid.uuid4().hex.upper()
    program.write_signed_in_config(folder, storage_id, uploadLimitKiBs=LIMIT_KIBS)
    run = program.start()
    wait_for(lambda: len(service.auths(storage_id)) >= LINK_COUNT, 30,
             "the storage's links did not authenticate", run.output_tail)

    def client(*arguments):
        done = service.client(*arguments, storage_id=storage_id)
        assert done.returncode == 0, f"{arguments}: {done.stdout}{done.stderr}"

    client("list", "/")
    client("share", "create", "/Holiday", "holiday-link")
    client("share", "create", "--share", "holiday-link", "/", "passed-on")
    with open(tmp_path / "visitor.log", "wb") as log:
        visitor = subprocess.Popen(
            service.client_command("get", "--share", "passed-on", "/video.bin",
                                   tmp_path / "video.bin", storage_id=storage_id),
            stdout=log, stderr=subprocess.STDOUT)
    try:
        wait_for(lambda: [r for r in control(program, "--activity")["running"]
                          if r["share"] == "passed-on" and r["sent"] > 0] or None, 20,
                 "the visitor's download never ran")

        # A single click on the icon: Activity, with the running download.
        desktop.click_at(*desktop.tray_icon())
        window, _ = shown_window(desktop, run, ACTIVITY)
        wait_for(lambda: [r for r in control(program, "--activity")["running"]
                          if r["bytesPerSecond"] > 0] or None, 10, "no speed was measured")
        time.sleep(REFRESH)  # the window shows it at its next look
        desktop.screenshot("activity-window.png")
        assert visitor.poll() is None, "the download ended before the picture"
        closed_by_escape(desktop, run, window, ACTIVITY)

        pick_in_tray_menu(desktop, run.pid, "Shares…")
        window, geometry = shown_window(desktop, run, SHARES)
        desktop.screenshot("shares-window.png")
        # The first row is the share the owner made (the list is in the
        # order of the identifiers); choosing it and Revoke takes it back
        # with the share made through it.
        desktop.click_in(window, 80, 62)
        desktop.key("alt+r")
        visitor.wait(timeout=10)
    finally:
        if visitor.poll() is None:
            visitor.kill()
    assert visitor.returncode != 0, (tmp_path / "visitor.log").read_text(errors="replace")
    assert control(program, "--shares")["shares"] == []

    # Revoke all asks first; Cancel keeps the shares.
    client("share", "create", "/Holiday", "second-link")
    wait_for(lambda: control(program, "--shares")["shares"] or None, 5, "no second share")
    desktop.click_in(window, geometry[2] - 50, geometry[3] - 22)  # Revoke all…
    question = wait_message_box(desktop, run.pid)
    desktop.screenshot("shares-revoke-all.png")
    desktop.click_in(question, 20, 20)  # the question has the keyboard
    desktop.key("Escape")
    wait_for(lambda: not desktop.is_viewable(question), 10, "the question stays")
    assert [s["id"] for s in control(program, "--shares")["shares"]] == ["second-link"]
    desktop.click_in(window, geometry[2] - 50, geometry[3] - 22)  # Revoke all…
    question = wait_message_box(desktop, run.pid)
    desktop.click_in(question, 20, 20)
    desktop.key("alt+y")
    wait_for(lambda: control(program, "--shares")["shares"] == [], 10,
             "Revoke all left shares behind")
    closed_by_escape(desktop, run, window, SHARES)

    # Pause serving from the menu, then resume: the state follows, links
    # and all, and the menu offers the other choice.
    def state():
        done = program.run_to_end("--status", "--json", binary=HEADLESS_BINARY)
        return json.loads(done.stdout)

    pick_in_tray_menu(desktop, run.pid, "Pause serving")
    wait_for(lambda: state().get("state") == "paused" and state()["linksUp"] == 0, 15,
             "the links never closed on pause", state)
    desktop.screenshot("tray-paused.png")
    pick_in_tray_menu(desktop, run.pid, "Resume serving")
    wait_for(lambda: state().get("linksUp") == LINK_COUNT, 30, "serving never came back", state)
    assert run.running(), run.output_tail()
