"""Helpers for the local service's tests: running the service as a process,
an HTTPS client that connects to 127.0.0.1 only, and reading what the
service leaves in its state directory."""

import hashlib
import http.client
import json
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
from dataclasses import dataclass
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[1]
START_SECONDS = 15
STOP_SECONDS = 30  # how long a stopped service may take: a margin no load uses up
# The API's address, the relay's or both, in one line once everything listens.
READY = (r"local service: (?:API https://localhost:(?P<api>\d+) )?"
         r"(?:relay localhost:(?P<relay>\d+) )?ready")

CLIENT = {
    "client": "brumet-tests",
    "version": "1.3.400.0",
    "os": "Debian GNU/Linux 12",
    "module": "tray",
    "cpuArchitecture": "x86_64",
}


def digest(password):
    return hashlib.sha256(password.encode("utf-8")).hexdigest().upper()


def sign_in_members(email, password):
    return {**CLIENT, "email": email, "passwordHash": digest(password)}


def release_members(token):
    return {**CLIENT, "mode": "auto", "token": token}


def unlink_members(token, storage_id):
    return {**release_members(token), "storageId": storage_id}


class ServiceProcess:
    """The service started as a child process; ready once it said so."""

    def __init__(self, command, state_dir, cert_dir, stderr_path, close_output=False):
        self.state_dir = Path(state_dir)
        self.cert_dir = Path(cert_dir)
        self.ca_file = self.cert_dir / "ca.pem"
        self.stderr_path = Path(stderr_path)
        self.lines = []
        self._ended = False
        self._close_output = close_output  # once ready, as a harness may
        self._changed = threading.Condition()
        with open(stderr_path, "w") as stderr:
            self.process = subprocess.Popen(command, cwd=TOOLS, stdout=subprocess.PIPE,
                                            stderr=stderr, text=True)
        threading.Thread(target=self._read_output, daemon=True).start()
        try:
            ready = self.wait_for_line(READY)
        except BaseException:
            self.process.kill()
            self.process.wait()
            raise
        self.port = _number(ready.group("api"))  # None without the API
        self.relay_port = _number(ready.group("relay"))  # None without the relay

    def _read_output(self):
        for line in self.process.stdout:
            with self._changed:
                self.lines.append(line.rstrip("\n"))
                self._changed.notify_all()
            if self._close_output and re.fullmatch(READY, self.lines[-1]):
                self.process.stdout.close()
                break
        with self._changed:
            self._ended = True
            self._changed.notify_all()

    def wait_for_line(self, pattern, timeout=START_SECONDS):
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for line in self.lines:
                    match = re.fullmatch(pattern, line)
                    if match:
                        return match
                remaining = deadline - time.monotonic()
                if self._ended or remaining <= 0:
                    raise AssertionError(f"no line {pattern!r}; output {self.lines}; "
                                         f"errors {self.errors()!r}")
                self._changed.wait(remaining)

    def errors(self):
        return self.stderr_path.read_text()

    def stop(self, number=signal.SIGTERM, within=STOP_SECONDS):
        """Signals the service and returns its exit code; fails when it takes
        longer than `within` seconds."""
        if self.process.poll() is None:
            self.process.send_signal(number)
        try:
            return self.process.wait(within)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"the service ignored signal {number}")

    # What the service keeps in its state directory.

    def clear(self):
        """Forgets the fault script and the request log."""
        for name in ("faults.json", "api-requests.jsonl"):
            (self.state_dir / name).unlink(missing_ok=True)

    def log(self):
        return _json_lines(self.state_dir / "api-requests.jsonl")

    def relay_events(self, event=None, **members):
        """The relay's events, or those named `event` that have these members."""
        return [entry for entry in _json_lines(self.state_dir / "relay-events.jsonl")
                if (event is None or entry["event"] == event)
                and all(entry.get(name) == value for name, value in members.items())]

    def write_faults(self, *rules, name="faults.json"):
        """Replaces the fault script (the relay's: name="relay-faults.json")
        in one step, as the service expects."""
        path = self.state_dir / name
        aside = path.with_suffix(".new")
        aside.write_text(json.dumps({"rules": list(rules)}))
        os.replace(aside, path)

    def faults(self):
        return json.loads((self.state_dir / "faults.json").read_text())["rules"]

    def state(self):
        return json.loads((self.state_dir / "state.json").read_text())

    # Talking to it.

    def trust(self, ca_file=None):
        return ssl.create_default_context(cafile=str(ca_file or self.ca_file))

    def connect(self, server_hostname="localhost", context=None, timeout=10):
        return LoopbackHTTPS(self.port, context or self.trust(), server_hostname, timeout)

    def request(self, method, route, body=None, headers=None, connection=None):
        own = connection is None
        connection = connection or self.connect()
        try:
            if isinstance(body, str):
                body = body.encode("utf-8")
            connection.request(method, route, body=body, headers=headers or {})
            response = connection.getresponse()
            return Answer(response.status, response.headers, response.read())
        finally:
            if own:
                connection.close()

    def post(self, route, members, connection=None):
        headers = {"Content-Type": "application/json"}
        return self.request("POST", route, json.dumps(members), headers, connection)

    def sign_in(self, email, password):
        answer = self.post("/sign-in", sign_in_members(email, password))
        assert answer.status == 200, answer
        return answer.json()["token"]


class LoopbackHTTPS(http.client.HTTPConnection):
    """HTTPS to 127.0.0.1 whatever the host name, which is still the name
    the handshake sends and verifies the certificate against."""

    def __init__(self, port, context, server_hostname, timeout):
        super().__init__(server_hostname, port, timeout=timeout)
        self.context = context

    def connect(self):
        raw = socket.create_connection(("127.0.0.1", self.port), self.timeout)
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock = self.context.wrap_socket(raw, server_hostname=self.host)


@dataclass
class Answer:
    status: int
    headers: http.client.HTTPMessage
    body: bytes

    def json(self):
        assert self.headers["Content-Type"] == "application/json", self
        return json.loads(self.body)


def _number(text):
    return None if text is None else int(text)


def _json_lines(path):
    """The complete lines of a JSON-lines file that may be being written."""
    if not path.exists():
        return []
    lines = path.read_bytes().split(b"\n")[:-1]  # the last is unfinished (or empty)
    return [json.loads(line) for line in lines]


def wait_until(condition, timeout=5, what="the condition"):
    """Polls `condition` until it returns something true, within a deadline."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


def module_command():
    return [sys.executable, "-m", "localservice"]


def start_failing(directory, *options):
    """Runs a service expected to end at once (on free ports unless the
    options say otherwise) and returns how it ended."""
    command = module_command() + ["--state-dir", str(directory / "state"),
                                  "--cert-dir", str(directory / "certs"),
                                  "--api-port", "0", "--relay-port", "0", *options]
    return subprocess.run(command, cwd=TOOLS, capture_output=True, text=True, timeout=20)


def launcher_command():
    return [sys.executable, str(TOOLS / "local-service")]
