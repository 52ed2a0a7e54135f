"""The program (headless, and the tray program) on networks where the service is not simply there:
behind an HTTP or SOCKS5 proxy named on the command line or in the
environment, with proxies that refuse, hang up or say nothing, with host
names the proxy must bypass, and with a first address that never answers.

Everything runs in a network namespace of the test's own (the local service
on its fixed ports, the proxies, the program). The program runs in a view
of it where the service's host name leads to an address where nothing
listens, so it can reach the service through the proxy only; the proxies
run where the name leads to the service."""

import os
import signal
import time
import uuid

import pytest

from e2e_network import (ISOLATED_HOSTS, NOWHERE_ADDRESS, STANDARD_HOSTS, Microsocks,
                         NamespacedProgram, RudeProxy, SilentAddress, Tinyproxy,
                         launch_namespaced_service, make_namespace, make_view, require_tools)
from e2e_processes import (API_PORT, BINARY, HEADLESS_BINARY, LINK_COUNT, RELAY_PORT,
                           wait_for)

TINYPROXY_PORT = 31280
MICROSOCKS_PORT = 31080
RUDE_PROXY_PORT = 31380
USER = "relay-user"
SECRET = "Tunnel-Pw-4711"  # found nowhere else, so a leak is plain to see
WRONG_SECRET = "Wrong-Pw-0815"
CREDENTIALS = (USER, SECRET)

LINK_DEADLINE = 30
ERROR_DEADLINE = 30
# The program's own limit for a proxy that says nothing is its business;
# this only bounds the wait for it.
SILENT_PROXY_DEADLINE = 60
# A connection to the silent address would hang for the kernel's SYN
# retries (over a minute); falling back to the next address must not.
FALLBACK_LIMIT = 15

PROXY_TEXTS = ("the proxy asks for credentials", "the proxy refused the credentials",
               "the proxy refused the connection", "the proxy did not answer in time",
               "the proxy closed the connection")


class Network:
    """The test's namespace with the local service, the views the program
    and the proxies run in, and what the test starts there."""

    def __init__(self, root, cert_dir, accounts, request):
        self.root = root
        self.cert_dir = cert_dir
        self.request = request
        self.namespace = make_namespace(root / "namespace", request.addfinalizer)
        self.standard = self.view("standard", STANDARD_HOSTS)
        self.isolated = self.view("isolated", ISOLATED_HOSTS)
        self.service = launch_namespaced_service(root / "service", cert_dir, accounts,
                                                 self.standard, request.addfinalizer)
        self._programs = 0

    def view(self, name, hosts):
        return make_view(self.namespace, self.root / "views", name, hosts,
                         self.request.addfinalizer)

    def tinyproxy(self, credentials=None):
        proxy = Tinyproxy(self.standard, self.root / "tinyproxy", TINYPROXY_PORT, credentials)
        self.request.addfinalizer(proxy.stop)
        return proxy.start()

    def microsocks(self, credentials=None):
        proxy = Microsocks(self.standard, self.root / "microsocks", MICROSOCKS_PORT, credentials)
        self.request.addfinalizer(proxy.stop)
        return proxy.start()

    def proxy(self, kind, credentials=None):
        return self.tinyproxy(credentials) if kind == "http" else self.microsocks(credentials)

    def silent(self, address, port):
        silent = SilentAddress(self.namespace, address, port)
        self.request.addfinalizer(silent.stop)
        return silent.start()

    def rude_proxy(self, behaviour):
        proxy = RudeProxy(self.namespace, RUDE_PROXY_PORT, behaviour)
        self.request.addfinalizer(proxy.stop)
        return proxy.start()

    def program(self, view, desktop=None, binary=HEADLESS_BINARY):
        """The headless program (or another, on `desktop`) in `view`, signed
        in with a storage of its own; the program and the storage's
        identifier."""
        self._programs += 1
        program = NamespacedProgram(self.root / f"program-{self._programs}",
                                    self.cert_dir / "ca.pem", binary, view, desktop)
        self.request.addfinalizer(program.stop)
        folder = program.home / "Storage"
        folder.mkdir()
        storage_id = uuid.uuid4().hex.upper()
        program.write_signed_in_config(folder, storage_id)
        return program, storage_id


@pytest.fixture
def network(tmp_path, cert_dir, accounts_file, request):
    require_tools()
    return Network(tmp_path, cert_dir, accounts_file, request)


# --- helpers --------------------------------------------------------------------


def wait_running(run, condition, timeout, message, details=None):
    """`wait_for`, failing at once when the program ended."""

    def check():
        value = condition()
        if value or not run.running():
            return value or "ended"
        return None

    value = wait_for(check, timeout, message, details or run.output_tail)
    if value == "ended":
        pytest.fail(f"{message}: the program ended (exit {run.returncode()}):\n"
                    f"{run.output_tail()}", pytrace=False)
    return value


def wait_links_up(network, program, storage_id, run, already=0):
    wait_running(run, lambda: len(network.service.auths(storage_id)) >= already + LINK_COUNT,
                 LINK_DEADLINE, "the program's links did not authenticate at the relay",
                 lambda: program_state(program, run))


def program_state(program, run):
    """What the program says of itself, for a failure's message."""
    return (f"last error: {status_line(program, 'Last error')!r}; "
            f"output: {run.output_tail(5)!r}")


def status_text(program, *options):
    result = program.run_to_end("--status", *options, timeout=30)
    return result.stdout + result.stderr


def status_line(program, label):
    """The rest of `--status`'s line `label: …`, or None."""
    for line in status_text(program).splitlines():
        if line.startswith(label + ": "):
            return line[len(label) + 2:]
    return None


def wait_last_error(program, run, text, timeout=ERROR_DEADLINE):
    """Waits until `--status` names `text` in its last error; the line."""

    def named():
        line = status_line(program, "Last error")
        return line if line and text in line else None

    return wait_running(run, named, timeout, f'--status never said "{text}"',
                        lambda: f"last error: {status_line(program, 'Last error')!r}")


def assert_secret_kept(program, secret):
    """The password is in no output of --status and in no file the program
    wrote (configuration, logs, status record, its own output)."""
    for options in ((), ("--json",)):
        shown = status_text(program, *options)
        assert secret not in shown, f"--status {' '.join(options)} shows the password:\n{shown}"
    written = [path for path in program.root.rglob("*") if path.is_file()]
    assert program.config_path in written
    for path in written:
        assert secret.encode() not in path.read_bytes(), f"{path} holds the password in the clear"


def stop_program(run):
    os.kill(run.pid, signal.SIGTERM)
    wait_for(lambda: not run.running(), 15, "SIGTERM did not end the program", run.output_tail)
    run.stop()


def masked(url):
    """The proxy's address as --status shows it: the password hidden."""
    scheme, rest = url.split("://", 1)
    if "@" not in rest:
        return url
    user_part, host = rest.rsplit("@", 1)
    return f"{scheme}://{user_part.split(':', 1)[0]}:***@{host}"


# --- the harness engages -----------------------------------------------------------


def test_in_the_isolated_view_the_service_is_reachable_only_through_a_proxy(network):
    # The service's name leads nowhere in the program's view, and to the
    # service where the proxies run.
    assert network.isolated.addresses() == [NOWHERE_ADDRESS]
    assert network.standard.addresses() == ["127.0.0.1"]
    for port in (API_PORT, RELAY_PORT):
        assert network.standard.probe("localhost", port) == "connected"
        refused = network.isolated.probe("localhost", port)
        assert refused.startswith("ConnectionRefusedError"), refused
    # The machine cannot reach the service: it runs in the namespace alone.
    assert (("127.0.0.1", RELAY_PORT) in network.namespace.listeners())

    # Both proxies reach the service by its name, and hold to their
    # credentials.
    tinyproxy = network.tinyproxy(CREDENTIALS)
    assert tinyproxy.connect_through(CREDENTIALS) == 200
    assert tinyproxy.connect_through() == 407
    # tinyproxy answers wrong credentials with 401, not 407.
    assert tinyproxy.connect_through((USER, WRONG_SECRET)) in (401, 407)
    assert tinyproxy.tunnels(API_PORT) == 1 and tinyproxy.requests(API_PORT) == 3
    microsocks = network.microsocks(CREDENTIALS)
    assert microsocks.connect_through(CREDENTIALS) == 0
    assert microsocks.connect_through() == "no method"
    assert microsocks.connect_through((USER, WRONG_SECRET)) == "credentials refused"
    wait_for(lambda: microsocks.tunnels(API_PORT) == 1, 5,
             "microsocks did not tell of the connection it made", microsocks.log)

    # A client in the isolated view gets a TLS exchange with the API, the
    # host name checked, through either proxy.
    for url in (tinyproxy.url(CREDENTIALS), microsocks.url("socks5h", CREDENTIALS)):
        fetched = network.isolated.run(
            ["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
             "--cacert", network.cert_dir / "ca.pem", "--proxy", url,
             f"https://localhost:{API_PORT}/installers/proxy-check"])
        assert fetched.stdout == "404", f"{url}: {fetched.stdout} {fetched.stderr}"
    assert [r["status"] for r in network.service.requests("/installers/proxy-check")] == \
        [404, 404]

    # The program itself, with no proxy, tries and gets nowhere.
    requests = len(network.service.requests())
    program, storage_id = network.program(network.isolated)
    run = program.start()
    wait_running(run, lambda: status_line(program, "Last error") not in (None, "none"),
                 ERROR_DEADLINE, "the program in the isolated view never reported a failure")
    assert network.service.auths(storage_id) == []
    assert len(network.service.requests()) == requests, "a request reached the API directly"


def test_a_direct_run_in_the_namespace_brings_every_link_up(network):
    program, storage_id = network.program(network.standard)
    run = program.start()
    wait_links_up(network, program, storage_id, run)


def test_the_silent_address_swallows_connection_attempts(network):
    # The service listens on IPv4 loopback only: the same ports on ::1 are
    # free for the silent listeners.
    listeners = network.namespace.listeners()
    for port in (API_PORT, RELAY_PORT):
        assert ("127.0.0.1", port) in listeners
        assert not {("::1", port), ("::", port), ("0.0.0.0", port)} & listeners, listeners
    # start() proves each hangs a connection and has its SYNs dropped.
    silent = network.silent("::1", RELAY_PORT)
    before = silent.drops()
    started = time.monotonic()
    assert silent.attempt(timeout=1.0) == "timed out"
    assert time.monotonic() - started >= 0.9
    wait_for(lambda: silent.drops() > before, 5, "the dropped SYN was not counted")


# --- proxies named on the command line ------------------------------------------------


@pytest.mark.parametrize("kind", ["http", "socks5h"])
def test_a_proxy_with_credentials_carries_every_link_and_is_kept(kind, network):
    proxy = network.proxy(kind, CREDENTIALS)
    url = proxy.url(credentials=CREDENTIALS) if kind == "http" else \
        proxy.url("socks5h", CREDENTIALS)
    program, storage_id = network.program(network.isolated)
    run = program.start("--proxy", url)
    wait_links_up(network, program, storage_id, run)
    assert proxy.tunnels(RELAY_PORT) >= LINK_COUNT, proxy.log()
    assert proxy.tunnels(API_PORT) >= 1, proxy.log()
    if kind == "http":
        assert proxy.established() >= LINK_COUNT + 1, proxy.log()
    assert status_line(program, "Proxy") == masked(url)
    assert_secret_kept(program, SECRET)
    # Any user may read a process's arguments.
    arguments = open(f"/proc/{run.pid}/cmdline", "rb").read()
    assert b"--proxy" in arguments and SECRET.encode() not in arguments, arguments

    # A later run without the option goes through the same proxy.
    stop_program(run)
    auths, tunnels = len(network.service.auths(storage_id)), proxy.tunnels(RELAY_PORT)
    run = program.start()
    wait_links_up(network, program, storage_id, run, already=auths)
    assert proxy.tunnels(RELAY_PORT) >= tunnels + LINK_COUNT, proxy.log()
    assert status_line(program, "Proxy") == masked(url)
    assert_secret_kept(program, SECRET)


@pytest.mark.parametrize("kind", ["http", "socks5h"])
def test_the_tray_program_goes_through_the_proxy_of_the_environment(kind, network, desktop):
    proxy = network.proxy(kind, CREDENTIALS)
    url = proxy.url(credentials=CREDENTIALS) if kind == "http" else \
        proxy.url("socks5h", CREDENTIALS)
    program, storage_id = network.program(network.isolated, desktop, BINARY)
    run = program.start(env={"https_proxy": url})
    wait_links_up(network, program, storage_id, run)
    assert proxy.tunnels(RELAY_PORT) >= LINK_COUNT, proxy.log()
    assert proxy.tunnels(API_PORT) >= 1, proxy.log()
    assert status_line(program, "Proxy") == masked(url) + " (from the environment)"
    assert_secret_kept(program, SECRET)


def test_socks5_resolves_the_name_itself(network):
    # socks5:// hands the proxy an address the program resolved: in the
    # isolated view that is where nothing listens, so the proxy is refused.
    proxy = network.microsocks(CREDENTIALS)
    assert proxy.connect_through(CREDENTIALS) == 0  # by name, it would get there
    program, storage_id = network.program(network.isolated)
    run = program.start("--proxy", proxy.url("socks5", CREDENTIALS))
    wait_last_error(program, run, "the proxy refused the connection")
    assert network.service.auths(storage_id) == []
    assert proxy.tunnels(RELAY_PORT) == 0, proxy.log()
    assert status_line(program, "Proxy") == masked(proxy.url("socks5", CREDENTIALS))


# --- proxies from the environment ---------------------------------------------------


@pytest.mark.parametrize("variable, kind, extra", [
    # Entries that do not name the service's host leave the proxy in use.
    ("https_proxy", "http", {"no_proxy": "host,.example.com"}),
    ("HTTPS_PROXY", "http", {}),
    ("ALL_PROXY", "socks5h", {}),
])
def test_a_proxy_from_the_environment_carries_every_link(variable, kind, extra, network):
    proxy = network.proxy(kind)
    url = proxy.url() if kind == "http" else proxy.url("socks5h")
    program, storage_id = network.program(network.isolated)
    run = program.start(env={variable: url, **extra})
    wait_links_up(network, program, storage_id, run)
    assert proxy.tunnels(RELAY_PORT) >= LINK_COUNT, proxy.log()
    assert proxy.tunnels(API_PORT) >= 1, proxy.log()
    assert status_line(program, "Proxy") == url + " (from the environment)"


@pytest.mark.parametrize("variable, value", [("no_proxy", "localhost"), ("NO_PROXY", "*")])
def test_hosts_named_in_no_proxy_are_reached_directly(variable, value, network):
    proxy = network.tinyproxy()
    # The proxy's log records each tunnel: one made now shows it does.
    assert proxy.connect_through() == 200
    wait_for(lambda: proxy.tunnels(API_PORT) == 1, 5, "tinyproxy's log has no tunnel",
             proxy.log)
    program, storage_id = network.program(network.standard)
    run = program.start(env={"https_proxy": proxy.url(), "all_proxy": proxy.url(),
                             variable: value})
    wait_links_up(network, program, storage_id, run)
    assert proxy.requests() == 1 and proxy.tunnels(RELAY_PORT) == 0, proxy.log()


def test_proxy_direct_ignores_the_environment(network):
    proxy = network.tinyproxy()
    assert proxy.connect_through() == 200
    wait_for(lambda: proxy.tunnels(API_PORT) == 1, 5, "tinyproxy's log has no tunnel",
             proxy.log)
    program, storage_id = network.program(network.standard)
    run = program.start("--proxy", "direct",
                        env={"https_proxy": proxy.url(), "ALL_PROXY": proxy.url()})
    wait_links_up(network, program, storage_id, run)
    assert proxy.requests() == 1 and proxy.tunnels(RELAY_PORT) == 0, proxy.log()
    assert status_line(program, "Proxy") == "direct"


# --- proxies that refuse or fail ----------------------------------------------------------


@pytest.mark.parametrize("kind", ["http", "socks5h"])
def test_refused_and_missing_proxy_credentials_are_reported(kind, network):
    proxy = network.proxy(kind, CREDENTIALS)
    program, storage_id = network.program(network.isolated)

    wrong = (USER, WRONG_SECRET)
    url = proxy.url(credentials=wrong) if kind == "http" else proxy.url("socks5h", wrong)
    run = program.start("--proxy", url)
    wait_last_error(program, run, "the proxy refused the credentials")
    if kind == "http":
        assert proxy.requests() >= 1, "tinyproxy never saw the program's request"
    assert network.service.auths(storage_id) == []
    assert proxy.tunnels(RELAY_PORT) == 0 and proxy.tunnels(API_PORT) == 0, proxy.log()
    assert status_line(program, "Proxy") == masked(url)
    assert_secret_kept(program, WRONG_SECRET)
    stop_program(run)

    bare = proxy.url() if kind == "http" else proxy.url("socks5h")
    run = program.start("--proxy", bare)
    wait_last_error(program, run, "the proxy asks for credentials")
    assert network.service.auths(storage_id) == []
    assert status_line(program, "Proxy") == bare


@pytest.mark.parametrize("behaviour, text, deadline", [
    ("close", "the proxy closed the connection", ERROR_DEADLINE),
    ("mute", "the proxy did not answer in time", SILENT_PROXY_DEADLINE),
])
def test_a_proxy_that_hangs_up_or_says_nothing_is_reported(behaviour, text, deadline, network):
    proxy = network.rude_proxy(behaviour)
    program, storage_id = network.program(network.isolated)
    run = program.start("--proxy", f"http://127.0.0.1:{proxy.port}")
    wait_running(run, lambda: proxy.accepted >= 1, ERROR_DEADLINE,
                 "the program never connected to the proxy")
    line = wait_last_error(program, run, text, timeout=deadline)
    assert not [other for other in PROXY_TEXTS if other != text and other in line], line
    assert network.service.auths(storage_id) == []


# --- a first address that never answers -------------------------------------------------


def test_a_silent_first_address_falls_back_to_the_next_fast(network):
    view = network.view("ipv6-first", "::1\tlocalhost\n127.0.0.1\tlocalhost\n")
    assert view.addresses() == ["::1", "127.0.0.1"], \
        "the C library does not hand out the silent address first"
    for port in (API_PORT, RELAY_PORT):
        network.silent("::1", port)
        assert view.probe("127.0.0.1", port) == "connected"
    drops = network.namespace.listen_drops()

    program, storage_id = network.program(view)
    run = program.start()
    wait_running(run, lambda: len(network.service.auths(storage_id)) >= LINK_COUNT,
                 FALLBACK_LIMIT, "the links did not come up by the second address in time",
                 lambda: program_state(program, run))
    # The silent address was tried first: the kernel dropped its SYNs.
    assert network.namespace.listen_drops() > drops, "the program never tried ::1"
