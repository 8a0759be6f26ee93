"""Stress run: the whole program, many times over on one machine, while busy
loops keep every CPU loaded. Each run starts the launcher, answers the
question with Yes and the completion message with OK, and waits for the
worker to end. A run fails when a box does not come, or a process does not
end, within the limit; the script ends with "N passed, M failed".

    KIVO_BUILD_DIR=build /usr/bin/python3 tests/e2e/stress.py [--runs 300]

Most runs find nothing installed (the shortest path through the program,
with the most box-to-task hand-overs per second); every --full-every'th run
removes a whole installation first.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

from errors import BedError
from kivo import install_kivo
from machine import Bed, Machine, Template
from programs import IDOK, Box
from uninstaller import DONE_CAPTION, QUESTION_BOX, run_uninstaller

LAUNCHER = r"C:\stress\Uninstall.exe"
LIMIT_S = 60
WINEDBG_LOADER = "/usr/lib/wine/wine64"


def start_busy_loops(count):
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"],
                             stdin=subprocess.DEVNULL) for _ in range(count)]


def clear_temp_copies(machine):
    """Each run leaves its launcher copy (the program's size) in the system's Temp."""
    temp = machine.host_path(machine.windows_temp)
    for entry in temp.glob("kivo_setup_*"):
        shutil.rmtree(entry, ignore_errors=True)


def end_leftovers(machine):
    """After a failure: what still runs of the program, and a backtrace of it."""
    notes = []
    for process in machine.running("Uninstall.exe"):
        notes.append(f"still running: {process}")
        # The 64-bit debugger: the 32-bit one cannot attach here (error 5).
        trace = subprocess.run([WINEDBG_LOADER, "winedbg", "--command", "bt all",
                                str(process.pid)], env=machine.env, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=120, check=False)
        notes.append(trace.stdout.decode("utf-8", "replace")[-6000:])
        machine.run("taskkill", "/F", "/PID", str(process.pid), timeout=60)
    return notes


def one_run(machine, full):
    """None when the run went as a user expects, else what went wrong."""
    launcher_path = LAUNCHER
    if full:
        launcher_path = install_kivo(machine, uninstaller="Uninstall.exe").uninstaller
    try:
        run = run_uninstaller(machine, launcher_path, QUESTION_BOX, Box(DONE_CAPTION, IDOK),
                              timeout=LIMIT_S, launcher_exit=None)
    except BedError as error:
        return str(error)[:2000]
    exits = list(run.exits.values())
    if run.launcher_exit != 0 or len(run.boxes) != 2 or exits != [0]:
        return f"launcher {run.launcher_exit}, boxes {len(run.boxes)}, worker exits {exits}"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--full-every", type=int, default=10)
    parser.add_argument("--load", type=int, default=os.cpu_count() or 2,
                        help="busy loops to run meanwhile")
    args = parser.parse_args()

    bed = Bed.from_environment()
    template = Template(bed).ensure()
    home = bed.work_dir / "stress"
    machine = Machine.fresh_clone(bed, template, home)
    machine.boot()
    loops = start_busy_loops(args.load)
    passed = failed = 0
    started = time.monotonic()
    try:
        machine.copy_in(bed.product_exe, LAUNCHER)
        for run in range(1, args.runs + 1):
            full = args.full_every > 0 and run % args.full_every == 0
            problem = one_run(machine, full)
            if problem is None:
                passed += 1
            else:
                failed += 1
                print(f"run {run} ({'full' if full else 'nothing installed'}) failed: {problem}")
                for note in end_leftovers(machine):
                    print("  " + note)
                print("  last log lines:")
                for line in machine.log_lines()[-12:]:
                    print(f"    {line.severity} {line.text}")
            clear_temp_copies(machine)
            if run % 25 == 0:
                print(f"after {run} runs: {passed} passed, {failed} failed "
                      f"({time.monotonic() - started:.0f} s)", flush=True)
    finally:
        for loop in loops:
            loop.kill()
        machine.shutdown()
    print(f"{passed} passed, {failed} failed")
    if failed == 0:
        shutil.rmtree(home, ignore_errors=True)
    else:
        print(f"(the machine stays in {machine.path} for a look)")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
