"""The owner sees and decides, through the running headless program: its
activity journal (the owner's and a visitor's requests, a download's
progress rising), its shares with their use, revocation that ends a
visitor's transfers at once (with the shares made through the share) while
the owner's go on, pause kept across a restart, and the commands refused to
another user and answered with exit 3 when nothing runs."""

import json
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from e2e_headless import NOBODY, SHOWN_WITHIN, Headless, status, unavailable, wait_state
from e2e_processes import HEADLESS_BINARY, LINK_COUNT, wait_for

# The program sends and receives file bodies at most this fast, so that a
# few MB take long enough to be seen running and revoked.
LIMIT_KIBS = 256
BIG = 3 * 1024 * 1024
# A revoked share's running transfers end within this.
ENDED_WITHIN = 1.0


@pytest.fixture
def service(start_service):
    return start_service()


def command(headless, *arguments):
    return headless.program.run_to_end(*arguments, binary=HEADLESS_BINARY)


def answer(headless, *arguments):
    done = command(headless, *arguments, "--json")
    assert done.returncode == 0, done.stdout + done.stderr
    return json.loads(done.stdout)


def running_through(headless, share):
    return [r for r in answer(headless, "--activity")["running"] if r["share"] == share]


def client(headless, *arguments):
    done = headless.service.client(*arguments, storage_id=headless.storage_id)
    assert done.returncode == 0, f"{arguments}: {done.stdout}{done.stderr}"
    return done


def start_client(headless, *arguments, log):
    return subprocess.Popen(headless.service.client_command(*arguments,
                                                            storage_id=headless.storage_id),
                            stdout=log, stderr=subprocess.STDOUT)


def serving(make_program, service, *arguments):
    headless = Headless(make_program, service)
    headless.start(*arguments)
    headless.assert_serving(30)
    return headless


def test_journal_shares_and_revocation(make_program, service, tmp_path):
    headless = serving(make_program, service, "--upload-limit", str(LIMIT_KIBS),
                       "--download-limit", str(LIMIT_KIBS))
    (headless.folder / "Shared").mkdir()
    (headless.folder / "Shared/big.bin").write_bytes(os.urandom(BIG))
    (headless.folder / "Own").mkdir()
    owned = os.urandom(BIG)
    (headless.folder / "Own/owner.bin").write_bytes(owned)
    upload = tmp_path / "upload.bin"
    upload.write_bytes(os.urandom(BIG))

    client(headless, "list", "/")
    client(headless, "share", "create", "--writable", "/Shared", "visitors")
    client(headless, "share", "create", "--share", "visitors", "/", "friend-of-visitor")
    shares = {s["id"]: s for s in answer(headless, "--shares")["shares"]}
    assert shares["visitors"]["path"] == "/Shared" and shares["visitors"]["writable"], shares
    assert shares["visitors"]["madeAt"] and shares["visitors"]["madeThrough"] == "", shares
    assert shares["friend-of-visitor"]["madeThrough"] == "visitors", shares
    assert shares["friend-of-visitor"]["requestsToday"] == 0, shares
    table = command(headless, "--shares")
    assert table.returncode == 0 and "/Shared" in table.stdout, table.stdout + table.stderr

    with open(tmp_path / "clients.log", "wb") as log:
        visitor_get = start_client(headless, "get", "--share", "friend-of-visitor", "/big.bin",
                                   tmp_path / "visitor.bin", log=log)
        visitor_put = start_client(headless, "put", "--share", "visitors", upload,
                                   "/uploaded.bin", log=log)
        owner_get = start_client(headless, "get", "/Own/owner.bin", tmp_path / "owner.bin",
                                 log=log)
        # A streamed download's progress rises as it runs, with its total known.
        first = wait_for(lambda: [r for r in running_through(headless, "friend-of-visitor")
                                  if r["sent"] > 0] or None, 20,
                         "the visitor's download never showed in the activity")[0]
        assert first["type"] == "Download" and first["total"] == BIG, first
        assert first["paths"] == ["/big.bin"] and first["sharePath"] == "/Shared", first
        wait_for(lambda: [r for r in running_through(headless, "friend-of-visitor")
                          if r["sent"] > first["sent"] and r["bytesPerSecond"] > 0] or None, 10,
                 "the visitor's download made no progress, or had no speed")
        wait_for(lambda: running_through(headless, "visitors") or None, 20,
                 "the visitor's upload never showed in the activity")
        in_use = {s["id"]: s for s in answer(headless, "--shares")["shares"]}
        assert in_use["friend-of-visitor"]["runningTransfers"] == 1, in_use
        assert in_use["friend-of-visitor"]["lastUsed"], in_use

        revoked = command(headless, "--revoke-share", "visitors")
        assert revoked.returncode == 0, revoked.stdout + revoked.stderr
        told = time.monotonic()
        for visitor in (visitor_get, visitor_put):
            visitor.wait(timeout=30)
        ended = time.monotonic() - told
        owner_get.wait(timeout=120)

    clients = (tmp_path / "clients.log").read_text(errors="replace")
    print(f"[figures] the visitors' transfers ended {ended:.2f} s after the revocation")
    assert ended <= ENDED_WITHIN, f"the visitors' transfers took {ended:.2f} s to end"
    assert visitor_get.returncode != 0 and visitor_put.returncode != 0, clients
    assert owner_get.returncode == 0, clients
    assert (tmp_path / "owner.bin").read_bytes() == owned
    # The revoked share and the share made through it are gone whole.
    for share in ("visitors", "friend-of-visitor"):
        refused = headless.service.client("list", "--share", share, "/",
                                          storage_id=headless.storage_id)
        assert refused.returncode == 1 and "Share not found" in refused.stdout + refused.stderr
    assert answer(headless, "--shares")["shares"] == []
    # The upload's staged file went with it: nothing of it is left.
    left = [p for p in headless.folder.rglob("*") if "upload" in p.name or "partial" in p.name]
    assert left == [], left

    recent = answer(headless, "--activity")["recent"]
    owner_list = [r for r in recent if r["type"] == "List" and r["share"] == ""]
    assert owner_list and owner_list[0]["status"] == "OK" and owner_list[0]["sent"] > 0, recent
    endings = {r["share"]: r["status"] for r in recent if r["type"] in ("Download", "Upload")}
    assert endings.get("friend-of-visitor") == "Revoked", recent
    assert endings.get("visitors") == "Revoked", recent
    owner_download = [r for r in recent if r["type"] == "Download" and r["share"] == ""]
    assert owner_download[0]["status"] == "OK" and owner_download[0]["sent"] >= BIG, recent
    assert all(not r["running"] for r in recent), recent
    people = command(headless, "--activity")
    assert "— visitor of /Shared —" in people.stdout and "Revoked" in people.stdout, people.stdout


def test_pause_is_kept_across_a_restart(make_program, service):
    headless = serving(make_program, service)
    paused = command(headless, "--pause")
    assert paused.returncode == 0, paused.stdout + paused.stderr
    code, record = wait_state(headless.program, "paused")
    assert code == 1 and record["linksUp"] == 0, record
    assert "Paused" in record["headline"], record
    assert headless.program.config()["servingPaused"] == "1"
    headless.run.stop()
    auths = len(headless.service.auths(headless.storage_id))

    headless.start()
    code, record = wait_state(headless.program, "paused")
    # The headless program told its service manager it was ready, paused.
    wait_for(lambda: "Paused" in headless.journal(), SHOWN_WITHIN,
             "the journal never said it was paused", headless.run.output_tail)
    resumed = command(headless, "--resume")
    assert resumed.returncode == 0, resumed.stdout + resumed.stderr
    headless.assert_serving(30)
    # No link was opened while paused: the first ones came after --resume.
    assert len(headless.service.auths(headless.storage_id)) >= auths + LINK_COUNT
    assert headless.program.config()["servingPaused"] == "0"


def test_commands_with_nothing_running(make_program):
    program = make_program(binary=HEADLESS_BINARY)
    for arguments in (["--shares"], ["--activity", "--json"], ["--revoke-share", "x"],
                      ["--revoke-all-shares"], ["--pause"], ["--resume"]):
        done = program.run_to_end(*arguments, binary=HEADLESS_BINARY)
        assert done.returncode == 3, f"{arguments}: {done.stdout}{done.stderr}"
        assert "not running" in done.stderr, done.stderr


PEER = """import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
print("connected", flush=True)
reply = b""
try:
    s.sendall(b"shares\\n")
    s.shutdown(socket.SHUT_WR)
    while chunk := s.recv(65536):
        reply += chunk
except OSError:
    pass  # turned away
print("reply", len(reply))
"""


def test_commands_from_another_user_are_refused(make_program, service, request):
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        unavailable("running a command as another user needs root and setpriv")
    headless = serving(make_program, service)
    client(headless, "share", "create", "/", "secret-share")
    runtime = headless.program.runtime_dir
    socket_path = runtime / "brumet-control.socket"
    assert oct(socket_path.stat().st_mode & 0o777) == "0o600"
    # The door is opened wide on purpose (the folders on its way too, for
    # this test only): the program itself must refuse.
    for folder in [runtime, *runtime.parents]:
        mode = folder.stat().st_mode & 0o7777
        if mode & 0o001 == 0:
            os.chmod(folder, mode | 0o001)
            request.addfinalizer(lambda folder=folder, mode=mode: os.chmod(folder, mode))
    os.chmod(socket_path, 0o666)
    root = Path(tempfile.mkdtemp(prefix="brumet-peer-"))
    request.addfinalizer(lambda: shutil.rmtree(root, ignore_errors=True))
    os.chmod(root, 0o755)
    binary = root / "brumetd"
    shutil.copy2(HEADLESS_BINARY, binary)
    peer = root / "peer.py"
    peer.write_text(PEER)
    as_nobody = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
    env = {**headless.program.env(), "HOME": str(root)}

    # The owner, through the same wide door, is answered.
    owner = subprocess.run(["/usr/bin/python3", peer, socket_path], capture_output=True,
                           text=True, env=env, timeout=30)
    assert "connected" in owner.stdout and "reply 0" not in owner.stdout, owner.stdout
    stranger = subprocess.run([*as_nobody, "/usr/bin/python3", peer, socket_path],
                              capture_output=True, text=True, env=env, timeout=30)
    assert "connected" in stranger.stdout, stranger.stdout + stranger.stderr  # it got in
    assert "reply 0" in stranger.stdout, stranger.stdout  # and was told nothing
    done = subprocess.run([*as_nobody, binary, "--shares", "--json"], capture_output=True,
                          text=True, env=env, timeout=30)
    assert done.returncode == 1 and "secret-share" not in done.stdout, done.stdout + done.stderr
    still = answer(headless, "--shares")["shares"]
    assert [s["id"] for s in still] == ["secret-share"], still
    assert status(headless.program)[1]["state"] == "serving"
