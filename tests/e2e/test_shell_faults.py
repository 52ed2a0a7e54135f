"""The desktop shell where things go wrong: a logs folder that cannot be
made, the toolkit's own switches, a folder refused at the folder page or in
the configuration, and Quit after a page was shown."""

import json
import time
import uuid

import pytest

from e2e_pages import (BLANK_SPOT, EMAIL_FIELD, FOLDER_FIELD, PASSWORD_FIELD, Window,
                       dismiss_message_box, open_tray_menu, pick_in_tray_menu, wait_message_box)
from e2e_processes import LINK_COUNT, PASSWORD, EMAIL, wait_for


def signed_in(make_program, desktop, **config):
    program = make_program(desktop)
    folder = program.home / "Storage"
    folder.mkdir()
    storage_id = uuid.uuid4().hex.upper()
    program.write_signed_in_config(folder, storage_id, **config)
    return program, folder, storage_id


def wait_links(service, storage_id, run):
    wait_for(lambda: len(service.auths(storage_id)) >= LINK_COUNT, 30,
             f"{LINK_COUNT} links never authenticated", run.output_tail)


def test_a_logs_folder_that_cannot_be_made_is_reported_and_the_program_runs(
        desktop, make_program, start_service):
    service = start_service()
    program, folder, storage_id = signed_in(make_program, desktop, loggingActivated="1")
    program.logs_dir.parent.mkdir(parents=True, exist_ok=True)
    program.logs_dir.write_text("a file where the logs folder should be")
    run = program.start()
    dismiss_message_box(desktop, wait_message_box(desktop, run.pid))
    wait_links(service, storage_id, run)
    (folder / "note.txt").write_text("still served\n")
    listing = service.client("list", "/", storage_id=storage_id)
    assert "/note.txt" in listing.stdout, listing.stdout + listing.stderr
    assert run.running(), run.output_tail()


def test_the_toolkits_switches_are_left_to_the_toolkit(desktop, make_program):
    program = make_program(desktop)
    run = program.start("-platform", "xcb", "-session", "1a2b3c4d", "-reverse")
    Window(desktop, run).wait_shown().wait_drawn("the sign-in page was never drawn")
    assert run.running(), run.output_tail()
    assert "unrecognised" not in run.output() and "will not be started" not in run.output()


@pytest.mark.parametrize("value", ["relative/Storage", "/", "/tmp/Bru\nmet",
                                   "/tmp\u0000/../etc"],
                         ids=["relative", "root", "newline", "zero"])
def test_a_stored_folder_that_is_not_acceptable_is_never_served(desktop, make_program,
                                                                start_service, value):
    service = start_service()
    program, folder, storage_id = signed_in(make_program, desktop, loggingActivated="1")
    config = program.config()
    config["directoryToSync"] = value
    program.config_path.write_text(json.dumps(config), encoding="utf-8")
    run = program.start()
    dismiss_message_box(desktop, wait_message_box(desktop, run.pid))
    window = Window(desktop, run).wait_shown()
    window.wait_drawn("the sign-in page was never drawn")
    assert run.running(), run.output_tail()
    # Once the program has ended (Quit), its whole log is written and no
    # link can come any more: a link started at any time would have logged
    # its start, and the relay would have seen any that signed in.
    open_tray_menu(desktop, run.pid)
    desktop.key("Up", "Return")  # Quit, the last item
    wait_for(lambda: run.returncode() is not None, 30, "Quit did not end the program",
             run.output_tail)
    log = program.log_text()
    assert "Invalid folder in the configuration" in log, log[-2000:]
    assert "tesra::Connection::Start" not in log, "a link was started for the refused folder"
    assert service.auths(storage_id) == [], "a link served the refused folder"


def test_a_folder_refused_at_the_folder_page_leaves_the_old_one_served(desktop, make_program,
                                                                        start_service):
    service = start_service()
    program, folder, storage_id = signed_in(make_program, desktop)
    (folder / "kept.txt").write_text("the old folder\n")
    run = program.start()
    wait_links(service, storage_id, run)

    pick_in_tray_menu(desktop, run.pid, "Change Folder...")
    window = Window(desktop, run).wait_shown()
    window.wait_field(FOLDER_FIELD, str(folder), "the folder page does not show the folder")
    # "Choose folder" (the first control), then the root of the file system
    # in the folder dialog, which it accepts.
    window.click(BLANK_SPOT)
    desktop.key("Tab", "space")
    dialog = wait_for(lambda: desktop.program_windows("Please choose a folder", run.pid), 15,
                      "the folder dialog did not open")[0]
    desktop.focus(dialog)
    time.sleep(0.5)
    desktop.type_text("/")
    desktop.key("Return")
    time.sleep(0.5)
    desktop.key("Return")
    wait_for(lambda: not desktop.is_viewable(dialog), 10, "the folder dialog stays open")
    window.wait_field(FOLDER_FIELD, "/", "the folder page does not show the chosen root")
    window.click(BLANK_SPOT)
    window.press_enter()
    dismiss_message_box(desktop, wait_message_box(desktop, run.pid))

    assert program.config()["directoryToSync"] == str(folder)
    listing = service.client("list", "/", storage_id=storage_id)
    assert "/kept.txt" in listing.stdout, listing.stdout + listing.stderr
    assert run.running()


@pytest.mark.parametrize("page", ["sign-in", "folder"])
def test_quit_after_a_page_was_shown_ends_with_0(desktop, make_program, start_service, page):
    start_service()
    program = make_program(desktop)
    run = program.start()
    window = Window(desktop, run).wait_shown()
    window.wait_drawn("the sign-in page was never drawn")
    if page == "folder":
        window.type_into(EMAIL_FIELD, EMAIL)
        window.type_into(PASSWORD_FIELD, PASSWORD)
        window.press_enter()
        window.wait_field(FOLDER_FIELD, str(program.default_folder), "no folder page")
        window.click(BLANK_SPOT)
    menu = open_tray_menu(desktop, run.pid)
    desktop.key("Up", "Return")  # Quit, the last item
    wait_for(lambda: run.returncode() is not None, 30, "Quit did not end the program",
             run.output_tail)
    assert run.returncode() == 0, run.output_tail()
    del menu


def test_the_home_folder_as_storage_is_served_but_not_the_programs_own_folder(
        desktop, make_program, start_service, tmp_path):
    service = start_service()
    program = make_program(desktop)
    # The program's data folder where a desktop session puts it: in the home.
    program.data_home = program.home / ".local" / "share"
    program.data_home.mkdir(parents=True)
    (program.home / "notes.txt").write_text("the user's own\n")
    (program.data_home / "other").mkdir()
    (program.data_home / "other" / "kept.txt").write_text("another program's\n")
    storage_id = uuid.uuid4().hex.upper()
    program.write_signed_in_config(program.home, storage_id, loggingActivated="1")
    run = program.start()
    wait_links(service, storage_id, run)
    data = program.config_path.parent
    assert data.is_dir() and (data / "logs").is_dir(), program.files()

    listing = service.client("list", "--recursive", "/", storage_id=storage_id)
    assert listing.returncode == 0, listing.stdout + listing.stderr
    assert "/notes.txt" in listing.stdout and "/.local/share/other/kept.txt" in listing.stdout
    assert "/.local/share/brumet" not in listing.stdout, listing.stdout
    for inside in ("/.local/share/brumet/config.json", "/.local/share/other/../brumet/config.json"):
        fetched = service.client("get", inside, str(tmp_path / "fetched"), storage_id=storage_id)
        assert fetched.returncode != 0, fetched.stdout
        assert not (tmp_path / "fetched").exists()
    assert run.running(), run.output_tail()
