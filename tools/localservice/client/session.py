"""A remote client's session with the relay: TLS to the relay (its
certificate and host name checked), the hello, and then frames to and from
the program link the relay handed over, until the link is released.

    with RelaySession.open("localhost", 30603, "ca.pem") as session:
        session.send_json({"requestType": "Heartbeat"})
        reply = session.read_json()
        session.release()
"""

import json
import socket
import ssl

from ..common.frames import RELEASE, is_release
from ..common.frames import CutShort, FrameTooLong, end_frame, frame, json_frame, read_frame

CONNECT_SECONDS = 10
FRAME_LIMIT = 1 << 30


class RelayError(Exception):
    """The relay could not be reached, or the conversation broke off."""


class NoLink(RelayError):
    def __init__(self, storage_id):
        where = f" for storage {storage_id}" if storage_id else ""
        super().__init__(f"no Brumet link{where} is connected to the relay")


class LinkEnded(RelayError):
    def __init__(self):
        super().__init__("the link ended the conversation")


class NoReply(RelayError):
    def __init__(self, seconds):
        super().__init__(f"nothing arrived within {seconds:g} s")


class RelaySession:
    def __init__(self, connection, storage_id, timeout):
        self.connection = connection
        self.storage_id = storage_id  # of the link handed over
        self.timeout = timeout

    @classmethod
    def open(cls, host, port, ca_file, storage_id=None, timeout=60):
        """Connects and waits (up to `timeout` seconds) for a link; NoLink
        when the relay has none, RelayError for any other failure."""
        context = _trusting(ca_file)
        where = f"{host}:{port}"
        try:
            raw = _connect(host, port)
        except OSError as error:
            raise RelayError(f"cannot reach the relay at {where}: {_reason(error)}") from None
        try:
            connection = context.wrap_socket(raw, server_hostname=host)
        except ssl.SSLCertVerificationError as error:
            raw.close()
            raise RelayError(f"the relay at {where} is not trusted: "
                             f"{error.verify_message}") from None
        except OSError as error:
            raw.close()
            raise RelayError(f"TLS with the relay at {where} failed: {_reason(error)}") from None
        session = cls(connection, None, timeout)
        try:
            hello = {"remoteClient": "1"}
            if storage_id:
                hello["storageId"] = storage_id
            session.send_json(hello)
            answer = session.read_json()
        except RelayError:
            session.close()
            raise
        if isinstance(answer, dict) and answer.get("relay") == "connected":
            session.storage_id = answer.get("storageId")
            return session
        session.close()
        if isinstance(answer, dict) and answer.get("relay") == "no-link":
            raise NoLink(storage_id)
        raise RelayError(f"the relay answered {json.dumps(answer)}")

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def send_frame(self, payload):
        self._send(frame(payload))

    def send_json(self, document):
        self._send(json_frame(document))

    def send_end(self):
        """The empty frame that ends a stream of raw bytes."""
        self._send(end_frame())

    def send_data(self, payload):
        """Raw bytes (an upload's) as one frame, or as two when the relay
        would take the one for the release frame: its first byte alone, then
        the rest, which no longer starts with "{"."""
        if is_release(payload):
            self.send_frame(payload[:1])
            payload = payload[1:]
        self.send_frame(payload)

    def read_frame(self, timeout=None):
        """The next frame's payload (bytes). NoReply when none began within
        `timeout` seconds (the session's own by default; once a frame began,
        its rest may take that long); LinkEnded when the connection ended
        first."""
        seconds = self.timeout if timeout is None else timeout
        self.connection.settimeout(seconds)
        try:
            first = self.connection.recv(1)
        except socket.timeout:
            raise NoReply(seconds) from None
        except OSError:
            raise LinkEnded() from None
        if not first:
            raise LinkEnded()
        self.connection.settimeout(self.timeout)
        try:
            payload = read_frame(_Begun(first, self.connection), FRAME_LIMIT)
        except (CutShort, FrameTooLong, OSError):
            raise LinkEnded() from None
        if payload is None:
            raise LinkEnded()
        return payload

    def read_until_quiet(self, wait):
        """The frames that arrive until none began for `wait` seconds: the
        replies a link may still owe, read so that none is left behind."""
        payloads = []
        while True:
            try:
                payloads.append(self.read_frame(wait))
            except NoReply:
                return payloads

    def read_json(self, timeout=None):
        payload = self.read_frame(timeout)
        try:
            return json.loads(payload.decode("utf-8"))
        except ValueError:
            raise RelayError(f"a reply of {len(payload)} bytes is not JSON") from None

    def release(self):
        """Hands the link back to the relay's pool and ends the session."""
        try:
            self.send_json(RELEASE)
        finally:
            self.close()

    def close(self):
        self.connection.close()

    def _send(self, data):
        self.connection.settimeout(self.timeout)
        try:
            self.connection.sendall(data)
        except OSError:
            raise LinkEnded() from None


class _Begun:
    """A connection whose first byte has been read already."""

    def __init__(self, first, connection):
        self._first = first
        self._connection = connection

    def recv_into(self, view, count):
        if self._first:
            view[0] = self._first[0]
            self._first = b""
            return 1
        return self._connection.recv_into(view, count)


def _trusting(ca_file):
    try:
        context = ssl.create_default_context(cafile=ca_file)
    except (OSError, ssl.SSLError) as error:
        raise RelayError(f"cannot use the certificate authority {ca_file}: "
                         f"{_reason(error)}") from None
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    return context


def _connect(host, port):
    """A TCP connection, IPv4 addresses tried first (the local relay listens
    on 127.0.0.1)."""
    addresses = socket.getaddrinfo(host, port, type=socket.SOCK_STREAM)
    addresses.sort(key=lambda entry: entry[0] != socket.AF_INET)
    failure = OSError(f"{host} has no address")
    for family, kind, protocol, _, address in addresses:
        candidate = socket.socket(family, kind, protocol)
        try:
            candidate.settimeout(CONNECT_SECONDS)
            candidate.connect(address)
            candidate.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            return candidate
        except OSError as error:
            candidate.close()
            failure = error
    raise failure


def _reason(error):
    return getattr(error, "strerror", None) or str(error)
