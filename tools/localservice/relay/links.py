"""A program link the relay accepted: its TLS connection and what its
authentication message said.

One party at a time uses a link's connection: the pool's keeper while it is
idle, a heartbeat, or a remote client's conversation. Whoever has it and
finds it broken ends it; the connection's own thread then closes it.
"""

import json
import select
import socket
import threading


def storage_key(value):
    """The storage id as the pool compares it: the text of a JSON string,
    the JSON text of anything else, "" when absent."""
    if value is None:
        return ""
    if isinstance(value, str):
        return value
    return json.dumps(value)


class Link:
    def __init__(self, connection, peer, storage_id, text):
        self.connection = connection
        self.peer = peer  # "ip:port"
        self.storage_id = storage_id  # as the authentication message had it
        self.key = storage_key(storage_id)
        self.text = text
        self.idle_since = 0.0
        self._ended = threading.Event()

    @property
    def ended(self):
        return self._ended.is_set()

    def end(self):
        """Cuts the connection (the program sees it end and reconnects)."""
        if self._ended.is_set():
            return
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._ended.set()

    def wait_ended(self):
        self._ended.wait()

    def has_input(self):
        """True when something (data or the end) arrived from the program;
        an idle link never sends anything on its own."""
        if self.connection.pending():
            return True
        try:
            readable, _, _ = select.select([self.connection], [], [], 0)
        except (OSError, ValueError):
            return True
        return bool(readable)
