"""A Wine prefix used as one Windows machine by the end-to-end tests: the bed.

A template prefix is made once per build (null graphics driver, real user
folders, a font for Chinese text). Every test gets a fresh clone of it with
its own persistent wineserver; the test stops that server when it ends.
Everything here talks to one clone only and never touches another prefix:
its files, processes, folders, registry, pending restart operations and the
uninstall log. A clone may instead draw on a virtual screen of its own
(programs.Display, Machine.use_display), for pictures of what the user would
see.
"""

import contextlib
import dataclasses
import fcntl
import functools
import itertools
import json
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

from errors import BedError
from programs import WINE_MARLETT, Answerer, Program, escape
from regfile import long_root, parse_reg_file, reg_line, reg_name
from uninstall_log import parse_log

SESSION_MANAGER = r"HKLM\System\CurrentControlSet\Control\Session Manager"
AEDEBUG = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug"
REPO_DIR = Path(__file__).resolve().parents[2]


class Bed:
    """Where the build put the programs; set by ctest (tests/e2e/CMakeLists.txt)."""

    def __init__(self, build_dir, tools_dir=None, product_exe=None, work_dir=None):
        # Absolute: Wine refuses a relative WINEPREFIX, and the scripts' usage
        # lines give the build folder as "build".
        self.build_dir = Path(build_dir).resolve()
        self.tools_dir = Path(tools_dir or self.build_dir / "tests" / "tools").resolve()
        self.product_exe = Path(product_exe
                                or self.build_dir / "Uninstall" / "kivo_uninstall.exe").resolve()
        self.work_dir = Path(work_dir or self.build_dir / "e2e").resolve()
        self.prefix_script = REPO_DIR / "tests" / "tools" / "prefix.sh"

    @classmethod
    def from_environment(cls):
        build_dir = os.environ.get("KIVO_BUILD_DIR")
        if not build_dir:
            raise BedError("KIVO_BUILD_DIR is not set: run these tests through ctest, "
                           "or set it to the build directory")
        return cls(build_dir, os.environ.get("KIVO_TOOLS_DIR"),
                   os.environ.get("KIVO_PRODUCT_EXE"), os.environ.get("KIVO_E2E_DIR"))

    def tool(self, name):
        """Host path of a test program of tests/tools ("answer_box", "pin_list.dll")."""
        file_name = name if "." in name else name + ".exe"
        override = os.environ.get("KIVO_TOOL_" + re.sub(r"\W", "_", name).upper())
        path = Path(override) if override and "." not in name else self.tools_dir / file_name
        if not path.is_file():
            raise BedError(f"test program {path} is missing: build the target kivo_all_tests")
        return path


def wine_env(prefix, extra=None):
    """Environment for Wine commands on |prefix|: quiet, headless, UTF-8 argv."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "WINESERVER", "WINELOADER"):
        env.pop(name, None)
    # Without a UTF-8 locale Wine turns non-ASCII arguments into garbage.
    env.update(WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.update(extra or {})
    return env


def _quiet(args, env, timeout):
    subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=timeout, check=False)


@contextlib.contextmanager
def _file_lock(path):
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


class Timings:
    """Seconds each bed step took; appended to <work>/timings.log."""

    def __init__(self, log_file):
        self.log_file = log_file
        self.steps = []

    @contextlib.contextmanager
    def measure(self, step):
        start = time.monotonic()
        yield
        seconds = time.monotonic() - start
        self.steps.append((step, seconds))
        with contextlib.suppress(OSError), open(self.log_file, "a") as log:
            log.write(f"{step}\t{seconds:.3f}\n")


class Template:
    """The prefix every machine of this build is cloned from. Made once."""

    READY = ".kivo-e2e-ready"

    def __init__(self, bed):
        self.bed = bed
        self.path = bed.work_dir / "template"
        self.timings = Timings(bed.work_dir / "timings.log")

    def ensure(self):
        with _file_lock(self.bed.work_dir / "template.lock"):
            if (self.path / self.READY).exists():
                return self
            env = wine_env(self.path)
            with self.timings.measure("template make"):
                subprocess.run([str(self.bed.prefix_script), "make", str(self.path)], env=env,
                               stdin=subprocess.DEVNULL, check=True, timeout=600)
                # A crashing program ends at once instead of waiting in the debugger.
                for view in ("/reg:32", "/reg:64"):
                    _quiet(["wine", "reg", "add", AEDEBUG, "/v", "Debugger", "/d", "", "/f", view],
                           env, 120)
                _quiet(["wineserver", "-k"], env, 120)
            (self.path / self.READY).touch()
        return self


@dataclasses.dataclass(frozen=True)
class Process:
    pid: int
    parent: int
    exe: str  # as the process was started ("Kivo.exe")
    path: str  # full image path, "" when it could not be read


@dataclasses.dataclass
class RunResult:
    code: int  # Wine passes the low byte of the exit code only
    stdout: str
    stderr: str


class Machine:
    """One cloned prefix with its own persistent wineserver."""

    def __init__(self, bed, path, timings):
        self.bed = bed
        self.path = Path(path)
        self.timings = timings
        self.env = wine_env(self.path)
        self.drive_c = self.path / "drive_c"
        self._counter = itertools.count(1)
        self._booted = False

    @classmethod
    def clone(cls, bed, template, path):
        machine = cls(bed, path, template.timings)
        with machine.timings.measure("clone"):
            subprocess.run([str(bed.prefix_script), "clone", str(template.path), str(path)],
                           env=machine.env, stdin=subprocess.DEVNULL, check=True, timeout=300)
        machine.scratch_host.mkdir(parents=True, exist_ok=True)
        return machine

    @classmethod
    def fresh_clone(cls, bed, template, home):
        """A clone at |home|\\machine in place of whatever an earlier run left
        under |home| (its servers stopped first)."""
        cls.stop_servers_under(home)
        shutil.rmtree(home, ignore_errors=True)
        return cls.clone(bed, template, Path(home) / "machine")

    # --- the server -------------------------------------------------------

    def boot(self):
        """Starts the clone's persistent server and its background services."""
        with self.timings.measure("server start"):
            _quiet(["wineserver", "-p"], self.env, 60)
            # The first process starts the prefix's services; they keep the
            # standard handles of that process, so it gets none.
            _quiet(["wine", "cmd", "/c", "exit"], self.env, 120)
        self._booted = True

    def shutdown(self):
        """Ends every process of the clone and its server (the registry is saved)."""
        if self._booted:
            _quiet(["wineserver", "-k"], self.env, 120)
            self._booted = False

    def restart(self):
        """What a restart of Windows would do: every process ends, then the
        pending file operations are carried out at boot."""
        with self.timings.measure("restart"):
            _quiet(["wineserver", "-k"], self.env, 120)
            _quiet(["wineserver", "-p"], self.env, 60)
            _quiet(["wine", "wineboot", "-r"], self.env, 120)
        self._booted = True

    @staticmethod
    def stop_servers_under(folder):
        """Stops the servers of clones left behind under |folder| by a run that
        was killed before its fixtures could stop them."""
        for prefix in Path(folder).glob("*/system.reg"):
            _quiet(["wineserver", "-k"], wine_env(prefix.parent), 60)

    def remove(self):
        self.shutdown()
        shutil.rmtree(self.path, ignore_errors=True)

    # --- paths ------------------------------------------------------------

    @property
    def scratch_host(self):
        """A folder of the bed inside the machine (C:\\kivo-bed) for reports."""
        return self.drive_c / "kivo-bed"

    def scratch(self, name):
        """Windows path of a new file name in the bed's folder."""
        return rf"C:\kivo-bed\{next(self._counter)}-{name}"

    def host_path(self, win_path):
        """The Linux path of a Windows path (drive letters through dosdevices);
        each component is matched ignoring case, as Windows does."""
        match = re.match(r"^([A-Za-z]):[\\/]?(.*)$", win_path)
        if not match:
            raise BedError(f"not an absolute Windows path: {win_path!r}")
        current = (self.path / "dosdevices" / (match.group(1).lower() + ":")).resolve()
        for part in (p for p in re.split(r"[\\/]+", match.group(2)) if p):
            candidate = current / part
            if not candidate.exists() and current.is_dir():
                lower = part.lower()
                candidate = next((c for c in current.iterdir() if c.name.lower() == lower),
                                 candidate)
            current = candidate
        return current

    def win_path(self, host_path):
        """The Windows path of a Linux path (C: inside the clone, else Z:)."""
        host_path = Path(host_path).absolute()
        try:
            relative = host_path.relative_to(self.drive_c)
            return "C:\\" + str(relative).replace("/", "\\") if str(relative) != "." else "C:\\"
        except ValueError:
            return "Z:" + str(host_path).replace("/", "\\")

    # --- files ------------------------------------------------------------

    def exists(self, win_path):
        return os.path.lexists(self.host_path(win_path))

    def is_dir(self, win_path):
        return self.host_path(win_path).is_dir()

    def read_bytes(self, win_path):
        return self.host_path(win_path).read_bytes()

    def write(self, win_path, content):
        """Writes a file (str as UTF-8, or bytes), making missing folders."""
        path = self.host_path(win_path)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content.encode("utf-8") if isinstance(content, str) else content)
        return win_path

    def copy_in(self, host_file, win_path):
        path = self.host_path(win_path)
        path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(host_file, path)
        return win_path

    def mkdir(self, win_path):
        self.host_path(win_path).mkdir(parents=True, exist_ok=True)
        return win_path

    def files_under(self, win_dir):
        """Everything below a folder, as sorted paths relative to it ('sub\\a.txt');
        folders end in a backslash. None when the folder does not exist."""
        root = self.host_path(win_dir)
        if not root.is_dir():
            return None
        found = []
        for dirpath, dirnames, filenames in os.walk(root):
            relative = Path(dirpath).relative_to(root)
            for name in dirnames:
                found.append(str(relative / name).replace("/", "\\") + "\\")
            for name in filenames:
                found.append(str(relative / name).replace("/", "\\"))
        return sorted(p[2:] if p.startswith(".\\") else p for p in found)

    # --- programs ---------------------------------------------------------

    def tool(self, name):
        """Windows path (Z:) of a test program, to run it in place."""
        return self.win_path(self.bed.tool(name))

    def run(self, *args, timeout=60, cwd="C:\\", env=None):
        """Runs `wine ARGS...` to its end. args[0] is a Windows path, a tool's
        path or a Wine program name ("reg", "cmd")."""
        out = self.scratch_host / f"run-{next(self._counter)}"
        with open(out.with_suffix(".out"), "wb") as stdout, \
                open(out.with_suffix(".err"), "wb") as stderr:
            try:
                completed = subprocess.run(
                    ["wine", *map(str, args)], env={**self.env, **(env or {})},
                    cwd=self.host_path(cwd), stdin=subprocess.DEVNULL, stdout=stdout,
                    stderr=stderr, timeout=timeout)
            except subprocess.TimeoutExpired as error:
                raise BedError(f"{args} did not end within {timeout} s") from error
        return RunResult(completed.returncode,
                         out.with_suffix(".out").read_bytes().decode("utf-8", "replace"),
                         out.with_suffix(".err").read_bytes().decode("utf-8", "replace"))

    def start(self, program, *args, cwd="C:\\", env=None):
        """Starts a program in the background; returns a Program to wait for.
        The full Windows exit code is kept (see tests/tools/run_wait.cc)."""
        cmdline = subprocess.list2cmdline([str(program), *map(str, args)])
        return self.start_cmdline(cmdline, cwd=cwd, env=env)

    def start_cmdline(self, cmdline, cwd="C:\\", env=None):
        """Starts a program with exactly this Windows command line."""
        status = self.scratch("status.json")
        out = open(self.host_path(status).with_suffix(".out"), "wb")
        popen = subprocess.Popen(
            ["wine", str(self.bed.tool("run_wait")), "--status", status, "--cwd", cwd,
             "--escapes", "--cmdline", escape(cmdline)],
            env={**self.env, **(env or {})}, cwd=self.drive_c, stdin=subprocess.DEVNULL,
            stdout=out, stderr=subprocess.STDOUT)
        out.close()
        return Program(self, cmdline, status, popen)

    def answer(self, *boxes, timeout=30, wait_exit=False, shot_dir=None):
        """Starts answering message boxes in the background, in this order.
        timeout: seconds to wait for each box. wait_exit: afterwards also wait
        for the processes that showed the boxes and keep their exit codes.
        shot_dir: a Windows folder; each box then waits there, unanswered,
        until its picture is taken (Answerer.serve_pictures)."""
        report = self.scratch("answers.jsonl")
        args = [str(self.bed.tool("answer_box")), "--escapes", "--timeout-ms",
                str(int(timeout * 1000)), "--report", report]
        if wait_exit:
            args.append("--wait-exit")
        if shot_dir is not None:
            self.mkdir(shot_dir)
            args += ["--shot-dir", shot_dir]
        for box in boxes:
            args += ["--caption", escape(box.caption)]
            if box.body is not None:
                args += ["--expect-body", escape(box.body)]
            args += ["--press", "none" if box.press is None else str(box.press)]
        popen = subprocess.Popen(["wine", *args], env=self.env, cwd=self.drive_c,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        waits = len(boxes) * (2 if shot_dir is not None else 1) + wait_exit
        return Answerer(self, report, popen, timeout * waits + 30, shot_dir)

    def use_display(self, display, locale=None):
        """Before boot(): the clone's programs draw on |display| (a Display)
        through Wine's X11 driver, inside a Wine desktop window as large as the
        screen (Wine draws the window frames there: a bare X server has no
        window manager). |locale| ("zh_CN.UTF-8") is the Linux locale the
        programs run in; Wine takes the user's language from it (button labels).
        Only this clone changes: the template keeps the null driver."""
        if self._booted:
            raise BedError("use_display() must come before boot()")
        if locale:
            self.env.update(LANG=locale, LC_ALL=locale)
        self.env["DISPLAY"] = display.name
        width, height = display.size
        sections = [
            (r"HKEY_CURRENT_USER\Software\Wine\Drivers", "Graphics", "x11"),
            (r"HKEY_CURRENT_USER\Software\Wine\Explorer", "Desktop", "Default"),
            (r"HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops", "Default",
             f"{width}x{height}")]
        # The caption buttons are Marlett glyphs. Wine's own fonts (fonts-wine)
        # are neither in the prefix's Fonts folder nor where fontconfig looks,
        # so the font is registered by its path.
        if WINE_MARLETT.is_file():
            fonts = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Fonts"
            sections.append((fonts, "Marlett (TrueType)", self.win_path(WINE_MARLETT)))
        text = "\n".join(f"[{key}]\n{reg_line(name, 'REG_SZ', value)}\n"
                         for key, name, value in sections)
        with self.timings.measure("display settings"):
            self.reg_import(text, view=64)
            # That import ran on a server of its own; the clone starts anew
            # with these settings at boot().
            _quiet(["wineserver", "-k"], self.env, 120)

    # --- processes --------------------------------------------------------

    def processes(self):
        result = self.run(self.bed.tool("list_processes"))
        if result.code != 0:
            raise BedError(f"list_processes failed: {result.stderr}")
        return [Process(**json.loads(line)) for line in result.stdout.splitlines() if line]

    def running(self, exe):
        """Processes started as |exe| (file name, any case)."""
        return [p for p in self.processes() if p.exe.lower() == exe.lower()]

    def wait_until_gone(self, exe, timeout=30):
        deadline = time.monotonic() + timeout
        while self.running(exe):
            if time.monotonic() > deadline:
                raise BedError(f"{exe} still runs after {timeout} s: {self.running(exe)}")
            time.sleep(0.1)

    def wait_for_file(self, win_path, timeout=30):
        deadline = time.monotonic() + timeout
        while not self.exists(win_path):
            if time.monotonic() > deadline:
                raise BedError(f"{win_path} did not appear within {timeout} s")
            time.sleep(0.02)

    # --- the user's folders -------------------------------------------------

    @functools.cached_property
    def folders(self):
        """Folders as Wine reports them to a 32-bit program: APPDATA, LOCALAPPDATA,
        TEMP, USERPROFILE, ProgramFiles, CommonProgramFiles, SystemRoot, PUBLIC."""
        names = ["APPDATA", "LOCALAPPDATA", "TEMP", "USERPROFILE", "ProgramFiles",
                 "CommonProgramFiles", "SystemRoot", "PUBLIC"]
        result = self.run("cmd", "/c", "&".join(f"echo {n}=%{n}%" for n in names))
        folders = dict(line.strip().split("=", 1) for line in result.stdout.splitlines()
                       if "=" in line)
        missing = [n for n in names if folders.get(n, "%").startswith("%")]
        if missing:
            raise BedError(f"Wine reports no folder for {missing}: {result.stdout!r}")
        return folders

    @property
    def appdata(self):
        return self.folders["APPDATA"]

    @property
    def temp(self):
        return self.folders["TEMP"]

    @property
    def windows_temp(self):
        """The system's own temporary folder (<Windows folder>\\Temp), where an
        elevated run keeps its working folders (kivo_setup_N)."""
        return self.folders["SystemRoot"] + r"\Temp"

    # --- registry ---------------------------------------------------------

    def reg_import(self, text, view=32):
        """Imports .reg text (without the header line) into the given view."""
        reg_file = self.scratch("import.reg")
        content = "Windows Registry Editor Version 5.00\r\n\r\n" + text.replace("\r\n", "\n") \
            .replace("\n", "\r\n") + "\r\n"
        self.write(reg_file, b"\xff\xfe" + content.encode("utf-16-le"))
        result = self.run("reg", "import", reg_file, f"/reg:{view}")
        if result.code != 0:
            raise BedError(f"reg import failed ({result.code}): {result.stderr}\n{text}")

    def reg_set(self, key, name, value, kind="REG_SZ", view=32):
        """Sets one value; |name| None or "" is the key's default value."""
        self.reg_import(f"[{long_root(key)}]\n{reg_line(name, kind, value)}\n", view)

    def reg_delete_key(self, key, view=32):
        self.reg_import(f"[-{long_root(key)}]\n", view)

    def reg_delete_value(self, key, name, view=32):
        self.reg_import(f"[{long_root(key)}]\n{reg_name(name)}=-\n", view)

    def reg_export(self, key, view=32):
        """Every key from |key| down: {key path: {value name: RegValue}}, the
        default value under "". None when the key does not exist."""
        out = self.scratch("export.reg")
        result = self.run("reg", "export", key, out, f"/reg:{view}", "/y")
        if result.code != 0:
            return None
        return parse_reg_file(self.read_bytes(out))

    def reg_values(self, key, view=32):
        """The values of one key, or None when the key does not exist."""
        tree = self.reg_export(key, view)
        if tree is None:
            return None
        wanted = long_root(key).lower()
        return next((values for path, values in tree.items() if path.lower() == wanted), {})

    def reg_value(self, key, name, view=32):
        return (self.reg_values(key, view) or {}).get(name or "")

    def pending_renames(self):
        """PendingFileRenameOperations in order, as (source, target) pairs
        exactly as stored ("\\??\\C:\\x", "" for a deletion, "!" before a
        target that may be replaced)."""
        value = self.reg_value(SESSION_MANAGER, "PendingFileRenameOperations")
        if value is None:
            return []
        items = value.data
        if len(items) % 2:
            raise BedError(f"odd number of strings in PendingFileRenameOperations: {items}")
        return list(zip(items[0::2], items[1::2]))

    # --- the product's log --------------------------------------------------

    @property
    def log_file(self):
        return self.appdata + r"\Norvane\Logs\kivo_uninstall.log"

    def log_lines(self):
        """The uninstall log, one LogLine per message. Lines without the
        prefix continue the message before them."""
        if not self.exists(self.log_file):
            return []
        return parse_log(self.read_bytes(self.log_file))

    def log_messages(self):
        """The log as (severity, text) pairs, for readable assertions."""
        return [(line.severity, line.text) for line in self.log_lines()]

    def worker_logs(self):
        """The logs a temporary copy writes beside itself when the user's log
        cannot be used (<Windows Temp>\\kivo_setup_N\\kivo_uninstall.log)."""
        logs = self.host_path(self.windows_temp).glob("kivo_setup_*/kivo_uninstall.log")
        return sorted(self.win_path(path) for path in logs)

    def worker_log_lines(self):
        """Every worker log's lines (see worker_logs), log after log."""
        return [line for log in self.worker_logs() for line in parse_log(self.read_bytes(log))]
