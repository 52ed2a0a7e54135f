"""A threading TCP server on a loopback address that speaks TLS.

The handshake runs in the connection's own thread, so a slow or failing
client never holds up accepting the next one. Threads are daemons and are
not waited for on close: stopping the service is prompt even while a
delayed answer is pending.
"""

import ipaddress
import socket
import socketserver
import ssl
import sys

from .notes import warn

HANDSHAKE_SECONDS = 10


def loopback_address(text):
    """The address when it is a loopback IP literal; ValueError otherwise."""
    address = ipaddress.ip_address(text)
    if not address.is_loopback:
        raise ValueError(f"{text} is not a loopback address")
    return str(address)


class TlsServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, address, handler_class, context):
        host = loopback_address(address[0])
        if ipaddress.ip_address(host).version == 6:
            self.address_family = socket.AF_INET6
        self.context = context
        super().__init__((host, address[1]), handler_class)

    @property
    def port(self):
        return self.server_address[1]

    def finish_request(self, request, client_address):
        # Answers go out as headers and then body; without this the body
        # would wait for the client's delayed acknowledgement of the headers.
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        request.settimeout(HANDSHAKE_SECONDS)
        self.accepted(client_address)
        try:
            connection = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.handshake_failed(client_address, error)
            return
        try:
            connection.settimeout(None)
            self.RequestHandlerClass(connection, client_address, self)
        finally:
            connection.close()

    def accepted(self, client_address):
        """A connection came in; its handshake is next."""

    def handshake_failed(self, client_address, error):
        warn(f"TLS handshake with {client_address[0]}:{client_address[1]} failed: {error}")

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        if isinstance(error, OSError):  # the client went away; nothing to fix here
            warn(f"connection with {client_address[0]}:{client_address[1]} ended: {error}")
        else:
            super().handle_error(request, client_address)
