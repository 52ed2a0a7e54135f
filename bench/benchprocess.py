"""Child processes of the benchmark run, and timing whole commands."""

import json
import os
import queue
import signal
import socket
import statistics
import subprocess
import threading
import time


class BenchError(Exception):
    pass


class Started:
    """A child process whose standard output is read line by line on a
    thread of its own (so that it never blocks on a full pipe); stopped with
    SIGTERM, then SIGKILL."""

    def __init__(self, command, env=None, name=None):
        self.name = name or command[0]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, env=env,
                                        stdin=subprocess.DEVNULL, start_new_session=True)
        self.pid = self.process.pid
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def wait_for_line(self, token, seconds):
        deadline = time.monotonic() + seconds
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise BenchError("%s: no %r within %d s" % (self.name, token, seconds)) from None
            if line is None:
                raise BenchError("%s ended before %r" % (self.name, token))
            if token in line:
                return line

    def wait_for_port(self, port, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise BenchError("%s ended early" % self.name)
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", port)) == 0:
                    return
            time.sleep(0.1)
        raise BenchError("%s: port %d not open within %d s" % (self.name, port, seconds))

    def json_lines_until_exit(self):
        """Every JSON line up to the end of output, keyed by its "case"."""
        results = {}
        while True:
            line = self.lines.get()
            if line is None:
                break
            record = json.loads(line)
            if "case" in record:
                results[record.pop("case")] = record
                print("  %s" % line.decode().strip(), flush=True)
            elif record.get("event") == "connected":
                results["tls"] = {"cipher": record["cipher"]}
        if self.process.wait() != 0:
            print("%s: exit status %d" % (self.name, self.process.returncode), flush=True)
        return results

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(self.pid, signal.SIGKILL)
                self.process.wait()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def median_seconds(command, runs, warmups=1):
    """The median wall time of a command, its output thrown away; None when
    the command is missing or fails."""
    timings = []
    for index in range(warmups + runs):
        start = time.perf_counter()
        try:
            result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except FileNotFoundError:
            return None
        took = time.perf_counter() - start
        if result.returncode != 0:
            return None
        if index >= warmups:
            timings.append(took)
    return statistics.median(timings)
