"""The request log: one JSON object per line for every request received.

    {"time": 1765765200.25, "method": "POST", "route": "/sign-in", "query": "",
     "headers": {"content-type": "application/json", ...},
     "body": "{\"client\": ...}", "status": 200}

`body` is the raw text as it arrived (UTF-8, undecodable bytes replaced), so
member order and spacing can be checked; `status` is null when the service
dropped the connection instead of answering. Each line is written with a
single call under a lock and flushed at once, so readers never see half a
line.
"""

import json
import os
import threading


class RequestLog:
    def __init__(self, path):
        self.path = path
        self._lock = threading.Lock()
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)

    def append(self, *, time, method, route, query, headers, body, status):
        entry = {
            "time": time,
            "method": method,
            "route": route,
            "query": query,
            "headers": headers,
            "body": body.decode("utf-8", errors="replace"),
            "status": status,
        }
        line = (json.dumps(entry, ensure_ascii=False) + "\n").encode("utf-8")
        with self._lock:
            descriptor = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
            try:
                while line:
                    line = line[os.write(descriptor, line):]
            finally:
                os.close(descriptor)
