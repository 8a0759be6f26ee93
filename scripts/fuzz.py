#!/usr/bin/env python3
"""Fuzzing of the uninstall manifest reader, the path macros and the task
graph loader, in-process under Wine.

    python3 scripts/fuzz.py [--build-dir build] [--count 20000] [--seed 1]
                            [--kinds manifest,graph] [--out DIR]

For each kind, runs the build's kivo_fuzz.exe over --count inputs made from
the seed documents (tests/fuzz/testdata; the graph also starts from the
embedded graph), then over the fixed cases: the seeds themselves and every
input that once failed (tests/fuzz/testdata/crashes/<kind>s). The same seed
gives the same inputs. A failed input is saved in the output folder (default
<build>/fuzz) and named in a FAILED line. Ends with "N passed, M failed";
exit code 0 only when nothing failed.

--self-check runs 30 inputs of which one crashes its child, one stops making
progress and one tries to start a program: each must fail alone, its input
saved.

Runs in the build's own Wine prefix: made if missing; its server is started
for the run and stopped afterwards unless one was already running (ctest's).
"""

import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
TESTDATA = ROOT / "tests" / "fuzz" / "testdata"
EMBEDDED_GRAPH = ROOT / "Uninstall" / "res" / "setup_task.xml"
SUMMARY = re.compile(r"^(\w+): (\d+) inputs, (\d+) passed, (\d+) failed; (\d+) loaded and read "
                     r"through; (\d+) ms, ([\d.]+) inputs/s$")


def windows_path(path):
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def wine_env(prefix):
    env = dict(os.environ)
    env.update(WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def start_server(build):
    """Makes the prefix if needed and starts its persistent server. True when
    this call started it (so it is ours to stop)."""
    prefix = build / "wineprefix"
    subprocess.run(["bash", str(ROOT / "tests" / "tools" / "prefix.sh"), "make", str(prefix)],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    # Refused (non-zero) when a server of the prefix already runs.
    started = subprocess.run(["wineserver", "-p"], env=wine_env(prefix),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode == 0
    return started


def stop_server(build):
    env = wine_env(build / "wineprefix")
    for flag in ("-k", "-w"):
        subprocess.run(["wineserver", flag], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


def run_fuzzer(build, arguments, timeout):
    """Runs kivo_fuzz.exe; returns (exit code, output lines). The output goes
    through a file: Wine's background processes may hold a pipe open."""
    exe = build / "tests" / "fuzz" / "kivo_fuzz.exe"
    if not exe.is_file():
        sys.exit(f"fuzz: {exe} is missing: build the target kivo_all_tests")
    with tempfile.TemporaryFile() as out:
        code = subprocess.run(["wine", str(exe)] + arguments, env=wine_env(build / "wineprefix"),
                              stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                              timeout=timeout).returncode
        out.seek(0)
        return code, out.read().decode("utf-8", "replace").splitlines()


def existing(*paths):
    return ";".join(windows_path(p) for p in paths if p.exists())


def self_check(build, out):
    """The runner's own check: a child made to crash, one made to stop and
    one that tries to start a program must each fail exactly their input,
    with that input saved, and every other input pass."""
    out = out / "self-check"
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("failed-*.xml"):
        old.unlink()
    code, lines = run_fuzzer(build, [
        "--kind=graph", f"--seeds={existing(TESTDATA / 'graphs')}", f"--out={windows_path(out)}",
        "--count=30", "--batch=10", "--crash-at=7", "--hang-at=12", "--start-at=20",
        "--input-timeout-ms=3000"], timeout=300)
    for line in lines:
        print(line)
    failed = [line for line in lines if line.startswith("FAILED")]
    expected = [
        "FAILED graph input 7 (seed 1, input 7): crashed with exception 0xC0000005",
        "FAILED graph input 12 (seed 1, input 12): no progress for 3000 ms",
        "FAILED graph input 20 (seed 1, input 20): refused a call of CreateProcessW: the fuzzer "
        "must not act",
    ]
    saved = sorted(p.name for p in out.glob("failed-*.xml"))
    ok = (code == 1 and failed == expected
          and saved == ["failed-graph-s1-12.xml", "failed-graph-s1-20.xml", "failed-graph-s1-7.xml"]
          and any(line.startswith("graph: 30 inputs, 27 passed, 3 failed;") for line in lines))
    print("self-check " + ("passed" if ok else f"FAILED (exit code {code}, saved {saved})"))
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=str(ROOT / "build"))
    parser.add_argument("--count", type=int, default=20000, help="inputs of each kind")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--kinds", default="manifest,graph")
    parser.add_argument("--out", help="where failed inputs go (default: <build>/fuzz)")
    parser.add_argument("--self-check", action="store_true",
                        help="only check that the runner catches a crash, a stop and a start")
    args = parser.parse_args()

    build = pathlib.Path(args.build_dir).resolve()
    out = pathlib.Path(args.out).resolve() if args.out else build / "fuzz"
    out.mkdir(parents=True, exist_ok=True)
    # A generous bound for the whole run; the program bounds each input.
    timeout = 600 + args.count

    ours = start_server(build)
    if args.self_check:
        try:
            return self_check(build, out)
        finally:
            if ours:
                stop_server(build)
    passed = failed = 0
    try:
        for kind in args.kinds.split(","):
            seeds = existing(TESTDATA / f"{kind}s", *([EMBEDDED_GRAPH] if kind == "graph" else []))
            cases = existing(TESTDATA / f"{kind}s", TESTDATA / "crashes" / f"{kind}s",
                             *([EMBEDDED_GRAPH] if kind == "graph" else []))
            common = [f"--kind={kind}", f"--out={windows_path(out)}", f"--seed={args.seed}"]
            for name, extra in (("generated", [f"--seeds={seeds}", f"--count={args.count}"]),
                                ("fixed cases", [f"--cases={cases}"])):
                started = time.monotonic()
                code, lines = run_fuzzer(build, common + extra, timeout)
                for line in lines:
                    print(line)
                summaries = [SUMMARY.match(line) for line in lines if SUMMARY.match(line)]
                if code not in (0, 1) or len(summaries) != 1:
                    print(f"fuzz: {kind} {name}: the run did not complete (exit code {code})")
                    return 2
                summary = summaries[0]
                passed += int(summary.group(3))
                failed += int(summary.group(4))
                print(f"  ({kind}, {name}: {time.monotonic() - started:.1f} s with Wine's "
                      f"start-up)")
    finally:
        if ours:
            stop_server(build)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
