"""A program's storage for the remote client's tests: the answers a fake
link (relaysupport.FakeLink) gives to storage requests, served from a real
folder the way the program serves them. It frames and enciphers on its own
(AES in the openssl command, the key made here from the password), so a
mistake in the client's code cannot hide itself.

    storage = FakeStorage(tmp_path / "storage", tmp_path / "work", "password")
    link = FakeLink(port, ca_file, auth_text("token", "st-1"), storage.answers())

Like the program, it answers a request it refuses at once with one status
reply and then reads whatever frames follow as requests of their own (upload
bytes get "InvalidJson"). `fail` makes chosen requests fail.
"""

import hashlib
import itertools
import json
import os
import shutil
import subprocess
import threading
import traceback
from pathlib import Path, PurePosixPath

from relaysupport import frame

INFO = {"storageVersion": "1.3.442.0", "storageOs": "linux", "storageCpuArchitecture": "x64"}
PART_SIZE = 4 << 20
MODIFYING = {"Remove", "Move", "Copy", "CreateFolder", "Upload", "StartUpload", "UploadPart",
             "FinishUpload", "CancelUpload"}
# A small JPEG as a thumbnail, the same for every picture: start of image,
# a JFIF header, a comment long enough to travel as a large frame, end.
THUMBNAIL = (b"\xff\xd8" + b"\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
             + b"\xff\xfe\x17\x72" + bytes(range(256)) * 23 + b"\xff\xd9")


class Refusal(Exception):
    def __init__(self, status, description=None):
        super().__init__(status)
        self.status = status
        self.description = description


class Target:
    """An object a request names: where it is on disk and its path as the
    request's scope shows it (relative to the share it runs in)."""

    def __init__(self, disk, shown, storage_path):
        self.disk = disk
        self.shown = shown
        self.storage_path = storage_path  # from the storage's root

    @property
    def is_root(self):
        return self.shown == "/"


def aes(key, vector, data, decrypt):
    command = ["openssl", "enc", "-aes-256-cbc", "-K", key.hex(), "-iv", vector.hex()]
    done = subprocess.run(command + (["-d"] if decrypt else []), input=data,
                          capture_output=True)
    if done.returncode != 0:
        raise Refusal("FailedToDecrypt" if decrypt else "FailedToEncrypt")
    return done.stdout


class FakeStorage:
    def __init__(self, root, work, password):
        self.root = Path(root)
        self.work = Path(work)  # temporary files of uploads
        self.root.mkdir(parents=True, exist_ok=True)
        self.work.mkdir(parents=True, exist_ok=True)
        self.key = hashlib.sha256(password.encode("utf-8")[::-1]).digest()
        self.shares = {}  # id: {"path": storage path, "writable": bool}
        self.reading = {}  # storage path: open file of a chunked download
        self.writing = {}  # storage path: temporary file of a chunked upload
        self.errors = []  # what went wrong in the fake itself; a test fails on any
        self._faults = []  # [kind, requests to let through, status, after_stream]
        self._numbers = itertools.count()
        self._lock = threading.Lock()

    # Set-up and looking.

    def put_file(self, path, content):
        disk = self.root / path.lstrip("/")
        disk.parent.mkdir(parents=True, exist_ok=True)
        disk.write_bytes(content)
        return disk

    def share(self, share_id, path, writable):
        self.shares[share_id] = {"path": path, "writable": writable}

    def fail(self, kind, status, skip=0, after_stream=False):
        """The request of `kind` after `skip` others of its kind is answered
        with `status`: at once, or (uploads) once its frames were read."""
        with self._lock:
            self._faults.append([kind, skip, status, after_stream])

    def open_transfers(self):
        return {**self.reading, **self.writing}

    def answers(self):
        handlers = {
            "Meta": self._meta, "CreateFolder": self._create_folder, "Remove": self._remove,
            "Move": self._move, "Copy": self._copy, "CreateShare": self._create_share,
            "RevokeShare": self._revoke_share, "ShareInfo": self._share_info,
            "Download": self._download, "Upload": self._upload,
            "StartDownload": self._start_download, "DownloadPart": self._download_part,
            "CancelDownload": self._cancel_download, "StartUpload": self._start_upload,
            "UploadPart": self._upload_part, "FinishUpload": self._finish_upload,
            "CancelUpload": self._cancel_upload, "Thumbnail": self._thumbnail,
        }
        answers = {kind: self._guarded(kind, handler) for kind, handler in handlers.items()}
        answers["*"] = self._guarded(None, self._unknown)
        return answers

    # Dispatch.

    def _guarded(self, kind, handler):
        def answer(link, payload):
            try:
                request = json.loads(payload.decode("utf-8"))
                if not isinstance(request, dict):
                    raise ValueError("not an object")
            except ValueError:
                _status(link, "InvalidJson", "Could not parse request message")
                return
            try:
                scope = self._scope(request)
                refusal = self._fault(kind, after_stream=False)
                if refusal:
                    raise refusal
                handler(link, request, scope)
            except Refusal as refusal:
                _status(link, refusal.status, refusal.description)
            except (OSError, EOFError):
                raise  # the link itself: FakeLink ends its loop
            except Exception:  # a mistake of the fake: reported by the test
                self.errors.append(traceback.format_exc())
                _status(link, "FakeError")
        return answer

    def _fault(self, kind, after_stream):
        """The refusal a fault makes of this request, or None; each request
        of its kind counts the fault down."""
        with self._lock:
            for fault in self._faults:
                if fault[0] == kind and fault[3] == after_stream and fault[1] >= 0:
                    fault[1] -= 1
                    if fault[1] < 0:
                        return Refusal(fault[2], "as the test asked")
        return None

    def _scope(self, request):
        """The storage path requests run under: the root, or the object a
        share holds ("sharedOperationId")."""
        share_id = request.get("sharedOperationId")
        if share_id is None:
            return "/"
        share = self.shares.get(share_id)
        if share is None:
            raise Refusal("EmptyCollection", "Share not found")
        if not share["writable"] and request.get("requestType") in MODIFYING:
            raise Refusal("ReadOnly", "Cannot modify read-only shared files or directories")
        return share["path"]

    def _target(self, scope, path):
        if not isinstance(path, str) or not path.startswith("/"):
            raise Refusal("InvalidPath", str(path))
        names = [name for name in path.split("/") if name]
        if any(name in (".", "..") for name in names):
            raise Refusal("InvalidPath", path)
        storage_path = str(PurePosixPath(scope, *names))
        disk = self.root.joinpath(*PurePosixPath(storage_path).parts[1:])
        return Target(disk, "/" + "/".join(names), storage_path)

    # Objects.

    def _record(self, target, status="OK"):
        facts = target.disk.stat()
        is_file = target.disk.is_file()
        return {"name": PurePosixPath(target.shown).name, "path": target.shown,
                "isFile": "1" if is_file else "0", "size": str(facts.st_size if is_file else 0),
                "lastModified": str(int(facts.st_mtime)), "status": status}

    def _items(self, link, request, scope, each):
        """A request about several objects: each item answered on its own."""
        answered = []
        for item in request.get("paths", []):
            try:
                answered.append(each(scope, item))
            except Refusal as refusal:
                entry = {**item, "status": refusal.status}
                if refusal.description:
                    entry["description"] = refusal.description
                answered.append(entry)
        _send(link, {**INFO, "status": "OK", "paths": answered})

    def _existing(self, scope, path):
        target = self._target(scope, path)
        if not target.disk.exists():
            raise Refusal("ObjectDoesNotExist", path)
        return target

    def _meta(self, link, request, scope):
        self._items(link, request, scope,
                    lambda scope, item: self._record(self._existing(scope, item["path"])))

    def _create_folder(self, link, request, scope):
        def make(scope, item):
            target = self._target(scope, item["path"])
            if target.disk.exists():
                raise Refusal("ObjectAlreadyExists", item["path"])
            target.disk.mkdir(parents=True)
            return self._record(target)
        self._items(link, request, scope, make)

    def _remove(self, link, request, scope):
        def remove(scope, item):
            target = self._existing(scope, item["path"])
            if target.is_root:
                raise Refusal("InvalidPath", item["path"])
            if target.disk.is_dir():
                shutil.rmtree(target.disk)
            else:
                target.disk.unlink()
            return {"path": target.shown, "status": "OK"}
        self._items(link, request, scope, remove)

    def _move(self, link, request, scope):
        self._items(link, request, scope, lambda scope, item: self._place(scope, item, move=True))

    def _copy(self, link, request, scope):
        self._items(link, request, scope, lambda scope, item: self._place(scope, item, move=False))

    def _place(self, scope, item, move):
        source = self._existing(scope, item["path"])
        destination = self._target(scope, item.get("destinationPath"))
        if source.is_root or destination.is_root or destination.disk.is_relative_to(source.disk):
            raise Refusal("InvalidPath", item.get("destinationPath"))
        if not destination.disk.parent.is_dir():
            raise Refusal("ObjectDoesNotExist", str(PurePosixPath(destination.shown).parent))
        destination = self._free(destination, item.get("overwrite") == "1")
        if move:
            os.replace(source.disk, destination.disk)
        elif source.disk.is_dir():
            shutil.copytree(source.disk, destination.disk)
        else:
            shutil.copy2(source.disk, destination.disk)
        return self._record(destination)

    def _free(self, target, overwrite):
        """The target made free: what it holds removed (overwrite), or the
        first free name "<stem> copy (n)<suffix>" beside it."""
        if not target.disk.exists():
            return target
        if overwrite:
            if target.disk.is_dir():
                shutil.rmtree(target.disk)
            else:
                target.disk.unlink()
            return target
        shown = PurePosixPath(target.shown)
        for number in itertools.count(1):
            name = f"{shown.stem} copy ({number}){shown.suffix}"
            candidate = Target(target.disk.with_name(name), str(shown.with_name(name)),
                               str(PurePosixPath(target.storage_path).with_name(name)))
            if not candidate.disk.exists():
                return candidate

    # Shares.

    def _share_record(self, share_id):
        share = self.shares[share_id]
        disk = self.root.joinpath(*PurePosixPath(share["path"]).parts[1:])
        return {"shareId": share_id, "path": share["path"],
                "isFile": "1" if disk.is_file() else "0",
                "isWritable": "1" if share["writable"] else "0"}

    def _known_share(self, request):
        share_id = request.get("shareId")
        if share_id not in self.shares:
            raise Refusal("EmptyCollection", "Share not found")
        return share_id

    def _create_share(self, link, request, scope):
        target = self._existing(scope, request.get("path"))
        share_id = request.get("shareId")
        if not share_id or share_id in self.shares:
            raise Refusal("InvalidShareId", share_id)
        self.share(share_id, target.storage_path, request.get("isWritable") == "1")
        _send(link, {**INFO, "status": "OK", "share": self._share_record(share_id)})

    def _revoke_share(self, link, request, scope):
        del self.shares[self._known_share(request)]
        _status(link, "OK")

    def _share_info(self, link, request, scope):
        if not request.get("shareId") and "sharedOperationId" not in request:
            # The owner's view: every share, none made through another here.
            shares = [{**self._share_record(share_id), "madeThrough": ""}
                      for share_id in sorted(self.shares)]
            _send(link, {"status": "OK", "shares": shares})
            return
        _send(link, {**INFO, "status": "OK",
                     "share": self._share_record(self._known_share(request))})

    # Streamed transfers.

    def _existing_file(self, scope, path):
        target = self._existing(scope, path)
        if not target.disk.is_file():
            raise Refusal("InvalidPath", path)
        return target

    def _download(self, link, request, scope):
        target = self._existing_file(scope, request.get("path"))
        with open(target.disk, "rb") as source:
            while True:
                data = source.read(PART_SIZE)
                if not data:
                    break
                link.send(frame(data))
        link.send(frame(b""))

    def _thumbnail(self, link, request, scope):
        self._existing_file(scope, request.get("path"))
        half = len(THUMBNAIL) // 2
        link.send(frame(THUMBNAIL[:half]) + frame(THUMBNAIL[half:]) + frame(b""))

    def _upload(self, link, request, scope):
        target = self._target(scope, request.get("path"))
        if target.is_root:
            raise Refusal("InvalidPath", request.get("path"))
        temporary = self.work / f"upload-{next(self._numbers)}"
        try:
            with open(temporary, "wb") as sink:
                for data in _stream(link):
                    sink.write(data)
            refusal = self._fault("Upload", after_stream=True)
            if refusal:
                raise refusal
            self._store(temporary, target, request.get("overwrite") == "1")
        finally:
            temporary.unlink(missing_ok=True)
        # a stored upload is answered with nothing

    def _store(self, temporary, target, overwrite):
        target.disk.parent.mkdir(parents=True, exist_ok=True)
        target = self._free(target, overwrite)
        os.replace(temporary, target.disk)
        return target

    # Chunked transfers.

    def _start_download(self, link, request, scope):
        target = self._existing_file(scope, request.get("path"))
        self.reading[target.storage_path] = open(target.disk, "rb")
        _send(link, self._record(target))

    def _download_part(self, link, request, scope):
        target = self._target(scope, request.get("path"))
        source = self.reading.get(target.storage_path)
        if source is None:
            raise Refusal("FailedToReadFromFile", request.get("path"))
        plain = source.read(PART_SIZE)
        if not plain:
            source.close()
            del self.reading[target.storage_path]
            _send(link, self._record(target, status="EndOfFile"))
            return
        vector = os.urandom(16)
        part = vector + aes(self.key, vector, plain, decrypt=False)
        _send(link, {"path": target.shown, "status": "OK", "size": str(len(part))})
        link.send(frame(part))

    def _cancel_download(self, link, request, scope):
        target = self._target(scope, request.get("path"))
        source = self.reading.pop(target.storage_path, None)
        if source is not None:
            source.close()
        _status(link, "OK")

    def _start_upload(self, link, request, scope):
        target = self._target(scope, request.get("path"))
        if target.is_root:
            raise Refusal("InvalidPath", request.get("path"))
        temporary = self.work / f"part-{next(self._numbers)}"
        temporary.write_bytes(b"")
        self.writing[target.storage_path] = temporary
        _status(link, "OK")

    def _upload_part(self, link, request, scope):
        target = self._target(scope, request.get("path"))
        part = b"".join(_stream(link))
        refusal = self._fault("UploadPart", after_stream=True)
        if refusal:
            raise refusal
        temporary = self.writing.get(target.storage_path)
        if temporary is None:
            raise Refusal("FailedToOpenFileForWrite", request.get("path"))
        if len(part) < 32 or len(part) % 16:
            raise Refusal("FailedToDecrypt")
        with open(temporary, "ab") as sink:
            sink.write(aes(self.key, part[:16], part[16:], decrypt=True))
        _status(link, "OK")

    def _finish_upload(self, link, request, scope):
        target = self._target(scope, request.get("path"))
        temporary = self.writing.pop(target.storage_path, None)
        if temporary is None:
            raise Refusal("FailedToOpenFileForWrite", request.get("path"))
        stored = self._store(temporary, target, request.get("overwrite") == "1")
        _send(link, self._record(stored))

    def _cancel_upload(self, link, request, scope):
        target = self._target(scope, request.get("path"))
        temporary = self.writing.pop(target.storage_path, None)
        if temporary is not None:
            temporary.unlink(missing_ok=True)
        _status(link, "OK")

    def _unknown(self, link, request, scope):
        _status(link, "UnknownRequest", str(request.get("requestType")))


def _stream(link):
    """The payloads of raw frames up to the empty frame."""
    while True:
        payload = link.read_frame()
        if payload is None:
            raise EOFError("the connection ended inside an upload")
        if not payload:
            return
        yield payload


def _send(link, document):
    link.send(frame(json.dumps(document, indent=4)))


def _status(link, status, description=None):
    document = {**INFO, "status": status}
    if description is not None:
        document["description"] = description
    _send(link, document)
