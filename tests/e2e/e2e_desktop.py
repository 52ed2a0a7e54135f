"""The virtual desktop the end-to-end tests drive: an Xvfb display with a
tray host, windows found by name and size, the mouse and keyboard through
xdotool, screenshots through ImageMagick, and the X clipboard read through
libX11 (what a person would paste is what the tests read)."""

import ctypes
import ctypes.util
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

from e2e_processes import ProcessGroup, descendants, wait_for

SCREEN_WIDTH = 1280
SCREEN_HEIGHT = 800
WINDOW_WIDTH = 550
WINDOW_HEIGHT = 498
TRAY_COMMAND = ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                "--heighttype", "pixel", "--height", "24"]


class DesktopError(RuntimeError):
    pass


def _sample(picture, step=5):
    """Every `step`-th pixel of raw RGB bytes, as a set of colours."""
    return {picture[i:i + 3] for i in range(0, len(picture) - 2, 3 * step)}


def difference(first, second, step=5):
    """The share of (every `step`-th) pixel that differs between two
    pictures of the same size; 1 for pictures of different sizes."""
    if len(first) != len(second) or not first:
        return 1.0
    stride = 3 * step
    differ = total = 0
    for i in range(0, len(first) - 2, stride):
        total += 1
        if first[i:i + 3] != second[i:i + 3]:
            differ += 1
    return differ / total


class Desktop:
    """One Xvfb display with trayer as tray host."""

    def __init__(self, log_dir, artifacts):
        self.log_dir = Path(log_dir)
        self.artifacts = Path(artifacts)
        self.display = None
        self.xvfb = None
        self.tray = None

    # --- starting and stopping -------------------------------------------

    def start(self):
        for number in range(90, 121):
            if Path(f"/tmp/.X11-unix/X{number}").exists() or Path(f"/tmp/.X{number}-lock").exists():
                continue
            display = f":{number}"
            xvfb = ProcessGroup(
                ["Xvfb", display, "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
                 "-nolisten", "tcp"], self.log_dir / f"xvfb{number}.log")
            if self._display_answers(display, xvfb):
                self.display, self.xvfb = display, xvfb
                break
            xvfb.stop()  # lost the number to someone else: try the next
        else:
            raise DesktopError("no free X display number between :90 and :120")
        self.start_tray()
        return self

    def _display_answers(self, display, xvfb):
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if not xvfb.running():
                return False
            probe = subprocess.run(["xdpyinfo", "-display", display], capture_output=True)
            if probe.returncode == 0:
                return True
            time.sleep(0.1)
        return False

    def start_tray(self):
        """Starts trayer (again, when it ended) and waits for its panel."""
        if self.tray is not None and self.tray.running():
            return
        self.tray = ProcessGroup(TRAY_COMMAND, self.log_dir / "trayer.log", env=self.env())
        wait_for(self.tray_panel, 15, "trayer's panel window never appeared",
                 lambda: self.tray.output_tail())

    def stop(self):
        for process in (self.tray, self.xvfb):
            if process is not None:
                process.stop()

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        return env

    # --- tools -------------------------------------------------------------

    def run(self, *command, check=True):
        result = subprocess.run(list(command), capture_output=True, text=True, env=self.env(),
                                timeout=30)
        if check and result.returncode != 0:
            raise DesktopError(f"{' '.join(command)} failed ({result.returncode}): "
                               f"{result.stderr.strip()}")
        return result.stdout

    def xdotool(self, *arguments, check=True):
        return self.run("xdotool", *arguments, check=check)

    # --- windows -------------------------------------------------------------

    def visible_windows(self, name=None, pid=None):
        """Ids of the viewable windows with exactly this name and/or of this
        process."""
        arguments = ["search", "--onlyvisible", "--all"]
        if pid is not None:
            arguments += ["--pid", str(pid)]
        if name is not None:
            arguments += ["--name", f"^{re.escape(name)}$"]
        out = self.xdotool(*arguments, check=False)
        return [int(line) for line in out.split()]

    def geometry(self, window):
        """(x, y, width, height) of a window, on the screen."""
        out = self.run("xwininfo", "-id", str(window), check=False)
        values = {}
        for key, pattern in (("x", r"Absolute upper-left X:\s+(-?\d+)"),
                             ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                             ("width", r"Width:\s+(\d+)"), ("height", r"Height:\s+(\d+)")):
            match = re.search(pattern, out)
            if not match:
                return None
            values[key] = int(match.group(1))
        return values["x"], values["y"], values["width"], values["height"]

    def is_viewable(self, window):
        out = self.run("xwininfo", "-id", str(window), check=False)
        return "Map State: IsViewable" in out

    def window_type(self, window):
        return self.run("xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE", check=False)

    def program_windows(self, name, pid):
        """The viewable windows with exactly this name of the program or of
        a process it started (its window has a process of its own)."""
        return [window for process in descendants(pid)
                for window in self.visible_windows(name, process)]

    def main_window(self, pid):
        """The program's visible 550x498 window named Brumet, or None."""
        for window in self.program_windows("Brumet", pid):
            geometry = self.geometry(window)
            if geometry and geometry[2:] == (WINDOW_WIDTH, WINDOW_HEIGHT):
                return window
        return None

    def message_boxes(self, pid):
        """The program's visible dialog windows named Brumet."""
        return [window for window in self.visible_windows("Brumet", pid)
                if "_NET_WM_WINDOW_TYPE_DIALOG" in self.window_type(window)]

    def popups(self, pid):
        """The program's visible top-level windows other than those named
        Brumet: an open tray menu is one (the tray icon is not: it lives
        inside the tray host's panel)."""
        tree = self.tree()
        top = min((depth for depth, *_ in tree), default=0)
        top_level = {wid for depth, wid, *_ in tree if depth == top}
        named = set(self.visible_windows("Brumet", pid))
        return [window for window in self.visible_windows(pid=pid)
                if window in top_level and window not in named]

    def tree(self):
        """Every window: (depth, id, name, wm_class, x, y, width, height)
        with x and y on the screen."""
        out = self.run("xwininfo", "-root", "-tree")
        windows = []
        line_pattern = re.compile(
            r"^(\s*)(0x[0-9a-f]+) (?:\"(.*)\"|\(has no name\)): \((.*)\)\s+"
            r"(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)")
        for line in out.splitlines():
            match = line_pattern.match(line)
            if not match:
                continue
            indent, wid, name, klass, width, height, x, y = match.groups()
            windows.append((len(indent), int(wid, 16), name or "",
                            tuple(re.findall(r'"([^"]*)"', klass)),
                            int(x), int(y), int(width), int(height)))
        return windows

    def tray_panel(self):
        """trayer's panel: (x, y, width, height), or None."""
        for _, _, name, klass, x, y, width, height in self.tree():
            if name == "panel" and klass == ("panel", "trayer"):
                return x, y, width, height
        return None

    def tray_icon(self, wm_class="brumet"):
        """The centre of the program's icon inside trayer's panel, or None.
        The icon is the window of the program's class nested in the panel;
        the panel's own geometry bounds the search."""
        panel = self.tray_panel()
        if panel is None:
            return None
        px, py, pw, ph = panel
        for _, _, _, klass, x, y, width, height in self.tree():
            inside = px <= x and x + width <= px + pw and py <= y and y + height <= py + ph
            if inside and klass and klass[-1].lower() == wm_class and width > 4 and height > 4:
                return x + width // 2, y + height // 2
        return None

    # --- mouse and keyboard ----------------------------------------------

    def click_in(self, window, x, y, button=1):
        """Clicks at (x, y) relative to the window's top-left corner."""
        self.xdotool("mousemove", "--window", str(window), str(x), str(y), "click", str(button))

    def click_at(self, x, y, button=1):
        self.xdotool("mousemove", str(x), str(y), "click", str(button))

    def focus(self, window):
        self.xdotool("windowfocus", str(window), check=False)

    def type_text(self, text):
        self.xdotool("type", "--delay", "30", text)

    def key(self, *keys):
        self.xdotool("key", "--delay", "40", *keys)

    # --- pictures -----------------------------------------------------------

    def screenshot(self, name):
        """The whole screen, as a person sees it, into the artifacts."""
        self.artifacts.mkdir(parents=True, exist_ok=True)
        path = self.artifacts / name
        self.run("import", "-window", "root", str(path))
        return path

    def pixels(self, geometry):
        """Raw RGB bytes of a screen rectangle."""
        x, y, width, height = geometry
        result = subprocess.run(
            ["import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
             "+repage", "-depth", "8", "rgb:-"],
            capture_output=True, env=self.env(), timeout=30)
        if result.returncode != 0:
            raise DesktopError(f"import failed: {result.stderr.decode(errors='replace')}")
        return result.stdout

    def wait_until_drawn(self, geometry, timeout, message, different_from=None):
        """Waits until the rectangle shows more than a blank page (many
        colours), holds still (a blinking caret aside) and, when given,
        shows a picture clearly other than `different_from`. Returns the
        picture (raw RGB bytes)."""
        state = {"last": None, "colours": 0, "change": None}

        def settled():
            picture = self.pixels(geometry)
            previous, state["last"] = state["last"], picture
            state["colours"] = len(_sample(picture))
            if previous is None or state["colours"] <= 40:
                return None
            if difference(previous, picture) > 0.001:
                return None
            if different_from is not None:
                state["change"] = difference(different_from, picture)
                if state["change"] < 0.02:
                    return None
            return picture

        return wait_for(settled, timeout, message,
                        lambda: f"distinct colours {state['colours']}, share of pixels "
                                f"changed from before {state['change']}", interval=0.3)

    # --- clipboard ----------------------------------------------------------

    def clipboard(self, selection="CLIPBOARD"):
        return read_selection(self.display, selection)


# --- the X selection through libX11 ------------------------------------------

class _XSelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xselection", _XSelectionEvent),
                ("pad", ctypes.c_long * 24)]


_SELECTION_NOTIFY = 31
_x11 = None


def _library():
    global _x11
    if _x11 is None:
        name = ctypes.util.find_library("X11")
        if not name:
            raise DesktopError("libX11 not found")
        lib = ctypes.CDLL(name)
        P, UL, I = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
        signatures = {
            "XOpenDisplay": (P, [ctypes.c_char_p]),
            "XDefaultRootWindow": (UL, [P]),
            "XCreateSimpleWindow": (UL, [P, UL, I, I, ctypes.c_uint, ctypes.c_uint,
                                         ctypes.c_uint, UL, UL]),
            "XInternAtom": (UL, [P, ctypes.c_char_p, I]),
            "XConvertSelection": (I, [P, UL, UL, UL, UL, UL]),
            "XPending": (I, [P]),
            "XNextEvent": (I, [P, P]),
            "XFlush": (I, [P]),
            "XGetWindowProperty": (I, [P, UL, UL, ctypes.c_long, ctypes.c_long, I, UL,
                                       ctypes.POINTER(UL), ctypes.POINTER(I),
                                       ctypes.POINTER(UL), ctypes.POINTER(UL),
                                       ctypes.POINTER(P)]),
            "XFree": (I, [P]),
            "XCloseDisplay": (I, [P]),
        }
        for function, (restype, argtypes) in signatures.items():
            getattr(lib, function).restype = restype
            getattr(lib, function).argtypes = argtypes
        _x11 = lib
    return _x11


def read_selection(display, selection="CLIPBOARD", timeout=3.0):
    """The text the selection's owner hands out as UTF-8, or None when
    nobody owns it or it has no text."""
    x = _library()
    connection = x.XOpenDisplay(display.encode())
    if not connection:
        raise DesktopError(f"cannot open display {display}")
    try:
        window = x.XCreateSimpleWindow(connection, x.XDefaultRootWindow(connection),
                                       0, 0, 1, 1, 0, 0, 0)
        atom = x.XInternAtom(connection, selection.encode(), 0)
        utf8 = x.XInternAtom(connection, b"UTF8_STRING", 0)
        target = x.XInternAtom(connection, b"BRUMET_E2E_SELECTION", 0)
        x.XConvertSelection(connection, atom, utf8, target, window, 0)
        x.XFlush(connection)
        event = _XEvent()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not x.XPending(connection):
                time.sleep(0.02)
                continue
            x.XNextEvent(connection, ctypes.byref(event))
            if event.type != _SELECTION_NOTIFY:
                continue
            if event.xselection.property == 0:
                return None
            kind, fmt = ctypes.c_ulong(), ctypes.c_int()
            count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
            x.XGetWindowProperty(connection, window, target, 0, 1 << 20, 1, 0,
                                 ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count),
                                 ctypes.byref(after), ctypes.byref(data))
            if not data:
                return ""
            try:
                return ctypes.string_at(data, count.value).decode("utf-8", "replace")
            finally:
                x.XFree(data)
        return None
    finally:
        x.XCloseDisplay(connection)


def missing_desktop_tools():
    """The tools the desktop needs that are not installed."""
    return [tool for tool in ("Xvfb", "trayer") if shutil.which(tool) is None]
