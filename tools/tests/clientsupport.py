"""Running brumet-client as a command against a fake link that serves a
FakeStorage (fakestorage.py) from a folder of the test's own."""

import json
import os
import subprocess
import sys

from support import TOOLS

CLIENT = TOOLS / "brumet-client"
PASSWORD = "Grüße aus Köln ✓ 42"  # not ASCII: the file key is made of its UTF-8 bytes
PASSWORD_VARIABLE = "BRUMET_PASSWORD"


class Served:
    """A fake storage behind its own link, and the client pointed at it."""

    def __init__(self, relay, storage, link, storage_id, folder):
        self.relay = relay
        self.storage = storage
        self.link = link
        self.storage_id = storage_id
        self.folder = folder  # for local files

    def run(self, *arguments, password=None, typed=None):
        """Runs the client; `password` goes in its environment, `typed` to
        its standard input (it has no terminal); it gets neither otherwise."""
        environment = {name: value for name, value in os.environ.items()
                       if name != PASSWORD_VARIABLE}
        if password is not None:
            environment[PASSWORD_VARIABLE] = password
        command = [sys.executable, str(CLIENT), "--port", str(self.relay.relay_port),
                   "--ca", str(self.relay.ca_file), "--storage-id", self.storage_id,
                   "--timeout", "20", *map(str, arguments)]
        given = {"input": typed} if typed is not None else {"stdin": subprocess.DEVNULL}
        return subprocess.run(command, capture_output=True, text=True, env=environment,
                              start_new_session=True, timeout=60, **given)

    def requests(self, since=0):
        """What the link received since the `since`-th frame read as a
        request: JSON objects, raw payloads as bytes."""
        return [_document(payload) for payload in self.link.payloads()[since:]]

    def kinds(self, since=0):
        return [request.get("requestType") if isinstance(request, dict) else None
                for request in self.requests(since)]

    def count(self):
        return len(self.link.payloads())

    def local(self, name, content=None):
        path = self.folder / name
        if content is not None:
            path.write_bytes(content)
        return path

    def disk(self, path):
        return self.storage.root / path.lstrip("/")


def _document(payload):
    try:
        return json.loads(payload.decode("utf-8"))
    except ValueError:
        return payload


def as_text(document):
    """A request as text, member order included, to compare two."""
    return json.dumps(document, ensure_ascii=False)
