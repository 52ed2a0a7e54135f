"""<state-dir>/api-requests.jsonl: one line per request, as it arrived."""

import json
import socket
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import ACCOUNTS
from support import digest, release_members, sign_in_members, wait_until

ADA = "ada@brumet.test"


def test_a_request_is_logged_as_it_arrived(service):
    # Members in an unusual order and spacing: the log keeps the raw text.
    body = ('{ "passwordHash":"%s",\n  "email": "%s", "client":"brumet-tests",'
            ' "version":"1.3.400.0","os":"Debian", "module":"tray", "cpuArchitecture":"x86_64" }'
            % (digest(ACCOUNTS[ADA]), ADA))
    before = time.time()

    answer = service.request("POST", "/sign-in", body,
                             {"Content-Type": "application/json", "X-Brumet-Trace": "a1"})

    assert answer.status == 200
    [entry] = service.log()
    assert list(entry) == ["time", "method", "route", "query", "headers", "body", "status"]
    assert before <= entry["time"] <= time.time()
    assert (entry["method"], entry["route"], entry["query"]) == ("POST", "/sign-in", "")
    assert entry["body"] == body
    assert entry["status"] == 200
    headers = entry["headers"]
    assert headers["content-type"] == "application/json"
    assert headers["x-brumet-trace"] == "a1"
    assert headers["content-length"] == str(len(body.encode()))
    assert headers["host"] == f"localhost:{service.port}"
    assert all(name == name.lower() for name in headers)


@pytest.mark.parametrize("method, target, body, route, query, logged_body, status", [
    ("GET", "/installers/Setup.exe?arch=x64&channel=beta", None, "/installers/Setup.exe",
     "arch=x64&channel=beta", "", 404),
    ("POST", "/nowhere?", "{}", "/nowhere", "", "{}", 404),
    ("POST", "/sign-in", "not json", "/sign-in", "", "not json", 400),
    ("GET", "/sign-in", None, "/sign-in", "", "", 405),
    ("POST", "/latest-release", b'{"token": "\xff\xfe"}', "/latest-release", "",
     '{"token": "\ufffd\ufffd"}', 400),
])
def test_route_query_body_and_status_are_logged(service, method, target, body, route, query,
                                                logged_body, status):
    answer = service.request(method, target, body)

    assert answer.status == status
    [entry] = service.log()
    assert (entry["method"], entry["route"], entry["query"], entry["body"], entry["status"]) == (
        method, route, query, logged_body, status)


def test_concurrent_sign_ins_are_all_logged_whole(service):
    count = 16

    with ThreadPoolExecutor(count) as pool:
        tokens = list(pool.map(lambda _: service.sign_in(ADA, ACCOUNTS[ADA]), range(count)))

    assert len(set(tokens)) == count
    entries = wait_until(lambda: [e for e in service.log() if e["route"] == "/sign-in"],
                         what="the sign-ins in the log")
    assert len(entries) == count
    assert all(entry["status"] == 200 and ADA in entry["body"] for entry in entries)
    lines = (service.state_dir / "api-requests.jsonl").read_bytes()
    assert lines.count(b"\n") == count and lines.endswith(b"\n")


def test_requests_on_one_kept_alive_connection_are_each_logged(service):
    connection = service.connect()
    token = service.sign_in(ADA, ACCOUNTS[ADA])
    bodies = [json.dumps(release_members(token)), "{}", json.dumps(release_members("x"))]

    statuses, sockets = [], set()
    for body in bodies:
        answer = service.request("POST", "/latest-release", body, connection=connection)
        statuses.append(answer.status)
        sockets.add(connection.sock)
    connection.close()

    assert statuses == [200, 400, 401]
    assert len(sockets) == 1
    entries = [e for e in service.log() if e["route"] == "/latest-release"]
    assert [(e["body"], e["status"]) for e in entries] == list(zip(bodies, statuses))


def test_a_chunked_body_is_read_and_logged_whole(service):
    body = json.dumps(sign_in_members(ADA, ACCOUNTS[ADA])).encode()
    pieces = [body[:7], body[7:50], body[50:]]
    connection = service.connect()

    connection.request("POST", "/sign-in", body=iter(pieces), encode_chunked=True,
                       headers={"Content-Type": "application/json", "Transfer-Encoding": "chunked"})
    status = connection.getresponse().status
    connection.close()

    assert status == 200
    [entry] = service.log()
    assert entry["headers"]["transfer-encoding"] == "chunked"
    assert entry["body"] == body.decode()


def test_a_body_the_client_cuts_short_is_logged_without_status(service):
    sent = b'{"client": "brumet'
    raw = socket.create_connection(("127.0.0.1", service.port), 5)
    with service.trust().wrap_socket(raw, server_hostname="localhost") as tls:
        tls.sendall(b"POST /sign-in HTTP/1.1\r\nHost: localhost\r\n"
                    b"Content-Length: 200\r\n\r\n" + sent)

    [entry] = wait_until(service.log, what="the request in the log")
    assert (entry["route"], entry["body"], entry["status"]) == ("/sign-in", sent.decode(), None)
