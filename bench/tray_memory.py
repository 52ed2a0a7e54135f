#!/usr/bin/env python3
"""Measures the memory of the real tray program, signed in and serving, on a
virtual display: with no window, while the window shows the folder page,
after it closed, with the Activity window open and after it closed, and at
its highest while four remote clients download at once. Counts the program and every process it started (the window's and
the web engine's), as resident set and proportional set (PSS, which shares
a library's pages among the processes that map it).

Uses the end-to-end suite's desktop, local service and program helpers.
"""

import argparse
import contextlib
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))

from e2e_desktop import Desktop  # noqa: E402
from e2e_pages import CLOSE_BUTTON, FOLDER_FIELD, Window, pick_in_tray_menu  # noqa: E402
from e2e_processes import (EMAIL, PASSWORD, Program, descendants, launch_service,  # noqa: E402
                           serve_signed_in, wait_for)

SETTLE_SECONDS = 5  # lets start-up work and freed memory settle before a reading
DOWNLOAD_MIB = 256  # each of the four downloads


def kib_field(text, name):
    for line in text.splitlines():
        if line.startswith(name + ":"):
            return int(line.split()[1])
    return 0


def reading(pid):
    """(RSS MB, PSS MB, threads, processes) of the program's tree."""
    rss = pss = threads = 0
    processes = descendants(pid)
    for member in processes:
        try:
            status = pathlib.Path(f"/proc/{member}/status").read_text()
            rollup = pathlib.Path(f"/proc/{member}/smaps_rollup").read_text()
        except OSError:
            continue
        rss += kib_field(status, "VmRSS")
        threads += kib_field(status, "Threads")
        pss += kib_field(rollup, "Pss")
    return rss / 1024, pss / 1024, threads, len(processes)


def measure(root):
    with contextlib.ExitStack() as stack:
        accounts = root / "accounts.json"
        accounts.write_text(json.dumps({"accounts": [{"email": EMAIL, "password": PASSWORD}]}))
        desktop = Desktop(root / "desktop", root / "artifacts")
        desktop.start()
        stack.callback(desktop.stop)
        desktop.start_tray()
        (root / "certs").mkdir()
        service = launch_service(root / "service", root / "certs", accounts, stack.callback)
        program = Program(root / "program", desktop, root / "certs" / "ca.pem")
        stack.callback(program.stop)
        run, folder, storage_id = serve_signed_in(program, service, timeout=60)
        rows = []
        time.sleep(SETTLE_SECONDS)
        rows.append(("signed in, no window", reading(run.pid)))
        pick_in_tray_menu(desktop, run.pid, "Change Folder...")
        window = Window(desktop, run).wait_shown()
        window.wait_field(FOLDER_FIELD, str(folder), "no folder page")
        time.sleep(SETTLE_SECONDS)
        rows.append(("folder page shown", reading(run.pid)))
        window.click(CLOSE_BUTTON)
        window.wait_hidden()
        time.sleep(SETTLE_SECONDS)
        rows.append(("after the window closed", reading(run.pid)))
        rows += activity_opened_and_closed(desktop, run.pid)
        rows.append(("peak during four downloads at once", peak_during_downloads(
            service, storage_id, folder, root, run.pid)))
        return rows


def activity_opened_and_closed(desktop, pid):
    """Readings with the Activity window shown, and once it closed."""
    pick_in_tray_menu(desktop, pid, "Activity…")
    name = "Brumet — Activity"
    window = wait_for(lambda: desktop.visible_windows(name, pid) or None, 15,
                      "Activity was not shown")[0]
    time.sleep(SETTLE_SECONDS)
    rows = [("Activity window shown", reading(pid))]
    desktop.click_in(window, 20, 10)
    desktop.key("Escape")
    wait_for(lambda: not desktop.visible_windows(name, pid), 10, "Activity stays open")
    time.sleep(SETTLE_SECONDS)
    rows.append(("after Activity closed", reading(pid)))
    return rows


def peak_during_downloads(service, storage_id, folder, root, pid):
    """The highest reading while four remote clients each download a file
    of DOWNLOAD_MIB from the storage."""
    block = os.urandom(1024 * 1024)
    for n in range(4):  # one file each: a file is read by one transfer at a time
        with open(folder / f"big-{n}.bin", "wb") as big:
            for _ in range(DOWNLOAD_MIB):
                big.write(block)
    clients = [subprocess.Popen(service.client_command("get", f"/big-{n}.bin", str(root / f"got-{n}"),
                                                      storage_id=storage_id),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
               for n in range(4)]
    peak = reading(pid)
    while any(client.poll() is None for client in clients):
        now = reading(pid)
        if now[0] > peak[0]:
            peak = now
        time.sleep(0.1)
    for client in clients:
        if client.returncode != 0:
            raise RuntimeError("a download failed: " + client.stdout.read())
    return peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="brumet-tray-memory-") as temp:
        rows = measure(pathlib.Path(temp))
    print("| state | RSS (MB) | PSS (MB) | threads | processes |")
    print("|---|---|---|---|---|")
    for name, (rss, pss, threads, processes) in rows:
        print(f"| {name} | {rss:.0f} | {pss:.0f} | {threads} | {processes} |")


if __name__ == "__main__":
    main()
