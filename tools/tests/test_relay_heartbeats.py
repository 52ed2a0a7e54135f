"""Keeping idle links alive: heartbeats at the interval, never inside a
conversation, and links that fail them or close while idle leave."""

import json
import struct

import pytest

from relaysupport import HEARTBEAT_REPLY, BareClient, FakeLink, frame
from support import wait_until

INTERVAL = 0.2


@pytest.fixture(scope="module")
def relay(module_starter):
    return module_starter("--no-api", "--heartbeat-interval", str(INTERVAL),
                          "--link-wait", "0.1")


@pytest.fixture(scope="module")
def quiet_relay(module_starter):
    return module_starter("--no-api", "--heartbeat-interval", "0", "--link-wait", "0.1")


def test_idle_links_get_a_heartbeat_at_each_interval(relay, open_link):
    links = {storage_id: open_link(relay, storage_id) for storage_id in ("st-beat-a", "st-beat-b")}

    for link in links.values():
        wait_until(lambda: len(link.times_of("Heartbeat")) >= 4, what="four heartbeats")

    for storage_id, link in links.items():
        assert set(link.payloads()) == {b'{"requestType": "Heartbeat"}'}
        times = link.times_of("Heartbeat")
        gaps = [later - earlier for earlier, later in zip(times, times[1:])]
        assert all(INTERVAL <= gap < INTERVAL + 1.5 for gap in gaps), gaps
        beats = relay.relay_events("heartbeat", peer=link.address)
        assert len(beats) >= 3
        assert all(beat["storageId"] == storage_id for beat in beats)
        assert all(beat["reply"] == json.dumps(HEARTBEAT_REPLY) for beat in beats)


def test_an_interval_of_0_sends_no_heartbeats(relay, quiet_relay, open_link):
    quiet = open_link(quiet_relay, "st-never")
    clock = open_link(relay, "st-clock-0")

    wait_until(lambda: len(clock.times_of("Heartbeat")) >= 3, what="three intervals")

    assert quiet.payloads() == []
    assert quiet_relay.relay_events("heartbeat") == []


def test_no_heartbeat_reaches_a_link_during_a_conversation(relay, open_link):
    busy = open_link(relay, "st-busy")
    clock = open_link(relay, "st-clock")  # stays idle: its heartbeats show time passing
    client = BareClient(relay.relay_port, relay.ca_file, storage_id="st-busy")
    assert client.answer()["relay"] == "connected"
    assert client.ask({"requestType": "First"})["status"] == "OK"
    beats_before = len(clock.times_of("Heartbeat"))

    wait_until(lambda: len(clock.times_of("Heartbeat")) >= beats_before + 3,
               what="three intervals")
    assert client.ask({"requestType": "Second"})["status"] == "OK"
    client.release()
    assert client.sees_end()
    wait_until(lambda: busy.received()[-1:] == ["Heartbeat"], what="a heartbeat after release")

    kinds = busy.received()
    first, second = kinds.index("First"), kinds.index("Second")
    assert second == first + 1, kinds
    assert set(kinds[second + 1:]) == {"Heartbeat"}
    [spliced] = relay.relay_events("spliced", link=busy.address)
    [released] = relay.relay_events("released", link=busy.address)
    beats = relay.relay_events("heartbeat", peer=busy.address)
    assert not [beat for beat in beats if spliced["time"] <= beat["time"] <= released["time"]]


def _close_instead(link, payload):
    link.close()


def _announce_too_much(link, payload):
    link.send(struct.pack("<Q", (1 << 20) + 1))


@pytest.mark.parametrize("answer, reason", [
    (_close_instead, "closed instead of answering"),
    (_announce_too_much, "longer than"),
], ids=["closes", "oversized answer"])
def test_a_link_that_fails_its_heartbeat_leaves(relay, open_link, answer, reason):
    link = open_link(relay, "st-failing", {"Heartbeat": answer})

    [failed] = wait_until(lambda: relay.relay_events("heartbeat-failed", peer=link.address))
    assert reason in failed["reason"]
    [closed] = wait_until(lambda: relay.relay_events("link-closed", peer=link.address))
    assert closed["reason"] == "heartbeat failed"
    assert link.ended.wait(5)
    client = BareClient(relay.relay_port, relay.ca_file, storage_id="st-failing")
    assert client.answer() == {"relay": "no-link"}


def _speak_up(link):
    link.send(frame('{"status": "OK"}'))


@pytest.mark.parametrize("act, reason", [
    (FakeLink.close, "closed by the program"),
    (_speak_up, "sent data while idle"),
], ids=["closes", "speaks unasked"])
def test_a_link_that_closes_or_speaks_while_idle_leaves(quiet_relay, open_link, act, reason):
    storage_id = f"st-idle-{act.__name__}"
    link = open_link(quiet_relay, storage_id)

    act(link)

    [closed] = wait_until(lambda: quiet_relay.relay_events("link-closed", peer=link.address))
    assert closed["reason"] == reason
    assert closed["storageId"] == storage_id
    assert link.ended.wait(5)
    client = BareClient(quiet_relay.relay_port, quiet_relay.ca_file, storage_id=storage_id)
    assert client.answer() == {"relay": "no-link"}
