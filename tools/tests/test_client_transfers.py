"""The remote client's transfers against a fake storage: get and put,
streamed and in enciphered parts, thumbnails, what a failure leaves behind
and the cancel a chunked transfer sends when it fails."""

import hashlib
import json
import os

import pytest

from clientsupport import PASSWORD, PASSWORD_VARIABLE
from fakestorage import PART_SIZE, THUMBNAIL

RELEASE_TEXT = b'{"relayControl": "release"}'  # what the relay would take for a release


def _sha(data):
    return hashlib.sha256(data).hexdigest().upper()


def _shown(result):
    """The "name: value" lines a transfer prints, as a dict."""
    return dict(line.split(": ", 1) for line in result.stdout.splitlines())


def _leftovers(folder):
    return sorted(path.name for path in folder.iterdir() if path.name.endswith(".part"))


@pytest.mark.parametrize("size", [0, 1, PART_SIZE + 1000], ids=["0 bytes", "1 byte", "4 MiB+"])
@pytest.mark.parametrize("form", [[], ["--parts"]], ids=["streamed", "parts"])
def test_put_then_get_brings_back_the_same_bytes(served, form, size):
    content = os.urandom(size)
    source = served.local("source.bin", content)
    fetched = served.folder / "fetched.bin"

    put = served.run("put", *form, source, "/up/file.bin", password=PASSWORD)
    stored = served.disk("/up/file.bin").read_bytes()
    get = served.run("get", *form, "/up/file.bin", fetched, password=PASSWORD)

    assert (put.returncode, get.returncode) == (0, 0), (put.stderr, get.stderr)
    assert _sha(stored) == _sha(content)
    assert _sha(fetched.read_bytes()) == _sha(content)
    assert _shown(put) == {"stored": "/up/file.bin", "bytes": str(size), "sha256": _sha(content)}
    assert _shown(get) == {"path": "/up/file.bin", "saved": str(fetched), "bytes": str(size),
                           "sha256": _sha(content)}
    assert _leftovers(served.folder) == []
    assert served.storage.open_transfers() == {}
    expected_parts = (size + PART_SIZE - 1) // PART_SIZE
    if form:
        assert served.kinds().count("UploadPart") == max(1, expected_parts)
        assert served.kinds().count("DownloadPart") == expected_parts + 1  # the last: EndOfFile


@pytest.mark.parametrize("content", [RELEASE_TEXT, b'{"status": "ObjectDoesNotExist"}'],
                         ids=["release text", "status text"])
@pytest.mark.parametrize("form", [[], ["--parts"]], ids=["streamed", "parts"])
def test_files_that_look_like_control_frames_travel_untouched(served, form, content):
    source = served.local("tricky.json", content)
    fetched = served.folder / "back.json"

    put = served.run("put", *form, source, "/tricky.json", password=PASSWORD)
    get = served.run("get", *form, "/tricky.json", fetched, password=PASSWORD)

    assert (put.returncode, get.returncode) == (0, 0), (put.stderr, get.stderr)
    assert served.disk("/tricky.json").read_bytes() == content
    assert fetched.read_bytes() == content


def test_put_without_overwrite_keeps_a_file_that_is_there(served):
    served.storage.put_file("/docs/a.txt", b"old")
    source = served.local("new.txt", b"new bytes")

    streamed = served.run("put", source, "/docs/a.txt")
    streamed_kinds = served.kinds()
    parts = served.run("put", "--parts", source, "/docs/a.txt", password=PASSWORD)
    replaced = served.run("put", source, "/docs/a.txt", "--overwrite")

    assert streamed.returncode == 1
    assert "/docs/a.txt exists; give --overwrite to replace it" in streamed.stderr
    assert streamed_kinds == ["Meta"]
    assert parts.returncode == 0, parts.stderr
    assert _shown(parts)["stored"] == "/docs/a copy (1).txt"
    assert served.disk("/docs/a copy (1).txt").read_bytes() == b"new bytes"
    assert replaced.returncode == 0, replaced.stderr
    assert served.disk("/docs/a.txt").read_bytes() == b"new bytes"


@pytest.mark.parametrize("fault, kinds, shown", [
    (None, ["Meta", "Upload", "Meta"], None),
    (dict(status="FailedToOpenFileForWrite"),
     ["Meta", "Upload", None, None, "Meta"], "FailedToOpenFileForWrite"),
    (dict(status="FailedToWriteToFile", after_stream=True),
     ["Meta", "Upload", "Meta"], "FailedToWriteToFile"),
], ids=["stored", "refused at once", "refused after the bytes"])
def test_a_streamed_upload_is_confirmed_or_its_failure_shown(served, fault, kinds, shown):
    source = served.local("up.bin", os.urandom(5000))
    if fault:
        served.storage.fail("Upload", **fault)

    result = served.run("put", source, "/up.bin")

    assert served.kinds() == kinds
    assert result.returncode == (0 if fault is None else 1), result.stderr
    assert served.disk("/up.bin").exists() == (fault is None)
    if shown:
        assert f"status: {shown}" in result.stdout.splitlines()


@pytest.mark.parametrize("arguments, kinds", [
    (["get", "/missing.txt"], ["Download"]),
    (["get", "--parts", "/missing.txt"], ["StartDownload"]),
    (["thumb", "/missing.jpg"], ["Thumbnail"]),
], ids=["get", "get --parts", "thumb"])
def test_a_refused_download_leaves_no_file(served, arguments, kinds):
    target = served.folder / "out.bin"

    result = served.run(*arguments, target, password=PASSWORD)

    assert result.returncode == 1
    assert "status: ObjectDoesNotExist" in result.stdout.splitlines()
    assert served.kinds() == kinds
    assert not target.exists() and _leftovers(served.folder) == []


BIG = PART_SIZE + 4096  # two parts


@pytest.mark.parametrize("case, kinds", [
    ("wrong password", ["StartDownload", "DownloadPart", "CancelDownload"]),
    ("second part refused", ["StartDownload", "DownloadPart", "DownloadPart", "CancelDownload"]),
])
def test_a_chunked_download_that_fails_is_cancelled(served, case, kinds):
    served.storage.put_file("/big.bin", os.urandom(BIG))
    previous = served.local("big.bin", b"kept as it was")
    password = PASSWORD
    if case == "wrong password":
        password = PASSWORD + "!"
    else:
        served.storage.fail("DownloadPart", "FailedToReadFromFile", skip=1)

    result = served.run("get", "--parts", "/big.bin", previous, password=password)

    assert result.returncode == 1
    assert served.kinds() == kinds
    assert "cancelled: OK" in result.stdout.splitlines()
    assert previous.read_bytes() == b"kept as it was"
    assert _leftovers(served.folder) == []
    assert served.storage.open_transfers() == {}


@pytest.mark.parametrize("kind, fault, kinds", [
    ("UploadPart", dict(status="FailedToDecrypt", skip=1),
     ["StartUpload", "UploadPart", "UploadPart", None, None, "CancelUpload"]),
    ("UploadPart", dict(status="FailedToWriteToFile", after_stream=True),
     ["StartUpload", "UploadPart", "CancelUpload"]),
    ("FinishUpload", dict(status="FailedToOpenFileForWrite"),
     ["StartUpload", "UploadPart", "UploadPart", "FinishUpload", "CancelUpload"]),
], ids=["second part refused at once", "part refused after its bytes", "finish refused"])
def test_a_chunked_upload_that_fails_is_cancelled(served, kind, fault, kinds):
    source = served.local("big.bin", os.urandom(BIG))
    served.storage.fail(kind, **fault)

    result = served.run("put", "--parts", source, "/big.bin", password=PASSWORD)

    assert result.returncode == 1
    assert served.kinds() == kinds
    assert f"status: {fault['status']}" in result.stdout.splitlines()
    assert "cancelled: OK" in result.stdout.splitlines()
    assert not served.disk("/big.bin").exists()
    assert served.storage.open_transfers() == {}
    assert list(served.storage.work.iterdir()) == []


@pytest.mark.parametrize("source", ["option", "environment", "prompt"])
def test_the_password_is_taken_from_where_it_is_given_and_never_shown(served, source):
    served.storage.put_file("/docs/a.txt", b"secret bytes")
    target = served.folder / "a.txt"
    given = {"option": dict(), "environment": dict(password=PASSWORD),
             "prompt": dict(typed=PASSWORD + "\n")}[source]
    option = ["--password", PASSWORD] if source == "option" else []

    result = served.run("get", "--parts", *option, "/docs/a.txt", target, **given)

    assert result.returncode == 0, result.stderr
    assert target.read_bytes() == b"secret bytes"
    assert PASSWORD not in result.stdout + result.stderr


def test_thumb_saves_the_jpeg_the_link_sends(served):
    served.storage.put_file("/pics/p.jpg", b"\xff\xd8 a picture \xff\xd9")
    target = served.folder / "thumb.jpg"

    result = served.run("thumb", "/pics/p.jpg", target, "--max-width", "120")

    assert result.returncode == 0, result.stderr
    assert target.read_bytes() == THUMBNAIL
    assert _shown(result) == {"path": "/pics/p.jpg", "saved": str(target),
                              "bytes": str(len(THUMBNAIL))}


def test_json_prints_each_reply_as_it_arrived_and_no_summary(served):
    served.storage.put_file("/docs/a.txt", b"abc")
    target = served.folder / "a.txt"

    result = served.run("--json", "get", "--parts", "/docs/a.txt", target, password=PASSWORD)

    assert result.returncode == 0, result.stderr
    texts = result.stdout.split("\n}\n")  # the fake's replies are indented by 4
    documents = [json.loads(text + "}") for text in texts[:-1]]
    assert texts[-1] == ""
    assert [document["status"] for document in documents] == ["OK", "OK", "EndOfFile"]
    assert [json.dumps(document, indent=4) for document in documents] == [
        text + "\n}" for text in texts[:-1]]


@pytest.mark.parametrize("arguments, message", [
    (["put", "{folder}/none.txt", "/x"], "none.txt: no readable file"),
    (["get", "/docs/a.txt", "{folder}/no/such/a.txt"], "no such folder"),
    (["get", "/docs/a.txt", "{folder}"], "is a folder"),
    (["get", "--password", "pw", "/docs/a.txt", "{folder}/a.txt"],
     "--password is only used with --parts"),
    (["get", "--parts", "/docs/a.txt", "{folder}/a.txt"],
     f"--parts needs the account password: give --password, set {PASSWORD_VARIABLE}"),
    (["mv", "/docs/a.txt"], "usage: brumet-client"),
    (["share"], "usage: brumet-client"),
    (["thumb", "/p.jpg", "{folder}/t.jpg", "--max-width", "0"], "usage: brumet-client"),
], ids=["put missing file", "get into a missing folder", "get onto a folder",
        "password without parts", "parts without password", "mv one path", "share alone",
        "thumb width 0"])
def test_usage_problems_exit_2_before_anything_is_sent(served, arguments, message):
    served.storage.put_file("/docs/a.txt", b"abc")
    arguments = [argument.format(folder=served.folder) for argument in arguments]

    result = served.run(*arguments)

    assert result.returncode == 2
    assert message in result.stderr
    assert served.requests() == []
    assert served.storage.errors == []
