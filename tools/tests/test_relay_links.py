"""Program links joining the relay: the authentication message, the token
it must carry and first frames that are no use."""

import json
import struct

import pytest

from conftest import ACCOUNTS
from relaysupport import BareClient, FakeLink, auth_text, frame, sees_end, tls_connect
from support import wait_until

ADA = "ada@brumet.test"
FIRST_FRAME_LIMIT = 1 << 20


@pytest.fixture(scope="module")
def relay(module_starter):
    """API and relay; no heartbeats, and clients wait briefly for a link."""
    return module_starter("--heartbeat-interval", "0", "--link-wait", "0.1")


@pytest.fixture(scope="module")
def relay_alone(module_starter):
    return module_starter("--no-api", "--heartbeat-interval", "0", "--link-wait", "0.1")


@pytest.fixture
def links():
    opened = []
    yield opened
    for link in opened:
        link.close()


def test_the_authentication_message_is_logged_byte_for_byte(relay, links):
    token = relay.sign_in(ADA, ACCOUNTS[ADA])
    # Unusual spacing and member order, and text beyond ASCII: kept as sent.
    text = ('{"storageVersion":"1.3.442.0",  "storageOs": "Debian GNU/Linux 12",\n'
            '\t"storageCpuArchitecture" : "x86_64", "token": "%s",'
            ' "storageId": "Köln-✓-01", "mode": "public"}' % token)
    link = FakeLink(relay.relay_port, relay.ca_file, text)
    links.append(link)

    [auth] = wait_until(lambda: relay.relay_events("auth", peer=link.address), what="the auth")

    assert list(auth) == ["time", "event", "peer", "text", "storageId"]
    assert auth["text"] == text
    assert auth["storageId"] == "Köln-✓-01"
    [connected] = relay.relay_events("connected", peer=link.address)
    assert connected["time"] <= auth["time"]
    client = BareClient(relay.relay_port, relay.ca_file, storage_id="Köln-✓-01")
    assert client.answer() == {"relay": "connected", "storageId": "Köln-✓-01"}
    client.release()
    assert client.sees_end()


@pytest.mark.parametrize("token", ["never-issued", "", None, 12345], ids=repr)
def test_a_link_without_an_issued_token_is_cut(relay, links, token):
    relay.sign_in(ADA, ACCOUNTS[ADA])  # a token exists, just not this one
    members = {"storageVersion": "1.3.442.0", "storageOs": "linux",
               "storageCpuArchitecture": "x64", "token": token, "storageId": "st-refused",
               "mode": "public"}
    if token is None:
        del members["token"]
    text = json.dumps(members)
    link = FakeLink(relay.relay_port, relay.ca_file, text)
    links.append(link)

    assert link.ended.wait(5), "the relay kept the link"
    [refused] = wait_until(lambda: relay.relay_events("auth-refused", peer=link.address))
    assert refused["text"] == text
    assert relay.relay_events("auth", peer=link.address) == []
    client = BareClient(relay.relay_port, relay.ca_file, storage_id="st-refused")
    assert client.answer() == {"relay": "no-link"}
    assert client.sees_end()


@pytest.mark.parametrize("token, accepted", [
    ("made-up", True),
    ("", False),
    (None, False),
    (7, False),
], ids=repr)
def test_without_the_api_any_token_that_is_not_empty_will_do(relay_alone, links, token,
                                                              accepted):
    storage_id = f"st-alone-{token!r}"
    link = FakeLink(relay_alone.relay_port, relay_alone.ca_file, auth_text(token, storage_id))
    links.append(link)

    event = "auth" if accepted else "auth-refused"
    wait_until(lambda: relay_alone.relay_events(event, peer=link.address), what=event)
    client = BareClient(relay_alone.relay_port, relay_alone.ca_file, storage_id=storage_id)
    assert client.answer()["relay"] == ("connected" if accepted else "no-link")
    client.close()


def _padded(length):
    """An authentication message of exactly `length` bytes."""
    text = auth_text("any-token", "st-padded")
    return text[:-1] + " " * (length - len(text.encode())) + "}"


@pytest.mark.parametrize("first, event, reason", [
    (frame(_padded(FIRST_FRAME_LIMIT)), "auth", None),
    (frame(_padded(FIRST_FRAME_LIMIT + 1)), "auth-refused", "longer than"),
    (struct.pack("<Q", 1 << 62), "auth-refused", "longer than"),
    (frame("not json"), "auth-refused", "not JSON"),
    (frame('["remoteClient", "1"]'), "auth-refused", "not a JSON object"),
    (frame(b'{"token": "\xff\xfe"}'), "auth-refused", "not JSON"),
], ids=["exactly 1 MiB", "1 MiB and a byte", "2^62 bytes announced", "not JSON", "an array",
        "not UTF-8"])
def test_a_first_frame_is_read_up_to_one_mebibyte_of_json(relay_alone, first, event, reason):
    connection = tls_connect(relay_alone.relay_port, relay_alone.ca_file)
    address = "%s:%d" % connection.getsockname()[:2]
    try:
        connection.sendall(first)
    except OSError:
        pass  # the relay may close before taking all of a frame it refuses

    [entry] = wait_until(lambda: relay_alone.relay_events(event, peer=address), what=event)
    if reason is None:
        assert entry["storageId"] == "st-padded"
        client = BareClient(relay_alone.relay_port, relay_alone.ca_file, storage_id="st-padded")
        assert client.answer() == {"relay": "connected", "storageId": "st-padded"}
        client.close()  # without releasing: the link goes too
    else:
        assert reason in entry["reason"]
    assert sees_end(connection)
    connection.close()


def test_a_first_frame_cut_short_is_refused(relay_alone):
    connection = tls_connect(relay_alone.relay_port, relay_alone.ca_file)
    address = "%s:%d" % connection.getsockname()[:2]
    connection.sendall(struct.pack("<Q", 100) + b'{"token": ')
    connection.close()

    [refused] = wait_until(lambda: relay_alone.relay_events("auth-refused", peer=address))

    assert "ended after 10 of 100 bytes" in refused["reason"]
