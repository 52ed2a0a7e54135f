"""The remote client's commands that change the storage: folders made,
objects removed, moved and copied, and shares made, revoked and looked up.
Each sends one request and shows its one reply."""

from .commands import OneRequest, command, is_ok, path_items, request_of, share_argument
from .output import show_items, show_members, table


class Items(OneRequest):
    """A request about several objects ("paths"). Each object gets its own
    status; the command succeeds only when every one of them is "OK"."""

    kind = ""
    columns = ()  # (heading, member) of each item's reply shown

    def items(self, options):
        raise NotImplementedError

    def request(self, options):
        return request_of(options, self.kind, paths=self.items(options))

    def succeeded(self, reply, options):
        answered = reply.get("paths") if isinstance(reply, dict) else None
        return (is_ok(reply) and isinstance(answered, list)
                and len(answered) == len(self.items(options))
                and all(is_ok(entry) for entry in answered))

    def show(self, reply, options, out):
        show_items(self.items(options), reply, out, self.columns)


class PathItems(Items):
    def arguments(self, parser):
        parser.add_argument("paths", nargs="+", metavar="PATH")
        share_argument(parser)

    def items(self, options):
        return path_items(options.paths)


@command
class CreateFolder(PathItems):
    name, help, kind = "mkdir", "make folders", "CreateFolder"


@command
class Remove(PathItems):
    name, help, kind = "rm", "remove files or folders (with all they hold)", "Remove"


class Placing(Items):
    """Move or Copy of one object; the reply's item describes the object at
    its destination, which without --overwrite may be a free name next to
    the one asked for."""

    columns = (("DESTINATION", "path"), ("SIZE", "size"))

    def arguments(self, parser):
        parser.add_argument("source", metavar="SRC")
        parser.add_argument("destination", metavar="DEST")
        parser.add_argument("--overwrite", action="store_true",
                            help="replace what DEST holds (else a free name is chosen)")
        share_argument(parser)

    def items(self, options):
        return [{"path": options.source, "destinationPath": options.destination,
                 "overwrite": "1" if options.overwrite else "0"}]


@command
class Move(Placing):
    name, help, kind = "mv", "move or rename a file or folder", "Move"


@command
class Copy(Placing):
    name, help, kind = "cp", "copy a file or folder", "Copy"


class ShareAction:
    """One of the share command's actions."""

    def arguments(self, parser):
        pass

    def request(self, options):
        raise NotImplementedError


class CreateShare(ShareAction):
    help = "share a file or folder under an id of your choice"

    def arguments(self, parser):
        parser.add_argument("path", metavar="PATH")
        parser.add_argument("share_id", metavar="SHARE_ID")
        parser.add_argument("--writable", action="store_true",
                            help="let the share change what it holds")

    def request(self, options):
        return request_of(options, "CreateShare", shareId=options.share_id, path=options.path,
                          isWritable="1" if options.writable else None)


class RevokeShare(ShareAction):
    help = "end a share"

    def arguments(self, parser):
        parser.add_argument("share_id", metavar="SHARE_ID")

    def request(self, options):
        return request_of(options, "RevokeShare", shareId=options.share_id)


class ShareInfo(ShareAction):
    help = "what a share holds and whether it is writable"

    def arguments(self, parser):
        parser.add_argument("share_id", metavar="SHARE_ID")

    def request(self, options):
        return request_of(options, "ShareInfo", shareId=options.share_id)


class ListShares(ShareAction):
    help = "every share, with the share each was made through (the owner's view)"

    def request(self, options):
        return request_of(options, "ShareInfo")


@command
class Share(OneRequest):
    name, help = "share", "create, revoke, look up or list shares"
    actions = {"create": CreateShare(), "revoke": RevokeShare(), "info": ShareInfo(),
               "list": ListShares()}

    def arguments(self, parser):
        actions = parser.add_subparsers(dest="action", required=True, metavar="ACTION")
        for name, action in self.actions.items():
            each = actions.add_parser(name, help=action.help, description=action.help)
            action.arguments(each)
            share_argument(each)

    def request(self, options):
        return self.actions[options.action].request(options)

    def show(self, reply, options, out):
        shares = reply.get("shares")
        if isinstance(shares, list):
            rows = [[entry.get(member, "") for member in
                     ("shareId", "path", "isWritable", "madeThrough")]
                    for entry in shares if isinstance(entry, dict)]
            table(out, ("SHARE", "PATH", "WRITABLE", "MADE THROUGH"), rows)
            return
        share = reply.get("share")
        show_members(share if isinstance(share, dict) else reply, out)
