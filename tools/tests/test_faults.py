"""The fault script in <state-dir>/faults.json, changed while the service runs."""

import http.client
import json
import ssl
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import ACCOUNTS
from support import release_members, sign_in_members, wait_until

ADA = "ada@brumet.test"
EXPIRED = {"error": "token expired"}


@pytest.fixture
def token(service):
    return service.sign_in(ADA, ACCOUNTS[ADA])


def _release(service, token):
    return service.post("/latest-release", release_members(token))


@pytest.mark.parametrize("times", [1, 3])
def test_a_counted_rule_applies_that_often_then_normal_answers_return(service, token, times):
    service.write_faults({"route": "/latest-release", "times": times, "status": 401,
                          "json": EXPIRED})

    answers = [_release(service, token) for _ in range(times + 2)]

    assert [(a.status, a.json()) for a in answers[:times]] == [(401, EXPIRED)] * times
    assert [a.status for a in answers[times:]] == [200, 200]
    assert answers[-1].json()["status"] == "OK"
    assert service.faults()[0]["times"] == 0


def test_a_rule_without_times_applies_forever(service, token):
    rule = {"route": "/latest-release", "status": 503}
    service.write_faults(rule)

    statuses = [_release(service, token).status for _ in range(4)]

    assert statuses == [503] * 4
    assert service.faults() == [rule]


@pytest.mark.parametrize("rule_route, faulted", [
    ("*", {"/sign-in", "/latest-release", "/installers/BrumetSetup.exe"}),
    ("/sign-in", {"/sign-in"}),
    ("/latest-release", {"/latest-release"}),
    ("/sign-in/", set()),
])
def test_rules_apply_to_their_route_only(service, token, rule_route, faulted):
    service.write_faults({"route": rule_route, "status": 418})

    statuses = {
        "/sign-in": service.post("/sign-in", sign_in_members(ADA, ACCOUNTS[ADA])).status,
        "/latest-release": _release(service, token).status,
        "/installers/BrumetSetup.exe": service.request("GET", "/installers/BrumetSetup.exe").status,
    }

    assert {route for route, status in statuses.items() if status == 418} == faulted


@pytest.mark.parametrize("rule, status, body", [
    ({"status": 500}, 500, b"{}"),
    ({"status": 200, "body": '{"token": '}, 200, b'{"token": '),
    ({"body": "not json"}, 200, b"not json"),
    ({"status": 200, "body": ""}, 200, b""),
    ({"status": 429, "json": {"error": "slow down", "retry": [1, 2]}}, 429,
     json.dumps({"error": "slow down", "retry": [1, 2]}).encode()),
])
def test_a_rule_replaces_the_answer(service, rule, status, body):
    service.write_faults({"route": "/sign-in", **rule})

    answer = service.post("/sign-in", sign_in_members(ADA, ACCOUNTS[ADA]))

    assert (answer.status, answer.body) == (status, body)
    assert answer.headers["Content-Length"] == str(len(body))


def test_rule_headers_join_the_answer(service, token):
    service.write_faults({"route": "/latest-release", "status": 503, "body": "down",
                          "headers": {"Retry-After": "7", "Content-Type": "text/plain"}})

    answer = _release(service, token)

    assert answer.headers["Retry-After"] == "7"
    assert answer.headers.get_all("Content-Type") == ["text/plain"]


@pytest.mark.parametrize("rule, status", [({}, 200), ({"status": 401}, 401)])
def test_a_delay_holds_the_answer_back(service, token, rule, status):
    service.write_faults({"route": "/latest-release", "delay": 0.4, **rule})

    started = time.monotonic()
    answer = _release(service, token)

    assert time.monotonic() - started >= 0.4
    assert answer.status == status


def test_drop_closes_the_connection_without_an_answer(service, token):
    service.write_faults({"route": "/latest-release", "times": 1, "drop": True})

    with pytest.raises((http.client.RemoteDisconnected, ConnectionError, ssl.SSLError)):
        _release(service, token)
    after = _release(service, token)

    assert after.status == 200
    statuses = [entry["status"] for entry in service.log() if entry["route"] == "/latest-release"]
    assert statuses == [None, 200]


def test_truncate_cuts_the_normal_answer_short(service, token):
    service.write_faults({"route": "/latest-release", "times": 1, "truncate": 10})

    with pytest.raises(http.client.IncompleteRead) as cut:
        _release(service, token)
    whole = _release(service, token).body

    assert cut.value.partial == whole[:10]
    assert cut.value.expected == len(whole) - 10


def test_truncate_cuts_a_scripted_answer_short(service):
    body = json.dumps({"token": "t" * 40}).encode()
    service.write_faults({"route": "/sign-in", "status": 200, "body": body.decode(),
                          "truncate": 12})

    with pytest.raises(http.client.IncompleteRead) as cut:
        service.post("/sign-in", sign_in_members(ADA, ACCOUNTS[ADA]))

    assert cut.value.partial == body[:12]
    assert cut.value.expected == len(body) - 12


def test_concurrent_requests_use_a_counted_rule_exactly_that_often(service, token):
    service.write_faults({"route": "/latest-release", "times": 3, "status": 401})

    with ThreadPoolExecutor(12) as pool:
        statuses = list(pool.map(lambda _: _release(service, token).status, range(12)))

    assert sorted(statuses) == [200] * 9 + [401] * 3


def test_a_new_script_takes_over_at_the_next_request(service, token):
    service.write_faults({"route": "/latest-release", "times": 5, "status": 401})
    assert _release(service, token).status == 401

    service.write_faults({"route": "/latest-release", "times": 1, "status": 502})

    assert [_release(service, token).status for _ in range(2)] == [502, 200]
    assert service.faults() == [{"route": "/latest-release", "times": 0, "status": 502}]


@pytest.mark.parametrize("script", [
    "{not json",
    json.dumps({"rules": {"route": "*"}}),
    json.dumps({"rules": [{"route": "*", "status": 500, "time": 1}]}),
    json.dumps({"rules": [{"route": "*", "status": "500"}]}),
    json.dumps({"rules": [{"status": 500}]}),
])
def test_a_script_it_cannot_read_is_ignored_with_a_warning(service, token, script):
    warnings = service.errors().count("ignoring fault script")
    (service.state_dir / "faults.json").write_text(script)

    assert _release(service, token).status == 200
    wait_until(lambda: service.errors().count("ignoring fault script") > warnings,
               what="the warning")
