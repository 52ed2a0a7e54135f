"""The local certificate authorities and the server certificates they sign.

Everything is made with the `openssl` command on first use and kept in the
certificate directory; later starts reuse it. Clients trust `ca.pem` only.

Profiles of the server certificate:
  good        for localhost (and 127.0.0.1, ::1), signed by the trusted CA
  wrong-host  signed by the trusted CA, but only for other.invalid
  untrusted   for localhost, signed by a second CA clients do not trust
  expired     for localhost, signed by the trusted CA, validity already over

A lock file serialises concurrent starts; every file is made in a scratch
folder and renamed into place, so a half-written file is never seen.
"""

import datetime
import fcntl
import os
import secrets
import ssl
import subprocess
import tempfile
from dataclasses import dataclass

PROFILES = ("good", "wrong-host", "untrusted", "expired")

TRUSTED_CA = "ca"
UNTRUSTED_CA = "untrusted-ca"
LOCAL_NAMES = ("DNS:localhost", "IP:127.0.0.1", "IP:::1")

CA_DAYS = 3650
SERVER_DAYS = 825
RENEW_BEFORE_SECONDS = 86400


class CertificateError(Exception):
    pass


@dataclass(frozen=True)
class _Profile:
    issuer: str
    names: tuple
    expired: bool = False


_PROFILES = {
    "good": _Profile(TRUSTED_CA, LOCAL_NAMES),
    "wrong-host": _Profile(TRUSTED_CA, ("DNS:other.invalid",)),
    "untrusted": _Profile(UNTRUSTED_CA, LOCAL_NAMES),
    "expired": _Profile(TRUSTED_CA, LOCAL_NAMES, expired=True),
}

_CA_NAMES = {
    TRUSTED_CA: "Brumet Local Service CA",
    UNTRUSTED_CA: "Brumet Local Service Untrusted CA",
}


class CertificateStore:
    def __init__(self, directory):
        self.directory = os.path.abspath(directory)

    @property
    def ca_file(self):
        """The certificate clients trust (point SSL_CERT_FILE at it)."""
        return self._path(TRUSTED_CA + ".pem")

    @property
    def untrusted_ca_file(self):
        return self._path(UNTRUSTED_CA + ".pem")

    def server_files(self, profile):
        """(certificate, key) of a profile, made first when missing."""
        with self._locked():
            return self._ensure_server(profile)

    def server_context(self, profile, legacy_tls=None, anonymous=False):
        """A TLS 1.2+ server context presenting the profile's certificate;
        with `legacy_tls` ("1.0" or "1.1") one that offers that old version
        only, with every cipher OpenSSL still has for it; `anonymous`, one
        that presents no certificate at all and offers only the suites that
        need none (an impostor: clients must refuse it)."""
        with self._locked():
            certificate, key = self._ensure_server(profile)
            if anonymous:
                return _anonymous_context()
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.minimum_version = ssl.TLSVersion.TLSv1_2
            # No session tickets: nothing resumes sessions here, and newer
            # OpenSSL writes them on the connection's first read, where a
            # client that already closed turns that read into EPIPE.
            context.num_tickets = 0
            if legacy_tls is not None:
                _offer_only(context, legacy_tls)
            context.load_cert_chain(certificate, key)
            return context

    # Making and reusing files; all of it runs under the lock.

    def _ensure_server(self, profile):
        if profile not in _PROFILES:
            raise CertificateError(f"unknown certificate profile {profile!r}")
        kind = _PROFILES[profile]
        ca_certificate, ca_key = self._ensure_ca(kind.issuer)
        certificate = self._path(f"server-{profile}.pem")
        key = self._path(f"server-{profile}-key.pem")
        reusable = _exists(certificate, key) and (kind.expired or _lasts(certificate))
        if not reusable:
            with self._scratch() as scratch:
                made = _make_server(scratch, kind, ca_certificate, ca_key)
                _install(made, (certificate, key))
        return certificate, key

    def _ensure_ca(self, name):
        certificate = self._path(name + ".pem")
        key = self._path(name + "-key.pem")
        if not (_exists(certificate, key) and _lasts(certificate)):
            with self._scratch() as scratch:
                made = _make_ca(scratch, _CA_NAMES[name])
                # Server certificates of the old authority no longer verify.
                self._forget_servers_of(name)
                _install(made, (certificate, key))
        return certificate, key

    def _forget_servers_of(self, issuer):
        for profile, kind in _PROFILES.items():
            if kind.issuer == issuer:
                for suffix in (".pem", "-key.pem"):
                    _remove(self._path(f"server-{profile}{suffix}"))

    def _path(self, name):
        return os.path.join(self.directory, name)

    def _locked(self):
        os.makedirs(self.directory, mode=0o700, exist_ok=True)
        return _FileLock(self._path(".lock"))

    def _scratch(self):
        return tempfile.TemporaryDirectory(dir=self.directory, prefix=".make-")


class _FileLock:
    def __init__(self, path):
        self.path = path

    def __enter__(self):
        self.file = open(self.path, "a")
        fcntl.flock(self.file, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exception):
        fcntl.flock(self.file, fcntl.LOCK_UN)
        self.file.close()


def _make_ca(scratch, common_name):
    config = _write(scratch, "ca.cnf", f"""
[req]
prompt = no
distinguished_name = subject
x509_extensions = authority
[subject]
CN = {common_name}
[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
""")
    certificate = os.path.join(scratch, "ca.pem")
    key = os.path.join(scratch, "ca-key.pem")
    _openssl("req", "-x509", "-config", config, *_new_key(key),
             "-sha256", "-days", str(CA_DAYS), "-out", certificate)
    return certificate, key


def _make_server(scratch, kind, ca_certificate, ca_key):
    """Signs with `openssl ca`, which takes explicit validity dates: that is
    how the expired profile gets a validity window entirely in the past."""
    key = os.path.join(scratch, "server-key.pem")
    request = os.path.join(scratch, "server.csr")
    certificate = os.path.join(scratch, "server.pem")
    subject = kind.names[0].split(":", 1)[1]
    _openssl("req", "-new", "-subj", f"/CN={subject}", *_new_key(key), "-out", request)

    database = _write(scratch, "index.txt", "")
    serial = _write(scratch, "serial", "01" + secrets.token_hex(8) + "\n")
    config = _write(scratch, "sign.cnf", f"""
[ca]
default_ca = local
[local]
database = {database}
serial = {serial}
new_certs_dir = {scratch}
default_md = sha256
policy = any_name
unique_subject = no
[any_name]
commonName = supplied
[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = {", ".join(kind.names)}
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
""")
    start, end = _validity(kind.expired)
    _openssl("ca", "-batch", "-notext", "-config", config, "-extensions", "server",
             "-cert", ca_certificate, "-keyfile", ca_key,
             "-startdate", start, "-enddate", end, "-in", request, "-out", certificate)
    return certificate, key


def _validity(expired):
    now = datetime.datetime.now(datetime.timezone.utc)
    if expired:
        start, end = now - datetime.timedelta(days=30), now - datetime.timedelta(days=1)
    else:
        start, end = now - datetime.timedelta(hours=1), now + datetime.timedelta(days=SERVER_DAYS)
    return tuple(moment.strftime("%Y%m%d%H%M%SZ") for moment in (start, end))


def _new_key(key_path):
    return ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key_path)


def _lasts(certificate):
    """True when the certificate is still valid a day from now."""
    result = subprocess.run(
        ["openssl", "x509", "-noout", "-checkend", str(RENEW_BEFORE_SECONDS), "-in", certificate],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return result.returncode == 0


def _openssl(*arguments):
    try:
        result = subprocess.run(["openssl", *arguments], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True)
    except FileNotFoundError:
        raise CertificateError("the openssl command is not installed") from None
    if result.returncode != 0:
        raise CertificateError(f"openssl {arguments[0]} failed: {result.stderr.strip()}")


def _install(made, destinations):
    """Key first, so a certificate in place always has its key beside it."""
    (made_certificate, made_key), (certificate, key) = made, destinations
    os.chmod(made_key, 0o600)
    os.replace(made_key, key)
    os.chmod(made_certificate, 0o644)
    os.replace(made_certificate, certificate)


def _write(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w") as file:
        file.write(text)
    return path


def _exists(*paths):
    return all(os.path.isfile(path) for path in paths)


def _remove(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


LEGACY_TLS = ("1.0", "1.1")


def _anonymous_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.set_ciphers("aNULL:@SECLEVEL=0")
    return context


def _offer_only(context, version):
    """Limits a context to one old TLS version (the names are looked up
    late: Python warns that they are deprecated)."""
    chosen = getattr(ssl.TLSVersion, {"1.0": "TLSv1", "1.1": "TLSv1_1"}[version])
    context.set_ciphers("DEFAULT:@SECLEVEL=0")
    context.minimum_version = chosen
    context.maximum_version = chosen
