"""The certificate directory: made once, reused, and safe to share between
services starting at the same time."""

from concurrent.futures import ThreadPoolExecutor

from conftest import ACCOUNTS

ADA = "ada@brumet.test"


def _contents(directory):
    return {path.name: path.read_bytes() for path in directory.iterdir() if path.is_file()}


def test_services_starting_together_share_one_authority(start_service, tmp_path):
    cert_dir = tmp_path / "fresh-certs"
    profiles = ["good", "good", "expired", "good", "wrong-host", "good"]

    with ThreadPoolExecutor(len(profiles)) as pool:
        services = list(pool.map(
            lambda profile: start_service("--cert-profile", profile, cert_dir=cert_dir), profiles))

    # Every service presenting a good certificate is trusted through the
    # one ca.pem left in the directory.
    for service, profile in zip(services, profiles):
        if profile == "good":
            assert service.sign_in(ADA, ACCOUNTS[ADA])
    leftovers = [path.name for path in cert_dir.iterdir() if path.name.startswith(".make-")]
    assert leftovers == []
    assert (cert_dir / "ca-key.pem").stat().st_mode & 0o077 == 0


def test_a_later_start_reuses_what_is_there(start_service, tmp_path):
    cert_dir = tmp_path / "kept-certs"
    start_service(cert_dir=cert_dir).stop()
    made = _contents(cert_dir)

    service = start_service(cert_dir=cert_dir)

    assert service.sign_in(ADA, ACCOUNTS[ADA])
    assert _contents(cert_dir) == made
    assert {"ca.pem", "ca-key.pem", "server-good.pem", "server-good-key.pem"} <= set(made)
