"""Fixtures of the end-to-end tests: one virtual display with a tray host
for the session, the local service on its fixed ports, and the program,
each started fresh and stopped (with everything it started) at the end."""

import json
import os
import re
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
if str(HERE) not in sys.path:
    sys.path.insert(0, str(HERE))

from e2e_desktop import Desktop, missing_desktop_tools  # noqa: E402
from e2e_processes import (ARTIFACTS, BINARY, EMAIL, PASSWORD, Program,  # noqa: E402
                           launch_service)

_session_desktop = None


def desktop_required():
    """Under CI, or when a developer asks (BRUMET_TESTS_REQUIRED=1, or
    BRUMET_E2E_REQUIRED=1 for this suite alone), a missing desktop tool fails
    the suite instead of skipping it."""
    return (os.environ.get("CI") == "true" or os.environ.get("BRUMET_TESTS_REQUIRED") == "1"
            or os.environ.get("BRUMET_E2E_REQUIRED") == "1")


@pytest.fixture(scope="session")
def artifacts():
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    return ARTIFACTS


@pytest.fixture(scope="session")
def desktop_session(tmp_path_factory, artifacts):
    """Xvfb on a free display number, with trayer as the tray host."""
    global _session_desktop
    missing = missing_desktop_tools()
    if missing:
        reason = f"needs {' and '.join(missing)} for a virtual display with a tray"
        # Set-up installs both: where they must be there, a skip would only
        # hide a fault.
        if desktop_required():
            pytest.fail(reason, pytrace=False)
        pytest.skip(reason)
    desktop = Desktop(tmp_path_factory.mktemp("desktop"), artifacts)
    try:
        desktop.start()
        _session_desktop = desktop
        yield desktop
    finally:
        _session_desktop = None
        desktop.stop()


@pytest.fixture
def desktop(desktop_session):
    """The session's display, with its tray host running."""
    desktop_session.start_tray()
    return desktop_session


@pytest.fixture(scope="session")
def cert_dir(tmp_path_factory):
    """One certificate folder for every service of the session: making the
    certificates is the slow part of a start."""
    return tmp_path_factory.mktemp("certs")


@pytest.fixture(scope="session")
def accounts_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("accounts") / "accounts.json"
    path.write_text(json.dumps({"accounts": [{"email": EMAIL, "password": PASSWORD}]}),
                    encoding="utf-8")
    return path


@pytest.fixture
def start_service(tmp_path, cert_dir, accounts_file, request):
    """Starts the local service with extra options; stopped at the end."""
    count = [0]

    def start(*options):
        count[0] += 1
        return launch_service(tmp_path / f"service-{count[0]}", cert_dir, accounts_file,
                              request.addfinalizer, *options)

    return start


@pytest.fixture
def make_program(tmp_path, cert_dir, request):
    """Makes a program with a fresh home; every run of it is stopped (its
    whole process group) at the end."""
    count = [0]

    def make(desktop=None, binary=BINARY):
        count[0] += 1
        program = Program(tmp_path / f"program-{count[0]}", desktop, cert_dir / "ca.pem",
                          binary)
        request.addfinalizer(program.stop)
        return program

    return make


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A screenshot of the display whenever a test fails, taken before the
    test's processes are stopped."""
    outcome = yield
    report = outcome.get_result()
    if report.failed and report.when == "call" and _session_desktop is not None:
        name = re.sub(r"[^A-Za-z0-9_.-]+", "_", item.nodeid.split("::", 1)[-1])
        try:
            _session_desktop.screenshot(f"FAILED-{name}.png")
        except Exception:  # a failed screenshot must not hide the failure
            pass
