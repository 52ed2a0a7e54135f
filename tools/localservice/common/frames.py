"""Frames of the relay wire: an 8-byte little-endian length, then that many
bytes of payload (JSON text or raw file bytes). An empty frame ends a
stream of raw bytes.

These helpers work on blocking sockets (plain or TLS); the relay's
forwarding, which must not block, cuts frames itself (relay/forwarding.py).
"""

import json
import struct

HEADER = struct.Struct("<Q")
HEADER_SIZE = HEADER.size


class FrameTooLong(Exception):
    def __init__(self, length, limit):
        super().__init__(f"a frame of {length} bytes is longer than the {limit} accepted")
        self.length = length


class CutShort(Exception):
    """The connection ended inside a frame."""


def frame(payload):
    """One frame around `payload` (bytes, or text sent as UTF-8)."""
    if isinstance(payload, str):
        payload = payload.encode("utf-8")
    return HEADER.pack(len(payload)) + payload


def json_frame(document):
    return frame(json.dumps(document))


def end_frame():
    return HEADER.pack(0)


def length_of(header):
    return HEADER.unpack(bytes(header))[0]


def read_frame(sock, limit):
    """The next frame's payload; None when the connection ended cleanly
    before it. FrameTooLong (nothing of the payload read) when it announces
    more than `limit` bytes; CutShort when the connection ends inside it."""
    header = _read_exactly(sock, HEADER_SIZE, at_start=True)
    if header is None:
        return None
    length = length_of(header)
    if length > limit:
        raise FrameTooLong(length, limit)
    return bytes(_read_exactly(sock, length, at_start=False))


def _read_exactly(sock, count, at_start):
    data = bytearray(count)
    view = memoryview(data)
    done = 0
    while done < count:
        received = sock.recv_into(view[done:], count - done)
        if received == 0:
            if at_start and done == 0:
                return None
            raise CutShort(f"the connection ended after {done} of {count} bytes")
        done += received
    return data


# The frame with which a remote client hands its link back to the relay.
RELEASE = {"relayControl": "release"}


def is_release(payload):
    """Whether a frame's payload is the release frame."""
    if not payload.startswith(b"{"):
        return False
    try:
        return json.loads(payload.decode("utf-8")) == RELEASE
    except ValueError:
        return False
