"""Handling of each HTTP/1.1 request on a connection, shared by every HTTP
face of the service: read the request, consult the fault script, answer
(or drop the connection), and log it.

The log line is written before the answer goes out, so a client that has
its answer can already find its request in the log.

Subclasses provide `answer(method, route, query, body) -> Reply`; the
server provides `request_log` and `faults`.
"""

import http.server
import math
import socket
import time
import traceback
import urllib.parse

from .bodies import Unreadable, read_body
from ..common.notes import warn
from ..common.reply import Reply

BLOCK = 1 << 16


class ExchangeHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "BrumetLocalService/1"
    timeout = 120  # an idle kept-alive connection is closed after this

    def answer(self, method, route, query, body):
        raise NotImplementedError

    def do_GET(self):
        self._exchange()

    do_POST = do_PUT = do_PATCH = do_DELETE = do_OPTIONS = do_GET

    def version_string(self):
        return self.server_version

    def log_message(self, format, *args):
        pass  # the request log says it all

    def _exchange(self):
        received = time.time()
        parts = urllib.parse.urlsplit(self.path)
        record = dict(time=received, method=self.command, route=parts.path, query=parts.query,
                      headers=_lowered(self.headers))
        try:
            body = read_body(self.headers, self.rfile)
        except Unreadable as problem:
            self._log(record, problem.partial, problem.reply)
            if problem.reply is None:
                self._drop()
            else:
                self._send(problem.reply)
            return

        rule = self.server.faults.take(parts.path)
        if rule is not None and rule.delay:
            time.sleep(rule.delay)
        if rule is not None and rule.drop:
            self._log(record, body, None)
            self._drop()
            return
        if rule is not None and rule.replaces_answer:
            reply = rule.reply()
        else:
            reply = self._answer(parts, body)
        if rule is not None:
            reply.headers.extend(rule.headers)
        self._log(record, body, reply)
        self._send(reply, rule.truncate if rule is not None else None,
                   rule.trickle if rule is not None else 0)

    def _answer(self, parts, body):
        try:
            return self.answer(self.command, parts.path, parts.query, body)
        except Exception:
            warn(f"answering {self.command} {parts.path} failed:\n{traceback.format_exc()}")
            return Reply.error(500, "the local service failed; see its error output")

    def _log(self, record, body, reply):
        status = reply.status if reply is not None else None
        self.server.request_log.append(**record, body=body, status=status)

    def _send(self, reply, limit=None, trickle=0):
        """Sends the answer; with a limit, only that many bytes of its body
        although Content-Length announces all of it, and then closes."""
        try:
            self.send_response(reply.status)
            headers = {
                "content-type": ("Content-Type", reply.content_type),
                "content-length": ("Content-Length", str(reply.content_length)),
            }
            if reply.close:
                headers["connection"] = ("Connection", "close")
            for name, value in reply.headers:
                headers[name.lower()] = (name, value)
            for name, value in headers.values():
                self.send_header(name, value)
            self.end_headers()
            self._send_body(reply, math.inf if limit is None else limit, trickle)
        finally:
            if reply.file is not None:
                reply.file.close()
        if limit is not None or reply.close:
            self.close_connection = True

    def _send_body(self, reply, limit, trickle=0):
        if reply.file is None and trickle:
            for byte in reply.body[: min(limit, len(reply.body))]:
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(trickle)
            return
        if reply.file is None:
            self.wfile.write(reply.body[: min(limit, len(reply.body))])
            return
        while limit > 0:
            block = reply.file.read(min(1 if trickle else BLOCK, limit))
            if not block:
                break
            self.wfile.write(block)
            limit -= len(block)
            if trickle:
                self.wfile.flush()
                time.sleep(trickle)

    def _drop(self):
        """Ends the connection at once, without any answer."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def _lowered(headers):
    lowered = {}
    for name, value in headers.items():
        name = name.lower()
        lowered[name] = f"{lowered[name]}, {value}" if name in lowered else value
    return lowered
