"""The remote client's commands that change a (fake) storage: each item's
outcome shown and the exit code they make together, and shares."""

import re

import pytest

FILES = {"/docs/a.txt": b"abc", "/docs/b.txt": b"bee", "/docs/sub/c.txt": b"sea"}


@pytest.fixture
def seeded(served):
    for path, content in FILES.items():
        served.storage.put_file(path, content)
    return served


def _rows(result):
    """The table's cells: columns stand two spaces or more apart."""
    return [re.split(r" {2,}", line) for line in result.stdout.splitlines()]


@pytest.mark.parametrize("arguments, code, rows, present, absent", [
    (["mkdir", "/docs/new", "/docs"], 1,
     [["PATH", "STATUS", "DESCRIPTION"], ["/docs/new", "OK"],
      ["/docs", "ObjectAlreadyExists", "/docs"]],
     ["/docs/new"], []),
    (["rm", "/docs/a.txt", "/docs/sub"], 0,
     [["PATH", "STATUS", "DESCRIPTION"], ["/docs/a.txt", "OK"], ["/docs/sub", "OK"]],
     ["/docs/b.txt"], ["/docs/a.txt", "/docs/sub"]),
    (["rm", "/docs/none.txt"], 1,
     [["PATH", "STATUS", "DESCRIPTION"], ["/docs/none.txt", "ObjectDoesNotExist",
                                           "/docs/none.txt"]],
     ["/docs/a.txt"], []),
    (["mv", "/docs/a.txt", "/docs/sub/a.txt"], 0,
     [["PATH", "STATUS", "DESTINATION", "SIZE", "DESCRIPTION"],
      ["/docs/a.txt", "OK", "/docs/sub/a.txt", "3"]],
     ["/docs/sub/a.txt"], ["/docs/a.txt"]),
    (["cp", "/docs/a.txt", "/docs/b.txt"], 0,
     [["PATH", "STATUS", "DESTINATION", "SIZE", "DESCRIPTION"],
      ["/docs/a.txt", "OK", "/docs/b copy (1).txt", "3"]],
     ["/docs/a.txt", "/docs/b.txt", "/docs/b copy (1).txt"], []),
    (["cp", "/docs/a.txt", "/docs/b.txt", "--overwrite"], 0,
     [["PATH", "STATUS", "DESTINATION", "SIZE", "DESCRIPTION"],
      ["/docs/a.txt", "OK", "/docs/b.txt", "3"]],
     ["/docs/a.txt", "/docs/b.txt"], ["/docs/b copy (1).txt"]),
    (["mv", "/docs/none.txt", "/docs/b.txt"], 1,
     [["PATH", "STATUS", "DESTINATION", "SIZE", "DESCRIPTION"],
      ["/docs/none.txt", "ObjectDoesNotExist", "/docs/none.txt"]],
     ["/docs/b.txt"], []),
], ids=["mkdir one taken", "rm", "rm missing", "mv", "cp to a taken name", "cp --overwrite",
        "mv missing"])
def test_each_item_shows_its_outcome_and_all_must_succeed(seeded, arguments, code, rows,
                                                          present, absent):
    result = seeded.run(*arguments)

    assert result.returncode == code, result.stderr
    assert _rows(result) == rows
    assert all(seeded.disk(path).exists() for path in present)
    assert not any(seeded.disk(path).exists() for path in absent)


def test_cp_overwrite_replaces_the_content(seeded):
    result = seeded.run("cp", "/docs/a.txt", "/docs/b.txt", "--overwrite")

    assert result.returncode == 0
    assert seeded.disk("/docs/b.txt").read_bytes() == FILES["/docs/a.txt"]


def test_a_share_is_made_used_and_revoked(seeded):
    made = seeded.run("share", "create", "/docs", "sh-docs", "--writable")
    info = seeded.run("share", "info", "sh-docs")
    inside = seeded.run("mkdir", "/inner", "--share", "sh-docs")
    fetched = seeded.run("get", "/sub/c.txt", seeded.folder / "c.txt", "--share", "sh-docs")
    revoked = seeded.run("share", "revoke", "sh-docs")
    gone = seeded.run("share", "info", "sh-docs")
    after = seeded.run("mkdir", "/later", "--share", "sh-docs")

    share = ["shareId: sh-docs", "path: /docs", "isFile: 0", "isWritable: 1"]
    assert (made.returncode, made.stdout.splitlines()) == (0, share)
    assert (info.returncode, info.stdout.splitlines()) == (0, share)
    assert inside.returncode == 0 and seeded.disk("/docs/inner").is_dir()
    assert fetched.returncode == 0 and (seeded.folder / "c.txt").read_bytes() == b"sea"
    assert revoked.returncode == 0
    assert gone.returncode == 1
    assert "status: EmptyCollection" in gone.stdout.splitlines()
    assert "description: Share not found" in gone.stdout.splitlines()
    assert after.returncode == 1 and not seeded.disk("/docs/later").exists()


def test_the_owner_lists_every_share(seeded):
    seeded.run("share", "create", "/docs", "sh-b")
    seeded.run("share", "create", "/docs/a.txt", "sh-a", "--writable")
    listed = seeded.run("share", "list")
    assert listed.returncode == 0, listed.stdout
    rows = [line.split() for line in listed.stdout.splitlines()]
    assert rows == [["SHARE", "PATH", "WRITABLE", "MADE", "THROUGH"],
                    ["sh-a", "/docs/a.txt", "1"], ["sh-b", "/docs", "0"]], listed.stdout


@pytest.mark.parametrize("arguments, code", [
    (["rm", "/a.txt"], 1),
    (["mv", "/a.txt", "/z.txt"], 1),
    (["put", "{folder}/up.txt", "/up.txt", "--overwrite"], 1),
    (["get", "/a.txt", "{folder}/a.txt"], 0),
], ids=["rm", "mv", "put", "get"])
def test_a_read_only_share_can_be_read_but_not_changed(seeded, arguments, code):
    seeded.run("share", "create", "/docs", "sh-read")
    seeded.local("up.txt", b"up")
    arguments = [argument.format(folder=seeded.folder) for argument in arguments]

    result = seeded.run(*arguments, "--share", "sh-read")

    assert result.returncode == code, result.stdout
    if code:
        assert "status: ReadOnly" in result.stdout.splitlines()
    assert sorted(path.name for path in seeded.disk("/docs").iterdir()) == [
        "a.txt", "b.txt", "sub"]
