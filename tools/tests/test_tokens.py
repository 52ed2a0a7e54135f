"""/latest-release and /unlink-storage take the tokens /sign-in issued."""

import json

import pytest

from conftest import ACCOUNTS
from support import release_members, unlink_members

ADA = "ada@brumet.test"
GRETE = "grete@brumet.test"


def test_latest_release_announces_the_default_release(service):
    token = service.sign_in(ADA, ACCOUNTS[ADA])

    answer = service.post("/latest-release", release_members(token))

    assert answer.status == 200
    assert answer.json() == {"status": "OK", "version": {
        "name": "1.3.442.0",
        "url": f"https://localhost:{service.port}/installers/BrumetSetup.exe",
        "checksum": "0" * 64,
    }}


def test_latest_release_announces_the_release_it_was_given(start_service):
    release = {"name": "2.0.17.3", "url": "https://downloads.brumet.test/2.0.17.3/Setup.exe",
               "checksum": "5A" * 32}
    service = start_service("--release-name", release["name"], "--release-url", release["url"],
                            "--release-checksum", release["checksum"])
    token = service.sign_in(GRETE, ACCOUNTS[GRETE])

    answer = service.post("/latest-release", release_members(token))

    assert answer.json() == {"status": "OK", "version": release}


def test_unlink_storage_records_the_storage_for_the_account(service):
    ada = service.sign_in(ADA, ACCOUNTS[ADA])
    grete = service.sign_in(GRETE, ACCOUNTS[GRETE])
    earlier = len(service.state()["unlinked"])

    answers = [service.post("/unlink-storage", unlink_members(ada, "st-7f3a")),
               service.post("/unlink-storage", unlink_members(grete, 4711))]

    assert [(a.status, a.json()) for a in answers] == [(200, {"status": "OK"})] * 2
    added = service.state()["unlinked"][earlier:]
    assert [(entry["email"], entry["storageId"]) for entry in added] == [
        (ADA, "st-7f3a"), (GRETE, 4711)]


@pytest.mark.parametrize("route, members", [
    ("/latest-release", release_members),
    ("/unlink-storage", lambda token: unlink_members(token, "st-1")),
])
@pytest.mark.parametrize("token", ["never-issued", "", None, 12345], ids=repr)
def test_tokens_it_did_not_issue_are_refused(service, route, members, token):
    body = members(token)
    if token is None:
        del body["token"]
    service.sign_in(ADA, ACCOUNTS[ADA])  # a token exists, just not this one
    unlinked = service.state()["unlinked"]

    answer = service.post(route, body)

    assert answer.status == 401
    assert set(answer.json()) == {"error"}
    assert service.state()["unlinked"] == unlinked


@pytest.mark.parametrize("route, missing", [
    ("/latest-release", "mode"),
    ("/latest-release", "cpuArchitecture"),
    ("/unlink-storage", "storageId"),
    ("/unlink-storage", "client"),
])
def test_a_missing_member_is_bad_even_with_a_good_token(service, route, missing):
    token = service.sign_in(ADA, ACCOUNTS[ADA])
    body = unlink_members(token, "st-2")
    del body[missing]

    answer = service.post(route, body)

    assert answer.status == 400
    assert missing in answer.json()["error"]


def test_tokens_and_unlinked_storages_outlive_a_restart(start_service, tmp_path):
    state_dir = tmp_path / "kept"
    first = start_service(state_dir=state_dir)
    token = first.sign_in(ADA, ACCOUNTS[ADA])
    assert first.post("/unlink-storage", unlink_members(token, "st-old")).status == 200
    assert first.stop() == 0

    second = start_service(state_dir=state_dir)

    assert second.post("/latest-release", release_members(token)).status == 200
    assert [entry["storageId"] for entry in second.state()["unlinked"]] == ["st-old"]


@pytest.mark.parametrize("method, route, status", [
    ("POST", "/sign-out", 404),
    ("GET", "/", 404),
    ("POST", "/sign-in/extra", 404),
    ("GET", "/sign-in", 405),
    ("PUT", "/latest-release", 405),
    ("POST", "/installers/BrumetSetup.exe", 405),
])
def test_other_routes_and_methods_are_refused(service, method, route, status):
    answer = service.request(method, route, json.dumps({}))

    assert answer.status == status
    assert set(answer.json()) == {"error"}
