"""Remote clients and links: which link a client gets, waiting for one,
handing it back, and either side leaving."""

import json
import threading
import time

import pytest

from relaysupport import BareClient, frame
from support import wait_until

LINK_WAIT = 3.0  # only a client waiting for a busy link uses it up here
BRIEF_WAIT = 0.5


@pytest.fixture(scope="module")
def relay(module_starter):
    return module_starter("--no-api", "--heartbeat-interval", "0",
                          "--link-wait", str(LINK_WAIT))


def test_a_released_link_goes_back_to_the_pool_for_the_next_client(open_link, connect, relay):
    link = open_link(relay, "st-reuse")
    first = connect(relay, "st-reuse")
    assert first.ask({"requestType": "First"})["status"] == "OK"
    first.release()
    assert first.sees_end()

    second = connect(relay, "st-reuse")
    assert second.ask({"requestType": "Second"})["status"] == "OK"

    assert link.received() == ["First", "Second"]
    spliced = relay.relay_events("spliced", storageId="st-reuse")
    assert [event["link"] for event in spliced] == [link.address] * 2
    assert [event["peer"] for event in spliced] == [first.address, second.address]
    [released] = relay.relay_events("released", peer=first.address)
    assert released["time"] <= spliced[1]["time"]


def test_a_client_that_leaves_without_releasing_takes_its_link_along(open_link, connect, relay):
    link = open_link(relay, "st-abandoned")
    client = connect(relay, "st-abandoned")
    assert client.ask({"requestType": "Only"})["status"] == "OK"

    client.close()

    assert link.ended.wait(5), "the relay kept the link"
    [left] = wait_until(lambda: relay.relay_events("client-closed", peer=client.address))
    assert left["link"] == link.address
    [closed] = wait_until(lambda: relay.relay_events("link-closed", peer=link.address))
    assert closed["reason"] == "its client left without releasing it"


def _answer_and_close(link, payload):
    link.send(frame('{"status": "OK", "last": "words"}'))
    link.close()


def test_a_link_that_closes_ends_its_client(open_link, connect, relay):
    link = open_link(relay, "st-closing", {"Bye": _answer_and_close})
    client = connect(relay, "st-closing")

    assert client.ask({"requestType": "Bye"}) == {"status": "OK", "last": "words"}
    assert client.sees_end()
    [closed] = wait_until(lambda: relay.relay_events("link-closed", peer=link.address))
    assert closed["reason"] == "closed during a conversation"


def test_a_client_hears_no_link_after_the_wait(module_starter):
    empty = module_starter("--no-api", "--link-wait", str(BRIEF_WAIT))
    started = time.monotonic()
    client = BareClient(empty.relay_port, empty.ca_file)

    assert client.answer() == {"relay": "no-link"}
    assert time.monotonic() - started >= BRIEF_WAIT
    assert client.sees_end()
    assert [event["event"] for event in empty.relay_events(peer=client.address)] == [
        "connected", "client", "no-link"]
    assert empty.relay_events("no-link")[0]["storageId"] is None


def test_a_client_asking_for_another_storage_hears_no_link(module_starter, open_link):
    brief = module_starter("--no-api", "--link-wait", str(BRIEF_WAIT))
    present = open_link(brief, "st-present")
    started = time.monotonic()
    client = BareClient(brief.relay_port, brief.ca_file, storage_id="st-absent")

    assert client.answer() == {"relay": "no-link"}
    assert time.monotonic() - started >= BRIEF_WAIT
    [no_link] = brief.relay_events("no-link", peer=client.address)
    assert no_link["storageId"] == "st-absent"
    assert present.payloads() == []


def test_the_link_of_the_storage_asked_for_is_chosen(open_link, connect, relay):
    links = {storage_id: open_link(relay, storage_id) for storage_id in ("st-pick-a", "st-pick-b")}

    for storage_id in ("st-pick-b", "st-pick-a", "st-pick-b"):
        client = connect(relay, storage_id)
        assert client.ask({"requestType": storage_id})["status"] == "OK"
        client.release()
        assert client.sees_end()

    assert links["st-pick-a"].received() == ["st-pick-a"]
    assert links["st-pick-b"].received() == ["st-pick-b", "st-pick-b"]


def test_a_waiting_client_gets_the_link_once_it_is_released(open_link, connect, relay):
    link = open_link(relay, "st-shared")
    holder = connect(relay, "st-shared")
    waiter = BareClient(relay.relay_port, relay.ca_file, storage_id="st-shared")
    answers = []
    waiting = threading.Thread(target=lambda: answers.append(waiter.answer()))
    waiting.start()
    wait_until(lambda: relay.relay_events("client", peer=waiter.address), what="the waiter")

    holder.release()
    waiting.join(LINK_WAIT + 5)

    assert answers == [{"relay": "connected", "storageId": "st-shared"}]
    assert waiter.ask({"requestType": "Mine"})["status"] == "OK"
    assert link.received() == ["Mine"]
    waiter.close()


def test_four_links_serve_four_clients_at_once(open_link, connect, relay):
    links = [open_link(relay, "st-four") for _ in range(4)]
    clients = [connect(relay, "st-four") for _ in range(4)]

    for number, client in enumerate(clients):
        client.send_frame(json.dumps({"requestType": f"Ask{number}"}))
    replies = [client.read_json() for client in clients]

    assert [json.loads(reply["echo"])["requestType"] for reply in replies] == [
        f"Ask{number}" for number in range(4)]
    assert sorted(kind for link in links for kind in link.received()) == [
        f"Ask{number}" for number in range(4)]
    spliced = relay.relay_events("spliced", storageId="st-four")
    assert sorted(event["link"] for event in spliced) == sorted(link.address for link in links)
