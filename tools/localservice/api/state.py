"""What the service remembers between requests and across restarts: the
tokens it issued to each account and the storages unlinked through the API.

Kept in `<state-dir>/state.json`, rewritten whole after every change:

    {"tokens": {"ada@brumet.test": ["...", "..."]},
     "unlinked": [{"email": "ada@brumet.test", "storageId": "...", "time": 1.5}]}
"""

import json
import os
import secrets
import threading
import time

from ..common.atomic import write_atomically


class ServiceState:
    def __init__(self, path):
        self.path = path
        self._lock = threading.Lock()
        self._tokens = {}  # token -> email
        self._unlinked = []
        self._load()

    def issue_token(self, email):
        """A fresh token for the account; its earlier tokens stay valid."""
        token = secrets.token_urlsafe(32)
        with self._lock:
            self._tokens[token] = email
            self._save()
        return token

    def account_of(self, token):
        """The email the token was issued to, or None when it never was."""
        with self._lock:
            return self._tokens.get(token)

    def record_unlink(self, email, storage_id):
        with self._lock:
            self._unlinked.append({"email": email, "storageId": storage_id, "time": time.time()})
            self._save()

    def unlinked(self):
        with self._lock:
            return list(self._unlinked)

    def _load(self):
        try:
            with open(self.path, encoding="utf-8") as file:
                document = json.load(file)
        except FileNotFoundError:
            return
        except ValueError as error:
            raise ValueError(f"state file {self.path} is not valid JSON: {error}") from None
        for email, tokens in document.get("tokens", {}).items():
            for token in tokens:
                self._tokens[token] = email
        self._unlinked = list(document.get("unlinked", []))

    def _save(self):
        tokens = {}
        for token, email in self._tokens.items():
            tokens.setdefault(email, []).append(token)
        document = {"tokens": tokens, "unlinked": self._unlinked}
        os.makedirs(os.path.dirname(os.path.abspath(self.path)), exist_ok=True)
        write_atomically(self.path, json.dumps(document, indent=2) + "\n")
