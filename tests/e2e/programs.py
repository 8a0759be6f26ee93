"""Programs a machine runs in the background and the message boxes they show:
Program (started through run_wait.exe, which keeps the full exit code),
Answerer (answer_box.exe, which answers boxes by caption and checks their
bodies), Box (one box to answer) and escape (texts for the --escapes switch of
the bed's programs). Display gives pictures of what the user would see."""

import contextlib
import dataclasses
import json
import os
import select
import shutil
import subprocess
import time
from pathlib import Path

from errors import BedError

IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO = 1, 2, 3, 4, 5, 6, 7


@dataclasses.dataclass(frozen=True)
class Box:
    """One message box to answer: its caption, the body it must show (None: any)
    and the button to press (None: only report it)."""
    caption: str
    press: int = None
    body: str = None


def escape(text):
    """Spells |text| for the --escapes switch of the test programs: printable
    ASCII without double quotes, so no locale and no quoting rule can alter it."""
    out = []
    for char in text:
        if char == "\\":
            out.append("\\\\")
        elif " " <= char <= "~" and char != '"':
            out.append(char)
        else:
            out.extend(f"\\u{unit:04x}" for unit in _utf16_units(char))
    return "".join(out)


def _utf16_units(char):
    data = char.encode("utf-16-le")
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


class Program:
    """A program started in the background through run_wait.exe."""

    def __init__(self, machine, cmdline, status, popen):
        self.machine = machine
        self.cmdline = cmdline
        self._status = status
        self._popen = popen

    def _read_status(self):
        with contextlib.suppress(OSError, ValueError):
            return json.loads(self.machine.read_bytes(self._status))
        return {}

    @property
    def pid(self):
        deadline = time.monotonic() + 30
        while True:
            ended = self._popen.poll() is not None
            status = self._read_status()
            if "pid" in status:
                return status["pid"]
            if "error" in status or ended or time.monotonic() > deadline:
                raise BedError(f"{self.cmdline} did not start: {status}")
            time.sleep(0.02)

    def running(self):
        return "exit" not in self._read_status() and self._popen.poll() is None

    def wait(self, timeout=60):
        """The program's full Windows exit code."""
        try:
            self._popen.wait(timeout)
        except subprocess.TimeoutExpired as error:
            raise BedError(f"{self.cmdline} still runs after {timeout} s") from error
        status = self._read_status()
        if "exit" not in status:
            raise BedError(f"{self.cmdline} ended without an exit code: {status}")
        return status["exit"]


class Answerer:
    """answer_box.exe running in the background."""

    def __init__(self, machine, report, popen, timeout, shot_dir=None):
        self.machine = machine
        self.report = report
        self.shot_dir = shot_dir
        self._popen = popen
        self._timeout = timeout

    def _report(self):
        if not self.machine.exists(self.report):
            return []
        text = self.machine.read_bytes(self.report).decode("utf-8")
        return [json.loads(line) for line in text.splitlines() if line]

    def seen(self):
        """What was seen so far: one dict per box (caption, body, buttons,
        topmost, pid, pressed; or an error)."""
        return [entry for entry in self._report() if "caption" in entry]

    def exits(self):
        """With wait_exit: {pid: exit code} of the processes that showed boxes."""
        return {e["pid"]: e.get("exit") for e in self._report() if "caption" not in e}

    def wait(self, timeout=None):
        """Waits until every box was answered; the list of what was seen.
        Raises BedError (with the report) on a time-out or a wrong body."""
        try:
            code = self._popen.wait(timeout or self._timeout)
        except subprocess.TimeoutExpired as error:
            self._popen.kill()
            raise BedError(f"answer_box hung; seen so far: {self._report()}") from error
        if code != 0:
            raise BedError(f"answer_box failed with {code}: {self._report()}")
        return self.seen()

    def serve_pictures(self, take):
        """With answer(shot_dir=...): until answer_box ends, lets take(request)
        picture each box it has found and not yet answered (request: step,
        caption, body, rect = [left, top, right, bottom] on the screen), then
        lets it answer. Returns what take returned, in order. Bounded by the
        answerer's own time-out; wait() then tells how it ended."""
        folder = self.machine.host_path(self.shot_dir)
        served, results = set(), []
        deadline = time.monotonic() + self._timeout
        while True:
            ended = self._popen.poll() is not None
            for request_file in sorted(folder.glob("box-*.json")):
                if request_file.name in served:
                    continue
                served.add(request_file.name)
                try:
                    results.append(take(json.loads(request_file.read_bytes().decode("utf-8"))))
                finally:
                    request_file.with_suffix(".taken").touch()
            if ended or time.monotonic() > deadline:
                return results
            time.sleep(0.02)


# --- a screen to look at ----------------------------------------------------

WINE_MARLETT = Path("/usr/share/wine/fonts/marlett.ttf")


def locale_installed(name):
    """Whether the C library has the locale |name| ("zh_CN.UTF-8")."""
    try:
        listed = subprocess.run(["locale", "-a"], capture_output=True, text=True, timeout=30,
                                check=False).stdout.split()
    except OSError:
        return False
    wanted = name.lower().replace("-", "")
    return any(item.lower().replace("-", "") == wanted for item in listed)


class Display:
    """A virtual X screen of our own (Xvfb, on a display number it finds free)
    for a machine whose windows are to be seen, and pictures of it taken with
    ImageMagick's import. Never a display somebody else runs."""

    PROGRAMS = ("Xvfb", "import")

    def __init__(self, size=(1024, 768)):
        self.size = size
        self.name = None
        self._popen = None

    @classmethod
    def missing(cls):
        """The programs it needs that are not installed."""
        return [p for p in cls.PROGRAMS if not shutil.which(p)]

    def start(self, timeout=30):
        read_end, write_end = os.pipe()
        try:
            self._popen = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                 f"{self.size[0]}x{self.size[1]}x24"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            os.close(write_end)
            write_end = None
            # Xvfb writes the display number it took once it accepts clients.
            number = b""
            deadline = time.monotonic() + timeout
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise BedError(f"Xvfb did not start within {timeout} s")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise BedError(f"Xvfb ended at start (exit {self._popen.wait()})")
                number += chunk
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.name = ":" + number.decode().strip()
        return self

    def stop(self):
        if self._popen is not None and self._popen.poll() is None:
            self._popen.terminate()
            try:
                self._popen.wait(10)
            except subprocess.TimeoutExpired:
                self._popen.kill()
                self._popen.wait(10)
        self._popen = None

    def picture(self, path, rect=None, margin=0, settle=2.0):
        """Saves a PNG of the screen, or of |rect| (left, top, right, bottom)
        with |margin| pixels of screen around it, once two captures in a row
        agree (a window just shown may still be drawing; |settle| seconds at
        most)."""
        crop = []
        if rect is not None:
            left, top = max(rect[0] - margin, 0), max(rect[1] - margin, 0)
            right = min(rect[2] + margin, self.size[0])
            bottom = min(rect[3] + margin, self.size[1])
            crop = ["-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage"]
        capture = ["import", "-display", self.name, "-window", "root", *crop]
        deadline = time.monotonic() + settle
        previous = None
        while True:
            pixels = subprocess.run([*capture, "ppm:-"], stdin=subprocess.DEVNULL,
                                    capture_output=True, check=True, timeout=30).stdout
            if pixels == previous or time.monotonic() > deadline:
                break
            previous = pixels
            time.sleep(0.1)
        subprocess.run([*capture, "-strip", f"png:{path}"], stdin=subprocess.DEVNULL,
                       capture_output=True, check=True, timeout=30)
        return Path(path)
