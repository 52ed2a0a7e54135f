"""What a person does with the program's window: where its fields are, and
how the tests tell which page it shows (by what the fields hold, read back
through the clipboard, and by what the window looks like)."""

import time

import pytest

from e2e_desktop import SCREEN_HEIGHT, SCREEN_WIDTH, WINDOW_HEIGHT, WINDOW_WIDTH
from e2e_processes import wait_for

# Points inside the window (from its top-left corner), read off screenshots.
EMAIL_FIELD = (275, 269)
PASSWORD_FIELD = (275, 329)
FOLDER_FIELD = (275, 239)
# A blank spot of every page, away from links, buttons and the strip at the
# top by which the window is dragged.
BLANK_SPOT = (30, 470)
CLOSE_BUTTON = (522, 25)

SETTLE = 0.3  # lets a click land before the keys that follow it


def centred(geometry):
    """True when a window of the program's size sits in the screen's middle."""
    x, y, width, height = geometry
    return (width, height) == (WINDOW_WIDTH, WINDOW_HEIGHT) and \
        abs(x - (SCREEN_WIDTH - WINDOW_WIDTH) / 2) <= 1 and \
        abs(y - (SCREEN_HEIGHT - WINDOW_HEIGHT) / 2) <= 1


class Window:
    """The program's window, driven with the mouse and keyboard."""

    def __init__(self, desktop, run):
        self.desktop = desktop
        self.run = run
        self.id = None
        self.geometry = None

    def wait_shown(self, timeout=30):
        def shown():
            if not self.run.running():
                pytest.fail(f"the program ended ({self.run.returncode()}):\n"
                            f"{self.run.output_tail()}")
            return self.desktop.main_window(self.run.pid)

        self.id = wait_for(shown, timeout, "the program's 550x498 window named Brumet "
                           "never became visible")
        self.geometry = self.desktop.geometry(self.id)
        return self

    def visible(self):
        return self.id is not None and self.desktop.is_viewable(self.id)

    def wait_hidden(self, timeout=10):
        wait_for(lambda: not self.visible(), timeout, "the window stays visible")

    def wait_drawn(self, message, different_from=None, timeout=30):
        """Waits until the window shows a finished page; returns its picture."""
        return self.desktop.wait_until_drawn(self.geometry, timeout, message, different_from)

    def click(self, point):
        self.desktop.click_in(self.id, *point)
        time.sleep(SETTLE)

    def type_into(self, point, text, timeout=30):
        """Replaces what the field at `point` holds with `text`. A click may
        land late on a loaded machine, so a field that can be read back is
        typed into again until it holds the text (a password field cannot)."""
        def typed():
            self.click(point)
            self.desktop.key("ctrl+a", "BackSpace")
            self.desktop.type_text(text)
            return point == PASSWORD_FIELD or self.copy_field(point) == text

        wait_for(typed, timeout, f"the field at {point} never held {text!r}", interval=0.5)

    def copy_field(self, point):
        """What the field at `point` holds, as a person would copy it."""
        self.click(point)
        self.desktop.key("ctrl+a", "ctrl+c")
        time.sleep(0.1)
        return self.desktop.clipboard()

    def wait_field(self, point, expected, message, timeout=30):
        """Waits until the field at `point` holds `expected` (the page may
        still be loading: every try clicks and copies again)."""
        seen = []

        def holds():
            seen.append(self.copy_field(point))
            return seen[-1] == expected

        wait_for(holds, timeout, message, lambda: f"last copied: {seen[-1:]}", interval=0.5)

    def press_enter(self):
        self.desktop.key("Return")


def wait_message_box(desktop, pid, timeout=30):
    """The program's modal message box, once it is visible."""
    return wait_for(lambda: desktop.message_boxes(pid), timeout,
                    "no message box titled Brumet appeared")[0]


def dismiss_message_box(desktop, box):
    """Focuses the box and presses Enter (its OK button)."""
    desktop.focus(box)
    time.sleep(SETTLE)
    desktop.key("Return")
    wait_for(lambda: not desktop.is_viewable(box), 10, "the message box stays open")


def open_tray_menu(desktop, pid):
    """Right-clicks the program's icon in trayer's panel; the menu window."""
    icon = wait_for(desktop.tray_icon, 15, "no icon of the program in trayer's panel",
                    desktop.tray_panel)
    desktop.click_at(*icon, button=3)
    return wait_for(lambda: desktop.popups(pid), 10, "the tray menu did not open")[0]


def choose_in_tray_menu(desktop, pid, *keys):
    """Opens the tray menu and picks the item the keys lead to."""
    menu = open_tray_menu(desktop, pid)
    desktop.key(*keys, "Return")
    wait_for(lambda: not desktop.is_viewable(menu), 10, "the tray menu stays open")


# Each item's underlined letter, as a person picks it from the keyboard.
MENU_KEYS = {"Open Brumet Folder": "o", "Activity…": "a", "Shares…": "s", "Pause serving": "p",
             "Resume serving": "r", "Choose another folder…": "t", "Change Folder...": "c",
             "Login...": "l", "Logout...": "l", "Help": "h", "Network Settings...": "n",
             "Quit": "q"}


def pick_in_tray_menu(desktop, pid, item):
    """Opens the tray menu and picks the item by its underlined letter."""
    menu = open_tray_menu(desktop, pid)
    desktop.key(MENU_KEYS[item])
    wait_for(lambda: not desktop.is_viewable(menu), 10, f"the tray menu stays open ({item})")


def close_tray_menu(desktop, menu):
    desktop.key("Escape")
    wait_for(lambda: not desktop.is_viewable(menu), 10, "the tray menu stays open")
