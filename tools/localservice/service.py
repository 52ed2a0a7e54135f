"""Putting the service together from its options (the API, the relay or
both), and running it until SIGTERM or SIGINT."""

import ctypes
import os
import signal
import threading

from .api.accounts import Accounts, AccountsError, ensure_demo_accounts
from .api.server import Api, ApiServer
from .common.certs import CertificateError, CertificateStore
from .common.faults import FaultScript
from .relay.keeper import LinkKeeper
from .common.notes import say, warn
from .relay.server import RelayServer
from .relay.events import RelayEvents
from .relay.faults import RelayFaultRule
from .api.release import Release, default_url
from .api.requestlog import RequestLog
from .api.state import ServiceState

REQUEST_LOG = "api-requests.jsonl"
RELAY_EVENTS = "relay-events.jsonl"
FAULT_SCRIPT = "faults.json"
RELAY_FAULT_SCRIPT = "relay-faults.json"
STATE = "state.json"
DEMO_ACCOUNTS = "accounts.json"
POLL_SECONDS = 0.1  # how soon serving notices it is to stop
PR_SET_PDEATHSIG = 1


def run(options):
    stop = threading.Event()
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: stop.set())
    if options.stop_with_parent:
        _stop_with_parent()
    servers = []
    try:
        os.makedirs(options.state_dir, exist_ok=True)
        certs = CertificateStore(options.cert_dir)
        state = ServiceState(os.path.join(options.state_dir, STATE)) if options.api else None
        api = _api_server(options, certs, state) if options.api else None
        servers.append(api)
        relay = _relay_server(options, certs, state) if options.relay else None
        servers.append(relay)
    except (AccountsError, CertificateError, OSError, ValueError) as error:
        warn(str(error))
        _close(servers)
        return 1

    faces = []
    say(f"certificates in {certs.directory}; clients trust SSL_CERT_FILE={certs.ca_file}")
    if api is not None:
        threading.Thread(target=api.serve_forever, args=(POLL_SECONDS,), daemon=True).start()
        say(f"requests logged to {os.path.join(options.state_dir, REQUEST_LOG)}")
        faces.append(f"API https://localhost:{api.port}")
    if relay is not None:
        relay.keeper.start()
        threading.Thread(target=relay.serve_forever, args=(POLL_SECONDS,), daemon=True).start()
        say(f"relay events logged to {relay.events.path}")
        faces.append(f"relay localhost:{relay.port}")
    say(" ".join(faces) + " ready")
    stop.wait()
    for server in servers:
        if server is not None:
            server.shutdown()
    _close(servers)
    say("stopped")
    return 0


def _stop_with_parent():
    """Asks the kernel for SIGTERM when the parent ends; a parent already
    gone stops the service at once."""
    parent = os.getppid()
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "cannot ask to stop with the parent")
    if os.getppid() != parent:
        os.kill(os.getpid(), signal.SIGTERM)


def _close(servers):
    for server in servers:
        if server is not None:
            server.server_close()


def _api_server(options, certs, state):
    accounts = _accounts(options)
    context = certs.server_context(options.cert_profile, options.legacy_tls,
                                  options.anonymous_tls)
    try:
        server = ApiServer(
            (options.host, options.api_port),
            context,
            RequestLog(os.path.join(options.state_dir, REQUEST_LOG)),
            FaultScript(os.path.join(options.state_dir, FAULT_SCRIPT)),
        )
    except OSError as error:
        raise OSError(f"cannot listen on {options.host}:{options.api_port}: {error.strerror}")
    url = (options.release_url or default_url("{api-port}")).replace("{api-port}",
                                                                      str(server.port))
    release = Release(options.release_name, url,
                      options.release_checksum, options.installers)
    server.api = Api(accounts, state, release, options.installers)
    return server


def _relay_server(options, certs, state):
    """With the API (its state), links must bring a token it issued;
    without, any token that is not empty."""
    if state is not None:
        def token_accepted(token):
            return isinstance(token, str) and state.account_of(token) is not None
    else:
        def token_accepted(token):
            return isinstance(token, str) and token != ""
    context = certs.server_context(options.relay_cert_profile, options.legacy_tls,
                                  options.anonymous_tls)
    events = RelayEvents(os.path.join(options.state_dir, RELAY_EVENTS))
    keeper = LinkKeeper(events, options.heartbeat_interval)
    try:
        faults = FaultScript(os.path.join(options.state_dir, RELAY_FAULT_SCRIPT), RelayFaultRule)
        return RelayServer((options.host, options.relay_port), context, events, keeper,
                           token_accepted, options.link_wait, faults)
    except OSError as error:
        raise OSError(f"cannot listen on {options.host}:{options.relay_port}: {error.strerror}")


def _accounts(options):
    if options.accounts is not None:
        return Accounts.load(options.accounts)
    accounts = Accounts.load(ensure_demo_accounts(os.path.join(options.state_dir, DEMO_ACCOUNTS)))
    for account in accounts:
        say(f"account {account.email} password {account.password}")
    return accounts
