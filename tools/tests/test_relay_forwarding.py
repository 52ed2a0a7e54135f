"""What passes between a remote client and its link: requests and replies
both ways, raw transfers, and the release frame that is not forwarded."""

import hashlib
import json
import os

import pytest

from relaysupport import RELEASE, frame, read_exactly
from support import wait_until


@pytest.fixture(scope="module")
def relay(module_starter):
    return module_starter("--no-api", "--heartbeat-interval", "0")


def _take_upload(link, payload):
    """Reads raw frames up to the empty one and tells what came."""
    pieces = []
    while True:
        piece = link.read_frame()
        if not piece:
            break
        pieces.append(piece)
    whole = b"".join(pieces)
    link.send(frame(json.dumps({"status": "OK", "sizes": [len(p) for p in pieces],
                                "sha256": hashlib.sha256(whole).hexdigest()})))


DOWNLOAD = [os.urandom(3), b"{not json", os.urandom(70_000), b'{"relayControl": "release"}']


def _give_download(link, payload):
    link.send(frame(json.dumps({"status": "OK", "frames": len(DOWNLOAD)})))
    for piece in DOWNLOAD:
        link.send(frame(piece))
    link.send(frame(b""))


def test_an_upload_and_a_download_pass_through_whole(open_link, connect, relay):
    link = open_link(relay, "st-transfer", {"Upload": _take_upload, "Download": _give_download})
    client = connect(relay, "st-transfer")
    # Raw frames that look like JSON, one past the size the relay looks at
    # and a large one: all reach the link untouched.
    upload = [b"{not json", b"{" + os.urandom(4096), os.urandom((1 << 20) + 7), b"x"]

    client.send_frame('{"requestType": "Upload", "path": "/in.bin"}')
    for piece in upload:
        client.send_frame(piece)
    client.send_frame(b"")
    reply = client.read_json()

    assert reply == {"status": "OK", "sizes": [len(p) for p in upload],
                     "sha256": hashlib.sha256(b"".join(upload)).hexdigest()}
    assert client.ask({"requestType": "Download", "path": "/out.bin"}) == {
        "status": "OK", "frames": len(DOWNLOAD)}
    assert [client.read_frame() for _ in DOWNLOAD] == DOWNLOAD
    assert client.read_frame() == b""
    client.release()
    assert client.sees_end()
    assert link.received()[:2] == ["Upload", "Download"]


def _scatter(link, payload):
    """Answers with bytes that are not frames at all, in odd pieces."""
    for piece in (b"\x00", b"\x01\x02\x03", b"no frames here", bytes(range(256)) * 40):
        link.send(piece)


def test_what_a_link_sends_reaches_the_client_byte_for_byte(open_link, connect, relay):
    open_link(relay, "st-scatter", {"Scatter": _scatter})
    client = connect(relay, "st-scatter")
    expected = b"\x00\x01\x02\x03no frames here" + bytes(range(256)) * 40

    client.send_frame('{"requestType": "Scatter"}')

    assert read_exactly(client.sock, len(expected)) == expected


@pytest.mark.parametrize("payload", [
    b'{"relayControl": "release", "and": "more"}',
    b'{"relayControl": "Release"}',
    b'{"relayControl": "release"',
    b'[{"relayControl": "release"}]',
    b' {"relayControl": "release"}',
    b'{"relayControl": "release"}' + b" " * 4096,
    b'{"relayControl": "\xff"}',
], ids=["more members", "other case", "cut", "in an array", "leading space", "large",
        "not UTF-8"])
def test_frames_that_only_resemble_the_release_frame_go_to_the_link(open_link, connect, relay,
                                                                     payload):
    storage_id = f"st-resemble-{len(payload)}-{payload[-3:].hex()}"
    link = open_link(relay, storage_id)
    client = connect(relay, storage_id)

    client.send_frame(payload)

    assert client.read_json()["echo"] == payload.decode("utf-8", "replace")
    assert link.payloads() == [payload]
    assert relay.relay_events("released", link=link.address) == []


def _take_quietly(link, payload):
    pass


@pytest.mark.parametrize("release", [
    RELEASE,
    b'{"relayControl":"release"}',
    b'{ "relayControl" : "release" }\n',
], ids=["spaced", "compact", "padded"])
@pytest.mark.parametrize("piece", [1, 5, 8, 9, 1 << 16], ids=lambda n: f"{n}-byte pieces")
def test_the_release_frame_is_caught_however_its_bytes_arrive(open_link, connect, relay, release,
                                                             piece):
    storage_id = f"st-release-{piece}-{len(release)}"
    link = open_link(relay, storage_id, {"*": _take_quietly})
    client = connect(relay, storage_id)
    before = [b'{"requestType": "One"}', b"{", b"", b"x" * 5000]
    stream = b"".join(frame(payload) for payload in before) + frame(release)

    for start in range(0, len(stream), piece):
        client.send(stream[start:start + piece])

    assert client.sees_end()
    wait_until(lambda: relay.relay_events("released", link=link.address), what="the release")
    wait_until(lambda: link.payloads() == before, what="the frames before the release")
    assert not link.ended.is_set()
    # Back in the pool and as good as before.
    again = connect(relay, storage_id)
    again.send_frame(b"After")
    wait_until(lambda: link.payloads() == before + [b"After"], what="the next client's frame")
