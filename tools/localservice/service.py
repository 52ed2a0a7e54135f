"""Putting the service together from its options, and running it until
SIGTERM or SIGINT."""

import os
import signal
import threading

from .accounts import Accounts, AccountsError, ensure_demo_accounts
from .api import Api, ApiServer
from .certs import CertificateError, CertificateStore
from .faults import FaultScript
from .notes import say, warn
from .release import Release, default_url
from .requestlog import RequestLog
from .state import ServiceState

REQUEST_LOG = "api-requests.jsonl"
FAULT_SCRIPT = "faults.json"
STATE = "state.json"
DEMO_ACCOUNTS = "accounts.json"
POLL_SECONDS = 0.1  # how soon serving notices it is to stop


def run(options):
    stop = threading.Event()
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: stop.set())
    try:
        os.makedirs(options.state_dir, exist_ok=True)
        certs = CertificateStore(options.cert_dir)
        api = _api_server(options, certs)
    except (AccountsError, CertificateError, OSError, ValueError) as error:
        warn(str(error))
        return 1

    threading.Thread(target=api.serve_forever, args=(POLL_SECONDS,), daemon=True).start()
    say(f"certificates in {certs.directory}; clients trust SSL_CERT_FILE={certs.ca_file}")
    say(f"requests logged to {os.path.join(options.state_dir, REQUEST_LOG)}")
    say(f"API https://localhost:{api.port} ready")
    stop.wait()
    api.shutdown()
    api.server_close()
    say("stopped")
    return 0


def _api_server(options, certs):
    accounts = _accounts(options)
    state = ServiceState(os.path.join(options.state_dir, STATE))
    context = certs.server_context(options.cert_profile)
    try:
        server = ApiServer(
            (options.host, options.api_port),
            context,
            RequestLog(os.path.join(options.state_dir, REQUEST_LOG)),
            FaultScript(os.path.join(options.state_dir, FAULT_SCRIPT)),
        )
    except OSError as error:
        raise OSError(f"cannot listen on {options.host}:{options.api_port}: {error.strerror}")
    release = Release(options.release_name, options.release_url or default_url(server.port),
                      options.release_checksum, options.installers)
    server.api = Api(accounts, state, release, options.installers)
    return server


def _accounts(options):
    if options.accounts is not None:
        return Accounts.load(options.accounts)
    accounts = Accounts.load(ensure_demo_accounts(os.path.join(options.state_dir, DEMO_ACCOUNTS)))
    for account in accounts:
        say(f"account {account.email} password {account.password}")
    return accounts
