"""Which certificate the API presents, seen by a client that trusts only the
local authority's ca.pem."""

import os
import socket
import ssl
import subprocess
import sys

import pytest

from support import CLIENT, wait_until

HOSTNAME_MISMATCH = 62
UNABLE_TO_GET_ISSUER = 20
EXPIRED = 10


def test_good_certificate_verifies_for_localhost_and_the_loopback_address(service):
    for name in ("localhost", "127.0.0.1"):
        connection = service.connect(server_hostname=name)
        connection.connect()
        names = connection.sock.getpeercert()["subjectAltName"]
        version = connection.sock.version()
        connection.close()

        assert ("DNS", "localhost") in names and ("IP Address", "127.0.0.1") in names
        assert version in ("TLSv1.2", "TLSv1.3")


def test_a_client_pinned_to_tls_1_2_still_connects(service):
    context = service.trust()
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    connection = service.connect(context=context)
    connection.connect()

    assert connection.sock.version() == "TLSv1.2"
    connection.close()


def test_clients_trust_it_through_ssl_cert_file(service):
    """The default trust of a client process, pointed at ca.pem by SSL_CERT_FILE."""
    program = (
        "import socket, ssl, sys\n"
        "context = ssl.create_default_context()\n"
        "raw = socket.create_connection(('127.0.0.1', int(sys.argv[1])), 5)\n"
        "with context.wrap_socket(raw, server_hostname='localhost') as tls:\n"
        "    print(tls.getpeercert()['subject'])\n"
    )
    environment = {**os.environ, "SSL_CERT_FILE": str(service.ca_file),
                   "SSL_CERT_DIR": "/nonexistent"}

    result = subprocess.run([sys.executable, "-c", program, str(service.port)],
                            env=environment, capture_output=True, text=True, timeout=10)

    assert result.returncode == 0, result.stderr
    assert "localhost" in result.stdout


def _unverified():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


@pytest.mark.parametrize("profile, code, accepting_trust, accepting_name", [
    ("wrong-host", HOSTNAME_MISMATCH, lambda s: s.trust(), "other.invalid"),
    ("untrusted", UNABLE_TO_GET_ISSUER, lambda s: s.trust(s.cert_dir / "untrusted-ca.pem"),
     "localhost"),
    ("expired", EXPIRED, lambda s: _unverified(), "localhost"),
])
def test_bad_certificates_fail_verification(start_service, profile, code, accepting_trust,
                                            accepting_name):
    service = start_service("--cert-profile", profile)

    with pytest.raises(ssl.SSLCertVerificationError) as failure:
        service.post("/sign-in", CLIENT)
    assert failure.value.verify_code == code

    # The certificate is otherwise sound: trusted another way, the same
    # service answers, and only that request reaches its log.
    connection = service.connect(server_hostname=accepting_name, context=accepting_trust(service))
    answer = service.post("/sign-in", CLIENT, connection=connection)
    connection.close()
    assert answer.status == 400
    entries = wait_until(service.log, what="the request in the log")
    assert [entry["status"] for entry in entries] == [400]


def _legacy_client(version, ca_file):
    context = ssl.create_default_context(cafile=str(ca_file))
    context.set_ciphers("DEFAULT:@SECLEVEL=0")
    context.minimum_version = context.maximum_version = version
    return context


@pytest.mark.parametrize("offered, name", [("1.0", "TLSv1"), ("1.1", "TLSv1_1")])
def test_legacy_tls_offers_that_version_only_on_the_api_and_the_relay(start_service, offered,
                                                                      name):
    old = getattr(ssl.TLSVersion, name)
    service = start_service("--legacy-tls", offered)
    for port in (service.port, service.relay_port):
        with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
            with _legacy_client(old, service.ca_file).wrap_socket(
                    raw, server_hostname="localhost") as tls:
                assert tls.version() == {"1.0": "TLSv1", "1.1": "TLSv1.1"}[offered]
        with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
            with pytest.raises(ssl.SSLError):
                service.trust().wrap_socket(raw, server_hostname="localhost")


def test_anonymous_tls_presents_no_certificate_on_the_api_and_the_relay(start_service):
    service = start_service("--anonymous-tls")
    permissive = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    permissive.check_hostname = False
    permissive.verify_mode = ssl.CERT_NONE
    permissive.set_ciphers("aNULL:@SECLEVEL=0")
    for port in (service.port, service.relay_port):
        # A client that allows suites with no authentication gets through
        # with no certificate seen: the impostor the program must refuse.
        with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
            with permissive.wrap_socket(raw) as tls:
                assert tls.getpeercert(binary_form=True) is None
                assert "ADH" in tls.cipher()[0] or "AECDH" in tls.cipher()[0]
        with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
            with pytest.raises(ssl.SSLError):
                service.trust().wrap_socket(raw, server_hostname="localhost")
