"""Helpers for the relay's tests: a fake program link and a bare remote
client. Both are real TLS clients of 127.0.0.1 that check the relay's
certificate for the name localhost, and frame bytes on their own (not with
the service's code), so a framing mistake there cannot hide itself."""

import json
import socket
import ssl
import struct
import threading
import time

HEARTBEAT_REPLY = {"storageVersion": "1.3.442.0", "storageOs": "linux",
                   "storageCpuArchitecture": "x64", "status": "OK"}
RELEASE = b'{"relayControl": "release"}'
READ_SECONDS = 10


def auth_text(token, storage_id, mode="public"):
    """An authentication message laid out as the program writes it."""
    members = {"storageVersion": "1.3.442.0", "storageOs": "linux",
               "storageCpuArchitecture": "x64", "token": token, "storageId": storage_id,
               "mode": mode}
    return json.dumps(members, indent=4)


def frame(payload):
    if isinstance(payload, str):
        payload = payload.encode("utf-8")
    return struct.pack("<Q", len(payload)) + payload


def tls_connect(port, ca_file):
    raw = socket.create_connection(("127.0.0.1", port), timeout=READ_SECONDS)
    raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    context = ssl.create_default_context(cafile=str(ca_file))
    try:
        return context.wrap_socket(raw, server_hostname="localhost")
    except BaseException:
        raw.close()
        raise


def read_exactly(sock, count):
    """`count` bytes; None when the connection ended before the first."""
    data = b""
    while len(data) < count:
        piece = sock.recv(count - len(data))
        if not piece:
            if data:
                raise EOFError(f"the connection ended after {len(data)} of {count} bytes")
            return None
        data += piece
    return data


def read_frame(sock):
    """The next frame's payload; None when the connection ended first."""
    header = read_exactly(sock, 8)
    if header is None:
        return None
    length = struct.unpack("<Q", header)[0]
    payload = read_exactly(sock, length) if length else b""
    if payload is None:
        raise EOFError("the connection ended inside a frame")
    return payload


def sees_end(sock, timeout=5):
    """True when the peer closes the connection within the deadline;
    anything still arriving before that is skipped."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            if not sock.recv(65536):
                return True
        except socket.timeout:
            return False
        except OSError:
            return True
    return False


def request_type(payload):
    try:
        document = json.loads(payload.decode("utf-8"))
    except ValueError:
        return None
    return document.get("requestType") if isinstance(document, dict) else None


def answer_heartbeat(link, payload):
    link.send(frame(json.dumps(HEARTBEAT_REPLY)))


def answer_echo(link, payload):
    link.send(frame(json.dumps({"status": "OK", "echo": payload.decode("utf-8", "replace")})))


class FakeLink:
    """A program link: authenticates with `text`, then answers each request
    with the answer registered for its requestType ("*" for the others, an
    echo by default). An answer is called as answer(link, payload) on the
    link's own thread and may read further frames (an upload) as well as
    send. Every request is recorded with the time it arrived."""

    def __init__(self, port, ca_file, text, answers=None):
        self.text = text
        self.answers = {"Heartbeat": answer_heartbeat, "*": answer_echo, **(answers or {})}
        self.requests = []  # (time.monotonic(), payload)
        self.ended = threading.Event()
        self._lock = threading.Lock()
        self.sock = tls_connect(port, ca_file)
        self.sock.settimeout(None)
        host, number = self.sock.getsockname()[:2]
        self.address = f"{host}:{number}"  # as the relay logs it
        self.send(frame(text))
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def send(self, data):
        self.sock.sendall(data)

    def read_frame(self):
        return read_frame(self.sock)

    def payloads(self):
        with self._lock:
            return [payload for _, payload in self.requests]

    def received(self):
        """The requestType of each request so far (None for non-JSON)."""
        return [request_type(payload) for payload in self.payloads()]

    def times_of(self, kind):
        with self._lock:
            return [moment for moment, payload in self.requests if request_type(payload) == kind]

    def close(self):
        """Ends the connection, then closes it once the link's thread has
        stopped using it: a TLS read on a closed socket would use its number,
        which the next connection may already have."""
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        if threading.current_thread() is not self._thread:  # an answer may close it
            self.ended.wait(READ_SECONDS)
        self.sock.close()

    def _serve(self):
        try:
            while True:
                payload = self.read_frame()
                if payload is None:
                    break
                with self._lock:
                    self.requests.append((time.monotonic(), payload))
                answer = self.answers.get(request_type(payload), self.answers["*"])
                answer(self, payload)
        except (OSError, EOFError, ValueError):
            pass
        finally:
            self.ended.set()


class BareClient:
    """A remote client that sends its hello and keeps the connection as is."""

    def __init__(self, port, ca_file, storage_id=None, hello=None):
        self.sock = tls_connect(port, ca_file)
        host, number = self.sock.getsockname()[:2]
        self.address = f"{host}:{number}"
        if hello is None:
            hello = {"remoteClient": "1"}
            if storage_id is not None:
                hello["storageId"] = storage_id
        self.sock.sendall(frame(json.dumps(hello)))

    def answer(self):
        """The relay's answer to the hello."""
        self.sock.settimeout(READ_SECONDS)
        return json.loads(read_frame(self.sock))

    def send(self, data):
        self.sock.sendall(data)

    def send_frame(self, payload):
        self.send(frame(payload))

    def read_frame(self):
        self.sock.settimeout(READ_SECONDS)
        return read_frame(self.sock)

    def read_json(self):
        return json.loads(self.read_frame())

    def ask(self, document):
        """Sends one request and returns its one JSON reply."""
        self.send_frame(json.dumps(document))
        return self.read_json()

    def release(self):
        self.send_frame(RELEASE)

    def sees_end(self, timeout=5):
        return sees_end(self.sock, timeout)

    def close(self):
        self.sock.close()
