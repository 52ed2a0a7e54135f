"""A file of JSON lines that several threads append to.

Each line is written with a single call under a lock and flushed at once.
A reader (a test, another process) that takes only the lines ending in a
newline never sees half of one, even while a long line is being written.
"""

import json
import os
import threading


class JsonLines:
    def __init__(self, path):
        self.path = path
        self._lock = threading.Lock()
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)

    def append(self, entry):
        line = (json.dumps(entry, ensure_ascii=False) + "\n").encode("utf-8")
        with self._lock:
            descriptor = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
            try:
                while line:
                    line = line[os.write(descriptor, line):]
            finally:
                os.close(descriptor)
