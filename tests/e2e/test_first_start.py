"""The very first start, with no configuration at all."""

import os
import re
import stat

from e2e_pages import EMAIL_FIELD, PASSWORD_FIELD, Window, centred
from e2e_processes import wait_for


def test_first_start_configures_a_storage_and_asks_to_sign_in(desktop, make_program):
    program = make_program(desktop)
    assert program.config() is None
    # The usual umask, which would let every local user read new folders.
    previous = os.umask(0o022)
    try:
        run = program.start()
    finally:
        os.umask(previous)

    config = wait_for(lambda: (program.config() or {}).get("storageId") and program.config(),
                      30, "config.json with a storage id was never written", run.output_tail)
    assert re.fullmatch(r"[0-9A-F]{32}", config["storageId"]), config["storageId"]
    assert config["directoryToSync"] == str(program.default_folder), config
    assert program.default_folder.is_dir(), "the default storage folder was not made"
    # The user's files will be there: only their owner may enter it.
    assert stat.S_IMODE(program.default_folder.stat().st_mode) == 0o700
    assert config["email"] == "" and config["passwordHash"] == "", config
    # It holds account data later: only its owner may read it.
    assert stat.S_IMODE(program.config_path.stat().st_mode) == 0o600

    window = Window(desktop, run).wait_shown()
    assert centred(window.geometry), f"window not centred: {window.geometry}"
    window.wait_drawn("the sign-in page was never drawn")
    desktop.screenshot("signin.png")

    # The icon sits in the tray host's panel.
    assert wait_for(lambda: desktop.tray_icon(), 10, "no icon of the program in the tray")

    # It is the sign-in form: the e-mail field takes what is typed, the
    # password field hides it (nothing can be copied out of it).
    window.type_into(EMAIL_FIELD, "someone@brumet.test")
    window.wait_field(EMAIL_FIELD, "someone@brumet.test", "the e-mail field does not hold "
                      "what was typed")
    window.type_into(PASSWORD_FIELD, "not shown")
    assert window.copy_field(PASSWORD_FIELD) != "not shown"
    assert run.running()
