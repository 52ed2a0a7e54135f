"""The remote client, run as a command against the relay and a fake link
that answers from a small table of files."""

import datetime
import hashlib
import json
import os
import socket
import subprocess
import sys

import pytest

from relaysupport import FakeLink, auth_text, frame, request_type
from support import TOOLS, wait_until

CLIENT = TOOLS / "brumet-client"
STORAGE = "st-client"
FILES = {  # path: (content, modified), None for a folder
    "/docs/a.txt": (b"abc", 1_700_000_000),
    "/docs/notes.md": (b"# Notes\n" * 100, 1_712_345_678),
    "/docs/sub": None,
}
DOWNLOAD = [b"\x00\x01\x02", os.urandom(70_000)]


def _entry(path):
    kept = FILES[path]
    entry = {"name": path.rsplit("/", 1)[1], "path": path, "isFile": "" if kept is None else "1",
             "size": "" if kept is None else str(len(kept[0])),
             "lastModified": str(kept[1] if kept else 1_650_000_000), "status": "OK"}
    if kept is not None:
        entry["hash"] = hashlib.sha256(kept[0]).hexdigest().upper()
    return entry


def _reply(link, document):
    link.send(frame(json.dumps(document)))


def _list(link, payload):
    folder = json.loads(payload)["path"].rstrip("/")
    if folder not in ("", "/docs"):
        _reply(link, {"status": "ObjectDoesNotExist", "description": folder})
        return
    entries = [_entry(path) for path in FILES if path.startswith(folder + "/")]
    _reply(link, {"status": "OK", "pathCount": str(len(entries)), "paths": entries})


def _per_path(link, payload):
    items = []
    for item in json.loads(payload)["paths"]:
        path = item["path"]
        items.append(_entry(path) if path in FILES else {"path": path, "status":
                                                          "ObjectDoesNotExist"})
    _reply(link, {"status": "OK", "paths": items})


def _status(link, payload):
    _reply(link, {"storageVersion": "1.3.442.0", "status": "OK", "diskCapacity": "1000",
                  "diskFreeSpace": "250", "hostName": "tray-pc"})


def _download(link, payload):
    _reply(link, {"status": "OK"})
    for piece in DOWNLOAD:
        link.send(frame(piece))
    link.send(frame(b""))


def _other(link, payload):
    try:
        json.loads(payload)
    except ValueError:
        _reply(link, {"status": "InvalidJson", "description": "Could not parse request message"})
        return
    if request_type(payload) in ("SignIn", "SignOut"):
        return  # the program answers these with nothing
    _reply(link, {"status": "UnknownRequest", "description": request_type(payload)})


ANSWERS = {"List": _list, "Meta": _per_path, "Hash": _per_path, "StorageStatus": _status,
           "Download": _download, "*": _other}


@pytest.fixture(scope="module")
def relay(module_starter):
    # A client waits long enough for the module's one link to be back in the
    # pool after the previous client released it, however loaded the machine.
    return module_starter("--no-api", "--heartbeat-interval", "0", "--link-wait", "2")


@pytest.fixture(scope="module")
def link(relay):
    link = FakeLink(relay.relay_port, relay.ca_file, auth_text("token", STORAGE), ANSWERS)
    wait_until(lambda: relay.relay_events("auth", peer=link.address), what="the auth")
    yield link
    link.close()


def run_client(relay, *arguments, ca=None, storage_id=STORAGE, port=None):
    command = [sys.executable, str(CLIENT), "--port", str(port or relay.relay_port),
               "--ca", str(ca or relay.ca_file)]
    if storage_id is not None:
        command += ["--storage-id", storage_id]
    return subprocess.run(command + list(arguments), capture_output=True, text=True, timeout=30)


def _last_request(link, count_before):
    wait_until(lambda: len(link.payloads()) > count_before, what="the request")
    return link.payloads()[count_before]


def _iso(seconds):
    moment = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


@pytest.mark.parametrize("arguments, request_", [
    (["list"], {"requestType": "List", "path": "/"}),
    (["list", "/docs", "--recursive", "--filter", "txt"],
     {"requestType": "List", "path": "/docs", "recursive": "1", "filter": "txt"}),
    (["meta", "/docs/a.txt", "/docs/sub"],
     {"requestType": "Meta", "paths": [{"path": "/docs/a.txt"}, {"path": "/docs/sub"}]}),
    (["hash", "/docs/a.txt"], {"requestType": "Hash", "paths": [{"path": "/docs/a.txt"}]}),
    (["status"], {"requestType": "StorageStatus"}),
    (["heartbeat"], {"requestType": "Heartbeat"}),
], ids=["list", "list recursive filtered", "meta", "hash", "status", "heartbeat"])
def test_each_command_sends_its_request_and_releases_the_link(relay, link, arguments, request_):
    count = len(link.payloads())

    result = run_client(relay, *arguments)

    assert result.returncode == 0, result.stderr
    sent = json.loads(_last_request(link, count))
    assert sent == request_ and list(sent) == list(request_)
    [client] = relay.relay_events("spliced", link=link.address)[-1:]
    wait_until(lambda: relay.relay_events("released", peer=client["peer"]), what="the release")
    assert not link.ended.is_set()


def test_list_shows_a_table_and_the_count(relay, link):
    result = run_client(relay, "list", "/docs")

    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].split() == ["NAME", "SIZE", "MODIFIED", "PATH"]
    rows = [line.split() for line in lines[1:-1]]
    assert rows == [
        ["a.txt", "3", _iso(1_700_000_000), "/docs/a.txt"],
        ["notes.md", "800", _iso(1_712_345_678), "/docs/notes.md"],
        ["sub/", "-", _iso(1_650_000_000), "/docs/sub"],
    ]
    assert lines[-1] == "3 entries"


def test_meta_and_hash_show_each_path_with_its_own_status(relay, link):
    meta = run_client(relay, "meta", "/docs/notes.md", "/docs/gone.txt")
    hashes = run_client(relay, "hash", "/docs/a.txt", "/docs/gone.txt")

    assert (meta.returncode, hashes.returncode) == (0, 0)
    assert [line.split() for line in meta.stdout.splitlines()] == [
        ["PATH", "STATUS", "SIZE", "MODIFIED"],
        ["/docs/notes.md", "OK", "800", _iso(1_712_345_678)],
        ["/docs/gone.txt", "ObjectDoesNotExist"],
    ]
    assert [line.split() for line in hashes.stdout.splitlines()] == [
        ["PATH", "STATUS", "HASH"],
        ["/docs/a.txt", "OK", hashlib.sha256(b"abc").hexdigest().upper()],
        ["/docs/gone.txt", "ObjectDoesNotExist"],
    ]


def test_json_prints_the_reply_as_it_arrived(relay, link):
    result = run_client(relay, "--json", "status")

    assert result.returncode == 0
    assert result.stdout == json.dumps({"storageVersion": "1.3.442.0", "status": "OK",
                                        "diskCapacity": "1000", "diskFreeSpace": "250",
                                        "hostName": "tray-pc"}) + "\n"


def test_a_reply_that_is_not_ok_exits_1(relay, link):
    result = run_client(relay, "list", "/nowhere")

    assert result.returncode == 1
    assert result.stdout.splitlines() == ["status: ObjectDoesNotExist",
                                          "description: /nowhere"]


@pytest.mark.parametrize("text, code, shown", [
    ('{ "requestType" :"Download",\n"path": "/docs/a.txt" }', 0,
     ['{\n  "status": "OK"\n}', "(raw frame: 3 bytes)", "(raw frame: 70000 bytes)",
      "(empty frame: end of raw bytes)"]),
    ('{"requestType": "SignIn"}', 1, []),
    ("not json", 1, ['{\n  "status": "InvalidJson",\n'
                     '  "description": "Could not parse request message"\n}']),
], ids=["download", "no answer", "not JSON"])
def test_raw_sends_the_text_as_given_and_shows_every_frame(relay, link, text, code, shown):
    count = len(link.payloads())

    result = run_client(relay, "raw", text, "--wait", "0.3")

    assert result.returncode == code, result.stderr
    assert _last_request(link, count) == text.encode()
    assert result.stdout == "".join(block + "\n" for block in shown)


def _closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.mark.parametrize("case, message", [
    ("unknown storage", "no Brumet link for storage st-nobody is connected to the relay"),
    ("nothing listening", "cannot reach the relay at localhost:"),
    ("missing authority", "cannot use the certificate authority"),
])
def test_relay_problems_exit_2_with_a_message(relay, link, tmp_path, case, message):
    options = {
        "unknown storage": dict(storage_id="st-nobody"),
        "nothing listening": dict(port=_closed_port()),
        "missing authority": dict(ca=tmp_path / "none.pem"),
    }[case]

    result = run_client(relay, "heartbeat", **options)

    assert result.returncode == 2
    assert message in result.stderr
    assert result.stdout == ""


@pytest.mark.parametrize("profile, reason", [
    ("untrusted", "unable to get local issuer certificate"),
    ("wrong-host", "Hostname mismatch"),
    ("expired", "certificate has expired"),
])
def test_a_relay_it_cannot_trust_is_refused(module_starter, profile, reason):
    untrusted = module_starter("--no-api", "--relay-cert-profile", profile)

    result = run_client(untrusted, "heartbeat")

    assert result.returncode == 2
    assert f"the relay at localhost:{untrusted.relay_port} is not trusted: {reason}" in (
        result.stderr)
    wait_until(lambda: untrusted.relay_events("tls-failed"), what="the failed handshake")
    assert untrusted.relay_events("client") == []


def test_with_no_link_at_all_the_message_says_so(module_starter):
    empty = module_starter("--no-api", "--link-wait", "0.2")

    result = run_client(empty, "status", storage_id=None)

    assert result.returncode == 2
    assert result.stderr == "brumet-client: no Brumet link is connected to the relay\n"


@pytest.mark.parametrize("arguments", [[], ["meta"], ["raw"], ["list", "--wait", "1"]],
                         ids=repr)
def test_usage_errors_exit_2(relay, arguments):
    result = run_client(relay, *arguments)

    assert result.returncode == 2
    assert "usage: brumet-client" in result.stderr


def test_the_launcher_is_executable():
    assert os.access(CLIENT, os.X_OK)
    assert CLIENT.read_text().splitlines()[0] == "#!/usr/bin/env python3"
