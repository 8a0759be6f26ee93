"""Removal benchmark (not a test): installations of 1,000, 5,000 and 20,000
files (10 per folder), every one listed in the manifest, each removed end to
end in a fresh machine of the test bed, against the yardstick: a plain loop
that deletes the same list the manifest gives (DeleteFileW per file, then
RemoveDirectoryW per folder, deepest first; tests/tools/delete_list.exe),
with no listing, on the same tree at the same place in the same machine
(the paths' depth counts: every call walks them). The yardstick runs
before the installation and after the uninstall, so that the machine's load
falls on both; at least five runs per size, the median ratio counts. A second,
labelled figure compares with a loop that lists every folder to find its
work (FindFirstFileW/DeleteFileW/RemoveDirectoryW, tests/tools/delete_tree.exe).

    KIVO_BUILD_DIR=build /usr/bin/python3 scripts/bench_removal.py [--sizes 1000,5000,20000]
        [--runs 5] [--max-ratio 1.3] [--max-ratio-small 1.5] [--logs DIR]

The removal time runs from the answer Yes to the completion message, read
from the tick counts of the uninstall log: the line after the confirmation
returns ("Uninstall confirmation answered 6") and the start of the task that
shows the message ("run task name CompleteUninstall start"). The worker's
peak memory is the high-water mark of its Wine process's resident set.

With --logs, each run's uninstall log is kept in DIR and the run prints
where its removal time went: the milliseconds of each task that took at
least 5 ms between the answer and the completion message.

Ends with "N passed, M failed" against the limits: the median ratio at the
largest size at most --max-ratio, at the smallest size at most
--max-ratio-small, peak memory at the largest size no more than 16 MiB
above that at the smallest, and nothing left of any installation. ctest's
bench_short runs three runs of two small sizes with loose limits: it keeps
the benchmark working and catches a removal gone several times slower.
"""

import argparse
import os
import re
import shutil
import statistics
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))

from kivo import DEFAULT_INSTALL_DIR, install_kivo, uninstall_manifest  # noqa: E402
from machine import Bed, Machine, Template  # noqa: E402
from removal import uninstall  # noqa: E402

KIVO = DEFAULT_INSTALL_DIR
LOG_TICK = re.compile(rb"^\[\d+:\d+:\d{4}/\d{6}:(\d+):[A-Z_]+:[^\]]*\] (.*)$")


def tree(files, folders):
    """Relative folder and file paths: |folders| folders (up to 40 top folders,
    the rest spread over them as subfolders), the files spread evenly."""
    tops = [f"area{t:02}" for t in range(min(40, folders))]
    dirs = list(tops)
    for s in range(folders - len(tops)):
        dirs.append(rf"{tops[s % len(tops)]}\part{s // len(tops):03}")
    paths = [rf"{dirs[i % len(dirs)]}\file{i:05}.dat" for i in range(files)]
    return dirs, paths


def write_tree(machine, root, dirs, paths):
    host = machine.host_path(root)
    for d in dirs:
        (host / d.replace("\\", "/")).mkdir(parents=True, exist_ok=True)
    for p in paths:
        (host / p.replace("\\", "/")).write_bytes(b"kivo bench data\n")


def log_ticks(machine):
    ticks = {}
    for raw in machine.read_bytes(machine.log_file).split(b"\n"):
        match = LOG_TICK.match(raw)
        if match:
            ticks.setdefault(match.group(2).decode("utf-8", "replace"), int(match.group(1)))
    return ticks


def task_times(machine):
    """(task, ms) of the tasks that ran between the answer Yes and the
    completion message, from their start and end lines, in the order they
    ended."""
    started, times = {}, []
    pattern = re.compile(r"^run task name (\S+) (start|end)$")
    for raw in machine.read_bytes(machine.log_file).split(b"\n"):
        match = LOG_TICK.match(raw)
        if not match:
            continue
        task = pattern.match(match.group(2).decode("utf-8", "replace"))
        if not task:
            continue
        if task.group(2) == "start":
            started[task.group(1)] = int(match.group(1))
        elif task.group(1) in started:
            times.append((task.group(1), int(match.group(1)) - started.pop(task.group(1))))
    return times


def removal_list(root, dirs, paths):
    """What the manifest hands the removal, under |root|: the files in their
    order, then the folders deepest first (longest first, as the removal
    takes them), the root last."""
    files = [rf"{root}\{p}" for p in paths]
    folders = sorted((rf"{root}\{d}" for d in dirs), key=len, reverse=True) + [root]
    return "".join(f"F {f}\n" for f in files) + "".join(f"D {d}\n" for d in folders)


def plain_loop(machine, root, dirs, paths, listing=False, keep_split=None):
    """Milliseconds a plain loop took over a fresh copy of the tree (measured
    inside the machine, without the tool's process start): the list loop, or
    with |listing| the loop that lists every folder. The list loop's
    milliseconds until its first folder go to |keep_split|, if given."""
    write_tree(machine, root, dirs, paths)
    if listing:
        result = machine.run(machine.tool("delete_tree"), root, timeout=3600)
    else:
        listed = machine.write(r"C:\bench-removal.list", removal_list(root, dirs, paths))
        result = machine.run(machine.tool("delete_list"), listed, timeout=3600)
    if result.code != 0 or machine.exists(root):
        print(f"warning: the plain loop did not remove everything: {result.stdout.strip()}")
    if keep_split is not None:
        keep_split.append(int(re.search(r"files_ms=(\d+)", result.stdout).group(1)))
    return int(re.search(r"\bms=(\d+)", result.stdout).group(1))


class PeakMemory:
    """Polls the high-water mark of the resident set (VmHWM) of the worker's
    Linux process, found by its command line and its machine's prefix. Once
    found, only its own status is read: a scan of every process each time
    would load the machine the removal runs on."""

    def __init__(self, machine):
        self.prefix = str(machine.path)
        self.peak_kib = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._poll, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()

    def _workers(self):
        for proc in Path("/proc").iterdir():
            if not proc.name.isdigit():
                continue
            try:
                cmdline = (proc / "cmdline").read_bytes()
                if b"--temp" not in cmdline or b"kivo_setup_" not in cmdline:
                    continue
                environ = (proc / "environ").read_bytes().split(b"\0")
                if ("WINEPREFIX=" + self.prefix).encode() in environ:
                    yield proc
            except OSError:
                continue

    def _poll(self):
        workers = []
        while not self._stop.is_set():
            if not workers:
                workers = list(self._workers())
            for proc in workers:
                try:
                    for line in (proc / "status").read_text().splitlines():
                        if line.startswith("VmHWM:"):
                            self.peak_kib = max(self.peak_kib, int(line.split()[1]))
                except OSError:
                    workers = []  # it ended: look again
            self._stop.wait(0.05)


def one_run(bed, template, home, files, keep_log=None):
    """(removal ms, list loop ms, listing loop ms, peak KiB, whether the
    installation folder is gone) for one fresh machine; with |keep_log| the uninstall log is copied there and the
    tasks' times are printed."""
    machine = Machine.fresh_clone(bed, template, home)
    machine.boot()
    try:
        dirs, paths = tree(files, max(1, files // 10))
        manifest = uninstall_manifest(
            files=[rf"{KIVO}\{p}" for p in ["Kivo.exe", "Uninstall.exe", *paths]],
            dirs=[KIVO] + [rf"{KIVO}\{d}" for d in dirs])
        # The yardstick runs before the installation and after the uninstall,
        # on the same tree at the installation's place, so that a change in
        # the machine's load falls on both.
        split = []
        plain_before = plain_loop(machine, KIVO, dirs, paths, keep_split=split)
        kivo = install_kivo(machine, files={}, manifest=manifest, uninstaller="Uninstall.exe")
        write_tree(machine, KIVO, dirs, paths)
        with PeakMemory(machine) as memory:
            uninstall(machine, kivo, timeout=3600)
        left = machine.files_under(KIVO)
        if left is not None:
            print(f"warning: {len(left)} entries left in the installation folder")
        removed_all = left is None
        ticks = log_ticks(machine)
        removal_ms = ticks["run task name CompleteUninstall start"] - \
            ticks["Uninstall confirmation answered 6"]
        if keep_log:
            keep_log.write_bytes(machine.read_bytes(machine.log_file))
            slow = [f"{task} {ms}" for task, ms in task_times(machine) if ms >= 5]
            print("  tasks (ms): " + ", ".join(slow), flush=True)
        plain_after = plain_loop(machine, KIVO, dirs, paths, keep_split=split)
        if keep_log:
            print(f"  list loop (ms): files {split}, folders "
                  f"{[plain_before - split[0], plain_after - split[1]]}", flush=True)
        listing = plain_loop(machine, KIVO, dirs, paths, listing=True)
        return removal_ms, (plain_before + plain_after) / 2, listing, memory.peak_kib, removed_all
    finally:
        machine.shutdown()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="1000,5000,20000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--max-ratio", type=float, default=1.3)
    parser.add_argument("--max-ratio-small", type=float, default=1.5)
    parser.add_argument("--logs", type=Path, help="keep each run's uninstall log here")
    args = parser.parse_args()
    sizes = [int(size) for size in args.sizes.split(",")]

    bed = Bed.from_environment()
    template = Template(bed).ensure()
    home = bed.work_dir / "bench"
    results = {}
    all_removed = True
    for files in sizes:
        runs = []
        for run in range(args.runs):
            keep_log = None
            if args.logs:
                args.logs.mkdir(parents=True, exist_ok=True)
                keep_log = args.logs / f"uninstall-{files}-{run + 1}.log"
            removal_ms, plain_ms, listing_ms, peak_kib, removed_all = one_run(
                bed, template, home, files, keep_log)
            all_removed = all_removed and removed_all
            runs.append((removal_ms / plain_ms, removal_ms / listing_ms, peak_kib))
            print(f"{files} files, run {run + 1}: removal {removal_ms / 1000:.2f} s, list loop "
                  f"{plain_ms / 1000:.2f} s, ratio {removal_ms / plain_ms:.2f}; listing loop "
                  f"{listing_ms / 1000:.2f} s, ratio {removal_ms / listing_ms:.2f}; "
                  f"peak memory {peak_kib / 1024:.1f} MiB", flush=True)
        ratio = statistics.median(r[0] for r in runs)
        listing_ratio = statistics.median(r[1] for r in runs)
        peak = max(r[2] for r in runs)
        results[files] = (ratio, peak)
        print(f"{files} files: median ratio {ratio:.2f} to the list loop "
              f"({listing_ratio:.2f} to the listing loop), peak memory {peak / 1024:.1f} MiB "
              f"(load average {os.getloadavg()[0]:.2f} on {os.cpu_count()} CPUs)", flush=True)

    checks = []
    smallest, largest = min(sizes), max(sizes)
    checks.append((f"ratio at {largest} files <= {args.max_ratio}",
                   results[largest][0] <= args.max_ratio))
    checks.append((f"ratio at {smallest} files <= {args.max_ratio_small}",
                   results[smallest][0] <= args.max_ratio_small))
    checks.append((f"peak memory at {largest} files <= peak at {smallest} + 16 MiB",
                   results[largest][1] <= results[smallest][1] + 16 * 1024))
    checks.append(("every run removed the whole installation", all_removed))
    for text, ok in checks:
        print(f"{'ok    ' if ok else 'FAILED'} {text}")
    passed = sum(1 for _, ok in checks if ok)
    print(f"{passed} passed, {len(checks) - passed} failed")
    return 0 if passed == len(checks) else 1


if __name__ == "__main__":
    sys.exit(main())
