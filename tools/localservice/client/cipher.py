"""The enciphered parts of chunked transfers, as the program makes and reads
them: 16 random bytes (the initialisation vector), then the AES-256-CBC
ciphertext, with PKCS#7 padding, of the plain bytes. The key is the file
key: the SHA-256 of the account password's UTF-8 bytes taken in reverse
order (the digest of the reversed password, as the program derives it).

AES runs in the openssl command (`openssl enc`), one process per part; the
key is handed to it in hexadecimal on its command line.
"""

import getpass
import hashlib
import os
import shutil
import subprocess

PASSWORD_VARIABLE = "BRUMET_PASSWORD"
BLOCK = 16  # AES block and initialisation vector size
OPENSSL = "openssl"


class CipherError(Exception):
    """A part could not be enciphered or deciphered."""


def file_key(password):
    return hashlib.sha256(password.encode("utf-8")[::-1]).digest()


def account_password(given=None, environment=None, ask=getpass.getpass):
    """The account password: `given` (--password), else the environment's
    BRUMET_PASSWORD, else asked for without echo. None when none is had."""
    if given:
        return given
    environment = os.environ if environment is None else environment
    if environment.get(PASSWORD_VARIABLE):
        return environment[PASSWORD_VARIABLE]
    try:
        return ask("Brumet account password: ") or None
    except (EOFError, KeyboardInterrupt):
        return None


def have_openssl():
    return shutil.which(OPENSSL) is not None


def encipher(key, plain):
    vector = os.urandom(BLOCK)
    return vector + _aes(key, vector, plain, decipher=False)


def decipher(key, part):
    if len(part) < 2 * BLOCK or len(part) % BLOCK:
        raise CipherError(f"a part of {len(part)} bytes is no enciphered part")
    return _aes(key, part[:BLOCK], part[BLOCK:], decipher=True)


def _aes(key, vector, data, decipher):
    command = [OPENSSL, "enc", "-aes-256-cbc", *(["-d"] if decipher else []),
               "-K", key.hex(), "-iv", vector.hex()]
    try:
        done = subprocess.run(command, input=data, capture_output=True, check=False)
    except OSError as error:
        raise CipherError(f"cannot run {OPENSSL}: {error.strerror or error}") from None
    if done.returncode != 0:
        if decipher:
            raise CipherError("a part could not be deciphered (is the password right?)")
        reason = done.stderr.decode("utf-8", "replace").strip().splitlines()
        raise CipherError(f"{OPENSSL} could not encipher a part: "
                          f"{reason[0] if reason else done.returncode}")
    return done.stdout
