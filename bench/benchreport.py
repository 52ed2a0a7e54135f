"""The results table, printed and written to bench/RESULTS.md."""

import datetime
import json
import os
import pathlib
import platform
import subprocess

HERE = pathlib.Path(__file__).resolve().parent
FIXES = HERE / "FIXES.md"
TRANSFER_CASES = ("download", "upload", "download-parts", "upload-parts")
TRANSFER_LABELS = {"download": "streamed download", "upload": "streamed upload",
                   "download-parts": "download in enciphered parts",
                   "upload-parts": "upload in enciphered parts"}


def run_micro(binary):
    """Google Benchmark's JSON output of the micro-benchmarks."""
    result = subprocess.run([str(binary), "--benchmark_format=json", "--benchmark_min_time=0.2"],
                            stdout=subprocess.PIPE, check=True)
    return json.loads(result.stdout)["benchmarks"]


def machine():
    model = "unknown processor"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    memory_kib = 0
    with open("/proc/meminfo") as info:
        memory_kib = int(info.readline().split()[1])
    return "%d cores, %s, %.0f GiB of memory, Linux %s (%s)" % (
        os.cpu_count(), model, memory_kib / 1048576, platform.release(), platform.machine())


def commit():
    result = subprocess.run(["git", "-C", str(HERE), "rev-parse", "--short", "HEAD"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.stdout.strip() or "unknown"


# The speed limit of the limited cases (bench/run sets it on the host).
LIMIT_MIB_S = 20


class Row:
    def __init__(self, case, brumet, reference, ratio, target, met):
        self.cells = (case, brumet, reference, ratio, target)
        self.met = met

    def values(self):
        verdict = "yes" if self.met else ("no" if self.met is not None else "n/a")
        return self.cells + (verdict,)


def seconds(value):
    return "—" if value is None else "%.3f s" % value


def throughput(mib, value):
    return "—" if not value else "%.0f MiB/s" % (mib / value)


def speed_ratio(reference, brumet):
    """Reference time over the program's time: above 1 the program is faster."""
    if not reference or not brumet:
        return None
    return reference / brumet


class Report:
    HEADER = ("case", "Brumet", "reference", "ratio", "target", "met")

    def __init__(self, link, commands, micro, arguments, elapsed, tray=None):
        self.link = link
        self.commands = commands
        self.micro = micro
        self.tray = tray
        self.arguments = arguments
        self.elapsed = elapsed
        self.rows = self._rows()

    def _transfer(self, case, label, target):
        result = self.link.get(case)
        if not result:
            return Row(label, "failed", "", "", "≥ %.2f" % target, False)
        mib = result["mib"]
        # The median of the turns' own ratios, where the relay gave it.
        ratio = result.get("ratio") or speed_ratio(result["reference"], result["brumet"])
        return Row(label, throughput(mib, result["brumet"]),
                   "%s (minimal link)" % throughput(mib, result["reference"]),
                   _ratio_text(ratio), "≥ %.2f" % target, ratio is not None and ratio >= target)

    def _versus(self, case, label, command, name, target):
        brumet = self.link.get(case, {}).get("brumet")
        reference = self.commands.get(command)
        ratio = speed_ratio(reference, brumet)
        return Row(label, seconds(brumet), "%s (%s)" % (seconds(reference), name), _ratio_text(ratio),
                   "≥ %.2g" % target, None if ratio is None else ratio >= target)

    def _rows(self):
        size = "%d MiB" % self.arguments.size_mib
        rows = [
            self._transfer("download", "streamed download of " + size, 0.95),
            self._transfer("upload", "streamed upload of " + size, 1.0),
            self._transfer("download-parts", "download of %s in enciphered parts" % size, 0.95),
            self._transfer("upload-parts", "upload of %s in enciphered parts" % size, 0.95),
            self._versus("download", "streamed download of " + size, "rclone-serve-curl",
                         "rclone serve http + curl", 1.0),
            self._versus("hash", "Hash of " + size, "openssl-dgst", "openssl dgst -sha256", 1.0),
            self._versus("hash", "Hash of " + size, "sha256sum", "sha256sum", 1.0),
            self._versus("list", "recursive List of 100,000 files", "find", "find -printf", 0.67),
            self._versus("list", "recursive List of 100,000 files", "rclone-lsjson",
                         "rclone lsjson -R", 1.5),
            self._versus("thumbnail", "Thumbnail of a 12-megapixel JPEG", "convert",
                         "convert -thumbnail", 2.0),
            self._versus("gallery-160", "gallery of 200 phone pictures, 160-pixel box",
                         "gallery-convert-160", "convert -thumbnail, 2 at a time", 5.0),
            self._versus("gallery-512", "gallery of 200 phone pictures, 512-pixel box",
                         "gallery-convert-512", "convert -thumbnail, 2 at a time", 1.5),
            self._again(160),
            self._again(512),
            self._versus("heic-160", "12-megapixel HEIC without a thumbnail image, 160-pixel box",
                         "heic-convert-160", "convert -thumbnail", 1.0),
            self._versus("heic-512", "12-megapixel HEIC without a thumbnail image, 512-pixel box",
                         "heic-convert-512", "convert -thumbnail", 1.0),
            self._limited("limited-download", "streamed download"),
            self._limited("limited-upload", "streamed upload"),
            self._parallel(),
            self._memory(),
            self._heartbeat(),
            self._tray(),
            self._tray("after Activity closed", "tray program after Activity was shown and closed",
                       75),
        ]
        return rows

    def _again(self, box):
        """The gallery viewed again after a restart of the program, against
        its first view; the row tells what the cache then holds on disk."""
        first = (self.link.get("gallery-%d" % box) or {}).get("brumet")
        again = (self.link.get("gallery-again-%d" % box) or {}).get("brumet")
        kept = (self.link.get("gallery-cache") or {}).get("bytes", 0)
        label = "gallery again after a restart, %d-pixel box (cache on disk: %.1f MiB)" % (
            box, kept / 1048576)
        ratio = speed_ratio(first, again)
        return Row(label, seconds(again), "%s (first view)" % seconds(first), _ratio_text(ratio),
                   "≥ 20", None if ratio is None else ratio >= 20)

    def _limited(self, case, what):
        """A transfer under the speed limit takes its size over the limit,
        within 5 %."""
        result = self.link.get(case)
        limit = LIMIT_MIB_S
        label = "%s at a %d MiB/s limit" % (what, limit)
        if not result:
            return Row(label, "failed", "", "", "± 5 %", False)
        expected = result["mib"] / limit
        ratio = result["brumet"] / expected
        return Row("%s of %d MiB at a %d MiB/s limit" % (what, result["mib"], limit),
                   seconds(result["brumet"]), "%s (%d MiB at %d MiB/s)" % (
                       seconds(expected), result["mib"], limit),
                   "%.3f" % ratio, "1 ± 0.05", abs(ratio - 1) <= 0.05)

    def _parallel(self):
        """Four at once share two cores with the measuring relay, so they are
        judged by the program's CPU time per byte against one alone."""
        result = self.link.get("parallel")
        label = "four part downloads at once: CPU per GiB"
        if not result or not result.get("one_cpu_per_gib"):
            return Row(label, "failed", "", "", "≤ 1.1× one", False)
        ratio = result["four_cpu_per_gib"] / result["one_cpu_per_gib"]
        return Row(label, "%.2f s (4 files in %s)" % (result["four_cpu_per_gib"], seconds(result["four"])),
                   "%.2f s (1 file alone in %s)" % (result["one_cpu_per_gib"], seconds(result["one"])),
                   "%.2f×" % ratio, "≤ 1.1× one", ratio <= 1.1)

    def _tray(self, state="signed in, no window", label="signed-in tray program, no window",
              most=60):
        label = "resident memory of the " + label
        reading = dict(self.tray or []).get(state)
        if not reading:
            return Row(label, "failed", "", "", "≤ %d MB" % most, False)
        rss, pss, threads, _ = reading
        return Row(label, "%.0f MB" % rss, "PSS %.0f MB, %d threads" % (pss, threads), "",
                   "≤ %d MB" % most, rss <= most)

    def _tray_table(self):
        if not self.tray:
            return []
        out = ["", "The tray program's memory (`make tray-memory`), the program and the processes it "
               "started:", "", "| state | RSS (MB) | PSS (MB) | threads | processes |",
               "|---|---|---|---|---|"]
        out += ["| %s | %.0f | %.0f | %d | %d |" % (name, *reading) for name, reading in self.tray]
        return out

    def _memory(self):
        result = self.link.get("memory")
        if not result:
            return Row("peak memory, four part transfers", "failed", "", "", "≤ idle + 64 MiB", False)
        growth = (result["peak_kib"] - result["idle_kib"]) / 1024
        return Row("peak memory, four part transfers", "%.1f MiB" % (result["peak_kib"] / 1024),
                   "%.1f MiB idle" % (result["idle_kib"] / 1024), "+%.1f MiB" % growth,
                   "≤ idle + 64 MiB", growth <= 64)

    def _heartbeat(self):
        result = self.link.get("heartbeat")
        if not result:
            return Row("CPU of four idle links", "failed", "", "", "< 0.5 s", False)
        return Row("CPU of four idle links in %d s" % result["seconds"],
                   "%.2f s" % result["cpu_seconds"], "%d heartbeats answered" % result["heartbeats"],
                   "", "< 0.5 s", result["cpu_seconds"] < 0.5)

    def complete(self):
        return all(row.met is not None for row in self.rows if row.cells[1] != "failed")

    def _targets_met(self):
        """How many targets this one run met, out of all of them."""
        met = sum(1 for row in self.rows if row.met)
        if met == len(self.rows):
            return "Targets met in this run: all %d." % met
        return "Targets met in this run: %d of %d." % (met, len(self.rows))

    def table(self):
        lines = [" | ".join(self.HEADER)]
        lines += [" | ".join(row.values()) for row in self.rows]
        return "\n".join(lines)

    def _cpu_per_gib(self):
        """What each GiB moved cost the serving process in CPU time, which
        shows efficiency even where two cores bound the elapsed time."""
        measured = [(case, self.link[case]) for case in TRANSFER_CASES
                    if self.link.get(case, {}).get("brumet_cpu_per_gib")]
        if not measured:
            return []
        out = ["", "CPU time (user and system) of the serving process per GiB moved, over every run "
               "of the case; a ratio below 1 means Brumet spends less than the minimal link.", "",
               "| case | Brumet | minimal link | ratio |", "|---|---|---|---|"]
        for case, result in measured:
            brumet, reference = result["brumet_cpu_per_gib"], result["reference_cpu_per_gib"]
            ratio = "%.2f" % (brumet / reference) if reference else "—"
            out.append("| %s | %.2f s | %.2f s | %s |" % (TRANSFER_LABELS[case], brumet,
                                                            reference, ratio))
        return out

    def markdown(self):
        out = ["# Benchmark results", "",
               "Made by `make bench` (`bench/run`) on %s at commit %s, in %.0f s." % (
                   datetime.date.today().isoformat(), commit(), self.elapsed),
               "", "Machine: %s." % machine(), "",
               "Each figure is the median of %d runs after a warm-up. A ratio is the reference's "
               "time divided by Brumet's time in the same run: above 1, Brumet is faster. Brumet and "
               "the minimal link take turns, the one that goes first changing from turn to turn, and "
               "their ratio is the median of the turns' ratios. Before each upload, untimed, the last "
               "upload's file is removed and pending disk writes are flushed." %
               self.arguments.runs,
               "Links: %s." % self.link.get("tls", {}).get("cipher", "unknown"), ""]
        out.append("| " + " | ".join(self.HEADER) + " |")
        out.append("|" + "---|" * len(self.HEADER))
        out += ["| " + " | ".join(row.values()) + " |" for row in self.rows]
        out += ["", self._targets_met()]
        busy = [self.link[case]["relay_busy"] for case in TRANSFER_CASES
                if "relay_busy" in self.link.get(case, {})]
        if busy:
            verdict = ("so it was not what limited them" if max(busy) < 0.9 else
                       "close to a full core in the busiest case, whose figures are then a lower bound "
                       "of what the link can do")
            out += ["", "During the transfer cases the measuring relay used %.0f–%.0f %% of one core "
                    "(user and system time over the case's time), %s." %
                    (100 * min(busy), 100 * max(busy), verdict)]
        out += self._cpu_per_gib()
        out += self._tray_table()
        out += ["", "## Micro-benchmarks", "", "| function | time per call | throughput |",
                "|---|---|---|"]
        for entry in self.micro:
            rate = entry.get("bytes_per_second")
            out.append("| %s | %.3g %s | %s |" % (
                entry["name"], entry["real_time"], entry["time_unit"],
                "%.0f MiB/s" % (rate / 1048576) if rate else ""))
        if FIXES.exists():
            out += ["", FIXES.read_text().strip()]
        return "\n".join(out) + "\n"


def _ratio_text(ratio):
    return "—" if ratio is None else "%.2f" % ratio
