"""The service's API over HTTPS.

    POST /sign-in         client, version, os, module, cpuArchitecture, email,
                          passwordHash          -> 200 {"token"} | 401
    POST /latest-release  client, version, os, module, cpuArchitecture, mode,
                          token                 -> 200 {"status": "OK", "version"} | 401
    POST /unlink-storage  ... mode, token, storageId -> 200 {"status": "OK"} | 401
    GET  /installers/<name>                     -> the file | 404

A body that is not a JSON object, or lacks a member, is answered 400; a
missing or unknown token 401; any other route 404.
"""

import json
import os
import stat
import urllib.parse

from .exchange import ExchangeHandler
from ..common.reply import Reply
from ..common.tlsserver import TlsServer

CLIENT_MEMBERS = ("client", "version", "os", "module", "cpuArchitecture")
SIGN_IN_MEMBERS = CLIENT_MEMBERS + ("email", "passwordHash")
RELEASE_MEMBERS = CLIENT_MEMBERS + ("mode",)
UNLINK_MEMBERS = RELEASE_MEMBERS + ("storageId",)
INSTALLERS = "/installers/"


class BadRequest(Exception):
    pass


class Api:
    def __init__(self, accounts, state, release, installers_dir=None):
        self.accounts = accounts
        self.state = state
        self.release = release
        self.installers_dir = installers_dir
        self._posts = {
            "/sign-in": (SIGN_IN_MEMBERS, self._sign_in),
            "/latest-release": (RELEASE_MEMBERS, self._latest_release),
            "/unlink-storage": (UNLINK_MEMBERS, self._unlink_storage),
        }

    def answer(self, method, route, query, body):
        if route.startswith(INSTALLERS):
            if method != "GET":
                return _wrong_method("GET")
            return self._installer(urllib.parse.unquote(route[len(INSTALLERS):]))
        if route not in self._posts:
            return Reply.error(404, f"no route {route}")
        if method != "POST":
            return _wrong_method("POST")
        required, handle = self._posts[route]
        try:
            return handle(_members(body, required))
        except BadRequest as problem:
            return Reply.error(400, str(problem))

    def _sign_in(self, members):
        account = self.accounts.signing_in(members["email"], members["passwordHash"])
        if account is None:
            return Reply.error(401, "unknown account or wrong password")
        return Reply.json(200, {"token": self.state.issue_token(account.email)})

    def _latest_release(self, members):
        if self._account_of(members) is None:
            return Reply.error(401, "missing or unknown token")
        return Reply.json(200, {"status": "OK", "version": self.release.announcement()})

    def _unlink_storage(self, members):
        email = self._account_of(members)
        if email is None:
            return Reply.error(401, "missing or unknown token")
        self.state.record_unlink(email, members["storageId"])
        return Reply.json(200, {"status": "OK"})

    def _account_of(self, members):
        token = members.get("token")
        return self.state.account_of(token) if isinstance(token, str) else None

    def _installer(self, name):
        if self.installers_dir is None or not _plain_name(name):
            return Reply.error(404, "no such installer")
        try:
            file = open(os.path.join(self.installers_dir, name), "rb")
        except OSError:
            return Reply.error(404, "no such installer")
        status = os.fstat(file.fileno())
        if not stat.S_ISREG(status.st_mode):
            file.close()
            return Reply.error(404, "no such installer")
        return Reply(200, content_type="application/octet-stream", file=file,
                     length=status.st_size)


class ApiHandler(ExchangeHandler):
    def answer(self, method, route, query, body):
        return self.server.api.answer(method, route, query, body)


class ApiServer(TlsServer):
    """Listens at once; answers once `api` is set and serving starts."""

    def __init__(self, address, context, request_log, faults):
        super().__init__(address, ApiHandler, context)
        self.request_log = request_log
        self.faults = faults
        self.api = None


def _members(body, required):
    try:
        members = json.loads(body.decode("utf-8"))
    except ValueError:
        raise BadRequest("the body is not JSON") from None
    if not isinstance(members, dict):
        raise BadRequest("the body is not a JSON object")
    for name in required:
        if name not in members:
            raise BadRequest(f"member {name!r} is missing")
        if not _fits(name, members[name]):
            raise BadRequest(f"member {name!r} has the wrong type")
    return members


def _fits(name, value):
    if name == "storageId" and isinstance(value, int) and not isinstance(value, bool):
        return True
    return isinstance(value, str)


def _plain_name(name):
    return name not in ("", ".", "..") and not any(c in name for c in "/\\\0")


def _wrong_method(allowed):
    reply = Reply.error(405, f"use {allowed}")
    reply.headers.append(("Allow", allowed))
    return reply
