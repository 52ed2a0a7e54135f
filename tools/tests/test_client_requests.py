"""What the remote client's storage commands send, as the link receives it:
each request's members, in order, with and without --share."""

from pathlib import Path

import pytest

from clientsupport import PASSWORD, as_text

ROOT_SHARE = "sh-root"  # a writable share of the whole storage: paths stay the same
SEEDED = {"/docs/a.txt": b"abc", "/docs/sub/b.txt": b"", "/pics/p.jpg": b"\xff\xd8\xff\xd9"}


def _requests(local):
    """(arguments, requests the link must receive) for each command. Raw
    upload frames are read by the request they belong to, so they are not
    among the requests."""
    meta_up = {"requestType": "Meta", "paths": [{"path": "/up.txt"}]}
    return {
        "mkdir": (["mkdir", "/new", "/docs/more"],
                  [{"requestType": "CreateFolder",
                    "paths": [{"path": "/new"}, {"path": "/docs/more"}]}]),
        "rm": (["rm", "/docs/a.txt", "/docs/sub"],
               [{"requestType": "Remove",
                 "paths": [{"path": "/docs/a.txt"}, {"path": "/docs/sub"}]}]),
        "mv": (["mv", "/docs/a.txt", "/moved.txt"],
               [{"requestType": "Move", "paths": [
                   {"path": "/docs/a.txt", "destinationPath": "/moved.txt", "overwrite": "0"}]}]),
        "cp --overwrite": (["cp", "/docs/a.txt", "/docs/sub/b.txt", "--overwrite"],
                           [{"requestType": "Copy", "paths": [
                               {"path": "/docs/a.txt", "destinationPath": "/docs/sub/b.txt",
                                "overwrite": "1"}]}]),
        "share create --writable": (
            ["share", "create", "/docs", "sh-new", "--writable"],
            [{"requestType": "CreateShare", "shareId": "sh-new", "path": "/docs",
              "isWritable": "1"}]),
        "share create": (["share", "create", "/docs/a.txt", "sh-new"],
                         [{"requestType": "CreateShare", "shareId": "sh-new",
                           "path": "/docs/a.txt"}]),
        "share info": (["share", "info", "sh-old"],
                       [{"requestType": "ShareInfo", "shareId": "sh-old"}]),
        "share revoke": (["share", "revoke", "sh-old"],
                         [{"requestType": "RevokeShare", "shareId": "sh-old"}]),
        "get": (["get", "/docs/a.txt", local / "a.txt"],
                [{"requestType": "Download", "path": "/docs/a.txt"}]),
        "get --parts": (["get", "--parts", "/docs/a.txt", local / "a.txt"],
                        [{"requestType": "StartDownload", "path": "/docs/a.txt"},
                         {"requestType": "DownloadPart", "path": "/docs/a.txt"},
                         {"requestType": "DownloadPart", "path": "/docs/a.txt"}]),
        "put": (["put", local / "up.txt", "/up.txt"],
                [meta_up, {"requestType": "Upload", "path": "/up.txt"}, meta_up]),
        "put --overwrite": (["put", local / "up.txt", "/up.txt", "--overwrite"],
                            [{"requestType": "Upload", "path": "/up.txt", "overwrite": "1"},
                             meta_up]),
        "put --parts": (["put", "--parts", local / "up.txt", "/up.txt"],
                        [{"requestType": "StartUpload", "path": "/up.txt"},
                         {"requestType": "UploadPart", "path": "/up.txt"},
                         {"requestType": "FinishUpload", "path": "/up.txt", "overwrite": "0"}]),
        "put --parts --overwrite": (
            ["put", "--parts", "--overwrite", local / "up.txt", "/up.txt"],
            [{"requestType": "StartUpload", "path": "/up.txt"},
             {"requestType": "UploadPart", "path": "/up.txt"},
             {"requestType": "FinishUpload", "path": "/up.txt", "overwrite": "1"}]),
        "thumb": (["thumb", "/pics/p.jpg", local / "t.jpg", "--max-width", "64",
                   "--max-height", "48"],
                  [{"requestType": "Thumbnail", "path": "/pics/p.jpg", "maxWidth": "64",
                    "maxHeight": "48"}]),
        "thumb by default": (["thumb", "/pics/p.jpg", local / "t.jpg"],
                             [{"requestType": "Thumbnail", "path": "/pics/p.jpg",
                               "maxWidth": "256", "maxHeight": "256"}]),
        "cancel-download": (["cancel-download", "/docs/a.txt"],
                            [{"requestType": "CancelDownload", "path": "/docs/a.txt"}]),
        "cancel-upload": (["cancel-upload", "/up.txt"],
                          [{"requestType": "CancelUpload", "path": "/up.txt"}]),
    }


COMMANDS = list(_requests(Path()))


@pytest.mark.parametrize("share", [None, ROOT_SHARE], ids=["", "--share"])
@pytest.mark.parametrize("case", COMMANDS)
def test_each_command_sends_its_requests_in_order(served, case, share):
    for path, content in SEEDED.items():
        served.storage.put_file(path, content)
    served.storage.share(ROOT_SHARE, "/", writable=True)
    served.storage.share("sh-old", "/docs", writable=False)
    served.local("up.txt", b"up")
    arguments, expected = _requests(served.folder)[case]
    if share:
        arguments = [*arguments, "--share", share]
        expected = [{**request, "sharedOperationId": share} for request in expected]

    result = served.run(*arguments, password=PASSWORD)

    assert result.returncode == 0, (result.stdout, result.stderr)
    assert [as_text(request) for request in served.requests()] == [
        as_text(request) for request in expected]
