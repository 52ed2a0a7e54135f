"""Reading a request body as HTTP/1.1 frames it: by Content-Length, or in
chunks when the client sends Transfer-Encoding: chunked."""

from ..common.reply import Reply

MAX_BODY = 16 << 20
LINE = 1024


class Unreadable(Exception):
    """The body could not be read. `reply` answers it (None when the client
    is gone and nothing can be answered); `partial` is what did arrive."""

    def __init__(self, reply, partial=b""):
        super().__init__()
        self.reply = reply
        self.partial = partial


def read_body(headers, stream):
    if "chunked" in headers.get("Transfer-Encoding", "").lower():
        return _read_chunked(stream)
    text = headers.get("Content-Length")
    if text is None:
        return b""
    if not text.strip().isdigit():
        raise Unreadable(Reply.error(400, "Content-Length is not a number", close=True))
    length = int(text)
    if length > MAX_BODY:
        raise Unreadable(Reply.error(413, "body too large", close=True))
    return _read_exactly(stream, length, b"")


def _read_chunked(stream):
    body = b""
    while True:
        line = stream.readline(LINE)
        if not line:
            raise Unreadable(None, body)
        try:
            size = int(line.split(b";")[0].strip(), 16)
        except ValueError:
            raise Unreadable(Reply.error(400, "bad chunk size", close=True), body) from None
        if size == 0:
            break
        if len(body) + size > MAX_BODY:
            raise Unreadable(Reply.error(413, "body too large", close=True), body)
        body = _read_exactly(stream, size, body)
        stream.readline(LINE)  # the line end closing the chunk
    while stream.readline(LINE) not in (b"\r\n", b"\n", b""):
        pass  # trailer fields, unused
    return body


def _read_exactly(stream, length, before):
    data = stream.read(length)
    if len(data) < length:
        raise Unreadable(None, before + data)
    return before + data
