"""A remote client's conversation with the link it was given.

What the link sends goes to the client as it comes, byte for byte. What the
client sends goes to the link frame by frame, except the release frame,
which ends the conversation (forwarding.py).

One thread serves both directions with connections that never block: a TLS
connection must not be read in one thread while another writes to it, and
neither side may stall the other (an upload and its answers can cross).
"""

import select
import ssl
import time

from .forwarding import ForwardedFrames
from .faults import TO_CLIENT, TO_LINK, Tap

BLOCK = 1 << 16
BUFFER_LIMIT = 1 << 20  # read no more from a side while this much waits for the other
LAST_BYTES_SECONDS = 2  # how long what a closing link said may take to reach the client

RELEASED = "released"
CLIENT_LEFT = "client left"
LINK_LEFT = "link left"
CUT = "cut by the fault script"

_AGAIN = (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError)


class _Outbox:
    """Bytes on their way to one connection. A TLS write that could not
    finish is retried with the same length, as TLS requires."""

    def __init__(self, connection):
        self.connection = connection
        self.data = bytearray()
        self._retry = 0

    def __len__(self):
        return len(self.data)

    def add(self, data):
        self.data += data

    def flush(self):
        """Writes what it can without waiting; OSError when the peer is gone."""
        count = self._retry or min(len(self.data), BLOCK)
        try:
            sent = self.connection.send(bytes(self.data[:count]))
        except _AGAIN:
            self._retry = count
            return
        self._retry = 0
        del self.data[:sent]


def _receive(connection):
    """What arrived; b"" when the peer ended; None when nothing is there yet."""
    try:
        return connection.recv(BLOCK)
    except _AGAIN:
        return None
    except OSError:
        return b""


def converse(client, link, fault=None):
    """Forwards until the client releases the link, the client leaves, the
    link closes or `fault` (a relay fault rule) cuts them; returns RELEASED,
    CLIENT_LEFT, LINK_LEFT or CUT."""
    for connection in (client, link):
        connection.settimeout(0.0)
    tap = Tap(fault)
    frames = ForwardedFrames()
    outboxes = {client: _Outbox(client), link: _Outbox(link)}
    to_link, to_client = outboxes[link], outboxes[client]
    while True:
        if frames.released and not to_link:
            return RELEASED
        readers = []
        if not frames.released:
            readers = [side for side, box in ((client, to_link), (link, to_client))
                       if len(box) < BUFFER_LIMIT]
        writers = [box.connection for box in outboxes.values() if box]
        readable = [side for side in readers if side.pending()]
        writable = writers
        if not readable:
            readable, writable, _ = select.select(readers, writers, [])
        for side in writable:
            try:
                outboxes[side].flush()
            except OSError:
                return LINK_LEFT if side is link else CLIENT_LEFT
        for side in readable:
            data = _receive(side)
            if data is None:
                continue
            if side is client:
                if not data:
                    return CLIENT_LEFT
                if not _forward(tap, TO_LINK, to_link, frames.feed(data)):
                    return CUT
            else:
                if not data:
                    _deliver(to_client, LAST_BYTES_SECONDS)
                    return LINK_LEFT
                if not _forward(tap, TO_CLIENT, to_client, data):
                    return CUT


def _forward(tap, direction, box, data):
    """Queues `data` for `box`, applying the fault where it falls; False
    when the fault cut the conversation there."""
    before, after = tap.split(direction, data)
    box.add(before)
    if after is None:
        return True
    _deliver(box, LAST_BYTES_SECONDS)
    if tap.strike():
        return False
    box.add(after)
    return True


def _deliver(box, seconds):
    """Sends what is left in `box` within `seconds`, as far as it goes."""
    deadline = time.monotonic() + seconds
    while box:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return
        try:
            _, writable, _ = select.select([], [box.connection], [], remaining)
            if writable:
                box.flush()
        except (OSError, ValueError):
            return
