import hashlib
import json

import pytest

from conftest import ACCOUNTS
from support import CLIENT, digest, release_members, sign_in_members

ADA = "ada@brumet.test"
GRETE = "grete@brumet.test"


@pytest.mark.parametrize("email, password_hash", [
    (ADA, digest(ACCOUNTS[ADA])),
    (ADA, digest(ACCOUNTS[ADA]).lower()),
    (ADA.upper(), digest(ACCOUNTS[ADA])),
    (GRETE, digest(ACCOUNTS[GRETE])),
], ids=["upper-case digest", "lower-case digest", "email in other case", "non-ASCII password"])
def test_the_password_digest_signs_in(service, email, password_hash):
    answer = service.post("/sign-in", {**CLIENT, "email": email, "passwordHash": password_hash})

    assert answer.status == 200
    token = answer.json()["token"]
    assert isinstance(token, str) and len(token) >= 32
    assert service.post("/latest-release", release_members(token)).status == 200


@pytest.mark.parametrize("email, password_hash", [
    (ADA, digest(ACCOUNTS[GRETE])),
    ("nobody@brumet.test", digest(ACCOUNTS[ADA])),
    (ADA, ACCOUNTS[ADA]),
    (ADA, digest(ACCOUNTS[ADA])[:-1]),
    (GRETE, hashlib.sha256(ACCOUNTS[GRETE].encode("utf-16-le")).hexdigest().upper()),
    (ADA, ""),
], ids=["wrong password", "unknown account", "plain password", "short digest",
        "digest of another encoding", "empty digest"])
def test_wrong_credentials_are_refused(service, email, password_hash):
    answer = service.post("/sign-in", {**CLIENT, "email": email, "passwordHash": password_hash})

    assert answer.status == 401
    assert set(answer.json()) == {"error"}


def _without(name):
    members = sign_in_members(ADA, ACCOUNTS[ADA])
    del members[name]
    return json.dumps(members)


@pytest.mark.parametrize("body", [
    *[_without(name) for name in sign_in_members(ADA, "").keys()],
    json.dumps({**sign_in_members(ADA, ACCOUNTS[ADA]), "email": 7}),
    "not json",
    '{"client": ',
    json.dumps([sign_in_members(ADA, ACCOUNTS[ADA])]),
    "",
])
def test_malformed_requests_are_bad(service, body):
    answer = service.request("POST", "/sign-in", body)

    assert answer.status == 400
    assert set(answer.json()) == {"error"}


def test_each_sign_in_issues_a_new_token_and_earlier_ones_stay_valid(service):
    tokens = [service.sign_in(ADA, ACCOUNTS[ADA]) for _ in range(3)]

    assert len(set(tokens)) == 3
    for token in tokens:
        assert service.post("/latest-release", release_members(token)).status == 200
