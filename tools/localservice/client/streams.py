"""What the remote client's transfers share: the JSON side of a transfer
(requests sent, replies read and shown), the local file a download is
written to, and reading a stream of raw frames.

A stream of raw frames ends with the empty frame. A link that cannot send
one sends a single JSON reply instead of its first frame; a link that
refuses a stream sent to it answers at once and then reads the frames still
coming as requests of their own, answering each: such replies owed are
read before the reply to the next request.
"""

import hashlib
import json
import os

from .commands import NOT_OK, OK, Failed, Usage, parse_reply, request_of
from .output import show_members
from .session import NoReply

PART_SIZE = 4 << 20  # bytes of a file in one frame, or in one part
REPLY_LIMIT = 1 << 16  # a first frame longer than this is data, not a reply
REPLY_WAIT = 0.5  # seconds a further frame is waited for when one may follow


class Replies:
    """The JSON side of a transfer: requests sent, replies read and shown
    (with --json each as it arrived, else failures as "name: value" lines
    and a summary at the end)."""

    def __init__(self, session, options, out):
        self.session = session
        self.options = options
        self.out = out

    def ask(self, kind, **members):
        self.send(kind, **members)
        return self.read()

    def send(self, kind, **members):
        self.session.send_json(request_of(self.options, kind, **members))

    def read(self, timeout=None):
        return self.shown(self.session.read_frame(timeout))

    def shown(self, payload):
        reply = parse_reply(payload)
        if self.options.json:
            print(payload.decode("utf-8"), file=self.out)
        return reply

    def last(self):
        """The reply to the last request sent, after any owed for earlier
        ones (those that arrive first); returns (last, earlier)."""
        replies = [self.read()] + [self.shown(payload)
                                   for payload in self.session.read_until_quiet(REPLY_WAIT)]
        return replies[-1], replies[:-1]

    def refused(self, reply):
        if not self.options.json:
            show_members(reply, self.out)
        return NOT_OK

    def summary(self, **members):
        if not self.options.json:
            for name, value in members.items():
                print(f"{name}: {value}", file=self.out)
        return OK


class LocalFile:
    """A file being received: written to LOCAL.part and renamed to LOCAL
    once complete, removed when the transfer fails. A write that fails is
    remembered, and the bytes still coming are counted but not kept, so the
    stream can be read to its end."""

    def __init__(self, path):
        self.path = path
        self.partial = path + ".part"
        try:
            self.file = open(self.partial, "wb")
        except OSError as error:
            raise Usage(f"cannot write {self.partial}: {error.strerror}") from None
        self.size = 0
        self.digest = hashlib.sha256()
        self.error = None

    def write(self, data):
        self.size += len(data)
        self.digest.update(data)
        if self.error is None:
            try:
                self.file.write(data)
            except OSError as error:
                self.error = error

    def finish(self):
        """The file in place (Failed when a write failed)."""
        try:
            self.file.close()
        except OSError as error:
            self.error = self.error or error
        if self.error is not None:
            self.discard()
            raise Failed(f"cannot write {self.partial}: {self.error.strerror}")
        os.replace(self.partial, self.path)

    def discard(self):
        self.file.close()
        try:
            os.unlink(self.partial)
        except FileNotFoundError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, kind, *rest):
        if kind is not None:
            self.discard()


def receive_stream(replies, local, kind, **members):
    """Sends a request answered with raw frames up to the empty frame and
    reads them into `local`: OK when they came, else NOT_OK with the JSON
    reply sent instead shown. A short first frame that reads as a reply is
    one only when no frame follows it soon: after data the empty frame
    always comes."""
    replies.send(kind, **members)
    session = replies.session
    payload = session.read_frame()
    if _reads_as_reply(payload):
        try:
            following = session.read_frame(REPLY_WAIT)
        except NoReply:
            return replies.refused(replies.shown(payload))
        local.write(payload)
        payload = following
    while payload:
        local.write(payload)
        payload = session.read_frame()
    return OK


def _reads_as_reply(payload):
    if not payload.startswith(b"{") or len(payload) > REPLY_LIMIT:
        return False
    try:
        document = json.loads(payload.decode("utf-8"))
    except ValueError:
        return False
    return isinstance(document, dict) and "status" in document


def check_local_destination(path):
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise Usage(f"{path}: no such folder {folder}")
    if os.path.isdir(path):
        raise Usage(f"{path} is a folder; name the file to write")


def sha256_hex(digest):
    return digest.hexdigest().upper()
