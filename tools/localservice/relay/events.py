"""The relay's event log: one JSON object per line for everything that
happens to its connections, written as it happens.

    {"time": 1765765200.25, "event": "auth", "peer": "127.0.0.1:50122",
     "text": "{\"storageVersion\": ...}", "storageId": "00112233..."}

`peer` is the address of the connection the event is about. Other members
depend on the event:

  connected         a connection was accepted (before its TLS handshake)
  tls-failed        its handshake failed: reason
  auth              a program link was accepted: text (its authentication
                    message as it arrived), storageId
  auth-refused      a first frame that is neither a client's hello nor an
                    acceptable authentication: reason, text when readable
  link-closed       a link left the relay: storageId, reason
  heartbeat         an idle link answered a heartbeat: storageId, reply
  heartbeat-failed  it did not: storageId, reason (a link-closed follows)
  client            a remote client said hello: storageId asked for (or null)
  spliced           the client was joined to a link: link, storageId
  no-link           no link came within the wait: storageId asked for
  released          the client handed the link back to the pool: link, storageId
  client-closed     the client left without releasing: link, storageId (the
                    link is closed too, and a link-closed follows)
  fault             the relay fault script cut a conversation: link,
                    storageId, direction, at, stall (a link-closed follows)
"""

import time

from ..common.jsonlines import JsonLines

EVENTS = ("connected", "tls-failed", "auth", "auth-refused", "link-closed", "heartbeat",
          "heartbeat-failed", "client", "spliced", "no-link", "released", "client-closed", "fault")


def address(peer):
    """"ip:port" of a socket address."""
    return f"{peer[0]}:{peer[1]}"


class RelayEvents:
    def __init__(self, path):
        self.path = path
        self._lines = JsonLines(path)

    def add(self, event, peer, **members):
        if event not in EVENTS:
            raise ValueError(f"unknown relay event {event!r}")
        self._lines.append({"time": time.time(), "event": event, "peer": peer, **members})
