"""The command line of the local service."""

import argparse
import os

from .common.certs import LEGACY_TLS, PROFILES
from .api.release import DEFAULT_NAME
from .common.tlsserver import loopback_address

DEFAULT_API_PORT = 30303
DEFAULT_RELAY_PORT = 30603


def _xdg(variable, fallback):
    return os.environ.get(variable) or os.path.expanduser(fallback)


def default_state_dir():
    return os.path.join(_xdg("XDG_STATE_HOME", "~/.local/state"), "brumet-local-service")


def default_cert_dir():
    return os.path.join(_xdg("XDG_CACHE_HOME", "~/.cache"), "brumet-local-service", "certs")


def port(text):
    number = int(text)
    if not 0 <= number <= 65535:
        raise ValueError(text)
    return number


def seconds(text):
    number = float(text)
    if not 0 <= number < float("inf"):
        raise ValueError(text)
    return number


def _loopback(text):
    try:
        return loopback_address(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a loopback IP address") from None


def parse_options(argv=None):
    parser = argparse.ArgumentParser(
        prog="local-service",
        description="Stand-in for the Brumet service on this computer, for development and tests.")
    parser.add_argument("--state-dir", metavar="DIR", default=default_state_dir(),
                        help="request log, fault script, accounts and state (default: %(default)s)")
    parser.add_argument("--cert-dir", metavar="DIR", default=default_cert_dir(),
                        help="certificate authority and server certificates (default: %(default)s)")
    parser.add_argument("--accounts", metavar="FILE",
                        help="JSON accounts file (default: a demo account in the state dir)")
    parser.add_argument("--api-port", metavar="N", type=port, default=DEFAULT_API_PORT,
                        help="API port, 0 for any free one (default: %(default)s)")
    parser.add_argument("--relay-port", metavar="N", type=port, default=DEFAULT_RELAY_PORT,
                        help="relay port, 0 for any free one (default: %(default)s)")
    parser.add_argument("--no-api", dest="api", action="store_false",
                        help="run the relay only")
    parser.add_argument("--no-relay", dest="relay", action="store_false",
                        help="run the API only")
    parser.add_argument("--host", metavar="ADDRESS", type=_loopback, default="127.0.0.1",
                        help="loopback address to listen on (default: %(default)s)")
    parser.add_argument("--cert-profile", choices=PROFILES, default="good",
                        help="which server certificate the API presents (default: %(default)s)")
    parser.add_argument("--relay-cert-profile", choices=PROFILES,
                        help="which server certificate the relay presents (default: that of "
                             "--cert-profile)")
    parser.add_argument("--legacy-tls", choices=LEGACY_TLS,
                        help="the API and the relay offer only this old TLS version "
                             "(clients must refuse it)")
    parser.add_argument("--anonymous-tls", action="store_true",
                        help="the API and the relay present no certificate and offer only "
                             "suites that need none (clients must refuse them)")
    parser.add_argument("--stop-with-parent", action="store_true",
                        help="stop when the process that started it ends, however it ends "
                             "(for test runs, which may be killed)")
    parser.add_argument("--heartbeat-interval", metavar="SECONDS", type=seconds, default=10.0,
                        help="heartbeat to every link idle this long, 0 for none "
                             "(default: %(default)s)")
    parser.add_argument("--link-wait", metavar="SECONDS", type=seconds, default=10.0,
                        help="how long a remote client may wait for an idle link "
                             "(default: %(default)s)")
    parser.add_argument("--installers", metavar="DIR", help="files served under /installers/")
    parser.add_argument("--release-name", metavar="NAME", default=DEFAULT_NAME,
                        help="release name /latest-release announces (default: %(default)s)")
    parser.add_argument("--release-url", metavar="URL",
                        help="its download address, where {api-port} stands for the port the "
                             "API listens on (default: https://localhost:{api-port}"
                             "/installers/BrumetSetup.exe)")
    parser.add_argument("--release-checksum", metavar="HEX",
                        help="its SHA-256 (default: that of the installer the address names, "
                             "else 64 zeros)")
    options = parser.parse_args(argv)
    if not (options.api or options.relay):
        parser.error("--no-api and --no-relay leave nothing to run")
    if options.relay_cert_profile is None:
        options.relay_cert_profile = options.cert_profile
    return options
