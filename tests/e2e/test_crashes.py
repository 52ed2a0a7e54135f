"""A kill at any moment loses no file. The headless program serves a
storage folder that holds a second volume (a tmpfs mounted inside it); it
is killed with SIGKILL at spread moments of a cross-volume move of one large
file and of a tree, of a tree copy, and of overwrites across volumes, then
started again. After each start the storage is checked by hash and by
listing: no file lost, none with wrong bytes, nothing hidden left behind,
every acknowledged operation kept.

Each kill is aimed by watching the operation's own progress on disk (the
copy in the making growing, files arriving), and what the disk held at the
moment of the kill says whether it landed mid-operation. Each kind of
operation must be caught mid-way at least MIN_LANDED times."""

import hashlib
import os
import re
import shutil
import signal
import subprocess
import time
import uuid

import pytest

from e2e_headless import unavailable
from e2e_processes import HEADLESS_BINARY, LINK_COUNT, wait_for

MIN_LANDED = 10
MAX_ROUNDS = 30
BIG_SIZE = 96 * 1024 * 1024
TREE_FILES = 200
TREE_FILE_SIZE = 192 * 1024
HIDDEN = re.compile(r"^\.[0-9A-F]{16}\.brumet-(incomplete|aside)$")


def digest(data):
    return hashlib.sha256(data).hexdigest()


def file_digest(path):
    with open(path, "rb") as file:
        return hashlib.file_digest(file, "sha256").hexdigest()


def hidden_names(folder):
    """The program's own hidden names anywhere below `folder`, its working
    folder left out."""
    found = []
    for place, folders, files in os.walk(folder):
        folders[:] = [name for name in folders if name != ".brumet"]
        found += [os.path.join(place, name) for name in folders + files if HIDDEN.match(name)]
    return found


def visible_files(folder):
    """Every file below `folder` as the owner sees it: relative path to
    digest, the working folder and hidden names left out."""
    files = {}
    for place, folders, names in os.walk(folder):
        folders[:] = [name for name in folders if name != ".brumet" and not HIDDEN.match(name)]
        for name in names:
            if not HIDDEN.match(name):
                path = os.path.join(place, name)
                files[os.path.relpath(path, folder)] = file_digest(path)
    return files


class CrashRig:
    """The service, the headless program serving `folder` with `Other`, a
    tmpfs, inside it, and the means to kill and start it again."""

    def __init__(self, service, program, folder, storage_id):
        self.service = service
        self.program = program
        self.folder = folder
        self.other = folder / "Other"
        self.storage_id = storage_id
        self.run = None
        self.starts = 0

    def start(self):
        before = len(self.service.auths(self.storage_id))
        self.run = self.program.start()
        self.starts += 1
        wait_for(lambda: len(self.service.auths(self.storage_id)) >= before + LINK_COUNT, 60,
                 "the program's links did not come up after a start", self.run.output_tail,
                 interval=0.02)

    def kill(self):
        os.killpg(self.run.pid, signal.SIGKILL)
        self.run.process.wait(10)

    def client(self, *arguments):
        return subprocess.Popen(
            self.service.client_command(*arguments, storage_id=self.storage_id),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def listing(self):
        result = self.service.client("list", "/", "--recursive", storage_id=self.storage_id)
        assert result.returncode == 0, result.stdout + result.stderr
        return result.stdout

    def check_settled(self, what):
        """After a start: nothing hidden, no record, no staged file left,
        and the listing shows what the disk holds."""
        left = hidden_names(self.folder)
        assert left == [], f"{what}: hidden leftovers after the start: {left}"
        for working in ("intents", "tmp"):
            place = self.folder / ".brumet" / working
            held = [p.name for p in place.iterdir() if p.name != "thumbnails"] \
                if place.is_dir() else []
            assert held == [], f"{what}: .brumet/{working} holds {held}"
        listing = self.listing()
        for path in visible_files(self.folder):
            assert "/" + path in listing, f"{what}: /{path} is on disk but not listed"


class Round:
    """One operation sent, watched, and killed when `ready()` says so, or
    once its reply came."""

    def __init__(self, rig, arguments, ready, deadline=30):
        self.client = rig.client(*arguments)
        self.acknowledged = False
        start = time.monotonic()
        while time.monotonic() - start < deadline:
            if ready() or self.client.poll() is not None:
                break
            time.sleep(0.0002)  # a look every fraction of a millisecond, not a busy core
        rig.kill()
        output, _ = self.client.communicate(timeout=60)
        self.acknowledged = self.client.returncode == 0
        self.output = output


@pytest.fixture(scope="module")
def rig(tmp_path_factory, cert_dir, accounts_file, request):
    from e2e_processes import Program, launch_service

    if os.geteuid() != 0:
        unavailable("mounting the second volume needs root")
    root = tmp_path_factory.mktemp("crashes")
    service = launch_service(root / "service", cert_dir, accounts_file, request.addfinalizer)
    program = Program(root / "program", None, cert_dir / "ca.pem", HEADLESS_BINARY)
    request.addfinalizer(program.stop)
    folder = program.home / "Storage"
    (folder / "Other").mkdir(parents=True)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=640m,mode=0700", "tmpfs",
                              str(folder / "Other")], capture_output=True, text=True)
    if mounted.returncode != 0:
        unavailable(f"cannot mount a tmpfs: {mounted.stderr.strip()}")
    request.addfinalizer(lambda: subprocess.run(["umount", "-l", str(folder / "Other")]))
    assert os.stat(folder).st_dev != os.stat(folder / "Other").st_dev, \
        "the second volume is not another device"
    storage_id = uuid.uuid4().hex.upper()
    program.write_signed_in_config(folder, storage_id, loggingActivated="1")
    crash_rig = CrashRig(service, program, folder, storage_id)
    crash_rig.start()
    return crash_rig


def incomplete_size(folder):
    """The size of the copy in the making in `folder`, -1 when there is none."""
    try:
        for entry in os.scandir(folder):
            if HIDDEN.match(entry.name) and entry.name.endswith("incomplete"):
                return entry.stat(follow_symlinks=False).st_size
    except FileNotFoundError:
        pass
    return -1


def count_files(folder):
    try:
        return sum(1 for entry in os.scandir(folder) if not entry.name.startswith("."))
    except FileNotFoundError:
        return 0


# Spread moments: fractions of the work, from its very start to its last
# steps (1.0: the copy is in place, the original not yet removed), taken in
# an order that reaches both ends early; last, a kill once the reply came.
AFTER_THE_REPLY = None
AIMS = [0.0, 0.5, 1.0, 0.25, 0.75, 0.97, 0.1, 0.6, 0.9, 0.4, 0.3, 0.8, AFTER_THE_REPLY]


def recovery_lines(rig):
    """The recovery's log lines so far (each has its own time stamp; a start
    within the same second as the one before opens, and empties, the same
    file, so lines are compared, not counted)."""
    return {line for line in rig.program.log_text().splitlines() if "Recovery:" in line}


def run_campaign(rig, name, prepare, send, ready_for, landed, check):
    """Rounds of one kind, every aim once and then on until MIN_LANDED kills
    landed mid-operation (at most MAX_ROUNDS): prepare the storage, send the
    operation, kill it at the aimed moment, note whether it landed, start
    again, check."""
    landed_count = 0
    acknowledged = 0
    for number in range(MAX_ROUNDS):
        if number >= len(AIMS) and landed_count >= MIN_LANDED:
            break
        aim = AIMS[number % len(AIMS)]
        prepare(number)
        ready = (lambda: False) if aim is AFTER_THE_REPLY else ready_for(aim)
        operation = Round(rig, send(number), ready)
        hidden = bool(hidden_names(rig.folder))
        caught = hidden or landed(number)
        recoveries = recovery_lines(rig)
        rig.start()
        what = f"{name}, round {number} (aim {aim}, mid-operation: {caught}, " \
               f"acknowledged: {operation.acknowledged})"
        check(number, operation.acknowledged, what)
        rig.check_settled(what)
        if hidden:
            assert recovery_lines(rig) - recoveries, f"{what}: the recovery logged nothing"
        landed_count += caught
        acknowledged += operation.acknowledged
    print(f"{name}: {landed_count} kills landed mid-operation, {acknowledged} acknowledged")
    assert landed_count >= MIN_LANDED, \
        f"{name}: only {landed_count} of the kills landed mid-operation"
    assert acknowledged >= 1, f"{name}: no operation was acknowledged before its kill"


def test_a_large_file_moved_across_volumes(rig, tmp_path):
    content = os.urandom(BIG_SIZE)
    master = tmp_path / "big.bin"
    master.write_bytes(content)
    expected = digest(content)
    source = rig.folder / "Large" / "big.bin"
    destination = rig.other / "Large"

    def prepare(number):
        shutil.rmtree(rig.folder / "Large", ignore_errors=True)
        shutil.rmtree(destination, ignore_errors=True)
        source.parent.mkdir()
        destination.mkdir()
        shutil.copyfile(master, source)

    def ready_for(aim):
        if aim >= 1.0:  # past the copy: the original's removal
            return lambda: (destination / "big.bin").exists()
        return lambda: incomplete_size(destination) >= aim * BIG_SIZE

    def landed(number):
        return source.exists() and (destination / "big.bin").exists()

    def check(number, acknowledged, what):
        held = [path for path in (source, destination / "big.bin") if path.exists()]
        assert held, f"{what}: the file is in neither place"
        for path in held:
            assert file_digest(path) == expected, f"{what}: {path} has wrong bytes"
        if acknowledged:
            assert held == [destination / "big.bin"], f"{what}: acknowledged, not done"
        assert sorted(visible_files(rig.folder / "Large")) in ([], ["big.bin"])
        assert sorted(visible_files(destination)) in ([], ["big.bin"])

    run_campaign(rig, "large move", prepare,
                 lambda number: ["mv", "/Large/big.bin", "/Other/Large/big.bin"],
                 ready_for, landed, check)


def tree_contents():
    return {f"f{i:03}.bin": os.urandom(TREE_FILE_SIZE) for i in range(TREE_FILES)}


def write_tree(folder, contents):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in contents.items():
        (folder / name).write_bytes(data)


def test_a_tree_merged_across_volumes(rig):
    contents = tree_contents()
    digests = {name: digest(data) for name, data in contents.items()}
    source = rig.folder / "Tree"
    destination = rig.other / "Tree"

    def prepare(number):
        write_tree(source, contents)
        shutil.rmtree(destination, ignore_errors=True)
        destination.mkdir()
        (destination / "kept.txt").write_text("was there before")

    def ready_for(aim):
        target = 1 + round(aim * (TREE_FILES - 2))
        return lambda: count_files(destination) - 1 >= target

    def landed(number):
        return 0 < count_files(destination) - 1 < TREE_FILES

    def check(number, acknowledged, what):
        assert (destination / "kept.txt").read_text() == "was there before", what
        held = {**{("source", k): v for k, v in visible_files(source).items()},
                **{("destination", k): v for k, v in visible_files(destination).items()
                   if k != "kept.txt"}}
        for name, expected in digests.items():
            places = [where for where in ("source", "destination") if (where, name) in held]
            assert places, f"{what}: {name} is in neither place"
            for where in places:
                assert held[(where, name)] == expected, f"{what}: {name} has wrong bytes"
        assert {name for _, name in held} == set(digests), f"{what}: unexpected files"
        if acknowledged:
            assert visible_files(source) == {}, f"{what}: acknowledged, not done"

    run_campaign(rig, "tree move", prepare,
                 lambda number: ["mv", "/Tree", "/Other/Tree", "--overwrite"],
                 ready_for, landed, check)


def test_a_tree_copied(rig):
    contents = tree_contents()
    digests = {name: digest(data) for name, data in contents.items()}
    source = rig.folder / "Originals"
    copies = rig.folder / "Copies"
    write_tree(source, contents)

    def prepare(number):
        shutil.rmtree(copies, ignore_errors=True)
        copies.mkdir()

    def ready_for(aim):
        target = 1 + round(aim * (TREE_FILES - 2))
        return lambda: count_files(copies / "Originals") >= target

    def landed(number):
        return 0 < count_files(copies / "Originals") < TREE_FILES

    def check(number, acknowledged, what):
        assert visible_files(source) == digests, f"{what}: the originals changed"
        copied = visible_files(copies)
        for path, value in copied.items():
            assert path.startswith("Originals/"), f"{what}: unexpected {path}"
            assert digests.get(path.split("/", 1)[1]) == value, f"{what}: {path} wrong bytes"
        if acknowledged:
            assert len(copied) == TREE_FILES, f"{what}: acknowledged, not done"

    run_campaign(rig, "tree copy", prepare,
                 lambda number: ["cp", "/Originals", "/Copies/Originals"], ready_for, landed,
                 check)


def test_overwrites_across_volumes(rig, tmp_path):
    new = os.urandom(BIG_SIZE // 2)
    master = tmp_path / "new.bin"
    master.write_bytes(new)
    new_digest = digest(new)
    source = rig.folder / "Incoming" / "report.bin"
    place = rig.other / "Reports"
    target = place / "report.bin"

    def onto_folder(number):
        return number % 2 == 1  # every other round replaces a folder

    def prepare(number):
        shutil.rmtree(source.parent, ignore_errors=True)
        shutil.rmtree(place, ignore_errors=True)
        source.parent.mkdir()
        place.mkdir()
        shutil.copyfile(master, source)
        if onto_folder(number):
            target.mkdir()
            (target / "old.txt").write_text("old folder")
        else:
            target.write_text("old file")

    def ready_for(aim):
        if aim >= 1.0:
            return lambda: target.is_file() and target.stat().st_size == len(new)
        return lambda: incomplete_size(place) >= aim * len(new)

    def landed(number):
        replaced = target.is_file() and target.stat().st_size == len(new)
        return replaced and source.exists()

    def check(number, acknowledged, what):
        assert target.exists(), f"{what}: the destination is gone"
        is_new = target.is_file() and file_digest(target) == new_digest
        if source.exists():
            assert file_digest(source) == new_digest, f"{what}: the source has wrong bytes"
        else:
            assert is_new, f"{what}: the source is gone, the destination is not the new file"
        old_kept = [p for p in place.iterdir() if p != target]
        if onto_folder(number):
            old_places = [target] if not is_new else old_kept
            for folder in old_places:
                assert folder.name in ("report.bin", "report (recovered).bin"), \
                    f"{what}: unexpected {folder.name}"
                assert (folder / "old.txt").read_text() == "old folder", what
            if not is_new:
                assert old_kept == [], f"{what}: {old_kept}"
        else:
            assert old_kept == [], f"{what}: unexpected {old_kept}"
            if not is_new:
                assert target.read_text() == "old file", f"{what}: the old file has wrong bytes"
        if acknowledged:
            assert is_new and not source.exists(), f"{what}: acknowledged, not done"

    def send(number):
        # A file moved onto a folder goes inside it; a folder is replaced by
        # a file of its name when the two meet in a merge.
        if onto_folder(number):
            return ["mv", "/Incoming", "/Other/Reports", "--overwrite"]
        return ["mv", "/Incoming/report.bin", "/Other/Reports/report.bin", "--overwrite"]

    run_campaign(rig, "overwrite", prepare, send, ready_for, landed, check)
