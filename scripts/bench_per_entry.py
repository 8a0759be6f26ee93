"""Per-entry cost of the removal (not a test): the same list of files and
folders deleted by tests/tools/delete_list.exe in each of its ways, on fresh
copies of one tree in one machine of the test bed, the ways taking turns so
that the machine's load falls on all of them:

    plain       DeleteFileW / RemoveDirectoryW (the yardstick)
    attributes  the same after a GetFileAttributesW
    quick       GetFileAttributesW and the removal's quick delete
    product     the uninstall's own steps for a File and a Dir entry

    KIVO_BUILD_DIR=build /usr/bin/python3 scripts/bench_per_entry.py
        [--files 20000] [--rounds 5] [--ways plain,attributes,quick,product] [--root PATH]

Prints, per way, the median microseconds per file and per folder and their
ratio to the plain way. No limits: it tells where the time goes.
"""

import argparse
import re
import shutil
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from bench_removal import removal_list, tree, write_tree  # noqa: E402
from kivo import DEFAULT_INSTALL_DIR  # noqa: E402
from machine import Bed, Machine, Template  # noqa: E402


def one_way(machine, way, dirs, paths, root):
    """(ms for the files, ms for the folders) of one run of |way| on a tree
    at |root|."""
    write_tree(machine, root, dirs, paths)
    listed = machine.write(root + ".list", removal_list(root, dirs, paths))
    result = machine.run(machine.tool("delete_list"), "--way", way, listed, timeout=3600)
    if result.code != 0 or machine.exists(root):
        print(f"warning: {way} did not remove everything: {result.stdout.strip()}")
    total = int(re.search(r"\bms=(\d+)", result.stdout).group(1))
    files = int(re.search(r"files_ms=(\d+)", result.stdout).group(1))
    aside = machine.host_path(root + ".list.aside")
    shutil.rmtree(aside, ignore_errors=True)
    return files, total - files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--ways", default="plain,attributes,quick,product")
    parser.add_argument("--root", default=DEFAULT_INSTALL_DIR,
                        help="where the tree is made (default: where the bed installs Kivo; "
                             "its depth counts, every call walks it)")
    args = parser.parse_args()
    ways = args.ways.split(",")

    bed = Bed.from_environment()
    template = Template(bed).ensure()
    home = bed.work_dir / "bench-entries"
    machine = Machine.fresh_clone(bed, template, home)
    machine.boot()
    try:
        dirs, paths = tree(args.files, max(1, args.files // 10))
        times = {way: [] for way in ways}
        for round_number in range(args.rounds):
            for way in ways:
                times[way].append(one_way(machine, way, dirs, paths, args.root))
            print(f"round {round_number + 1}: " + ", ".join(
                f"{way} {files} + {folders} ms" for way, (files, folders) in
                ((way, times[way][-1]) for way in ways)), flush=True)
    finally:
        machine.shutdown()
        shutil.rmtree(home, ignore_errors=True)

    per_file = {w: statistics.median(t[0] for t in times[w]) * 1000 / len(paths) for w in ways}
    per_dir = {w: statistics.median(t[1] for t in times[w]) * 1000 / len(dirs) for w in ways}
    base = ways[0]
    for way in ways:
        print(f"{way:11} {per_file[way]:7.1f} us per file ({per_file[way] / per_file[base]:.2f}), "
              f"{per_dir[way]:7.1f} us per folder ({per_dir[way] / per_dir[base]:.2f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
