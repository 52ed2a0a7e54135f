"""The command line: options are handled before anything graphical starts,
so these runs have no display at all."""

import json

import pytest

from e2e_processes import EMAIL

OPTIONS_LINES = ("--help", "--unlink_storage")
NOT_STARTED = "Received program options. Brumet will not be started."
STORAGE_ID = "0123456789ABCDEF0123456789ABCDEF"


def lines_in_order(text, *parts):
    """True when each part occurs in the text after the one before it."""
    position = 0
    for part in parts:
        found = text.find(part, position)
        if found < 0:
            return False
        position = found + len(part)
    return True


def test_help_prints_the_options_and_does_not_start(make_program):
    program = make_program()
    result = program.run_to_end("--help")

    assert result.returncode == 0, result.stderr
    out = result.stdout
    assert out.startswith("Brumet help"), out
    assert lines_in_order(out, "Brumet help", *OPTIONS_LINES, NOT_STARTED), out
    assert out.rstrip().endswith(NOT_STARTED), out
    assert "Unlinking storage" not in out
    # Nothing was set up: no configuration, no single-instance lock.
    assert not program.config_path.exists()
    assert program.files() == [], f"files made by --help: {program.files()}"
    assert list(program.runtime_dir.iterdir()) == []


def test_unknown_option_is_an_error_on_standard_error(make_program):
    program = make_program()
    result = program.run_to_end("--frobnicate")

    assert result.returncode == 1, (result.stdout, result.stderr)
    assert "--frobnicate" in result.stderr, result.stderr
    assert lines_in_order(result.stderr, "--frobnicate", *OPTIONS_LINES), result.stderr
    assert NOT_STARTED not in result.stdout
    assert "Brumet help" not in result.stdout
    assert program.files() == []


@pytest.fixture
def linked_program(make_program, start_service):
    """A configuration holding the demo account, and the service."""
    service = start_service()
    program = make_program()
    folder = program.home / "Storage"
    folder.mkdir()
    program.write_signed_in_config(folder, STORAGE_ID)
    return program, service


def test_help_and_unlink_storage_does_both_in_order(linked_program):
    program, service = linked_program
    result = program.run_to_end("--help", "--unlink_storage")

    assert result.returncode == 0, result.stderr
    out = result.stdout
    assert lines_in_order(out, "Brumet help", *OPTIONS_LINES, "Unlinking storage...",
                          NOT_STARTED), out
    unlinks = service.requests("/unlink-storage")
    assert unlinks, f"no /unlink-storage request; requests: {service.requests()}"


def test_unlink_storage_unlinks_the_configured_storage(linked_program):
    program, service = linked_program
    result = program.run_to_end("--unlink_storage")
    assert result.returncode == 0, result.stderr

    signed = [json.loads(r["body"]) for r in service.requests("/sign-in")
              if r["status"] == 200]
    assert any(body["email"] == EMAIL for body in signed), service.requests("/sign-in")
    unlinks = service.requests("/unlink-storage")
    assert unlinks, "no /unlink-storage request"
    bodies = [json.loads(r["body"]) for r in unlinks]
    assert any(b["storageId"] == STORAGE_ID and r["status"] == 200
               for b, r in zip(bodies, unlinks)), unlinks
    # The program's own configuration is the one used: no stray one is made.
    assert not (program.data_home / "config.json").exists()


def test_unlink_storage_that_fails_says_why_and_exits_1(linked_program, make_program):
    program, service = linked_program
    faults = service.state_dir / "faults.json"
    cases = [
        ({"rules": [{"route": "/unlink-storage", "times": 1, "status": 400}]}, "HttpError"),
        ({"rules": [{"route": "/sign-in", "times": 1, "status": 401}]}, None),
    ]
    for rules, status in cases:
        faults.write_text(json.dumps(rules), encoding="utf-8")
        result = program.run_to_end("--unlink_storage")
        assert result.returncode == 1, (rules, result.stdout, result.stderr)
        assert "Unlinking storage..." in result.stdout
        assert "The storage was not unlinked: " in result.stderr, result.stderr
        if status:
            assert status in result.stderr, result.stderr
    # With no configuration at all, nothing can be unlinked.
    result = make_program().run_to_end("--unlink_storage")
    assert result.returncode == 1
    assert "The storage was not unlinked: NullConfig" in result.stderr, result.stderr
    # Once the service accepts, the same command succeeds.
    faults.write_text(json.dumps({"rules": []}), encoding="utf-8")
    result = program.run_to_end("--unlink_storage")
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
