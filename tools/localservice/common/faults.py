"""The fault script: rules that make the service misbehave on purpose.

`<state-dir>/faults.json` is read again before every request, so a test can
change it while the service runs:

    {"rules": [{"route": "/latest-release", "times": 1, "status": 401,
                "json": {"error": "expired"}, "delay": 2.5, "drop": false,
                "truncate": 10, "headers": {"Retry-After": "5"}}]}

The first rule whose `route` equals the request's route (or is "*") and is
not spent applies; only that one. Its effects, in order: wait `delay`
seconds; `drop` closes the connection without an answer; `status`, `body`
(raw text, sent as is) or `json` (an object, serialised) replace the normal
answer (status alone answers `{}`; body or json alone answer 200); otherwise
the normal answer is made. `headers` are added to the answer (replacing
same-named ones) and `truncate` sends only that many bytes of the body
while Content-Length still claims all of it, then closes; `trickle` sends
the body one byte at a time, that many seconds apart.

`times` (absent: forever) counts down on every request the rule applies to,
and the count left is written back into the file, so the file always shows
what remains; a spent rule stays there with `"times": 0`. The write-back
replaces the file in one step and is skipped when the file changed since it
was read, so a script a test writes in the meantime is never overwritten.
Writers should replace the file in one step as well (write aside, rename).
A file that cannot be read as a script is ignored, with a warning.
"""

import json
import os
import threading
from dataclasses import dataclass
from typing import Optional

from .atomic import write_atomically
from .notes import warn
from .reply import Reply

_MEMBERS = {"route", "times", "status", "body", "json", "delay", "drop", "truncate", "headers",
            "trickle"}


class FaultScriptError(ValueError):
    pass


@dataclass(frozen=True)
class FaultRule:
    route: str
    times: Optional[int] = None
    status: Optional[int] = None
    body: Optional[bytes] = None  # raw body, or the serialised `json` member
    delay: float = 0.0
    drop: bool = False
    truncate: Optional[int] = None
    headers: tuple = ()
    trickle: float = 0.0

    def matches(self, route):
        return self.times != 0 and self.route in ("*", route)

    @property
    def replaces_answer(self):
        return self.status is not None or self.body is not None

    def reply(self):
        body = self.body if self.body is not None else b"{}"
        return Reply(self.status if self.status is not None else 200, body)

    @classmethod
    def parse(cls, raw):
        _check_rule(raw, _MEMBERS)
        if "body" in raw and "json" in raw:
            raise FaultScriptError("a rule has either body or json, not both")
        delay = _typed(raw, "delay", (int, float)) or 0
        if delay < 0:
            raise FaultScriptError("'delay' must not be negative")
        return cls(
            route=_typed(raw, "route", str, required=True),
            times=_count(raw, "times"),
            status=_status(raw),
            body=_body(raw),
            delay=float(delay),
            drop=bool(_typed(raw, "drop", bool)),
            truncate=_count(raw, "truncate"),
            headers=tuple(_headers(raw).items()),
            trickle=float(_typed(raw, "trickle", (int, float)) or 0),
        )


class FaultScript:
    """A script of `rule_type` rules (FaultRule: the API's; the relay has its
    own, relay/faults.py), each with `parse(raw)`, `matches(subject)` and
    `times`."""

    def __init__(self, path, rule_type=FaultRule):
        self.path = path
        self.rule_type = rule_type
        self._lock = threading.Lock()
        self._warned = None

    def take(self, subject):
        """The rule that applies to this request (or conversation), counting
        it down; or None."""
        with self._lock:
            read = self._read()
            if read is None:
                return None
            document, rules, identity = read
            for index, rule in enumerate(rules):
                if rule.matches(subject):
                    if rule.times is not None:
                        document["rules"][index]["times"] = rule.times - 1
                        self._write_back(document, identity)
                    return rule
            return None

    def _read(self):
        try:
            with open(self.path, "rb") as file:
                identity = _identity(os.fstat(file.fileno()))
                text = file.read()
        except FileNotFoundError:
            return None
        try:
            document = json.loads(text)
            if not isinstance(document, dict) or not isinstance(document.get("rules"), list):
                raise FaultScriptError('the script must be an object with a "rules" list')
            rules = [self.rule_type.parse(raw) for raw in document["rules"]]
        except ValueError as error:
            if self._warned != identity:
                warn(f"ignoring fault script {self.path}: {error}")
                self._warned = identity
            return None
        return document, rules, identity

    def _write_back(self, document, identity):
        try:
            if _identity(os.stat(self.path)) != identity:
                return
            write_atomically(self.path, json.dumps(document, indent=2) + "\n", mode=0o644)
        except FileNotFoundError:
            pass  # removed meanwhile: nothing left to count down
        except OSError as error:
            warn(f"cannot count down in fault script {self.path}: {error}")


def _identity(status):
    return (status.st_ino, status.st_mtime_ns, status.st_size)


def _check_rule(raw, members):
    """A rule is an object holding only the members its script knows."""
    if not isinstance(raw, dict):
        raise FaultScriptError("a rule must be an object")
    unknown = set(raw) - members
    if unknown:
        raise FaultScriptError(f"unknown rule members {sorted(unknown)}")


def _typed(raw, name, kinds, required=False):
    if name not in raw:
        if required:
            raise FaultScriptError(f"a rule needs {name!r}")
        return None
    value = raw[name]
    if isinstance(value, bool) and kinds is not bool:
        raise FaultScriptError(f"{name!r} has the wrong type")
    if not isinstance(value, kinds):
        raise FaultScriptError(f"{name!r} has the wrong type")
    return value


def _count(raw, name):
    value = _typed(raw, name, int)
    if value is not None and value < 0:
        raise FaultScriptError(f"{name!r} must not be negative")
    return value


def _status(raw):
    value = _typed(raw, "status", int)
    if value is not None and not 100 <= value <= 599:
        raise FaultScriptError("'status' must be an HTTP status code")
    return value


def _body(raw):
    if "json" in raw:
        return json.dumps(raw["json"]).encode("utf-8")
    body = _typed(raw, "body", str)
    return None if body is None else body.encode("utf-8")


def _headers(raw):
    headers = _typed(raw, "headers", dict) or {}
    if not all(isinstance(key, str) and isinstance(value, str) for key, value in headers.items()):
        raise FaultScriptError("'headers' must map names to text")
    return headers
