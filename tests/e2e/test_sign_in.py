"""Signing in as a person does: a wrong password first, then the right one,
the folder page, the final page, and the storage reachable through the
relay afterwards."""

import json
import time

from e2e_pages import (BLANK_SPOT, EMAIL_FIELD, FOLDER_FIELD, PASSWORD_FIELD, SETTLE, Window,
                       dismiss_message_box, open_tray_menu, pick_in_tray_menu, wait_message_box)
from e2e_processes import EMAIL, LINK_COUNT, PASSWORD, password_digest, wait_for

WRONG_PASSWORD = "wrong horse"
REFUSED_TEXT = "The service refused the sign-in: check the e-mail address and the password."
UNREACHABLE_TEXT = "The Brumet service could not be reached: check the network connection."
# What a link logs once it has stopped and its thread has ended.
STOPPED = "tesra::Connection::Stop: "


def sign_in_requests(service, status):
    return [json.loads(r["body"]) for r in service.requests("/sign-in") if r["status"] == status]


def test_sign_in_with_a_wrong_then_the_right_password(desktop, make_program, start_service):
    service = start_service()
    program = make_program(desktop)
    # A desktop whose documents folder is not ~/Documents; logging on, so
    # that what the message boxes say can be read back from the log.
    program.set_documents_folder("Papers")
    program.write_config(loggingActivated="1")
    run = program.start()
    window = Window(desktop, run).wait_shown()
    window.wait_drawn("the sign-in page was never drawn")

    # A wrong password, submitted with Enter in the password field.
    window.type_into(EMAIL_FIELD, EMAIL)
    window.type_into(PASSWORD_FIELD, WRONG_PASSWORD)
    window.press_enter()
    box = wait_message_box(desktop, run.pid)
    desktop.screenshot("signin-failed.png")
    wait_for(lambda: REFUSED_TEXT in program.log_text(), 10,
             f"the log does not show the message {REFUSED_TEXT!r}")
    refused = sign_in_requests(service, 401)
    assert [b["email"] for b in refused] == [EMAIL], service.requests("/sign-in")
    assert refused[0]["passwordHash"] == password_digest(WRONG_PASSWORD)

    dismiss_message_box(desktop, box)
    assert window.visible(), "the window closed with the message box"
    # Still the sign-in page, with the e-mail address as typed.
    window.wait_field(EMAIL_FIELD, EMAIL, "the sign-in page lost the e-mail address")
    assert (program.config() or {}).get("passwordHash", "") == "", \
        "a refused password was stored"

    # The right password.
    window.type_into(PASSWORD_FIELD, PASSWORD)
    window.press_enter()
    window.wait_field(FOLDER_FIELD, str(program.default_folder),
                      "the folder page does not show the default storage folder")
    # Away from the field (its selection and its tooltip), as a person would.
    desktop.key("End")
    window.click(BLANK_SPOT)
    folder_page = window.wait_drawn("the folder page was never drawn")
    desktop.screenshot("folder.png")
    accepted = sign_in_requests(service, 200)
    assert [b["passwordHash"] for b in accepted] == [password_digest(PASSWORD)]
    config = program.config()
    assert config["email"] == EMAIL
    assert config["passwordHash"], "the password was not stored"
    assert config["passwordHash"] != password_digest(PASSWORD), \
        "the stored password hash is not protected"
    storage_id = config["storageId"]
    assert program.default_folder.is_dir()

    # Enter sets the folder: the final page, and the links come up.
    window.press_enter()
    window.wait_drawn("the final page was never drawn", different_from=folder_page)
    desktop.screenshot("done.png")
    wait_for(lambda: len(service.auths(storage_id)) >= LINK_COUNT, 30,
             f"{LINK_COUNT} links of the storage never authenticated",
             lambda: service.relay_events()[-8:])
    assert len(service.auths(storage_id)) == LINK_COUNT
    assert program.config()["directoryToSync"] == str(program.default_folder)

    # The folder is reachable through the relay.
    (program.default_folder / "hello from the desktop.txt").write_text("hello\n")
    listing = service.client("list", "/", storage_id=storage_id)
    assert listing.returncode == 0, listing.stdout + listing.stderr
    assert "/hello from the desktop.txt" in listing.stdout, listing.stdout
    assert "1 entry" in listing.stdout, listing.stdout

    # "OK, great!" with Enter closes the window; the program keeps running.
    window.click(BLANK_SPOT)
    window.press_enter()
    window.wait_hidden()
    assert run.running()
    assert service.client("list", "/", storage_id=storage_id).returncode == 0


def test_refused_stored_password_offers_login_and_the_links_keep_trying(desktop, make_program,
                                                                        start_service):
    service = start_service()
    program = make_program(desktop)
    folder = program.home / "Storage"
    folder.mkdir()
    program.write_signed_in_config(folder, "5EED" * 8, password=WRONG_PASSWORD)
    run = program.start()
    # The first refusal is the silent sign-in's; the links, which start only
    # after it has had its say, try again.
    wait_for(lambda: len(sign_in_requests(service, 401)) >= 2, 30,
             "the stored password was not tried by the sign-in and then by the links")
    # A refused account is not signed in: the menu offers Login..., and the
    # status says what to do.
    wait_for(lambda: "sign in again" in program.run_to_end("--status").stdout, 10,
             "--status never said the account was refused")
    menu = open_tray_menu(desktop, run.pid)
    desktop.screenshot("tray-menu-refused-password.png")
    desktop.key("Escape")
    wait_for(lambda: not desktop.is_viewable(menu), 10, "the menu stays open")
    wait_for(lambda: len(sign_in_requests(service, 401)) >= 3, 30,
             "the links stopped trying to sign in")


def test_a_refused_password_and_an_unreachable_service_say_different_things(
        desktop, make_program, start_service):
    """Each failure says why; and while a slow service holds the sign-in,
    the tray's menu opens at once."""
    program = make_program(desktop)
    program.write_config(loggingActivated="1")
    run = program.start()
    window = Window(desktop, run).wait_shown()
    window.wait_drawn("the sign-in page was never drawn")
    # No service at all yet.
    window.type_into(EMAIL_FIELD, EMAIL)
    window.type_into(PASSWORD_FIELD, PASSWORD)
    window.press_enter()
    dismiss_message_box(desktop, wait_message_box(desktop, run.pid))
    wait_for(lambda: UNREACHABLE_TEXT in program.log_text(), 10,
             f"the log does not show {UNREACHABLE_TEXT!r}")

    # A service that takes 6 s to answer, then refuses the password.
    service = start_service()
    (service.state_dir / "faults.json").write_text(
        json.dumps({"rules": [{"route": "/sign-in", "delay": 6}]}), encoding="utf-8")
    window.type_into(PASSWORD_FIELD, WRONG_PASSWORD)
    idle = window.wait_drawn("the sign-in page was never drawn")
    window.press_enter()
    wait_for(lambda: program.log_text().count("Request route: /sign-in") >= 2, 10,
             "no second sign-in began")
    # The page shows that it is at work ("Signing in…" on its button).
    window.wait_drawn("the page did not show the sign-in under way", different_from=idle)
    desktop.screenshot("signing-in.png")
    started = time.monotonic()
    menu = open_tray_menu(desktop, run.pid)
    assert time.monotonic() - started < 1.0 + SETTLE, "the menu waited for the sign-in"
    desktop.key("Escape")
    wait_for(lambda: not desktop.is_viewable(menu), 10, "the menu stays open")
    dismiss_message_box(desktop, wait_message_box(desktop, run.pid, timeout=20))
    wait_for(lambda: REFUSED_TEXT in program.log_text(), 10,
             f"the log does not show {REFUSED_TEXT!r}")


def test_the_address_goes_to_the_service_exactly_as_typed(desktop, make_program, start_service):
    service = start_service()
    program = make_program(desktop)
    run = program.start()
    window = Window(desktop, run).wait_shown()
    window.wait_drawn("the sign-in page was never drawn")
    typed = "  Someone@Brumet.TEST "
    window.type_into(EMAIL_FIELD, typed)
    window.type_into(PASSWORD_FIELD, WRONG_PASSWORD)
    window.press_enter()
    wait_message_box(desktop, run.pid)
    refused = sign_in_requests(service, 401)
    assert [b["email"] for b in refused] == [typed], service.requests("/sign-in")


def test_logout_after_a_refused_stored_password_forgets_the_account(desktop, make_program,
                                                                     start_service):
    service = start_service()
    program = make_program(desktop)
    folder = program.home / "Storage"
    folder.mkdir()
    program.write_signed_in_config(folder, "10C0" * 8, password=WRONG_PASSWORD,
                                   loggingActivated="1")
    run = program.start()
    wait_for(lambda: len(sign_in_requests(service, 401)) >= 2, 30,
             "the stored password was not tried by the sign-in and then by the links")

    # A refused account is not signed in: the menu offers Login..., which
    # forgets it without asking.
    pick_in_tray_menu(desktop, run.pid, "Login...")
    window = Window(desktop, run).wait_shown()
    window.wait_drawn("no page was drawn")
    config = wait_for(lambda: (program.config() or {}).get("email") == "" and program.config(),
                      10, "the account was not forgotten")
    assert config["passwordHash"] == "", config
    # The links have stopped (each logs it once its thread, and any sign-in
    # it was making, has ended): no more attempts with the refused password.
    wait_for(lambda: program.log_text().count(STOPPED) >= LINK_COUNT, 30,
             "the links never stopped")
    attempts = len(sign_in_requests(service, 401))
    assert run.running()
    open_tray_menu(desktop, run.pid)
    desktop.key("Up", "Return")  # Quit, the last item
    wait_for(lambda: run.returncode() is not None, 30, "Quit did not end the program",
             run.output_tail)
    assert len(sign_in_requests(service, 401)) == attempts, "the links still sign in"
