"""Quit and Logout... chosen from the tray menu of a program that serves its
folder, as a person does, and a restart after a transfer in parts was cut
off by the program's sudden end."""

import json
import os
import signal

from e2e_pages import CLOSE_BUTTON, FOLDER_FIELD, Window, pick_in_tray_menu, wait_message_box
from e2e_processes import EMAIL, LINK_COUNT, descendants, serve_signed_in, wait_for


def start_serving(desktop, make_program, start_service):
    """A signed-in program serving a folder; the service, the program, the
    run and the storage's identifier."""
    service = start_service()
    program = make_program(desktop)
    run, _, storage_id = serve_signed_in(program, service)
    return service, program, run, storage_id


def choose(desktop, run, item):
    pick_in_tray_menu(desktop, run.pid, item)


def links_closed(service, storage_id):
    return len(service.relay_events("link-closed", storage_id)) >= LINK_COUNT


def test_quit_after_change_folder_was_shown_ends_serving_and_keeps_the_account(
        desktop, make_program, start_service):
    service, program, run, storage_id = start_serving(desktop, make_program, start_service)
    # Shown twice: a closed window gives back its web engine's page process,
    # and the next "Change Folder..." makes the window afresh.
    for _ in range(2):
        choose(desktop, run, "Change Folder...")
        window = Window(desktop, run).wait_shown()
        window.wait_field(FOLDER_FIELD, program.config()["directoryToSync"], "no folder page")
        shown = len(descendants(run.pid))
        window.click(CLOSE_BUTTON)
        window.wait_hidden()
        wait_for(lambda: len(descendants(run.pid)) < shown, 20,
                 "the closed window's processes stay", lambda: descendants(run.pid))

    choose(desktop, run, "Quit")
    wait_for(lambda: run.returncode() is not None, 30, "Quit did not end the program",
             run.output_tail)
    assert run.returncode() == 0, run.output_tail()
    config = program.config()
    assert config["email"] == EMAIL and config["storageId"] == storage_id, config
    assert service.requests("/unlink-storage") == []
    wait_for(lambda: links_closed(service, storage_id), 10, "the links stay at the relay")


def test_logout_unlinks_forgets_the_account_and_a_later_quit_keeps_it_forgotten(
        desktop, make_program, start_service):
    service, program, run, storage_id = start_serving(desktop, make_program, start_service)
    choose(desktop, run, "Logout...")
    # It asks first: remote access stops.
    question = wait_message_box(desktop, run.pid)
    desktop.screenshot("logout-question.png")
    assert service.requests("/unlink-storage") == []
    desktop.focus(question)
    desktop.key("alt+y")

    def unlinked():
        return [r for r in service.requests("/unlink-storage")
                if json.loads(r["body"]).get("storageId") == storage_id and r["status"] == 200]

    wait_for(unlinked, 20, "no /unlink-storage request for the storage",
             lambda: service.requests()[-3:])
    config = wait_for(lambda: (program.config() or {}).get("email") == "" and program.config(),
                      10, "the account was not forgotten")
    assert config["passwordHash"] == "", config
    wait_for(lambda: links_closed(service, storage_id), 10, "the links stay at the relay")
    window = Window(desktop, run).wait_shown()
    window.wait_drawn("the sign-in page was never drawn")
    assert run.running()

    choose(desktop, run, "Quit")  # from the signed-out menu
    wait_for(lambda: run.returncode() is not None, 30, "Quit did not end the program",
             run.output_tail)
    assert run.returncode() == 0, run.output_tail()
    assert program.config()["email"] == "", program.config()


def test_a_restart_empties_the_temporary_folder_of_a_cut_off_transfer(
        desktop, make_program, start_service):
    service, program, run, storage_id = start_serving(desktop, make_program, start_service)
    result, replies = service.raw({"requestType": "StartUpload", "path": "/cut.bin"},
                                  storage_id, wait=2)
    assert replies and replies[0].get("status") == "OK", result.stdout + result.stderr
    temporary = program.home / "Storage" / ".brumet" / "tmp"
    assert any(temporary.iterdir()), "the transfer left no staged file"

    # The program ends without a chance to tidy up, as on a power cut.
    os.killpg(run.pid, signal.SIGKILL)
    wait_for(lambda: run.returncode() is not None, 10, "the program outlived SIGKILL")
    assert any(temporary.iterdir())

    auths = len(service.auths(storage_id))
    again = program.start()
    wait_for(lambda: len(service.auths(storage_id)) >= auths + LINK_COUNT, 30,
             "the restarted program's links did not authenticate", again.output_tail)
    assert list(temporary.iterdir()) == []
    assert list((program.home / "Storage").iterdir()) == [program.home / "Storage" / ".brumet"]
