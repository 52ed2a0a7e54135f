"""Accounts the service knows, read from a small JSON file:

    {"accounts": [{"email": "ada@brumet.test", "password": "..."}]}

Clients never send the password itself, only its digest: the SHA-256 of the
password's UTF-8 bytes as 64 upper-case hex digits. The digest is compared
without regard to case, and so is the email address.
"""

import hashlib
import hmac
import json
import os
import secrets
from dataclasses import dataclass

from ..common.atomic import write_atomically

DEMO_EMAIL = "demo@brumet.test"


class AccountsError(Exception):
    pass


def password_digest(password):
    return hashlib.sha256(password.encode("utf-8")).hexdigest().upper()


@dataclass(frozen=True)
class Account:
    email: str
    password: str

    def accepts(self, digest):
        expected = password_digest(self.password).encode("ascii")
        offered = digest.upper().encode("utf-8")
        return hmac.compare_digest(expected, offered)


class Accounts:
    def __init__(self, accounts):
        self._by_email = {}
        for account in accounts:
            key = account.email.casefold()
            if key in self._by_email:
                raise AccountsError(f"account {account.email} appears twice")
            self._by_email[key] = account

    def __iter__(self):
        return iter(self._by_email.values())

    def find(self, email):
        return self._by_email.get(email.casefold())

    def signing_in(self, email, digest):
        """The account when the digest matches its password, else None."""
        account = self.find(email)
        return account if account is not None and account.accepts(digest) else None

    @classmethod
    def load(cls, path):
        try:
            with open(path, encoding="utf-8") as file:
                document = json.load(file)
            entries = document["accounts"]
            accounts = [Account(entry["email"], entry["password"]) for entry in entries]
        except OSError as error:
            raise AccountsError(f"cannot read accounts file {path}: {error.strerror}") from None
        except (ValueError, KeyError, TypeError) as error:
            raise AccountsError(f"accounts file {path} is not valid: {error!r}") from None
        for account in accounts:
            if not isinstance(account.email, str) or not isinstance(account.password, str):
                raise AccountsError(f"accounts file {path}: email and password must be text")
        return cls(accounts)


def ensure_demo_accounts(path):
    """Makes the demo accounts file with a fresh password unless it exists.
    The file is written aside and linked into place, which fails when a
    concurrent start got there first; its password then stands."""
    if os.path.exists(path):
        return path
    document = {"accounts": [{"email": DEMO_EMAIL, "password": secrets.token_urlsafe(12)}]}
    aside = f"{path}.{os.getpid()}.new"
    write_atomically(aside, json.dumps(document, indent=2) + "\n")
    try:
        os.link(aside, path)
    except FileExistsError:
        pass
    finally:
        os.unlink(aside)
    return path
