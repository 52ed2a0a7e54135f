"""The relay's fault script: conversations cut or stalled at a byte offset
in either direction, counted down like the API's script."""

import json
import os
import time

import pytest

from relaysupport import frame
from support import wait_until

RELAY_FAULTS = "relay-faults.json"


@pytest.fixture
def relay(start_service):
    return start_service("--no-api", "--heartbeat-interval", "0")


def _give(payload_size):
    """An answer that sends one raw frame of `payload_size` bytes."""
    def give(link, _payload):
        link.send(frame(b"d" * payload_size))
    return give


@pytest.mark.parametrize("at", [0, 5, 8 + 1000, 8 + 70_000])
def test_a_cut_towards_the_client_delivers_exactly_the_bytes_before_it(relay, open_link,
                                                                        connect, at):
    link = open_link(relay, "st-cut", {"Download": _give(70_000)})
    relay.write_faults({"direction": "to-client", "at": at, "cut": True, "times": 1},
                       name=RELAY_FAULTS)
    client = connect(relay, "st-cut")
    client.send_frame(json.dumps({"requestType": "Download"}))

    client.sock.settimeout(10)
    received = b""
    while True:
        piece = client.sock.recv(1 << 16)
        if not piece:
            break
        received += piece
    assert received == frame(b"d" * 70_000)[:at]
    assert link.ended.wait(10), "the relay keeps a link it cut"
    wait_until(lambda: relay.relay_events("fault", link=link.address), what="the fault event")
    assert relay.relay_events("fault")[0]["direction"] == "to-client"
    assert json.loads((relay.state_dir / RELAY_FAULTS).read_text())["rules"][0]["times"] == 0


def test_a_cut_towards_the_link_passes_exactly_the_bytes_before_it(relay, open_link, connect):
    arrived = bytearray()

    def upload(link, _payload):
        while piece := link.sock.recv(1 << 16):
            arrived.extend(piece)

    link = open_link(relay, "st-up", {"Upload": upload})
    request = frame(json.dumps({"requestType": "Upload"}))
    body = frame(os.urandom(100))
    relay.write_faults({"direction": "to-link", "at": len(request) + 8 + 50, "cut": True},
                       name=RELAY_FAULTS)
    client = connect(relay, "st-up")
    client.send(request + body)

    assert client.sees_end(10)
    assert link.ended.wait(10)
    # The link saw the request whole and the body cut 50 bytes into it.
    assert link.payloads()[0] == json.dumps({"requestType": "Upload"}).encode()
    assert bytes(arrived) == body[:8 + 50]


def test_a_stall_holds_every_byte_for_its_time_then_goes_on(relay, open_link, connect):
    link = open_link(relay, "st-stall")
    # Long beside a loopback echo, however loaded the machine: a second
    # stall could not hide in the echo's own time.
    stall = 3.0
    relay.write_faults({"direction": "to-link", "at": 0, "stall": stall, "times": 1},
                       name=RELAY_FAULTS)
    client = connect(relay, "st-stall")
    sent = time.monotonic()
    assert client.ask({"requestType": "Echo"})["status"] == "OK"
    assert time.monotonic() - sent >= stall
    assert not link.ended.is_set()
    # Spent: the next conversation is not held.
    client.release()
    assert client.sees_end(10)
    again = connect(relay, "st-stall")
    sent = time.monotonic()
    assert again.ask({"requestType": "Echo"})["status"] == "OK"
    assert time.monotonic() - sent < stall


@pytest.mark.parametrize("rule", [
    {"direction": "sideways", "cut": True},
    {"direction": "to-link"},
    {"direction": "to-link", "cut": True, "at": -1},
    {"direction": "to-link", "stall": -2},
    {"direction": "to-link", "cut": True, "route": "/sign-in"},
])
def test_a_script_that_is_not_valid_is_ignored(relay, open_link, connect, rule):
    link = open_link(relay, "st-bad")
    relay.write_faults(rule, name=RELAY_FAULTS)
    client = connect(relay, "st-bad")
    assert client.ask({"requestType": "Echo"})["status"] == "OK"
    assert not link.ended.is_set()
    wait_until(lambda: "ignoring fault script" in relay.errors(), what="the warning")
