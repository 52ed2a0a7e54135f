"""The request log: one JSON object per line for every request received.

    {"time": 1765765200.25, "method": "POST", "route": "/sign-in", "query": "",
     "headers": {"content-type": "application/json", ...},
     "body": "{\"client\": ...}", "status": 200}

`body` is the raw text as it arrived (UTF-8, undecodable bytes replaced), so
member order and spacing can be checked; `status` is null when the service
dropped the connection instead of answering.
"""

from ..common.jsonlines import JsonLines


class RequestLog:
    def __init__(self, path):
        self.path = path
        self._lines = JsonLines(path)

    def append(self, *, time, method, route, query, headers, body, status):
        self._lines.append({
            "time": time,
            "method": method,
            "route": route,
            "query": query,
            "headers": headers,
            "body": body.decode("utf-8", errors="replace"),
            "status": status,
        })
