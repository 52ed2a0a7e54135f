"""The remote client's commands that move file bytes: `get` and `put`
(streamed, or with --parts chunked and enciphered, see client/parts.py),
`thumb`, and the requests that cancel a chunked transfer.

A streamed download is raw frames, with no JSON on success. A streamed
upload is answered only when it fails (client/streams.py says how): so `put`
follows the upload at once with a Meta of the path and takes the last
reply as the Meta's, anything before it as owed for the upload.
"""

import hashlib
import os

from . import parts
from .cipher import OPENSSL, PASSWORD_VARIABLE, account_password, file_key, have_openssl
from .commands import (OK, Command, Failed, OneRequest, Usage, command, is_ok, path_items,
                             request_of, share_argument)
from .streams import (PART_SIZE, LocalFile, Replies, check_local_destination,
                            receive_stream, sha256_hex)
from .session import RelayError


class Transfer(Command):
    """get and put: streamed by default, chunked and enciphered with
    --parts, which needs the account password."""

    def arguments(self, parser):
        parser.add_argument("--parts", action="store_true",
                            help="in enciphered parts of 4 MiB (needs the account password)")
        parser.add_argument("--password", metavar="TEXT",
                            help=f"the account password for --parts (safer: ${PASSWORD_VARIABLE} "
                                 "or the prompt)")
        share_argument(parser)

    def prepare(self, options):
        options.key = None
        if not options.parts:
            if options.password is not None:
                raise Usage("--password is only used with --parts")
            return
        if not have_openssl():
            raise Usage(f"--parts needs the {OPENSSL} command, which is not installed")
        password = account_password(options.password)
        if password is None:
            raise Usage(f"--parts needs the account password: give --password, set "
                        f"{PASSWORD_VARIABLE} or type it when asked")
        options.key = file_key(password)


@command
class Get(Transfer):
    name, help = "get", "download a file (to LOCAL.part, renamed once complete)"

    def arguments(self, parser):
        parser.add_argument("remote", metavar="REMOTE")
        parser.add_argument("local", metavar="LOCAL")
        super().arguments(parser)

    def prepare(self, options):
        check_local_destination(options.local)
        super().prepare(options)

    def run(self, session, options, out):
        replies = Replies(session, options, out)
        with LocalFile(options.local) as local:
            if options.parts:
                code = parts.download(replies, options.remote, options.key, local)
            else:
                code = receive_stream(replies, local, "Download", path=options.remote)
            if code != OK:
                local.discard()
                return code
            local.finish()
        return replies.summary(path=options.remote, saved=options.local, bytes=local.size,
                               sha256=sha256_hex(local.digest))


@command
class Put(Transfer):
    name, help = "put", "upload a file"

    def arguments(self, parser):
        parser.add_argument("local", metavar="LOCAL")
        parser.add_argument("remote", metavar="REMOTE")
        parser.add_argument("--overwrite", action="store_true",
                            help="replace the file REMOTE names")
        super().arguments(parser)

    def prepare(self, options):
        if not os.path.isfile(options.local) or not os.access(options.local, os.R_OK):
            raise Usage(f"{options.local}: no readable file")
        super().prepare(options)

    def run(self, session, options, out):
        replies = Replies(session, options, out)
        try:
            source = open(options.local, "rb")
        except OSError as error:
            raise Usage(f"cannot read {options.local}: {error.strerror}") from None
        with source:
            if options.parts:
                return parts.upload(replies, source, options.remote, options.overwrite,
                                          options.key)
            return self._streamed(replies, source, options)

    def _streamed(self, replies, source, options):
        remote = options.remote
        if not options.overwrite:
            # Without overwrite the link would store the file under a free
            # name it does not tell: refuse a taken name instead.
            reply = replies.ask("Meta", paths=path_items([remote]))
            if not is_ok(reply):
                return replies.refused(reply)
            if is_ok(_first_item(reply)):
                raise Failed(f"{remote} exists; give --overwrite to replace it")
        replies.send("Upload", path=remote, overwrite="1" if options.overwrite else None)
        digest = hashlib.sha256()
        size = 0
        while True:
            try:
                data = source.read(PART_SIZE)
            except OSError as error:
                # Ending the stream would store a file cut short; breaking the
                # connection off makes the link drop what it received.
                replies.session.close()
                raise RelayError(f"cannot read {options.local}: {error.strerror}; "
                                 "the upload was broken off") from None
            if not data:
                break
            replies.session.send_data(data)
            digest.update(data)
            size += len(data)
        replies.session.send_end()
        replies.send("Meta", paths=path_items([remote]))
        meta, owed = replies.last()
        if owed:
            return replies.refused(owed[0])
        item = _first_item(meta)
        if not is_ok(item):
            return replies.refused(item if item is not None else meta)
        if str(item.get("size")) != str(size):
            raise Failed(f"{remote} holds {item.get('size')} bytes, not the {size} sent")
        return replies.summary(stored=item.get("path", remote), bytes=size,
                               sha256=sha256_hex(digest))


def _first_item(reply):
    items = reply.get("paths") if isinstance(reply, dict) else None
    return items[0] if isinstance(items, list) and items and isinstance(items[0], dict) else None


@command
class Thumbnail(Command):
    name, help = "thumb", "a JPEG thumbnail of a picture, saved to LOCAL"

    def arguments(self, parser):
        parser.add_argument("remote", metavar="REMOTE")
        parser.add_argument("local", metavar="LOCAL")
        parser.add_argument("--max-width", metavar="N", type=_pixels, default=256,
                            help="widest thumbnail wanted (default: %(default)s)")
        parser.add_argument("--max-height", metavar="N", type=_pixels, default=256,
                            help="highest thumbnail wanted (default: %(default)s)")
        share_argument(parser)

    def prepare(self, options):
        check_local_destination(options.local)

    def run(self, session, options, out):
        replies = Replies(session, options, out)
        with LocalFile(options.local) as local:
            code = receive_stream(replies, local, "Thumbnail", path=options.remote,
                                  maxWidth=str(options.max_width),
                                  maxHeight=str(options.max_height))
            if code != OK:
                local.discard()
                return code
            local.finish()
        return replies.summary(path=options.remote, saved=options.local, bytes=local.size)


def _pixels(text):
    number = int(text)
    if not 0 < number <= 65535:
        raise ValueError(text)
    return number


class Cancel(OneRequest):
    kind = ""

    def arguments(self, parser):
        parser.add_argument("remote", metavar="REMOTE")
        share_argument(parser)

    def request(self, options):
        return request_of(options, self.kind, path=options.remote)


@command
class CancelDownload(Cancel):
    name, help, kind = "cancel-download", "end a chunked download early", "CancelDownload"


@command
class CancelUpload(Cancel):
    name, help, kind = "cancel-upload", "drop a chunked upload not finished", "CancelUpload"
