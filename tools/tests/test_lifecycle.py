"""Starting, stopping, the launcher, the demo account and bad start-ups."""

import json
import os
import signal
import socket
import subprocess
import sys
import time

import pytest

from conftest import ACCOUNTS
from support import TOOLS, launcher_command, release_members, start_failing, wait_until

ADA = "ada@brumet.test"
DEMO = r"local service: account demo@brumet.test password (\S+)"
PENDING_SECONDS = 120


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGINT], ids=["TERM", "INT"])
def test_a_signal_stops_it_promptly_even_with_an_answer_pending(start_service, number):
    service = start_service()
    token = service.sign_in(ADA, ACCOUNTS[ADA])
    service.write_faults({"route": "/latest-release", "delay": PENDING_SECONDS})
    pending = service.connect()
    pending.request("POST", "/latest-release", body=json.dumps(release_members(token)))

    started = time.monotonic()
    code = service.stop(number)

    # Far less than the answer's delay: the stop did not wait for it.
    assert code == 0
    assert time.monotonic() - started < PENDING_SECONDS / 2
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


def test_with_stop_with_parent_it_ends_when_its_parent_is_killed(tmp_path):
    # A parent that starts the service and then waits; killed outright, as a
    # test run that overruns its time is.
    log = tmp_path / "service.log"
    service = launcher_command() + ["--state-dir", str(tmp_path / "state"),
                                    "--cert-dir", str(tmp_path / "certs"),
                                    "--api-port", "0", "--relay-port", "0", "--stop-with-parent"]
    script = ("import subprocess, sys, time\n"
              f"child = subprocess.Popen({service!r}, stdout=open({str(log)!r}, 'w'))\n"
              "print(child.pid, flush=True)\n"
              "time.sleep(120)\n")
    parent = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    child = int(parent.stdout.readline())
    wait_until(lambda: "ready" in log.read_text(), 30, "the service's ready line")

    parent.kill()
    parent.wait()

    wait_until(lambda: not os.path.exists(f"/proc/{child}") or
               open(f"/proc/{child}/stat").read().split()[2] == "Z", 10, "the service to end")
