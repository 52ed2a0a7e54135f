"""The release "/latest-release" announces: a name, a download address and
the SHA-256 of the installer (64 upper-case hex digits).

Unless given, the checksum is that of the installer the address names in
the installers folder, worked out again whenever the file changes; with no
such file it is 64 zeros.
"""

import hashlib
import os
import posixpath
import threading
import urllib.parse

DEFAULT_NAME = "1.3.442.0"
DEFAULT_INSTALLER = "BrumetSetup.exe"
NO_CHECKSUM = "0" * 64
BLOCK = 1 << 16


def default_url(port):
    return f"https://localhost:{port}/installers/{DEFAULT_INSTALLER}"


class Release:
    def __init__(self, name, url, checksum=None, installers_dir=None):
        self.name = name
        self.url = url
        self._checksum = checksum
        self._installer = _installer_path(url, installers_dir)
        self._lock = threading.Lock()
        self._cached = (None, NO_CHECKSUM)

    def announcement(self):
        return {"name": self.name, "url": self.url, "checksum": self.checksum()}

    def checksum(self):
        if self._checksum is not None:
            return self._checksum
        if self._installer is None:
            return NO_CHECKSUM
        with self._lock:
            try:
                status = os.stat(self._installer)
            except FileNotFoundError:
                return NO_CHECKSUM
            identity = (status.st_ino, status.st_mtime_ns, status.st_size)
            if self._cached[0] != identity:
                self._cached = (identity, _sha256(self._installer))
            return self._cached[1]


def _installer_path(url, installers_dir):
    if installers_dir is None:
        return None
    name = posixpath.basename(urllib.parse.urlsplit(url).path)
    return os.path.join(installers_dir, urllib.parse.unquote(name)) if name else None


def _sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(BLOCK), b""):
            digest.update(block)
    return digest.hexdigest().upper()
