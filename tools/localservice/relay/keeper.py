"""Looking after the program links: lending idle ones to remote clients,
taking them back, and keeping the idle ones alive.

The program restarts a link that gets no request for 40 seconds, so every
link idle for the heartbeat interval is sent a heartbeat, which it answers
with one frame. While idle a link sends nothing on its own: when it does,
it has closed (or is out of step), and it leaves the relay.
"""

import select
import socket
import threading
import time

from ..common.frames import CutShort, FrameTooLong, json_frame, read_frame
from .linkpool import LinkPool

HEARTBEAT = json_frame({"requestType": "Heartbeat"})
REPLY_SECONDS = 10  # how long a heartbeat's answer may take
REPLY_LIMIT = 1 << 20
LOOK_SECONDS = 0.5  # how long to look at what an idle link sent


class LinkKeeper:
    def __init__(self, events, heartbeat_interval):
        self.events = events
        self.interval = heartbeat_interval  # seconds; 0 for none
        self.pool = LinkPool()

    def start(self):
        threading.Thread(target=self._watch, name="link keeper", daemon=True).start()

    def stop(self):
        self.pool.close()

    # For the relay's connections.

    def join(self, link):
        self.pool.put(link)

    def borrow(self, key, timeout):
        """An idle, quiet link for storage `key` (any when None), waiting up
        to `timeout` seconds; None when none came."""
        deadline = time.monotonic() + timeout
        while True:
            link = self.pool.take(key, max(0.0, deadline - time.monotonic()))
            if link is None or not link.has_input():
                return link
            self._look_at(link)

    def give_back(self, link):
        link.connection.settimeout(None)
        self.pool.put(link)

    def retire(self, link, reason):
        link.end()
        self.events.add("link-closed", link.peer, storageId=link.key, reason=reason)

    # The keeper's own thread.

    def _watch(self):
        while not self.pool.closed:
            watched, timeout = self._due_heartbeats()
            ready = [link for link in watched.values() if link.connection.pending()]
            if not ready:
                try:
                    readable, _, _ = select.select([self.pool.wake_reader, *watched], [], [],
                                                   timeout)
                except (OSError, ValueError):
                    continue  # a link ended meanwhile; look again
                ready = [watched[fd] for fd in readable if fd in watched]
            self.pool.drain_wakes()
            for link in ready:
                if self.pool.take_this(link):
                    self._look_at(link)

    def _due_heartbeats(self):
        """Starts the heartbeats that are due; returns the other idle links
        by file descriptor and how long until the next heartbeat is due."""
        watched, next_due = {}, None
        for link in self.pool.idle():
            due = link.idle_since + self.interval
            if self.interval and due <= time.monotonic():
                if self.pool.take_this(link):
                    threading.Thread(target=self._heartbeat, args=(link,), daemon=True).start()
                continue
            try:
                watched[link.connection.fileno()] = link
            except (OSError, ValueError):
                continue
            if self.interval:
                next_due = due if next_due is None else min(next_due, due)
        watched.pop(-1, None)
        timeout = None if next_due is None else max(0.0, next_due - time.monotonic())
        return watched, timeout

    def _heartbeat(self, link):
        connection = link.connection
        try:
            connection.settimeout(REPLY_SECONDS)
            connection.sendall(HEARTBEAT)
            reply = read_frame(connection, REPLY_LIMIT)
            if reply is None:
                raise CutShort("the link closed instead of answering")
        except (OSError, CutShort, FrameTooLong) as error:
            self.events.add("heartbeat-failed", link.peer, storageId=link.key,
                            reason=str(error) or type(error).__name__)
            self.retire(link, "heartbeat failed")
            return
        self.events.add("heartbeat", link.peer, storageId=link.key,
                        reply=reply.decode("utf-8", errors="replace"))
        self.give_back(link)

    def _look_at(self, link):
        """An idle link the keeper has taken out because something arrived."""
        connection = link.connection
        try:
            connection.settimeout(LOOK_SECONDS)
            data = connection.recv(1)
        except socket.timeout:
            # Only TLS housekeeping: the link is still fine.
            connection.settimeout(None)
            self.pool.put(link, idle_since=link.idle_since)
            return
        except OSError as error:
            self.retire(link, f"failed while idle: {error}")
            return
        self.retire(link, "sent data while idle" if data else "closed by the program")
