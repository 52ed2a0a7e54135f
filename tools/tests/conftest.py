"""Fixtures: the service running as a process on a free loopback port, with
its own state directory and one certificate directory for the whole session
(making certificates is the slow part)."""

import itertools
import json
import sys
import uuid
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parent
sys.path[:0] = [str(TESTS.parent), str(TESTS)]

from clientsupport import PASSWORD, Served  # noqa: E402
from fakestorage import FakeStorage  # noqa: E402
from relaysupport import BareClient, FakeLink, auth_text  # noqa: E402
from support import ServiceProcess, module_command, wait_until  # noqa: E402

ACCOUNTS = {
    "ada@brumet.test": "correct horse battery staple",
    "grete@brumet.test": "Grüße aus Köln ✓",
}


@pytest.fixture(scope="session")
def cert_dir(tmp_path_factory):
    return tmp_path_factory.mktemp("certs")


@pytest.fixture(scope="session")
def accounts_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("accounts") / "accounts.json"
    entries = [{"email": email, "password": password} for email, password in ACCOUNTS.items()]
    path.write_text(json.dumps({"accounts": entries}, ensure_ascii=False), encoding="utf-8")
    return path


class Starter:
    """Starts services in one directory and stops them all at the end,
    failing unless each then exits 0."""

    def __init__(self, directory, cert_dir, accounts_file):
        self.directory = directory
        self.cert_dir = cert_dir
        self.accounts_file = accounts_file
        self.started = []
        self._numbers = itertools.count()  # services may be started from several threads

    def __call__(self, *options, state_dir=None, accounts=True, cert_dir=None, command=None,
                 close_output=False):
        """Starts one more service with these extra options; `accounts=False`
        leaves out --accounts, `command` replaces `python3 -m localservice`."""
        number = next(self._numbers)
        state_dir = state_dir or self.directory / f"state-{number}"
        cert_dir = cert_dir or self.cert_dir
        arguments = ["--state-dir", str(state_dir), "--cert-dir", str(cert_dir),
                     "--api-port", "0", "--relay-port", "0", *options]
        if accounts:
            arguments += ["--accounts", str(self.accounts_file)]
        service = ServiceProcess((command or module_command()) + arguments, state_dir, cert_dir,
                                 self.directory / f"stderr-{number}.txt", close_output)
        self.started.append(service)
        return service

    def stop_all(self):
        codes = [(service.stop(), service) for service in self.started]
        for code, service in codes:
            assert code == 0, f"the service exited {code}: {service.errors()}"


@pytest.fixture
def start_service(tmp_path, cert_dir, accounts_file):
    """Starts services of the test's own (see Starter.__call__)."""
    starter = Starter(tmp_path, cert_dir, accounts_file)
    yield starter
    starter.stop_all()


@pytest.fixture(scope="module")
def module_starter(tmp_path_factory, cert_dir, accounts_file):
    """Starts services shared by the tests of a module."""
    starter = Starter(tmp_path_factory.mktemp("module"), cert_dir, accounts_file)
    yield starter
    starter.stop_all()


@pytest.fixture(scope="module")
def module_service(module_starter):
    return module_starter()


@pytest.fixture
def service(module_service):
    """The module's service, with an empty request log and no fault script.
    Tokens and unlinked storages of earlier tests remain."""
    module_service.clear()
    return module_service


@pytest.fixture
def open_link():
    """Opens fake program links: open_link(service, storage_id, answers=None)
    returns one once the relay logged its auth (it is idle in the pool then).
    They are closed after the test."""
    opened = []

    def open_one(service, storage_id, answers=None):
        link = FakeLink(service.relay_port, service.ca_file, auth_text("token", storage_id),
                        answers)
        opened.append(link)
        wait_until(lambda: service.relay_events("auth", peer=link.address), what="the auth")
        return link

    yield open_one
    for link in opened:
        link.close()


@pytest.fixture
def connect():
    """Connects remote clients that must be handed a link:
    connect(service, storage_id=None). They are closed after the test."""
    opened = []

    def connect_one(service, storage_id=None):
        client = BareClient(service.relay_port, service.ca_file, storage_id=storage_id)
        opened.append(client)
        answer = client.answer()
        assert answer["relay"] == "connected", answer
        return client

    yield connect_one
    for client in opened:
        client.close()


@pytest.fixture(scope="module")
def client_relay(module_starter):
    """A relay for the remote client's tests: no API, no heartbeats."""
    return module_starter("--no-api", "--heartbeat-interval", "0", "--link-wait", "5")


@pytest.fixture
def served(client_relay, open_link, tmp_path):
    """A fake storage in the test's own folder behind a link of its own
    (see clientsupport.Served); the test fails if the fake met a mistake."""
    storage = FakeStorage(tmp_path / "storage", tmp_path / "work", PASSWORD)
    storage_id = f"st-{uuid.uuid4().hex}"
    link = open_link(client_relay, storage_id, storage.answers())
    local = tmp_path / "local"
    local.mkdir()
    yield Served(client_relay, storage, link, storage_id, local)
    assert storage.errors == []
