"""Starting, stopping, the launcher, the demo account and bad start-ups."""

import json
import os
import signal
import socket
import time

import pytest

from conftest import ACCOUNTS
from support import STOP_SECONDS, TOOLS, launcher_command, release_members, start_failing

ADA = "ada@brumet.test"
DEMO = r"local service: account demo@brumet.test password (\S+)"


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGINT], ids=["TERM", "INT"])
def test_a_signal_stops_it_promptly_even_with_an_answer_pending(start_service, number):
    service = start_service()
    token = service.sign_in(ADA, ACCOUNTS[ADA])
    service.write_faults({"route": "/latest-release", "delay": 60})
    pending = service.connect()
    pending.request("POST", "/latest-release", body=json.dumps(release_members(token)))

    started = time.monotonic()
    code = service.stop(number)

    assert code == 0
    assert time.monotonic() - started < STOP_SECONDS / 2
    pending.close()


def test_it_carries_on_when_its_output_is_no_longer_read(start_service):
    service = start_service(close_output=True)

    assert service.sign_in(ADA, ACCOUNTS[ADA])
    assert service.stop() == 0
    assert "Traceback" not in service.errors()


def test_the_launcher_runs_it_from_anywhere(start_service):
    launcher = TOOLS / "local-service"
    assert os.access(launcher, os.X_OK)
    assert launcher.read_text().splitlines()[0] == "#!/usr/bin/env python3"

    service = start_service(command=launcher_command())

    assert service.sign_in(ADA, ACCOUNTS[ADA])


def test_without_accounts_a_demo_account_is_made_and_kept(start_service, tmp_path):
    state_dir = tmp_path / "demo"
    first = start_service(state_dir=state_dir, accounts=False)
    password = first.wait_for_line(DEMO).group(1)
    assert first.sign_in("demo@brumet.test", password)
    assert first.stop() == 0

    second = start_service(state_dir=state_dir, accounts=False)

    assert second.wait_for_line(DEMO).group(1) == password
    assert (state_dir / "accounts.json").exists()


def test_a_port_in_use_ends_it_with_a_message(tmp_path):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]

        result = start_failing(tmp_path, "--api-port", str(port))

    assert result.returncode == 1
    assert f"cannot listen on 127.0.0.1:{port}" in result.stderr
    assert "ready" not in result.stdout


@pytest.mark.parametrize("host", ["0.0.0.0", "192.0.2.7", "example.invalid"])
def test_it_listens_on_loopback_only(tmp_path, host):
    result = start_failing(tmp_path, "--host", host, "--api-port", "0")

    assert result.returncode == 2
    assert "loopback" in result.stderr
    assert "ready" not in result.stdout
