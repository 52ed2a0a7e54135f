"""The remote client's commands.

Each command is a class registered under its name: it adds its arguments to
its own sub-command, checks what it needs before a link is taken
(`prepare`), and runs on an open relay session, returning the exit code (0
when the storage answered "OK", 1 otherwise). A command that sends one
request and shows its one reply only says how to build the request and how
to show the reply:

    @command
    class Status(OneRequest):
        name, help = "status", "the storage's disk space and host"

        def request(self, options):
            return request_of(options, "StorageStatus")

The commands that change the storage are in client/changes.py, those that
move file bytes in client/transfers.py (with client/streams.py and
client/parts.py).
"""

import json

from .output import show_frame, show_listing, show_members, show_paths
from ..options import seconds
from .session import NoReply, RelayError

OK, NOT_OK = 0, 1
COMMANDS = {}


def command(cls):
    COMMANDS[cls.name] = cls()
    return cls


def is_ok(reply):
    return isinstance(reply, dict) and reply.get("status") == "OK"


class Usage(Exception):
    """What the command line asks cannot be done (exit 2). Found before a
    link is taken where possible, so the link is not held while, say, a
    password is typed; raised by `run` only before any request is sent."""


class Failed(Exception):
    """The operation failed on this side (exit 1): a part that does not
    decipher, a local file that cannot be written, a size that does not
    match. Raised once every reply the link owed has been read."""


def share_argument(parser):
    parser.add_argument("--share", metavar="ID",
                        help="run inside this share (paths are then relative to the shared "
                             "object)")


def request_of(options, kind, **members):
    """A request: its type, its members in the order given (those that are
    None left out), then the share it runs in when --share was given."""
    request = {"requestType": kind}
    request.update((name, value) for name, value in members.items() if value is not None)
    share = getattr(options, "share", None)
    if share is not None:
        request["sharedOperationId"] = share
    return request


def parse_reply(payload):
    try:
        return json.loads(payload.decode("utf-8"))
    except ValueError:
        raise RelayError(f"the reply ({len(payload)} bytes) is not JSON") from None


class Command:
    name = ""
    help = ""

    def arguments(self, parser):
        pass

    def prepare(self, options):
        """Checks and gathers what the command needs before a link is
        taken; raises Usage when it cannot run."""

    def run(self, session, options, out):
        raise NotImplementedError


class OneRequest(Command):
    def request(self, options):
        raise NotImplementedError

    def succeeded(self, reply, options):
        return is_ok(reply)

    def show(self, reply, options, out):
        show_members(reply, out)

    def run(self, session, options, out):
        session.send_json(self.request(options))
        payload = session.read_frame()
        reply = parse_reply(payload)
        if options.json:
            print(payload.decode("utf-8"), file=out)
        elif is_ok(reply):
            self.show(reply, options, out)
        else:
            show_members(reply, out)
        return OK if self.succeeded(reply, options) else NOT_OK


def path_items(paths):
    return [{"path": path} for path in paths]


@command
class List(OneRequest):
    name, help = "list", "list a folder of the storage"

    def arguments(self, parser):
        parser.add_argument("path", nargs="?", default="/", metavar="PATH",
                            help="the folder (default: the storage's root)")
        parser.add_argument("--recursive", action="store_true", help="with all sub-folders")
        parser.add_argument("--filter", metavar="TEXT", help="only names containing TEXT")
        share_argument(parser)

    def request(self, options):
        return request_of(options, "List", path=options.path,
                          recursive="1" if options.recursive else None, filter=options.filter)

    def show(self, reply, options, out):
        show_listing(reply, out)


@command
class Meta(OneRequest):
    name, help = "meta", "size and modification time of files and folders"

    def arguments(self, parser):
        parser.add_argument("paths", nargs="+", metavar="PATH")
        share_argument(parser)

    def request(self, options):
        return request_of(options, "Meta", paths=path_items(options.paths))

    def show(self, reply, options, out):
        show_paths(reply, out, (("SIZE", "size"), ("MODIFIED", "lastModified")))


@command
class Hash(OneRequest):
    name, help = "hash", "SHA-256 of files"

    def arguments(self, parser):
        parser.add_argument("paths", nargs="+", metavar="PATH")
        share_argument(parser)

    def request(self, options):
        return request_of(options, "Hash", paths=path_items(options.paths))

    def show(self, reply, options, out):
        show_paths(reply, out, (("HASH", "hash"),))


@command
class Status(OneRequest):
    name, help = "status", "the storage's disk space and host"

    def request(self, options):
        return request_of(options, "StorageStatus")


@command
class Heartbeat(OneRequest):
    name, help = "heartbeat", "whether the link answers"

    def request(self, options):
        return request_of(options, "Heartbeat")


@command
class Raw(Command):
    name, help = "raw", "send one request as given and show every frame that comes back"

    def arguments(self, parser):
        parser.add_argument("text", metavar="JSON", help="the request, sent as it is")
        parser.add_argument("--wait", metavar="SECONDS", type=seconds, default=5.0,
                            help="stop once nothing arrived for this long (default: %(default)s)")

    def run(self, session, options, out):
        session.send_frame(options.text)
        first = None  # the first frame, read as JSON (None when it is not)
        count = 0
        while True:
            try:
                payload = session.read_frame(options.wait)
            except NoReply:
                break
            if count == 0:
                first = _json_or_none(payload)
            count += 1
            if options.json and _json_or_none(payload) is not None:
                print(payload.decode("utf-8"), file=out)
            else:
                show_frame(payload, out)
        return OK if is_ok(first) else NOT_OK


def _json_or_none(payload):
    try:
        return json.loads(payload.decode("utf-8"))
    except ValueError:
        return None
