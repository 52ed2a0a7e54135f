"""How the remote client shows replies to a person: tables for listings and
for replies about several paths, "name: value" lines for everything else."""

import datetime
import json


def iso_time(seconds):
    """Seconds since 1970 (as text or number) as an ISO date in UTC; the
    value unchanged when it is not a number."""
    try:
        moment = datetime.datetime.fromtimestamp(int(seconds), datetime.timezone.utc)
    except (TypeError, ValueError, OverflowError, OSError):
        return str(seconds)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def is_file(entry):
    return entry.get("isFile") in ("1", 1, True)


def table(out, headings, rows):
    widths = [max(len(str(cell)) for cell in column) for column in zip(headings, *rows)]
    for row in [headings, *rows]:
        cells = [str(cell).ljust(width) for cell, width in zip(row, widths)]
        print("  ".join(cells).rstrip(), file=out)


def show_listing(reply, out):
    entries = _entries(reply)
    rows = [(entry.get("name", "") + ("" if is_file(entry) else "/"),
             entry.get("size", "") if is_file(entry) else "-",
             iso_time(entry.get("lastModified", "")),
             entry.get("path", ""))
            for entry in entries]
    table(out, ("NAME", "SIZE", "MODIFIED", "PATH"), rows)
    count = len(entries)
    print(f"{count} {'entry' if count == 1 else 'entries'}", file=out)


def show_paths(reply, out, columns):
    """One row per path of a Meta or Hash reply; `columns` are (heading,
    member) pairs after the path and its status."""
    rows = []
    for entry in _entries(reply):
        row = [entry.get("path", ""), entry.get("status", "")]
        for _, member in columns:
            value = entry.get(member, "")
            row.append(iso_time(value) if member == "lastModified" and value else value)
        rows.append(row)
    table(out, ("PATH", "STATUS", *(heading for heading, _ in columns)), rows)


def show_items(sent, reply, out, columns=()):
    """One row per item of a request about several objects: the path it
    named, its own status, `columns` of the reply's item in the same place
    ((heading, member) pairs) and, for an item that failed, its
    description. "-" stands for an item the reply left out."""
    answered = reply.get("paths")
    answered = answered if isinstance(answered, list) else []
    rows = []
    for place, item in enumerate(sent):
        entry = answered[place] if place < len(answered) else None
        if not isinstance(entry, dict):
            rows.append([item["path"], "-", *("" for _ in columns), ""])
            continue
        failed = entry.get("status") != "OK"
        row = [item["path"], entry.get("status", "")]
        row += ["" if failed else entry.get(member, "") for _, member in columns]
        row.append(entry.get("description", "") if failed else "")
        rows.append(row)
    table(out, ("PATH", "STATUS", *(heading for heading, _ in columns), "DESCRIPTION"), rows)


def show_members(reply, out):
    if not isinstance(reply, dict):
        print(json.dumps(reply, ensure_ascii=False), file=out)
        return
    for name, value in reply.items():
        text = value if isinstance(value, str) else json.dumps(value, ensure_ascii=False)
        print(f"{name}: {text}", file=out)


def show_frame(payload, out):
    """One frame of a raw exchange: JSON pretty-printed, anything else by
    its length."""
    if not payload:
        print("(empty frame: end of raw bytes)", file=out)
        return
    try:
        document = json.loads(payload.decode("utf-8"))
    except ValueError:
        print(f"(raw frame: {len(payload)} bytes)", file=out)
        return
    print(json.dumps(document, indent=2, ensure_ascii=False), file=out)


def _entries(reply):
    entries = reply.get("paths")
    return [entry for entry in entries if isinstance(entry, dict)] \
        if isinstance(entries, list) else []
