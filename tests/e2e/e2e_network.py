"""Networks of the tests' own: a network namespace that holds the local
service, the proxies and the program, so the fixed ports clash with nothing
on the machine and nothing outside reaches them; views of it that differ in
/etc/hosts alone (each a mount namespace with its own hosts file bound over
the machine's), so that the program's resolution of the service's host name
can lead nowhere while the proxies' leads to the service; the two proxies
(tinyproxy for HTTP CONNECT, microsocks for SOCKS5); and addresses that
misbehave: one where a connection never completes, proxies that hang up or
never answer.

Every mechanism here checks that it engaged: a namespace that is not new,
a hosts file that is not the one in force, a listener whose SYNs are not
dropped all fail the test that asked for them."""

import base64
import ctypes
import os
import shutil
import socket
import struct
import subprocess
import threading
from pathlib import Path

import pytest

from e2e_processes import (API_PORT, PYTHON, RELAY_PORT, TOOLS, LocalService, ProcessGroup,
                           Program, wait_for, wait_for_binary)

TOOL_NAMES = ("unshare", "nsenter", "ip", "getent", "sleep", "curl", "tinyproxy", "microsocks")
SERVICE_HOST = "localhost"  # the host name of the API and the relay in the build

# The hosts files of the views.
STANDARD_HOSTS = "127.0.0.1\tlocalhost\n"
# The service's name leads to an address where nothing listens: a program
# that tries to go there directly is refused.
NOWHERE_ADDRESS = "127.0.0.9"
ISOLATED_HOSTS = f"{NOWHERE_ADDRESS}\tlocalhost\n"

_CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def network_required():
    """Under CI, or when a developer asks, a missing tool or kernel feature
    fails the test instead of skipping it: set-up installs everything."""
    return (os.environ.get("CI") == "true" or os.environ.get("BRUMET_TESTS_REQUIRED") == "1"
            or os.environ.get("BRUMET_E2E_REQUIRED") == "1")


def unavailable(reason):
    if network_required():
        pytest.fail(reason, pytrace=False)
    pytest.skip(reason)


def tool(name):
    found = shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
    if found is None:
        unavailable(f"the network tests need {name} (scripts/setup installs it)")
    return found


def require_tools():
    missing = [name for name in TOOL_NAMES
               if shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") is None]
    if missing:
        unavailable(f"the network tests need {', '.join(missing)} (scripts/setup installs them)")
    if os.geteuid() != 0:
        unavailable("the network tests make namespaces and bind mounts, which needs root")


def _inode(path):
    return os.stat(path).st_ino


def _tool_env():
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin") + ":/usr/sbin:/sbin",
            "LANG": "C.UTF-8"}


def runs(pid, path):
    """Whether process `pid` runs the program at `path` now. Compared by
    identity: seen from another mount namespace a path may read otherwise."""
    try:
        running = os.stat(f"/proc/{pid}/exe")
    except OSError:
        return False
    wanted = os.stat(path)
    return (running.st_dev, running.st_ino) == (wanted.st_dev, wanted.st_ino)


def _address_of(hex_text):
    """An address as /proc/net/tcp{,6} writes it: 32-bit words in host order."""
    raw = bytes.fromhex(hex_text)
    words = b"".join(struct.pack("=I", struct.unpack(">I", raw[i:i + 4])[0])
                     for i in range(0, len(raw), 4))
    return socket.inet_ntop(socket.AF_INET if len(words) == 4 else socket.AF_INET6, words)


class Namespace:
    """A network namespace held by a sleeping process, its loopback up."""

    def __init__(self, directory):
        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        self.holder = None

    @property
    def pid(self):
        return self.holder.pid

    @property
    def net_path(self):
        return f"/proc/{self.pid}/ns/net"

    def start(self):
        sleep = os.path.realpath(tool("sleep"))
        self.holder = ProcessGroup([tool("unshare"), "--net", "--", sleep, "infinity"],
                                   self.directory / "holder.log", env=_tool_env())
        # unshare makes the namespace, then becomes sleep.
        wait_for(lambda: runs(self.holder.pid, sleep) or not self.holder.running(), 10,
                 "the namespace's holder never started", self.holder.output_tail)
        if not self.holder.running():
            unavailable(f"no network namespace could be made:\n{self.holder.output_tail()}")
        if _inode(self.net_path) == _inode("/proc/self/ns/net"):
            pytest.fail("the holder runs in the tests' own network namespace")
        result = self.run([tool("ip"), "link", "set", "lo", "up"])
        assert result.returncode == 0, result.stderr
        wait_for(self._loopback_ready, 10, "loopback in the namespace has not both addresses",
                 lambda: self.run([tool("ip"), "-o", "addr", "show", "dev", "lo"]).stdout)
        return self

    def _loopback_ready(self):
        shown = self.run([tool("ip"), "-o", "addr", "show", "dev", "lo"]).stdout
        return "inet 127.0.0.1/8" in shown and "inet6 ::1/128" in shown

    def stop(self):
        if self.holder is not None:
            self.holder.stop()

    # --- running inside ---------------------------------------------------------

    def command(self, argv):
        return [tool("nsenter"), f"--net={self.net_path}", "--", *[str(a) for a in argv]]

    def run(self, argv, timeout=30):
        return subprocess.run(self.command(argv), capture_output=True, text=True,
                              timeout=timeout, env=_tool_env(), stdin=subprocess.DEVNULL)

    def inside(self, function):
        """Runs `function` on a thread of its own that joined the namespace
        (a network namespace belongs to a thread): the sockets it makes
        stay in the namespace whichever thread uses them later."""
        outcome = {}

        def body():
            try:
                descriptor = os.open(self.net_path, os.O_RDONLY)
                try:
                    if _libc.setns(descriptor, _CLONE_NEWNET) != 0:
                        raise OSError(ctypes.get_errno(), "cannot join the network namespace")
                finally:
                    os.close(descriptor)
                if _inode("/proc/thread-self/ns/net") != _inode(self.net_path):
                    raise AssertionError("the thread did not join the namespace")
                outcome["value"] = function()
            except BaseException as error:  # handed to the caller
                outcome["error"] = error

        thread = threading.Thread(target=body, name="in-namespace")
        thread.start()
        thread.join()
        if "error" in outcome:
            raise outcome["error"]
        return outcome.get("value")

    # --- what the kernel says about it -----------------------------------------

    def listeners(self):
        """(address, port) of every listening TCP socket in the namespace."""
        found = set()
        for table in ("tcp", "tcp6"):
            try:
                lines = Path(f"/proc/{self.pid}/net/{table}").read_text().splitlines()[1:]
            except OSError:
                continue
            for line in lines:
                fields = line.split()
                if fields[3] == "0A":  # LISTEN
                    address, port = fields[1].split(":")
                    found.add((_address_of(address), int(port, 16)))
        return found

    def wait_listening(self, address, port, process, what):
        wait_for(lambda: (address, port) in self.listeners() or not process.running(), 20,
                 f"{what} never listened on {address} port {port}", process.output_tail)
        if not process.running():
            pytest.fail(f"{what} ended at start:\n{process.output_tail()}")

    def tcp_counters(self):
        """The namespace's TcpExt counters (ListenDrops, ListenOverflows…)."""
        lines = Path(f"/proc/{self.pid}/net/netstat").read_text().splitlines()
        for names, values in zip(lines[::2], lines[1::2]):
            if names.startswith("TcpExt:"):
                return dict(zip(names.split()[1:], (int(v) for v in values.split()[1:])))
        raise AssertionError("the namespace has no TcpExt counters")

    def listen_drops(self):
        return self.tcp_counters()["ListenDrops"]


_PROBE = """
import socket, sys
try:
    socket.create_connection((sys.argv[1], int(sys.argv[2])), float(sys.argv[3])).close()
    print("connected")
except OSError as error:
    print(type(error).__name__, error)
"""


class HostsView:
    """A mount namespace inside `namespace` where /etc/hosts is `hosts`:
    processes started through it resolve names by that file."""

    def __init__(self, namespace, directory, name, hosts):
        self.namespace = namespace
        self.name = name
        self.hosts_text = hosts
        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        self.hosts_path = self.directory / f"hosts-{name}"
        self.holder = None

    @property
    def mnt_path(self):
        return f"/proc/{self.holder.pid}/ns/mnt"

    def start(self):
        self.hosts_path.write_text(self.hosts_text, encoding="utf-8")
        os.chmod(self.hosts_path, 0o644)
        sleep = os.path.realpath(tool("sleep"))
        script = 'mount --bind "$1" /etc/hosts && exec "$2" infinity'
        self.holder = ProcessGroup(
            self.namespace.command([tool("unshare"), "--mount", "--propagation", "private",
                                    "sh", "-c", script, "sh", self.hosts_path, sleep]),
            self.directory / f"view-{self.name}.log", env=_tool_env())
        wait_for(lambda: runs(self.holder.pid, sleep) or not self.holder.running(), 10,
                 f"the {self.name} view never started", self.holder.output_tail)
        if not self.holder.running():
            unavailable(f"no mount namespace with its own /etc/hosts could be made:\n"
                        f"{self.holder.output_tail()}")
        if _inode(self.mnt_path) == _inode("/proc/self/ns/mnt"):
            pytest.fail(f"the {self.name} view shares the tests' mount namespace")
        if _inode(f"/proc/{self.holder.pid}/ns/net") != _inode(self.namespace.net_path):
            pytest.fail(f"the {self.name} view is outside the test's network namespace")
        shown = self.run(["cat", "/etc/hosts"]).stdout
        assert shown == self.hosts_text, \
            f"/etc/hosts in the {self.name} view is not the test's: {shown!r}"
        return self


    def stop(self):
        if self.holder is not None:
            self.holder.stop()

    def holds(self, pid):
        """Whether process `pid` runs in this view (both namespaces)."""
        try:
            return (_inode(f"/proc/{pid}/ns/mnt") == _inode(self.mnt_path)
                    and _inode(f"/proc/{pid}/ns/net") == _inode(self.namespace.net_path))
        except OSError:
            return False

    def command(self, argv, cwd=None):
        """`argv` run in the view; entering a mount namespace moves to its
        root, so the root (the holder's, which differs from the namespace's
        in a chroot) and the working folder are named again."""
        wd = [f"--wd={cwd}"] if cwd is not None else []
        return [tool("nsenter"), f"--net={self.namespace.net_path}", f"--mount={self.mnt_path}",
                f"--root=/proc/{self.holder.pid}/root", *wd, "--", *[str(a) for a in argv]]

    def run(self, argv, timeout=30):
        return subprocess.run(self.command(argv), capture_output=True, text=True,
                              timeout=timeout, env=_tool_env(), stdin=subprocess.DEVNULL)

    def start_process(self, argv, log_path, env=None, cwd=None):
        return ProcessGroup(self.command(argv, cwd=cwd), log_path,
                            env=env if env is not None else _tool_env(), cwd=cwd)

    def addresses(self, name=SERVICE_HOST):
        """The addresses `name` resolves to here, in the order the C library
        hands them to a program."""
        result = self.run([tool("getent"), "ahosts", name])
        found = []
        for line in result.stdout.splitlines():
            fields = line.split()
            if len(fields) >= 2 and fields[1] == "STREAM" and fields[0] not in found:
                found.append(fields[0])
        return found

    def probe(self, host, port, timeout=2):
        """A TCP connection attempt from here: "connected", or the error."""
        return self.run([PYTHON, "-c", _PROBE, host, str(port), str(timeout)]).stdout.strip()


def make_namespace(directory, add_finalizer):
    namespace = Namespace(directory)
    add_finalizer(namespace.stop)
    return namespace.start()


def make_view(namespace, directory, name, hosts, add_finalizer):
    view = HostsView(namespace, directory, name, hosts)
    add_finalizer(view.stop)
    return view.start()


# --- the local service and the program in the namespace ------------------------


class NamespacedService(LocalService):
    """The local service, listening on 127.0.0.1 alone in the namespace."""

    def __init__(self, directory, cert_dir, accounts, view, options=()):
        super().__init__(directory, cert_dir, accounts, options)
        self.view = view

    def start(self):
        self.state_dir.mkdir(parents=True, exist_ok=True)
        self.process = self.view.start_process(
            [PYTHON, TOOLS / "local-service", "--state-dir", self.state_dir,
             "--cert-dir", self.cert_dir, "--accounts", self.accounts, "--stop-with-parent",
             *self.options],
            self.directory / "service.log", env=dict(os.environ), cwd=self.directory)
        wait_for(lambda: "ready" in self.process.output() or not self.process.running(), 60,
                 "the local service never said it was ready", self.process.output_tail)
        if not self.process.running():
            pytest.fail(f"the local service ended at start:\n{self.process.output_tail()}")
        namespace = self.view.namespace
        for port in (API_PORT, RELAY_PORT):
            namespace.wait_listening("127.0.0.1", port, self.process, "the local service")
        return self

    def client_command(self, *arguments, storage_id=None, link_wait=20):
        return self.view.command(super().client_command(*arguments, storage_id=storage_id,
                                                        link_wait=link_wait))


def launch_namespaced_service(directory, cert_dir, accounts, view, add_finalizer, *options):
    service = NamespacedService(directory, cert_dir, accounts, view, options)
    add_finalizer(service.stop)
    return service.start()


class NamespacedProgram(Program):
    """The program started in a view: its network and its /etc/hosts are
    the view's."""

    def __init__(self, directory, ca, binary, view, desktop=None):
        # Started from the program's home and from the view's root: a
        # relative name would lead nowhere.
        super().__init__(directory, desktop, ca, Path(binary).absolute())
        self.view = view

    def start(self, *arguments, env=None):
        wait_for_binary(self.binary)
        run = self.view.start_process([self.binary, *arguments],
                                      self.root / f"program-{len(self.runs)}.log",
                                      env={**self.env(), **(env or {})}, cwd=self.home)
        self.runs.append(run)
        binary = os.path.realpath(self.binary)
        # nsenter becomes the program; one that already ended (refusing its
        # command line) is for the test to judge.
        wait_for(lambda: runs(run.pid, binary) or not run.running(), 10,
                 "the program never started",
                 run.output_tail)
        if run.running() and not self.view.holds(run.pid):
            pytest.fail(f"the program does not run in the {self.view.name} view")
        return run


# --- proxies --------------------------------------------------------------------


def _receive_exactly(connection, count):
    data = b""
    while len(data) < count:
        chunk = connection.recv(count - len(data))
        if not chunk:
            raise ConnectionError(f"closed after {len(data)} of {count} bytes")
        data += chunk
    return data


class _LoopbackProxy:
    """A proxy program run in a view on 127.0.0.1, with a user and password
    when given; stopped with the test."""

    def __init__(self, view, directory, port, credentials=None):
        self.view = view
        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        self.port = port
        self.credentials = credentials
        self.process = None

    def stop(self):
        if self.process is not None:
            self.process.stop()

    def _url(self, scheme, credentials):
        user = f"{credentials[0]}:{credentials[1]}@" if credentials else ""
        return f"{scheme}://{user}127.0.0.1:{self.port}"


class Tinyproxy(_LoopbackProxy):
    """tinyproxy as an HTTP CONNECT proxy on 127.0.0.1, for the service's
    two ports only, with Basic credentials when given; its log tells which
    tunnels it opened."""

    def __init__(self, view, directory, port, credentials=None):
        super().__init__(view, directory, port, credentials)
        self.config_path = self.directory / "tinyproxy.conf"
        self.log_path = self.directory / "tinyproxy.log"

    def start(self):
        lines = [f"Port {self.port}", "Listen 127.0.0.1", "Allow 127.0.0.1", "Timeout 600",
                 f"ConnectPort {API_PORT}", f"ConnectPort {RELAY_PORT}",
                 f'LogFile "{self.log_path}"', "LogLevel Info", "MaxClients 64"]
        if self.credentials:
            lines.append(f"BasicAuth {self.credentials[0]} {self.credentials[1]}")
        self.config_path.write_text("\n".join(lines) + "\n", encoding="utf-8")
        self.process = self.view.start_process([tool("tinyproxy"), "-d", "-c", self.config_path],
                                               self.directory / "tinyproxy.out")
        self.view.namespace.wait_listening("127.0.0.1", self.port, self.process, "tinyproxy")
        return self

    def url(self, credentials=None):
        return self._url("http", credentials)

    def log(self):
        try:
            return self.log_path.read_text(encoding="utf-8", errors="replace")
        except FileNotFoundError:
            return ""

    def requests(self, port=None):
        """CONNECT requests it read (granted or not), to `port` or any."""
        target = f"CONNECT {SERVICE_HOST}:{port}" if port else "CONNECT "
        return sum(1 for line in self.log().splitlines()
                   if "Request (file descriptor" in line and target in line)

    def tunnels(self, port):
        """Tunnels it opened to the service's `port` (only after the
        credentials passed)."""
        return self.log().count(f"opensock: opening connection to {SERVICE_HOST}:{port}\n")

    def established(self):
        return self.log().count(f'Established connection to host "{SERVICE_HOST}"')

    def connect_through(self, credentials=None, port=API_PORT):
        """A CONNECT to the service through the proxy from the namespace;
        the proxy's status code."""

        def attempt():
            with socket.create_connection(("127.0.0.1", self.port), 10) as connection:
                target = f"{SERVICE_HOST}:{port}"
                request = f"CONNECT {target} HTTP/1.1\r\nHost: {target}\r\n"
                if credentials:
                    token = base64.b64encode(f"{credentials[0]}:{credentials[1]}".encode())
                    request += f"Proxy-Authorization: Basic {token.decode()}\r\n"
                connection.sendall((request + "\r\n").encode())
                reply = b""
                while b"\r\n" not in reply:
                    chunk = connection.recv(1024)
                    if not chunk:
                        break
                    reply += chunk
                return int(reply.split(b" ", 2)[1])

        return self.view.namespace.inside(attempt)


class Microsocks(_LoopbackProxy):
    """microsocks as a SOCKS5 proxy on 127.0.0.1, with a user and password
    when given; its output names each connection it made."""

    def start(self):
        command = [tool("microsocks"), "-i", "127.0.0.1", "-p", self.port]
        if self.credentials:
            command += ["-u", self.credentials[0], "-P", self.credentials[1]]
        self.process = self.view.start_process(command, self.directory / "microsocks.log")
        self.view.namespace.wait_listening("127.0.0.1", self.port, self.process, "microsocks")
        return self

    def url(self, scheme="socks5h", credentials=None):
        return self._url(scheme, credentials)

    def log(self):
        return self.process.output() if self.process is not None else ""

    def tunnels(self, port):
        """Connections it made to the service's `port` by name."""
        return self.log().count(f"connected to {SERVICE_HOST}:{port}\n")

    def connect_through(self, credentials=None, host=SERVICE_HOST, port=API_PORT):
        """A SOCKS5 CONNECT by name from the namespace: the reply code (0:
        connected), or "no method" / "credentials refused"."""

        def attempt():
            with socket.create_connection(("127.0.0.1", self.port), 10) as connection:
                method = 2 if credentials else 0
                connection.sendall(bytes([5, 1, method]))
                if _receive_exactly(connection, 2)[1] != method:
                    return "no method"
                if credentials:
                    user, password = (part.encode() for part in credentials)
                    connection.sendall(bytes([1, len(user)]) + user +
                                       bytes([len(password)]) + password)
                    if _receive_exactly(connection, 2)[1] != 0:
                        return "credentials refused"
                name = host.encode()
                connection.sendall(bytes([5, 1, 0, 3, len(name)]) + name +
                                   struct.pack(">H", port))
                return _receive_exactly(connection, 4)[1]

        return self.view.namespace.inside(attempt)


# --- addresses that misbehave ------------------------------------------------------


class SilentAddress:
    """An address and port where a TCP connection never completes: a
    listener with no room in its accept queue (backlog 0, one connection
    already waiting, never accepted), so the kernel drops every SYN, as a
    filtered address does. Each dropped SYN counts in ListenDrops."""

    def __init__(self, namespace, address, port):
        self.namespace = namespace
        self.address = address
        self.port = port
        self.sockets = []

    def start(self):
        family = socket.AF_INET6 if ":" in self.address else socket.AF_INET

        def open_sockets():
            listener = socket.socket(family, socket.SOCK_STREAM)
            self.sockets.append(listener)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            if family == socket.AF_INET6:
                listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            listener.bind((self.address, self.port))
            listener.listen(0)
            self.sockets.append(socket.create_connection((self.address, self.port), 5))

        self.namespace.inside(open_sockets)
        # Engaged only if an attempt now hangs and the kernel counts its SYN
        # as dropped.
        before = self.namespace.listen_drops()
        outcome = self.attempt(timeout=1.0)
        assert outcome == "timed out", \
            f"a connection to [{self.address}]:{self.port} did not hang: {outcome}"
        wait_for(lambda: self.namespace.listen_drops() > before, 5,
                 f"the kernel did not count the SYN to [{self.address}]:{self.port} as dropped")
        return self

    def attempt(self, timeout):
        def connect():
            family = socket.AF_INET6 if ":" in self.address else socket.AF_INET
            with socket.socket(family, socket.SOCK_STREAM) as probe:
                probe.settimeout(timeout)
                try:
                    probe.connect((self.address, self.port))
                except socket.timeout:
                    return "timed out"
                except OSError as error:
                    return f"{type(error).__name__}: {error}"
                return "connected"

        return self.namespace.inside(connect)

    def drops(self):
        return self.namespace.listen_drops()

    def stop(self):
        for item in self.sockets:
            item.close()
        self.sockets = []


class RudeProxy:
    """A proxy address that takes connections and then either hangs up at
    once ("close") or holds them without a word ("mute"). Counts what it
    took, so a test knows the program came."""

    def __init__(self, namespace, port, behaviour):
        assert behaviour in ("close", "mute")
        self.namespace = namespace
        self.port = port
        self.behaviour = behaviour
        self.accepted = 0
        self.held = []
        self.listener = None
        self._stopping = False
        self._thread = None

    def start(self):
        def open_listener():
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind(("127.0.0.1", self.port))
            listener.listen(16)
            return listener

        self.listener = self.namespace.inside(open_listener)
        self.listener.settimeout(0.2)
        self._thread = threading.Thread(target=self._serve, name="rude-proxy", daemon=True)
        self._thread.start()
        return self

    def _serve(self):
        while not self._stopping:
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.accepted += 1
            if self.behaviour == "close":
                connection.close()
            else:
                self.held.append(connection)

    def stop(self):
        self._stopping = True
        if self._thread is not None:
            self._thread.join(5)
        if self.listener is not None:
            self.listener.close()
        for connection in self.held:
            connection.close()
        self.held = []
