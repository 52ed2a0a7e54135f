"""Chunked, enciphered transfers (`get --parts`, `put --parts`): the file
moves in parts of up to 4 MiB, each enciphered on its own (client/cipher.py),
with one part in memory at a time. A transfer that fails once started is
cancelled, so that the link drops what it holds of it.

    download: StartDownload, then DownloadPart (a part record and one frame
              holding the part) until a record says "EndOfFile"
    upload:   StartUpload, then per part UploadPart with the part's frames
              and the empty frame, then FinishUpload
"""

import hashlib

from .cipher import CipherError, decipher, encipher
from .commands import NOT_OK, OK, Failed, is_ok
from .streams import PART_SIZE
END_OF_FILE = "EndOfFile"


class _Refused(Exception):
    """A reply other than "OK" in the middle of a transfer."""

    def __init__(self, reply):
        super().__init__("refused")
        self.reply = reply


def download(replies, remote, key, local):
    """Fetches `remote` into `local` (a LocalFile); OK or NOT_OK."""
    start = replies.ask("StartDownload", path=remote)
    if not is_ok(start):
        return replies.refused(start)
    try:
        size = _size(start, "the file's record")
        while True:
            record = replies.ask("DownloadPart", path=remote)
            if isinstance(record, dict) and record.get("status") == END_OF_FILE:
                break
            if not is_ok(record):
                raise _Refused(record)
            part = replies.session.read_frame()
            if _size(record, "a part record") != len(part):
                raise Failed(f"a part of {len(part)} bytes came for a record of "
                             f"{record.get('size')}")
            local.write(decipher(key, part))
            if local.error is not None:
                raise Failed(f"cannot write {local.partial}: {local.error.strerror}")
            if local.size > size:
                raise Failed(f"more than the {size} bytes announced arrived")
        if local.size != size:
            raise Failed(f"{local.size} bytes arrived, not the {size} announced")
    except (_Refused, Failed, CipherError) as problem:
        return _cancelled(replies, "CancelDownload", remote, problem)
    return OK


def upload(replies, source, remote, overwrite, key):
    """Sends the open file `source` to `remote`; OK or NOT_OK."""
    start = replies.ask("StartUpload", path=remote)
    if not is_ok(start):
        return replies.refused(start)
    digest = hashlib.sha256()
    size = 0
    try:
        plain = _read(source)  # an empty file still goes as one (empty) part
        while True:
            part = encipher(key, plain)
            replies.send("UploadPart", path=remote)
            replies.session.send_data(part)
            replies.session.send_end()
            reply = replies.read()
            if not is_ok(reply):
                raise _Refused(reply)
            digest.update(plain)
            size += len(plain)
            plain = _read(source)
            if not plain:
                break
        record = replies.ask("FinishUpload", path=remote, overwrite="1" if overwrite else "0")
        if not is_ok(record):
            raise _Refused(record)
    except (_Refused, Failed, CipherError) as problem:
        return _cancelled(replies, "CancelUpload", remote, problem)
    stored = _size(record, "the stored file's record")
    if stored != size:
        raise Failed(f"{record.get('path', remote)} holds {stored} bytes, not the {size} sent")
    return replies.summary(stored=record.get("path", remote), bytes=size,
                           sha256=digest.hexdigest().upper())


def _read(source):
    try:
        return source.read(PART_SIZE)
    except OSError as error:
        raise Failed(f"cannot read {source.name}: {error.strerror}") from None


def _size(record, what):
    try:
        return int(record.get("size"))
    except (TypeError, ValueError):
        raise Failed(f"{what} has no size") from None


def _cancelled(replies, kind, remote, problem):
    """Cancels the transfer (reading the replies the link may still owe
    before the cancel's own), then reports why it failed."""
    replies.send(kind, path=remote)
    answer, _ = replies.last()
    cancel = answer.get("status") if isinstance(answer, dict) else answer
    if isinstance(problem, _Refused):
        replies.refused(problem.reply)
        replies.summary(cancelled=cancel)
        return NOT_OK
    replies.summary(cancelled=cancel)
    raise Failed(str(problem))
