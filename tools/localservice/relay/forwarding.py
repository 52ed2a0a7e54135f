"""Cutting what a remote client sends into frames, to forward them to its
link whole and in order, and to catch the frame that ends the conversation:

    {"relayControl": "release"}

Only a small payload that starts with "{" is read as JSON at all; anything
else, upload bytes in particular, passes untouched. Large frames pass on as
they arrive, without waiting for their end.
"""

from ..common.frames import HEADER_SIZE, is_release, length_of

CONTROL_LIMIT = 4096  # frames up to this size are looked at whole


class ForwardedFrames:
    def __init__(self):
        self._buffer = bytearray()
        self._passing = 0  # bytes of a large frame's payload still to pass on
        self.released = False

    def feed(self, data):
        """The bytes to forward now, given what arrived; after the release
        frame nothing more is forwarded."""
        out = bytearray()
        if self.released:
            return bytes(out)
        self._buffer += data
        while self._buffer:
            if self._passing:
                count = min(self._passing, len(self._buffer))
                out += self._buffer[:count]
                del self._buffer[:count]
                self._passing -= count
                continue
            if len(self._buffer) < HEADER_SIZE:
                break
            length = length_of(self._buffer[:HEADER_SIZE])
            if length > CONTROL_LIMIT:
                out += self._buffer[:HEADER_SIZE]
                del self._buffer[:HEADER_SIZE]
                self._passing = length
                continue
            end = HEADER_SIZE + length
            if len(self._buffer) < end:
                break
            if is_release(bytes(self._buffer[HEADER_SIZE:end])):
                self.released = True
                self._buffer.clear()
                break
            out += self._buffer[:end]
            del self._buffer[:end]
        return bytes(out)
