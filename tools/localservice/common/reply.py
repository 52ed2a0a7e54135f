"""An HTTP answer before it is sent: status, headers and either a body in
memory or an open file streamed in blocks."""

import json
from dataclasses import dataclass, field
from typing import BinaryIO, Optional


@dataclass
class Reply:
    status: int
    body: bytes = b""
    content_type: str = "application/json"
    headers: list = field(default_factory=list)  # further (name, value) pairs
    file: Optional[BinaryIO] = None  # streamed instead of `body` when set
    length: int = 0  # of `file`
    close: bool = False  # close the connection once sent

    @classmethod
    def json(cls, status, document):
        return cls(status, json.dumps(document).encode("utf-8"))

    @classmethod
    def error(cls, status, message, close=False):
        return cls(status, json.dumps({"error": message}).encode("utf-8"), close=close)

    @property
    def content_length(self):
        return self.length if self.file is not None else len(self.body)
