"""The relay: where the program's links and remote clients meet, over TLS.

Every connection starts with one frame. A JSON object with a member
"remoteClient" is a client's hello:

    {"remoteClient": "1", "storageId": "<optional>"}

which the relay answers with one frame once it has an idle link for it
(waiting up to the link wait), or with no-link and the end:

    {"relay": "connected", "storageId": "<the link's>"}      {"relay": "no-link"}

Any other first frame is a program link's authentication message; the link
is accepted when its token is (then it waits, idle, in the pool) and cut
otherwise. The relay itself never answers a link.
"""

import json
import socketserver

from ..common.frames import CutShort, FrameTooLong, json_frame, read_frame
from .links import Link, storage_key
from .events import address
from .splice import CLIENT_LEFT, CUT, RELEASED, converse
from ..common.tlsserver import TlsServer

FIRST_FRAME_LIMIT = 1 << 20
FIRST_FRAME_SECONDS = 10
ANSWER_SECONDS = 10


class RelayServer(TlsServer):
    """Listens at once; `keeper` (keeper.py) looks after the links and
    `token_accepted(token)` says whether a link may join."""

    def __init__(self, address_, context, events, keeper, token_accepted, link_wait,
                 faults=None):
        self.events = events
        self.faults = faults  # a FaultScript of relay fault rules, or None
        self.keeper = keeper
        self.token_accepted = token_accepted
        self.link_wait = link_wait
        super().__init__(address_, RelayHandler, context)  # closes itself when it cannot listen

    def accepted(self, client_address):
        self.events.add("connected", address(client_address))

    def handshake_failed(self, client_address, error):
        super().handshake_failed(client_address, error)
        self.events.add("tls-failed", address(client_address), reason=str(error))

    def server_close(self):
        self.keeper.stop()
        super().server_close()


class RelayHandler(socketserver.BaseRequestHandler):
    """One connection, from its first frame to its end (the server closes
    it once `handle` returns)."""

    def handle(self):
        self.peer = address(self.client_address)
        self.events = self.server.events
        self.keeper = self.server.keeper
        self.request.settimeout(FIRST_FRAME_SECONDS)
        try:
            first = read_frame(self.request, FIRST_FRAME_LIMIT)
        except (FrameTooLong, CutShort, OSError) as error:
            self._refuse(str(error) or type(error).__name__)
            return
        if first is None:
            self._refuse("closed before its first frame")
            return
        text = first.decode("utf-8", errors="replace")
        try:
            message = json.loads(first.decode("utf-8"))
        except ValueError:
            self._refuse("the first frame is not JSON", text)
            return
        if not isinstance(message, dict):
            self._refuse("the first frame is not a JSON object", text)
        elif "remoteClient" in message:
            self._serve_client(message)
        else:
            self._serve_link(message, text)

    def _refuse(self, reason, text=None):
        members = {"reason": reason}
        if text is not None:
            members["text"] = text
        self.events.add("auth-refused", self.peer, **members)

    def _serve_link(self, message, text):
        if not self.server.token_accepted(message.get("token")):
            self._refuse("missing or unknown token", text)
            return
        link = Link(self.request, self.peer, message.get("storageId"), text)
        self.request.settimeout(None)
        # In the pool first: whoever sees the auth in the log finds the link.
        self.keeper.join(link)
        self.events.add("auth", self.peer, text=text, storageId=link.key)
        link.wait_ended()

    def _serve_client(self, message):
        wanted = message.get("storageId")
        key = None if wanted in (None, "") else storage_key(wanted)
        self.events.add("client", self.peer, storageId=key)
        link = self.keeper.borrow(key, self.server.link_wait)
        if link is None:
            self.events.add("no-link", self.peer, storageId=key)
            self._answer({"relay": "no-link"})
            return
        if not self._answer({"relay": "connected", "storageId": link.storage_id}):
            # Nothing reached the link yet: it is as good as before.
            self.events.add("client-closed", self.peer, link=None, storageId=link.key)
            self.keeper.give_back(link)
            return
        self.events.add("spliced", self.peer, link=link.peer, storageId=link.key)
        fault = self.server.faults.take("conversation") if self.server.faults else None
        outcome = converse(self.request, link.connection, fault)
        if outcome == RELEASED:
            self.events.add("released", self.peer, link=link.peer, storageId=link.key)
            self.keeper.give_back(link)
        elif outcome == CUT:
            self.events.add("fault", self.peer, link=link.peer, storageId=link.key,
                            direction=fault.direction, at=fault.at, stall=fault.stall)
            self.keeper.retire(link, CUT)
        elif outcome == CLIENT_LEFT:
            self.events.add("client-closed", self.peer, link=link.peer, storageId=link.key)
            self.keeper.retire(link, "its client left without releasing it")
        else:
            self.keeper.retire(link, "closed during a conversation")

    def _answer(self, document):
        try:
            self.request.settimeout(ANSWER_SECONDS)
            self.request.sendall(json_frame(document))
            return True
        except OSError:
            return False
