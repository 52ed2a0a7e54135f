"""The relay's fault script: conversations it cuts or stalls on purpose.

`<state-dir>/relay-faults.json` is read when a remote client is joined to a
link, and the first rule that is not spent applies to that conversation:

    {"rules": [{"direction": "to-link", "at": 4194313, "cut": true, "times": 1},
               {"direction": "to-client", "at": 0, "stall": 3.0, "times": 1}]}

`direction` says which bytes are counted: "to-link" (what the client sends,
uploads) or "to-client" (what the link sends, downloads). Once `at` bytes
have gone that way (counted from the first byte after the relay's
"connected" answer) the relay forwards nothing more, in either direction,
for `stall` seconds, then `cut` (when true) closes the link and the client
at that byte. A rule needs `cut`, `stall` or both. `times` counts down as
in the API's script (faults.py), which reads and writes this file too.
"""

import time
from dataclasses import dataclass
from typing import Optional

from ..common.faults import FaultScriptError, _check_rule, _count, _typed

TO_LINK = "to-link"
TO_CLIENT = "to-client"
_MEMBERS = {"direction", "at", "cut", "stall", "times"}


@dataclass(frozen=True)
class RelayFaultRule:
    direction: str
    at: int = 0
    cut: bool = False
    stall: float = 0.0
    times: Optional[int] = None

    def matches(self, _conversation):
        return self.times != 0

    @classmethod
    def parse(cls, raw):
        _check_rule(raw, _MEMBERS)
        direction = _typed(raw, "direction", str, required=True)
        if direction not in (TO_LINK, TO_CLIENT):
            raise FaultScriptError(f"'direction' must be {TO_LINK!r} or {TO_CLIENT!r}")
        stall = _typed(raw, "stall", (int, float)) or 0
        if stall < 0:
            raise FaultScriptError("'stall' must not be negative")
        cut = bool(_typed(raw, "cut", bool))
        if not cut and not stall:
            raise FaultScriptError("a rule needs 'cut' or 'stall'")
        return cls(direction=direction, at=_count(raw, "at") or 0, cut=cut,
                   stall=float(stall), times=_count(raw, "times"))


class Tap:
    """Counts what one conversation forwards and finds where its fault
    (a RelayFaultRule, or None) falls."""

    def __init__(self, rule):
        self.rule = rule
        self._counted = 0
        self._struck = False

    def split(self, direction, data):
        """(before, after): `after` is None while the fault has not been
        reached; else the bytes past its offset (maybe empty)."""
        rule = self.rule
        if rule is None or self._struck or direction != rule.direction:
            return data, None
        room = rule.at - self._counted
        if room > len(data):
            self._counted += len(data)
            return data, None
        self._struck = True
        return data[:room], data[room:]

    def strike(self):
        """Applies the fault once reached: stalls; True when it also cuts."""
        if self.rule.stall:
            time.sleep(self.rule.stall)
        return self.rule.cut
