"""The pool of idle program links, the one idle longest first.

Taking a link out of the pool gives the taker sole use of it until it puts
it back or ends it; that is what keeps heartbeats and remote clients from
ever sharing a link. Whoever watches the idle links (the keeper) is woken
through a socket pair whenever the pool changes.
"""

import socket
import threading
import time


class LinkPool:
    def __init__(self):
        self._idle = []
        self._changed = threading.Condition()
        self._closed = False
        self.wake_reader, self._wake_writer = socket.socketpair()
        for end in (self.wake_reader, self._wake_writer):
            end.setblocking(False)

    def put(self, link, idle_since=None):
        """A link joins, or comes back, idle from now on (or since then)."""
        link.idle_since = time.monotonic() if idle_since is None else idle_since
        with self._changed:
            self._idle.append(link)
            self._changed.notify_all()
        self._wake()

    def take(self, key, timeout):
        """An idle link for the storage `key` (any when None), waiting up to
        `timeout` seconds for one; None when none came."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while not self._closed:
                for link in self._idle:
                    if key is None or link.key == key:
                        self._idle.remove(link)
                        return link
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self._changed.wait(remaining)
        return None

    def take_this(self, link):
        """Takes this link when it is idle; False when someone else has it."""
        with self._changed:
            if link not in self._idle:
                return False
            self._idle.remove(link)
            return True

    def idle(self):
        with self._changed:
            return list(self._idle)

    @property
    def closed(self):
        return self._closed

    def close(self):
        with self._changed:
            self._closed = True
            self._changed.notify_all()
        self._wake()

    def drain_wakes(self):
        try:
            while self.wake_reader.recv(4096):
                pass
        except (BlockingIOError, OSError):
            pass

    def _wake(self):
        try:
            self._wake_writer.send(b"!")
        except (BlockingIOError, OSError):
            pass  # a wake is pending already
