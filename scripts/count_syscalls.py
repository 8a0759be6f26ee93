"""System calls per listed file (not a test): the uninstall's worker against
the list yardstick (tests/tools/delete_list.exe), counted with strace -c on
their Wine processes: a silent uninstall of an installation with N listed
files minus one with none, and the yardstick over the same N files minus an
empty list, each divided by N.

    KIVO_BUILD_DIR=build /usr/bin/python3 scripts/count_syscalls.py [N]

The silent launcher runs under strace -f, which follows it into the worker it
starts and waits for; the fixed part of the run (the launcher included)
cancels out in the difference. Needs strace."""
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from machine import Bed, Machine, Template
from kivo import DEFAULT_INSTALL_DIR, install_kivo, uninstall_manifest
KIVO = DEFAULT_INSTALL_DIR
OUT = tempfile.mkdtemp(prefix="kivo-syscalls-")

def total(out):
    text = Path(out).read_text()
    calls = {}
    for line in text.splitlines():
        m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)$", line)
        if m: calls[m.group(2)] = int(m.group(1))
    return calls

N = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
bed = Bed.from_environment(); template = Template(bed).ensure()
home = bed.work_dir / "count"
m = Machine.fresh_clone(bed, template, home); m.boot()
try:
    paths = [rf"d{i%100:03}\f{i:05}.dat" for i in range(N)]
    dirs = sorted({p.split("\\")[0] for p in paths})
    results = {}
    for n_files, label in ((0, "empty"), (N, "full")):
        ps = paths[:n_files]; ds = sorted({p.split("\\")[0] for p in ps})
        man = uninstall_manifest(files=[rf"{KIVO}\{p}" for p in ["Kivo.exe", "Uninstall.exe", *ps]],
                                 dirs=[KIVO] + [rf"{KIVO}\{d}" for d in ds])
        kivo = install_kivo(m, files={p: "x" for p in ps}, manifest=man, uninstaller="Uninstall.exe")
        # Followed from its start: the silent launcher waits for its copy,
        # which it starts as a child of its own Wine process.
        out = f"{OUT}/worker-{label}.txt"
        run = subprocess.run(["strace", "-c", "-f", "-o", out, "wine", kivo.uninstaller, "/S"],
                             env=m.env, cwd=str(m.drive_c), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, timeout=600)
        code = run.returncode
        results[label] = total(f"{OUT}/worker-{label}.txt")
        print(label, "exit", code, "calls", sum(results[label].values()))
    root = KIVO  # the same paths, as deep as the worker's (the silent run removed them)
    for p in paths: m.write(root + "\\" + p, "x")
    lst = "".join(f"F {root}\\{p}\n" for p in paths) + "".join(f"D {root}\\{d}\n" for d in dirs) + f"D {root}\n"
    listed = m.write(r"C:\count.list", lst)
    # the tool's own start-up, without work
    m.write(r"C:\empty.list", "")
    for label, lst_path in (("list-empty", r"C:\empty.list"), ("list-full", listed)):
        out = f"{OUT}/{label}.txt"
        subprocess.run(["strace", "-c", "-f", "-o", out, "wine", str(bed.tool("delete_list")),
                        lst_path], env=m.env, cwd=str(m.drive_c), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        results[label] = total(out)
        print(label, "calls", sum(results[label].values()))
    def per_file(a, b):
        keys = set(results[a]) | set(results[b])
        d = {k: (results[b].get(k, 0) - results[a].get(k, 0)) / N for k in keys}
        return {k: round(v, 2) for k, v in sorted(d.items(), key=lambda kv: -kv[1]) if abs(v) >= 0.05}
    print("uninstall per file:", per_file("empty", "full"))
    print("list loop per file:", per_file("list-empty", "list-full"))
finally:
    m.shutdown()
