"""The processes the end-to-end tests start: each in a process group of its
own, so that stopping it also ends whatever it started; the local service
on its fixed ports; the program with a home of its own; the remote client."""

import hashlib
import json
import os
import signal
import socket
import subprocess
import sys
import time
import uuid
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
TOOLS = REPO / "tools"
PYTHON = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else sys.executable
BINARY = Path(os.environ.get("BRUMET_BINARY", str(REPO / "build" / "app" / "brumet")))
HEADLESS_BINARY = Path(os.environ.get("BRUMET_HEADLESS_BINARY",
                                      str(REPO / "build" / "app" / "brumetd")))
ARTIFACTS = Path(os.environ.get("BRUMET_ARTIFACTS", str(REPO / "build" / "e2e-artifacts")))

API_PORT = 30303
RELAY_PORT = 30603
EMAIL = "ada@brumet.test"
PASSWORD = "correct horse"
LINK_COUNT = 4


def wait_for(condition, timeout, message, details=None, interval=0.1):
    """Polls `condition` until it returns something true, which it returns;
    fails the test with `message` (and `details()`) at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            extra = details() if details else ""
            pytest.fail(f"{message} (waited {timeout} s){': ' + str(extra) if extra else ''}")
        time.sleep(interval)


def descendants(pid):
    """The process and every process below it, by the kernel's lists of
    each thread's children."""
    found, frontier = [pid], [pid]
    while frontier:
        parent = frontier.pop()
        for task in Path(f"/proc/{parent}/task").glob("*"):
            try:
                children = [int(child) for child in (task / "children").read_text().split()]
            except (OSError, ValueError):
                continue
            found += children
            frontier += children
    return found


def wait_for_binary(binary=BINARY):
    """The program may be being relinked right now: its file then
    reappears shortly."""
    wait_for(lambda: binary.is_file() and os.access(binary, os.X_OK), 300,
             f"the program is not built: {binary} is missing")


def password_digest(password):
    return hashlib.sha256(password.encode("utf-8")).hexdigest().upper()


def file_key(password):
    return hashlib.sha256(password.encode("utf-8")[::-1]).hexdigest().upper()


class ProcessGroup:
    """A command running in a new session (and so a process group of its
    own), its standard output and error in one log file."""

    def __init__(self, command, log_path, env=None, cwd=None, stdin=subprocess.DEVNULL):
        self.command = [str(part) for part in command]
        self.log_path = Path(log_path)
        self.log_path.parent.mkdir(parents=True, exist_ok=True)
        self._log = open(self.log_path, "ab")
        self.process = subprocess.Popen(self.command, stdout=self._log, stderr=subprocess.STDOUT,
                                        stdin=stdin, env=env, cwd=cwd, start_new_session=True)
        self.pid = self.process.pid

    def running(self):
        return self.process.poll() is None

    def returncode(self):
        return self.process.poll()

    def output(self):
        if not self._log.closed:
            self._log.flush()
        return self.log_path.read_text(encoding="utf-8", errors="replace")

    def output_tail(self, lines=15):
        return "\n".join(self.output().splitlines()[-lines:])

    def stop(self, grace=5.0):
        """Ends the whole group: SIGTERM, then SIGKILL after `grace`."""
        if self._log.closed:
            return  # stopped before
        for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                break
            deadline = time.monotonic() + wait
            while time.monotonic() < deadline and _group_alive(self.pid):
                self.process.poll()
                time.sleep(0.05)
            if not _group_alive(self.pid):
                break
        self.process.poll()
        if self.process.returncode is None:
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                pass
        self._log.close()


def _group_alive(pgid):
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # Members that ended but were not reaped yet still count for killpg.
    return _has_live_member(pgid)


def _has_live_member(pgid):
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        state, group = fields[0], int(fields[2])
        if group == pgid and (state != "Z" or _threads_live(entry)):
            return True
    return False


def _threads_live(process):
    """A process whose first thread has ended shows as a zombie while its
    other threads still end (and still hold its files and locks)."""
    try:
        tasks = list((process / "task").iterdir())
    except OSError:
        return False
    for task in tasks:
        try:
            if (task / "stat").read_text().rsplit(")", 1)[1].split()[0] != "Z":
                return True
        except OSError:
            continue
    return False


def port_is_free(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def read_json_lines(path):
    """The complete lines of a JSON-lines log (a line still being written
    has no newline yet and is left out)."""
    try:
        text = Path(path).read_text(encoding="utf-8")
    except FileNotFoundError:
        return []
    records = []
    for line in text.splitlines(keepends=True):
        if line.endswith("\n") and line.strip():
            records.append(json.loads(line))
    return records


def json_texts(text):
    """The JSON objects printed one after another (each may span lines)."""
    decoder, objects, position = json.JSONDecoder(), [], 0
    while True:
        start = text.find("{", position)
        if start < 0:
            return objects
        value, position = decoder.raw_decode(text, start)
        objects.append(value)


class LocalService:
    """The local stand-in for the Brumet service on its fixed ports."""

    def __init__(self, directory, cert_dir, accounts, options=()):
        self.directory = Path(directory)
        self.state_dir = self.directory / "state"
        self.cert_dir = Path(cert_dir)
        self.ca = self.cert_dir / "ca.pem"
        self.accounts = Path(accounts)
        self.options = [str(option) for option in options]
        self.process = None

    def start(self):
        # The ports are fixed: another run (or another suite) may still
        # hold them for a moment.
        wait_for(lambda: port_is_free(API_PORT) and port_is_free(RELAY_PORT), 60,
                 f"ports {API_PORT} and {RELAY_PORT} stay taken by another process")
        self.state_dir.mkdir(parents=True, exist_ok=True)
        self.process = ProcessGroup(
            [PYTHON, TOOLS / "local-service", "--state-dir", self.state_dir,
             "--cert-dir", self.cert_dir, "--accounts", self.accounts, "--stop-with-parent",
             *self.options],
            self.directory / "service.log")
        wait_for(lambda: "ready" in self.process.output() or not self.process.running(), 60,
                 "the local service never said it was ready", self.process.output_tail)
        if not self.process.running():
            pytest.fail(f"the local service ended at start:\n{self.process.output_tail()}")
        return self

    def stop(self):
        if self.process is not None:
            self.process.stop()

    def requests(self, route=None):
        records = read_json_lines(self.state_dir / "api-requests.jsonl")
        return [r for r in records if route is None or r["route"] == route]

    def relay_events(self, event=None, storage_id=None):
        records = read_json_lines(self.state_dir / "relay-events.jsonl")
        return [r for r in records
                if (event is None or r["event"] == event)
                and (storage_id is None or r.get("storageId") == storage_id)]

    def auths(self, storage_id):
        return self.relay_events("auth", storage_id)

    def raw(self, request, storage_id, wait=2):
        """Sends one request through the relay as it is; the finished
        client and the replies, parsed."""
        result = self.client("--json", "raw", json.dumps(request), "--wait", str(wait),
                             storage_id=storage_id)
        return result, json_texts(result.stdout)

    def client_command(self, *arguments, storage_id=None, link_wait=20):
        """The remote client's command line (waiting up to `link_wait`
        seconds for a link and for each reply)."""
        command = [PYTHON, TOOLS / "brumet-client", "--ca", self.ca, "--timeout", link_wait]
        if storage_id:
            command += ["--storage-id", storage_id]
        command += list(arguments)
        return [str(part) for part in command]

    def client(self, *arguments, storage_id=None, link_wait=20, timeout=60, env=None):
        """Runs the remote client; returns the finished process."""
        command = self.client_command(*arguments, storage_id=storage_id, link_wait=link_wait)
        return subprocess.run(command, capture_output=True, text=True, timeout=timeout, env=env)


def launch_service(directory, cert_dir, accounts, add_finalizer, *options):
    """Starts the local service; `add_finalizer` gets its stop."""
    service = LocalService(directory, cert_dir, accounts, options)
    add_finalizer(service.stop)
    return service.start()


class Program:
    """The real program (the tray one unless another binary is named), with
    a fresh home and fresh XDG folders of its own."""

    def __init__(self, directory, desktop=None, ca=None, binary=BINARY):
        self.binary = Path(binary)
        self.root = Path(directory)
        self.home = self.root / "home"
        self.config_home = self.root / "config"
        self.data_home = self.root / "data"
        self.cache_home = self.root / "cache"
        self.state_home = self.root / "state"
        self.runtime_dir = self.root / "runtime"
        for folder in (self.home, self.config_home, self.data_home, self.cache_home,
                       self.state_home):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime_dir.mkdir(mode=0o700, parents=True, exist_ok=True)
        os.chmod(self.runtime_dir, 0o700)
        self.desktop = desktop
        self.ca = ca
        self.documents = self.home / "Documents"
        self.runs = []

    # --- where things are ----------------------------------------------------

    @property
    def config_path(self):
        return self.data_home / "brumet" / "config.json"

    @property
    def logs_dir(self):
        return self.data_home / "brumet" / "logs"

    @property
    def default_folder(self):
        return self.documents / "Brumet"

    def set_documents_folder(self, relative):
        """Points the documents folder elsewhere, as the user-dirs file of a
        desktop session does."""
        self.documents = self.home / relative
        self.documents.mkdir(parents=True, exist_ok=True)
        (self.config_home / "user-dirs.dirs").write_text(
            f'XDG_DOCUMENTS_DIR="$HOME/{relative}"\n', encoding="utf-8")

    def env(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_STATE_HOME": str(self.state_home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "LANG": "C.UTF-8",
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu",
        }
        if self.ca is not None:
            env["SSL_CERT_FILE"] = str(self.ca)
        if self.desktop is not None:
            env["DISPLAY"] = self.desktop.display
        return env

    # --- configuration ---------------------------------------------------------

    def write_config(self, **values):
        """Writes config.json as a user's earlier run would have left it."""
        self.config_path.parent.mkdir(parents=True, exist_ok=True)
        self.config_path.write_text(json.dumps(values, indent=4), encoding="utf-8")
        os.chmod(self.config_path, 0o600)

    def write_signed_in_config(self, folder, storage_id, password=PASSWORD, **extra):
        self.write_config(email=EMAIL, passwordHash=password_digest(password),
                          fileEncryptionKey=file_key(password), directoryToSync=str(folder),
                          storageId=storage_id, **extra)

    def config(self):
        try:
            return json.loads(self.config_path.read_text(encoding="utf-8"))
        except (FileNotFoundError, ValueError):
            return None

    def log_text(self):
        texts = []
        if self.logs_dir.is_dir():
            for path in sorted(self.logs_dir.iterdir()):
                texts.append(path.read_text(encoding="utf-8", errors="replace"))
        return "\n".join(texts)

    # --- running -------------------------------------------------------------

    def start(self, *arguments, env=None):
        wait_for_binary(self.binary)
        run = ProcessGroup([self.binary, *arguments], self.root / f"program-{len(self.runs)}.log",
                           env={**self.env(), **(env or {})}, cwd=self.home)
        self.runs.append(run)
        return run

    def run_to_end(self, *arguments, timeout=60, binary=None, input=None):
        """Runs the program (or another binary with the same home) without
        a display and returns the finished process (stdout and stderr
        apart); `input`, when given, is its standard input."""
        binary = Path(binary or self.binary)
        wait_for_binary(binary)
        env = self.env()
        env.pop("DISPLAY", None)
        stdin = subprocess.DEVNULL if input is None else None
        return subprocess.run([str(binary), *arguments], capture_output=True, text=True,
                              env=env, cwd=self.home, timeout=timeout, stdin=stdin,
                              input=input)

    def stop(self):
        for run in self.runs:
            run.stop()

    def files(self):
        """Every file below the program's temporary root, relative."""
        return sorted(str(path.relative_to(self.root)) for path in self.root.rglob("*")
                      if path.is_file() and not path.name.startswith("program-"))


def serve_signed_in(program, service, timeout=30):
    """Starts `program` signed in, with a folder of its own and a new
    storage, and waits until its links authenticate; the run, the folder
    and the storage's identifier."""
    folder = program.home / "Storage"
    folder.mkdir()
    storage_id = uuid.uuid4().hex.upper()
    program.write_signed_in_config(folder, storage_id)
    run = program.start()
    wait_for(lambda: len(service.auths(storage_id)) >= LINK_COUNT, timeout,
             "the storage's links did not authenticate", run.output_tail)
    return run, folder, storage_id
