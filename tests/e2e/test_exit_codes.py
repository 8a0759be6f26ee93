"""What the uninstaller tells whoever started it. A user's start: the launcher
ends at once with 0, its working copy asks, shows the outcome and ends with
the outcome's code. A deployment tool's start (/S, --silent, ...): no box at
all, and the launcher waits for its copy and ends with the copy's code. In
both, the log ends with the copy's result line. One fresh machine per case."""

import dataclasses
import re

import pytest

from kivo import DEFAULT_INSTALL_DIR, KIVO_KEY, install_kivo, uninstall_manifest
from programs import IDCANCEL, IDNO, IDOK, IDYES, Box
from removal import aside_folder_of, is_inside, pending_paths
from uninstaller import run_uninstaller

NOTICE = "提示"
QUESTION = "您确定要卸载此产品吗？"
BUSY = "已有安装程序正在运行，请稍后卸载。"
RUNNING_CAPTION = "Kivo正在运行"
RUNNING_TEXT = ("Kivo正在运行，安装无法继续。\r\n"
                "请关闭Kivo并单击「重试」，或者单击「取消」退出安装。")
RESULT_CAPTION = "NorvaneKivo卸载"
DONE_TEXT = "NorvaneKivo已成功地从您的计算机移除。"
FAILED_TEXT = "NorvaneKivo未能从您的计算机完全移除。\n详细信息请查看日志文件：\n"
# Every caption the uninstaller can show: a silent run must show none of them.
CAPTIONS = (NOTICE, RUNNING_CAPTION, RESULT_CAPTION)

YES = Box(NOTICE, IDYES, QUESTION)
NO = Box(NOTICE, IDNO, QUESTION)
BUSY_OK = Box(NOTICE, IDOK, BUSY)
CANCEL_RUNNING = Box(RUNNING_CAPTION, IDCANCEL, RUNNING_TEXT)
DONE_OK = Box(RESULT_CAPTION, IDOK, DONE_TEXT)
FAILED_OK = "the failure box"  # its body names the log file: made per machine

INSTANCE_MUTEX = "_NV~KIVO~0824"
MANIFEST_LIMIT = 64 * 1024 * 1024
MAX_PATH = 260
# A whole run takes 10-30 s under Wine; the machine may be busy with others.
RUN_TIMEOUT = 240

SOME = range(1, 1 << 31)  # a count of at least one
NOTHING = dict(removed=0, moved_aside=0, waiting=0, keys=0, skipped=0, programs_failed=0,
               failures=0)
CLEAN = dict(removed=SOME, keys=SOME, waiting=0, programs_failed=0, failures=0)

RESULT_LINE = re.compile(
    r"uninstall result: (?P<code>\d+) (?P<reason>[^;]+); removed (?P<removed>\d+), "
    r"moved aside (?P<moved_aside>\d+), waiting for restart (?P<waiting>\d+), "
    r"keys and values removed (?P<keys>\d+), skipped (?P<skipped>\d+), "
    r"programs failed (?P<programs_failed>\d+), failures (?P<failures>\d+)")
STARTED = "kivo_uninstall: "


# --- the machine before the run ------------------------------------------------

@dataclasses.dataclass
class Setup:
    kivo: object
    files: list = None  # the installation folder's listing before the run
    key: dict = None  # the product key's values before the run
    kivo_exe: object = None  # a running Kivo.exe (Program), if any


def installed(machine, **options):
    """An installation with the uninstaller in its folder. Unless a manifest
    is given, its manifest lists every file, every folder that holds one, the
    folder itself and the product key's values, as the installer's does."""
    kivo = install_kivo(machine, uninstaller="Uninstall.exe", **options)
    if "manifest" not in options:
        relative = [path[len(kivo.install_dir) + 1:] for path in kivo.files]
        folders = sorted({"\\".join(parts[:n]) for parts in (r.split("\\") for r in relative)
                          for n in range(1, len(parts))})
        machine.write(kivo.manifest, uninstall_manifest(
            files=kivo.files, dirs=[kivo.path(f) for f in folders] + [kivo.install_dir],
            keys=[("HKEY_LOCAL_MACHINE", KIVO_KEY[5:], ["Install", "version"])]))
    return kivo


def run_and_wait_ready(machine, tool, *args):
    """Starts a bed program that writes --ready FILE once it holds what it should."""
    ready = machine.scratch("ready.txt")
    machine.start(machine.tool(tool), *args, "--ready", ready)
    machine.wait_for_file(ready)


def plain(machine):
    return Setup(installed(machine))


def not_installed(machine):
    # The folder and its uninstaller are there, the product's key is not.
    return Setup(installed(machine, registry=False))


def dll_in_use(machine):
    kivo = installed(machine, programs={"Kivo.exe": "fake_kivo",
                                        r"Bin\KivoCore.dll": "pin_list.dll"})
    # The bed's sleeper, run from outside the installation, keeps it loaded.
    run_and_wait_ready(machine, "sleeper", "--load", kivo.path(r"Bin\KivoCore.dll"))
    return Setup(kivo)


def kivo_running(machine):
    kivo = installed(machine)
    program = machine.start(kivo.path("Kivo.exe"))
    assert program.pid in [p.pid for p in machine.running("Kivo.exe")]
    return Setup(kivo, kivo_exe=program)


def another_setup(machine):
    kivo = installed(machine)
    run_and_wait_ready(machine, "hold_mutex", "--name", INSTANCE_MUTEX)
    return Setup(kivo)


def no_manifest(machine):
    # Neither beside the product nor its backup under the user's STemp.
    return Setup(installed(machine, manifest=None))


def manifest_padded_to(size):
    """An installation whose own, valid manifest is padded with a comment to
    exactly |size| bytes: only its size can stop it being read."""
    def prepare(machine):
        kivo = installed(machine)
        text = machine.read_bytes(kivo.manifest)
        end = text.rindex(b"</Uninstall>")
        filler = size - len(text) - len(b"<!---->\n")
        assert filler > 0
        padded = text[:end] + b"<!--" + b" " * filler + b"-->\n" + text[end:]
        assert len(padded) == size
        machine.write(kivo.manifest, padded)
        return Setup(kivo)
    return prepare


def unparseable_manifest(machine):
    kivo = installed(machine)
    text = machine.read_bytes(kivo.manifest)
    machine.write(kivo.manifest, text[:text.rindex(b"</Files>")])  # cut off mid-way
    return Setup(kivo)


def deep_file(install_dir):
    """A file below |install_dir| whose full path is exactly MAX_PATH units."""
    folder = "d" * 100
    name_length = MAX_PATH - len(install_dir) - len(folder) - 2
    return folder + "\\" + "f" * (name_length - 4) + ".dat"


def long_named_file(install_dir):
    """A file in |install_dir| with a name of 254 units: its path is longer
    than MAX_PATH, and no aside name (~name_N.ext) fits in a name's 255."""
    return "n" * 250 + ".dat"


def listed_long_path(relative_of):
    def prepare(machine):
        relative = relative_of(DEFAULT_INSTALL_DIR)
        # Written from the host side; the manifest lists it and its folder.
        kivo = installed(machine, files={r"resources\strings.dat": "strings",
                                         relative: "too long"})
        assert len(kivo.path(relative)) >= MAX_PATH
        return Setup(kivo)
    prepare.relative_of = relative_of
    return prepare


# --- one run -------------------------------------------------------------------

@dataclasses.dataclass
class Result:
    pid: int
    severity: str
    code: int
    reason: str
    counts: dict


@dataclasses.dataclass
class Run:
    code: int  # the working copy's exit code, as its starter got it
    worker_pid: int
    worker_cmdline: str
    worker_dir: str  # <Windows>\Temp\kivo_setup_N
    result: Result
    boxes: list


def started(machine):
    """(pid, command line) of each process's first log line, in order."""
    return [(line.pid, line.text[len(STARTED):]) for line in machine.log_lines()
            if line.text.startswith(STARTED)]


def result_line(machine):
    """The log's last line, which must be the run's one result line."""
    lines = machine.log_lines()
    results = [line for line in lines if line.text.startswith("uninstall result: ")]
    assert len(results) == 1, [line.text for line in results]
    last = lines[-1]
    match = RESULT_LINE.fullmatch(last.text)
    assert match, f"the log does not end with the result line: {last.text!r}"
    counts = {name: int(value) for name, value in match.groupdict().items()
              if name not in ("code", "reason")}
    return Result(last.pid, last.severity, int(match["code"]), match["reason"], counts)


def run_silent(machine, kivo, switch):
    """Starts the launcher as a deployment tool does and waits for it. Every
    caption the uninstaller uses is watched for during the whole run; a box
    would also keep the copy, and so the launcher, from ending."""
    run = run_uninstaller(machine, kivo.uninstaller, args=[switch], timeout=RUN_TIMEOUT,
                          no_boxes=True, watch=CAPTIONS, launcher_exit=None, to_the_end=False)
    # The launcher waited: its copy ended before it did.
    assert machine.running("Uninstall.exe") == []
    return run.launcher_exit, []


def run_interactive(machine, kivo, boxes):
    """Starts the launcher as a user does and answers |boxes| in order (the
    answerer checks caption and body); the code is the copy's own."""
    run = run_uninstaller(machine, kivo.uninstaller, *boxes, timeout=RUN_TIMEOUT)
    assert run.launcher_exit == 0
    assert len({seen["pid"] for seen in run.boxes}) == 1  # all from one process
    (pid, code), = run.exits.items()
    assert pid == run.boxes[0]["pid"]
    return code, run.boxes


def run_case(machine, case, setup):
    if case.switch is None:
        boxes = [failure_box(machine) if box is FAILED_OK else box for box in case.boxes]
        code, seen = run_interactive(machine, setup.kivo, boxes)
    else:
        code, seen = run_silent(machine, setup.kivo, case.switch)

    (launcher_pid, launcher_cmdline), (worker_pid, worker_cmdline) = started(machine)
    assert launcher_pid != worker_pid
    assert launcher_cmdline == f'"{setup.kivo.uninstaller}"' + (
        f" {case.switch}" if case.switch else "")
    match = re.fullmatch(r'"(.*)\\Uninstall\.exe" (.*)', worker_cmdline)
    assert match, worker_cmdline
    worker_dir, switches = match.groups()
    assert re.fullmatch(re.escape(machine.windows_temp) + r"\\kivo_setup_\d{1,5}", worker_dir,
                        re.I), worker_dir
    # Every spelling of the switch reaches the copy as one and the same.
    assert switches == ("--temp --silent" if case.switch else "--temp")
    assert all(box["pid"] == worker_pid for box in seen)
    return Run(code, worker_pid, worker_cmdline, worker_dir, result_line(machine), seen)


def failure_box(machine):
    return Box(RESULT_CAPTION, IDOK, FAILED_TEXT + machine.log_file)


# --- what a case leaves behind ------------------------------------------------

def removed_whole(machine, case, setup, run):
    """Nothing of the installation stays, nor waits for the restart; a silent
    launcher's own file went into its copy's folder."""
    kivo = setup.kivo
    assert not machine.exists(kivo.install_dir), machine.files_under(kivo.install_dir)
    assert [p for p, _ in pending_paths(machine) if is_inside(p, kivo.install_dir)
            or p.lower() == kivo.install_dir.lower()] == []
    assert machine.reg_values(KIVO_KEY) is None
    assert_launcher_moved(machine, case, run)


def assert_launcher_moved(machine, case, run):
    moved = run.worker_dir + r"\launcher_Uninstall.exe"
    if case.switch:
        assert machine.read_bytes(moved) == machine.bed.product_exe.read_bytes()
        assert all(target == "" or moved.lower() not in target.lower()
                   for _, target in pending_paths(machine))
    else:
        # The user's launcher had ended: the removal deleted it in place.
        assert not machine.exists(moved)


def left_alone(machine, case, setup, run):
    """The installation is as it was before the run."""
    assert machine.files_under(setup.kivo.install_dir) == setup.files
    assert machine.reg_values(KIVO_KEY) == setup.key
    assert not machine.exists(run.worker_dir + r"\launcher_Uninstall.exe")


def kivo_left_running(machine, case, setup, run):
    left_alone(machine, case, setup, run)
    assert setup.kivo_exe.running()


def aside_dll_waits(machine, case, setup, run):
    """The loaded DLL waits for the restart in the removal's own folder;
    everything else went."""
    pending = [path for path, target in pending_paths(machine) if target == ""]
    aside = aside_folder_of(pending)
    assert aside is not None and is_inside(aside, machine.windows_temp), pending
    assert machine.files_under(aside) == ["~KivoCore_1.dll"]
    assert aside + r"\~KivoCore_1.dll" in pending
    removed_whole(machine, case, setup, run)


def long_path_stays(machine, case, setup, run):
    """The file stays as it was, where the manifest lists it, and nothing
    else of its name was left in its folder."""
    relative = case.prepare.relative_of(setup.kivo.install_dir)
    path = setup.kivo.path(relative)
    assert machine.read_bytes(path) == b"too long"
    folder = path.rsplit("\\", 1)[0]
    assert [name for name in machine.files_under(folder) if name.startswith("~")] == []
    assert not any(relative.split("\\")[-1] in p for p, _ in pending_paths(machine))


# --- the table -----------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Case:
    prepare: object  # machine -> Setup
    switch: str = None  # the silent switch as given; None for a user's start
    boxes: tuple = ()  # a user's start: the boxes, answered in this order
    code: int = 0
    reason: str = "removed"
    counts: dict = dataclasses.field(default_factory=lambda: CLEAN)
    leaves: object = None  # checks of what is left: (machine, case, setup, run)


FAILED = "removal failed: "
STAYS = FAILED + "listed files or folders stay"
STAYS_COUNTS = dict(waiting=0, failures=SOME)
CASES = {
    # Removed, nothing waits for a restart.
    "removed-silent-S": Case(plain, "/S", leaves=removed_whole),
    "removed-silent-dashdash": Case(plain, "--silent", leaves=removed_whole),
    "removed-silent-slash-word": Case(plain, "/silent", leaves=removed_whole),
    "removed-silent-dash-word": Case(plain, "-silent", leaves=removed_whole),
    "removed-user": Case(plain, None, (YES, DONE_OK), leaves=removed_whole),
    "manifest-at-the-limit-silent": Case(manifest_padded_to(MANIFEST_LIMIT), "/Silent",
                                         leaves=removed_whole),
    "not-installed-silent-s": Case(not_installed, "/s", reason="not installed",
                                   counts=NOTHING, leaves=left_alone),
    # Removed, a loaded DLL waits for the restart.
    "dll-in-use-user": Case(dll_in_use, None, (YES, DONE_OK), 3010,
                            "removed, restart required",
                            dict(CLEAN, moved_aside=SOME, waiting=SOME), aside_dll_waits),
    "dll-in-use-silent": Case(dll_in_use, "-SILENT", (), 3010, "removed, restart required",
                              dict(CLEAN, moved_aside=SOME, waiting=SOME), aside_dll_waits),
    # Stopped before anything was removed.
    "no-at-the-question": Case(plain, None, (NO,), 1602, "cancelled by the user", NOTHING,
                               left_alone),
    "cancel-while-kivo-runs": Case(kivo_running, None, (YES, CANCEL_RUNNING), 1602,
                                   "cancelled by the user", NOTHING, kivo_left_running),
    "another-setup-user": Case(another_setup, None, (BUSY_OK,), 1618,
                               "another setup program is running", NOTHING, left_alone),
    "another-setup-silent": Case(another_setup, "/S", (), 1618,
                                 "another setup program is running", NOTHING, left_alone),
    "kivo-runs-silent": Case(kivo_running, "--SILENT", (), 1618, "Kivo is running", NOTHING,
                             kivo_left_running),
    # The installation is there and could not be removed.
    "no-manifest-user": Case(no_manifest, None, (YES, FAILED_OK), 1603,
                             FAILED + "no uninstall manifest, neither beside the product nor "
                             "its backup", NOTHING, left_alone),
    "no-manifest-silent": Case(no_manifest, "/S", (), 1603,
                               FAILED + "no uninstall manifest, neither beside the product "
                               "nor its backup", NOTHING, left_alone),
    "manifest-over-the-limit-user": Case(manifest_padded_to(MANIFEST_LIMIT + 1), None,
                                         (YES, FAILED_OK), 1603,
                                         FAILED + "the uninstall manifest cannot be used",
                                         dict(removed=0, failures=0), left_alone),
    "manifest-unparseable-silent": Case(unparseable_manifest, "/S", (), 1603,
                                        FAILED + "the uninstall manifest cannot be used",
                                        dict(removed=0, failures=0), left_alone),
    "listed-path-too-long-user": Case(listed_long_path(long_named_file), None,
                                      (YES, FAILED_OK), 1603, STAYS, STAYS_COUNTS,
                                      long_path_stays),
    "listed-path-of-max-path-silent": Case(listed_long_path(deep_file), "/S", (), 1603, STAYS,
                                           STAYS_COUNTS, long_path_stays),
}


@pytest.mark.parametrize("case", list(CASES.values()), ids=list(CASES))
def test_exit_code_boxes_and_result_line(machine, case):
    setup = case.prepare(machine)
    setup.files = machine.files_under(setup.kivo.install_dir)
    setup.key = machine.reg_values(KIVO_KEY)

    run = run_case(machine, case, setup)

    assert run.code == case.code
    result = run.result
    assert (result.pid, result.code, result.reason) == (run.worker_pid, case.code, case.reason)
    assert result.severity == ("ERROR" if case.code == 1603 else "INFO")
    for name, expected in case.counts.items():
        assert result.counts[name] in (expected if isinstance(expected, range) else [expected]), \
            (name, result.counts)
    if case.leaves:
        case.leaves(machine, case, setup, run)
