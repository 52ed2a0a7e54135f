"""The headless program as the tests run it: serving a folder of its own,
its `--status` and its journal read the way an owner reads them."""

import json
import os
import socket

import pytest

from e2e_processes import HEADLESS_BINARY, LINK_COUNT, wait_for

NOBODY = 65534

SHOWN_WITHIN = 10  # seconds: the target for a fault, and for its end
# The relay's links come back 5 s after they fell, and sign in again.
RECONNECTED_WITHIN = 30


def required():
    return (os.environ.get("CI") == "true" or os.environ.get("BRUMET_TESTS_REQUIRED") == "1"
            or os.environ.get("BRUMET_E2E_REQUIRED") == "1")


def unavailable(reason):
    if required():
        pytest.fail(f"required, but {reason}", pytrace=False)
    pytest.skip(reason)


def status(program):
    """`--status --json`: the exit code and the record."""
    result = program.run_to_end("--status", "--json", binary=HEADLESS_BINARY)
    return result.returncode, json.loads(result.stdout)


def status_text(program):
    result = program.run_to_end("--status", binary=HEADLESS_BINARY)
    return result.returncode, result.stdout


def wait_state(program, state, timeout=SHOWN_WITHIN, reason=None):
    """Waits until --status reports `state` (and a reason holding `reason`);
    the record then."""
    def reached():
        code, record = status(program)
        if record.get("state") != state:
            return None
        if reason is not None and reason not in record.get("reason", ""):
            return None
        return code, record
    return wait_for(reached, timeout, f"--status never said {state} ({reason})",
                    lambda: status(program)[1], interval=0.25)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Headless:
    """The headless program serving a folder of its own."""

    def __init__(self, make_program, service, storage_id="00112233445566778899AABBCCDDEEFF"):
        self.program = make_program(binary=HEADLESS_BINARY)
        self.folder = self.program.home / "Storage"
        self.folder.mkdir()
        self.service = service
        self.storage_id = storage_id
        self.program.write_signed_in_config(self.folder, storage_id)
        self.run = None

    def start(self, *arguments, command=None):
        self.run = self.program.start(*arguments) if command is None else command()
        return self.run

    def journal(self):
        return self.run.output()

    def assert_serving(self, timeout=SHOWN_WITHIN):
        wait_for(lambda: status(self.program)[0] == 0, timeout,
                 "--status never said it serves", lambda: status(self.program)[1],
                 interval=0.25)
        code, text = status_text(self.program)
        assert code == 0 and "State: Serving\n" in text, text
        wait_for(lambda: f"Serving {self.folder} ({LINK_COUNT} of {LINK_COUNT}" in
                 self.journal(), 5, "the journal never said it serves", self.run.output_tail)

    def assert_problem(self, state, reason, timeout=SHOWN_WITHIN):
        """The fault on every surface: --status exits 1 with the reason on
        its State line and in the record, and the journal has its line."""
        code, record = wait_state(self.program, state, timeout, reason)
        assert code == 1, record
        code, text = status_text(self.program)
        assert code == 1 and f"State: {record['headline']}\n" in text, text
        wait_for(lambda: record["headline"] in self.journal(), 5,
                 f"the journal has no line for {record['headline']!r}", self.run.output_tail)
        return record
