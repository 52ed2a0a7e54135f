"""Installer downloads, and the checksum /latest-release announces for them."""

import hashlib
import http.client
import os
import urllib.parse

import pytest

from conftest import ACCOUNTS, Starter
from support import release_members

ADA = "ada@brumet.test"
SIZE = 300_000  # several blocks


def _installers(directory):
    directory.mkdir()
    (directory / "BrumetSetup.exe").write_bytes(os.urandom(SIZE))
    (directory / "nested").mkdir()
    return directory


@pytest.fixture(scope="module")
def installers(tmp_path_factory):
    return _installers(tmp_path_factory.mktemp("downloads") / "installers")


@pytest.fixture(scope="module")
def module_service(tmp_path_factory, cert_dir, accounts_file, installers):
    starter = Starter(tmp_path_factory.mktemp("module"), cert_dir, accounts_file)
    yield starter("--installers", str(installers))
    starter.stop_all()


def _announced(service):
    token = service.sign_in(ADA, ACCOUNTS[ADA])
    return service.post("/latest-release", release_members(token)).json()["version"]


@pytest.mark.parametrize("suffix", ["", "?source=update&attempt=2"])
def test_the_announced_installer_downloads_with_the_announced_checksum(service, installers,
                                                                       suffix):
    version = _announced(service)
    url = urllib.parse.urlsplit(version["url"])
    assert (url.scheme, url.hostname, url.port) == ("https", "localhost", service.port)

    answer = service.request("GET", url.path + suffix)

    assert answer.status == 200
    assert answer.headers["Content-Type"] == "application/octet-stream"
    assert answer.headers["Content-Length"] == str(SIZE)
    assert answer.body == (installers / "BrumetSetup.exe").read_bytes()
    assert hashlib.sha256(answer.body).hexdigest().upper() == version["checksum"].upper()


def test_a_truncated_download_stops_where_the_script_says(service, installers):
    service.write_faults({"route": "/installers/BrumetSetup.exe", "truncate": 70_000})

    with pytest.raises(http.client.IncompleteRead) as cut:
        service.request("GET", "/installers/BrumetSetup.exe")

    assert cut.value.partial == (installers / "BrumetSetup.exe").read_bytes()[:70_000]
    assert cut.value.expected == SIZE - 70_000


@pytest.mark.parametrize("target", [
    "/installers/Missing.exe",
    "/installers/",
    "/installers/nested",
    "/installers/..",
    "/installers/..%2Finstallers%2FBrumetSetup.exe",
    "/installers/nested/../BrumetSetup.exe",
])
def test_anything_but_an_installer_file_is_not_found(service, target):
    answer = service.request("GET", target)

    assert answer.status == 404
    assert set(answer.json()) == {"error"}


def test_the_checksum_follows_a_replaced_installer(start_service, tmp_path):
    installers = _installers(tmp_path / "own-installers")
    service = start_service("--installers", str(installers))
    before = _announced(service)["checksum"]
    replacement = os.urandom(1000)
    aside = installers / "next.tmp"
    aside.write_bytes(replacement)
    os.replace(aside, installers / "BrumetSetup.exe")

    after = _announced(service)["checksum"]

    assert before != after
    assert after.upper() == hashlib.sha256(replacement).hexdigest().upper()


def test_without_an_installers_folder_nothing_downloads(start_service):
    service = start_service()

    assert _announced(service)["checksum"] == "0" * 64
    assert service.request("GET", "/installers/BrumetSetup.exe").status == 404
