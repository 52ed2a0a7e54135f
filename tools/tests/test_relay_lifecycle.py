"""Running the API and the relay together or alone, their ready line,
their certificates, and stopping with links connected."""

import re
import socket
import ssl

import pytest

from conftest import ACCOUNTS
from relaysupport import BareClient, FakeLink, auth_text, tls_connect
from support import start_failing, wait_until

ADA = "ada@brumet.test"


@pytest.mark.parametrize("options, line", [
    ([], r"local service: API https://localhost:\d+ relay localhost:\d+ ready"),
    (["--no-api"], r"local service: relay localhost:\d+ ready"),
    (["--no-relay"], r"local service: API https://localhost:\d+ ready"),
], ids=["both", "relay only", "API only"])
def test_one_line_says_what_listens(start_service, options, line):
    service = start_service(*options)

    ready = [text for text in service.lines if text.endswith(" ready")]
    assert len(ready) == 1 and re.fullmatch(line, ready[0]), service.lines
    if service.port is not None:
        assert service.sign_in(ADA, ACCOUNTS[ADA])
    if service.relay_port is not None:
        tls_connect(service.relay_port, service.ca_file).close()
        wait_until(lambda: service.relay_events("connected"), what="the connection")
    else:
        assert not (service.state_dir / "relay-events.jsonl").exists()

# What "promptly" allows a stop with two links and a conversation held open:
# a hundredth of a second when idle, a margin for a loaded machine.
PROMPT_STOP_SECONDS = 5


def test_leaving_out_both_is_a_usage_error(tmp_path):
    result = start_failing(tmp_path, "--no-api", "--no-relay")

    assert result.returncode == 2
    assert "leave nothing to run" in result.stderr


@pytest.mark.parametrize("option, value", [
    ("--heartbeat-interval", "-1"), ("--heartbeat-interval", "soon"), ("--link-wait", "nan"),
    ("--relay-port", "65536"), ("--relay-cert-profile", "self-made"),
])
def test_bad_relay_options_are_usage_errors(tmp_path, option, value):
    result = start_failing(tmp_path, option, value)

    assert result.returncode == 2
    assert option in result.stderr


def test_a_relay_port_in_use_ends_it_with_a_message(tmp_path):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]

        result = start_failing(tmp_path, "--relay-port", str(port))

    assert result.returncode == 1
    assert f"cannot listen on 127.0.0.1:{port}" in result.stderr
    assert "ready" not in result.stdout


def test_the_relay_presents_its_own_certificate_profile(start_service):
    service = start_service("--relay-cert-profile", "wrong-host")

    assert service.sign_in(ADA, ACCOUNTS[ADA])  # the API's stays good
    with pytest.raises(ssl.SSLCertVerificationError, match="Hostname mismatch"):
        tls_connect(service.relay_port, service.ca_file)
    [failed] = wait_until(lambda: service.relay_events("tls-failed"), what="the failed handshake")
    assert failed["reason"]
    assert service.relay_events("auth") == []


def test_a_signal_stops_it_promptly_with_links_and_a_conversation(start_service):
    service = start_service("--heartbeat-interval", "0.2")
    token = service.sign_in(ADA, ACCOUNTS[ADA])
    links = [FakeLink(service.relay_port, service.ca_file, auth_text(token, "st-stop"))
             for _ in range(2)]
    wait_until(lambda: len(service.relay_events("auth")) == 2, what="both links")
    client = BareClient(service.relay_port, service.ca_file)
    assert client.answer()["relay"] == "connected"

    # Promptly: within a few heartbeat intervals, not waiting for the links
    # or the conversation, which would never end by themselves.
    assert service.stop(within=PROMPT_STOP_SECONDS) == 0
    assert all(link.ended.wait(5) for link in links)
    assert client.sees_end()
