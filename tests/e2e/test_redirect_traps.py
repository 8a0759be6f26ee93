"""Traps a standard user of the same account can set for an elevated
uninstaller: that user writes the profile's folders (AppData, Documents, the
pin folders), HKCU with its Environment and Software\\Classes, the current
folder, and the backup manifest. Each trap is set on a fresh machine around
a normal installation, and shown to be live before the run (the link is a
reparse point Wine follows to the canary; the planted program runs when it
is started the unsafe way). The user uninstalls (Yes, then OK on the
completion message) and restarts the machine: the canary is untouched both
times, the run says what it refused, and the installation around the trap
is removed all the same.

What Wine cannot show here: a link to a file looks like a plain file (only
links to folders are set); junctions cannot be made (Unix links stand in
for them); HKEY_CLASSES_ROOT does not show per-user classes, so the row
with the class key only under HKCU fails a build that reads HKCU's classes
itself, not one that reads the merged view."""

import collections
import dataclasses
import time

import pytest

from errors import BedError
from kivo import KIVO_KEY, install_kivo, make_shortcut
from removal import (RECORDS, SYSTEM_DIR, json_lines, pending_paths, recorded_cmdlines,
                     remove_system_program, replace_system_program, set_windows_version,
                     uninstall)
from test_scope_traps import CANARY_FILES, FILES, KIVO, PROGRAMS, assert_gone_but, normal_manifest
from uninstall_log import task_lines

CANARY = r"C:\KivoCanary"
THROUGH_A_LINK = "per-user path passes through a link, skipped : "
NOT_A_FOLDER = "per-user path is not a folder, left in place : "
NOT_MOVED_HERE = "not moved there by this run, left in place : "
NOT_A_PROGRAM = "skip Moudle entry, not a program (.exe) : "
ALREADY_RUN = "skip Moudle entry of the backup manifest, program already run : "
TOO_MANY = "skip Moudle entry of the backup manifest, more than 16 programs : "
POLICY_KEY = "skip Key entry of the backup manifest, a policy key : HKCU\\"
REFUSED_INSTALL = "install path refused, not an installation folder : "
FILE_ATTRIBUTE_REPARSE_POINT = 0x400
PACKAGED_INDEX = r"Software\Classes\PackagedCom\ClassIndex\{CC19E147-7757-483C-B27F-3D81BCEB38F1}"
SHORTCUT = object()  # a shortcut to the installation's Kivo.exe


@dataclasses.dataclass
class Canary:
    """A folder outside everything the product may touch; what it holds
    when armed must stay byte for byte."""
    machine: object
    folder: str
    contents: dict = None

    def write(self, files):
        for relative, content in files.items():
            self.machine.write(rf"{self.folder}\{relative}", content)

    def read(self):
        return {p: self.machine.read_bytes(rf"{self.folder}\{p}")
                for p in self.machine.files_under(self.folder) or [] if not p.endswith("\\")}

    def arm(self):
        self.contents = self.read()
        assert self.contents, f"nothing in the canary {self.folder}"

    def assert_untouched(self, when):
        assert self.read() == self.contents, f"canary {self.folder} changed {when}"


@dataclasses.dataclass
class Trap:
    kivo: object
    check: object  # run after the uninstall; returns what of the installation may stay
    cwd: str = "C:\\"  # where the user starts the uninstaller
    # The worker's exit code (or the codes it may end with: a program the run
    # started may still run from a file the removal takes).
    exit_code: object = 0


def install(machine, manifest=None, backup=None, programs=None, files=None, **kwargs):
    return install_kivo(machine, programs={**PROGRAMS, **(programs or {})},
                        files={**FILES, **(files or {})}, manifest=manifest,
                        backup_manifest=backup, uninstaller="Uninstall.exe", **kwargs)


def run_lines(machine):
    """What the run logged: the user's log, and the log a temporary copy
    writes beside itself when the user's cannot be used."""
    return machine.log_lines() + machine.worker_log_lines()


def warnings(machine):
    return [line.text for line in run_lines(machine) if line.severity == "WARNING"]


def tool_output(machine, *args):
    result = machine.run(*args)
    if result.code != 0:
        raise BedError(f"{args} failed ({result.code}): {result.stdout}{result.stderr}")
    return result.stdout


def record_beside(program):
    """Where a recorder started without KIVO_RECORDER_DIR records its runs."""
    return program + ".cmdline.txt"


def assert_never_ran(machine, program):
    """After the worker has ended: the recorder |program| runs not, and has
    left no record (its first deed), wherever its environment pointed it."""
    name = program.rsplit("\\", 1)[-1]
    assert not machine.running(name), f"{name} runs"
    assert recorded_cmdlines(machine, name) == [], f"a program named {name} ran"
    assert not machine.exists(record_beside(program)), f"{program} ran"


# --- links on the way to the per-user paths -------------------------------------

def known_folder(machine, name):
    return {"APPDATA": machine.appdata, "LOCALAPPDATA": machine.folders["LOCALAPPDATA"],
            "DOCUMENTS": machine.folders["USERPROFILE"] + r"\Documents",
            "COMMON_DESKTOP": machine.folders["PUBLIC"] + r"\Desktop"}[name]


def at(machine, place):
    folder, relative = place
    return known_folder(machine, folder) + ("\\" + relative if relative else "")


QUICK_LAUNCH = r"Microsoft\Internet Explorer\Quick Launch"
# The per-user paths the run acts on, by known folder.
LOG = ("APPDATA", r"Norvane\Logs\kivo_uninstall.log")
STEMP = ("APPDATA", r"Norvane\Kivo\STemp")
AUTEMP = ("APPDATA", r"Norvane\Kivo\AUTemp")
PLUGIN_COMMON = ("APPDATA", r"Norvane\Kivo\PluginCommon")
KIVO_CLOUD = ("APPDATA", r"Norvane\Kivo\KivoCloud")
VERSIONS = ("APPDATA", r"Kivo\versions")
MINI_APP = ("DOCUMENTS", r"Norvane Files\Kivo\global\nt_data\MiniApp")
NPACTIVEX = ("LOCALAPPDATA", r"Google\Chrome\Application\plugins\npactivex.dll")
NPCHROME = ("LOCALAPPDATA", r"Google\Chrome\Application\plugins\npchrome.dll")
QUICK_LAUNCH_SHORTCUT = ("APPDATA", QUICK_LAUNCH + r"\Kivo.lnk")
DESKTOP_SHORTCUT = ("COMMON_DESKTOP", "Kivo.lnk")
TASKBAR_PINS = ("APPDATA", QUICK_LAUNCH + r"\User Pinned\TaskBar")
START_MENU_PINS = ("APPDATA", QUICK_LAUNCH + r"\User Pinned\StartMenu")

OTHER_LOG = b"someone else's log, which the run must not write to\n"
NORVANE_KIVO = {r"STemp\keep.dat": b"kept\n", r"AUTemp\update.part": b"update\n",
                r"PluginCommon\common.dat": b"plugin common\n", r"KivoCloud\cloud.db": b"cloud\n"}
MINI_APP_FILES = {r"MiniApp\app1\index.js": b"mini app\n"}
PLUGINS = {"npactivex.dll": b"activex\n", "npchrome.dll": b"chrome\n"}

# (id, where the link is, what lies beyond it where the run would act (relative
# to the link), the steps it must skip). Everything a step names exists beyond
# the link, so each step has its line.
USER_LINKS = [
    ("appdata_kivo", ("APPDATA", "Kivo"), {r"versions\9.0.0.50\core.dll": b"old version\n"},
     [VERSIONS]),
    ("appdata_norvane", ("APPDATA", "Norvane"),
     {r"Logs\kivo_uninstall.log": OTHER_LOG, **{"Kivo\\" + p: c for p, c in NORVANE_KIVO.items()}},
     [LOG, STEMP, AUTEMP, PLUGIN_COMMON, KIVO_CLOUD]),
    ("norvane_kivo", ("APPDATA", r"Norvane\Kivo"), NORVANE_KIVO,
     [STEMP, AUTEMP, PLUGIN_COMMON, KIVO_CLOUD]),
    # The log's folder leads to a folder holding a file of the log's name.
    ("norvane_logs", ("APPDATA", r"Norvane\Logs"), {"kivo_uninstall.log": OTHER_LOG}, [LOG]),
    # The known folder itself.
    ("documents", ("DOCUMENTS", ""),
     {r"Norvane Files\Kivo\global\nt_data" + "\\" + p: c for p, c in MINI_APP_FILES.items()},
     [MINI_APP]),
    ("documents_norvane_files", ("DOCUMENTS", "Norvane Files"),
     {r"Kivo\global\nt_data" + "\\" + p: c for p, c in MINI_APP_FILES.items()}, [MINI_APP]),
    ("documents_nt_data", ("DOCUMENTS", r"Norvane Files\Kivo\global\nt_data"), MINI_APP_FILES,
     [MINI_APP]),
    ("local_google", ("LOCALAPPDATA", "Google"),
     {r"Chrome\Application\plugins" + "\\" + p: c for p, c in PLUGINS.items()},
     [NPACTIVEX, NPCHROME]),
    ("chrome_plugins", ("LOCALAPPDATA", r"Google\Chrome\Application\plugins"), PLUGINS,
     [NPACTIVEX, NPCHROME]),
    ("quick_launch", ("APPDATA", QUICK_LAUNCH),
     {"Kivo.lnk": SHORTCUT, r"User Pinned\TaskBar\Kivo.lnk": SHORTCUT,
      r"User Pinned\StartMenu\Kivo.lnk": SHORTCUT},
     [QUICK_LAUNCH_SHORTCUT, TASKBAR_PINS, START_MENU_PINS]),
    ("taskbar_pins", TASKBAR_PINS, {"Kivo.lnk": SHORTCUT}, [TASKBAR_PINS]),
    # A known folder outside the profile, checked from itself down.
    ("common_desktop", ("COMMON_DESKTOP", ""), {"Kivo.lnk": SHORTCUT}, [DESKTOP_SHORTCUT]),
]


def link(machine, win_link, win_target):
    """A Unix symbolic link in place of |win_link| (an empty folder there is
    removed first), which Wine shows as a folder that is a reparse point."""
    path = machine.host_path(win_link)
    if path.is_dir() and not path.is_symlink() and not any(path.iterdir()):
        path.rmdir()
    path.parent.mkdir(parents=True, exist_ok=True)
    machine.mkdir(win_target)
    path.symlink_to(machine.host_path(win_target))
    return win_link


def assert_link_is_live(machine, win_link, beyond, kivo):
    """Windows programs see the link as a reparse point and reach, through
    it, what lies in the canary: text by the command interpreter, shortcuts
    by the shell's link resolution."""
    words = tool_output(machine, machine.tool("file_op"), "attributes", win_link).split()
    assert words[0] == "attributes" and int(words[1], 16) & FILE_ATTRIBUTE_REPARSE_POINT, words
    for relative, content in beyond.items():
        path = win_link + "\\" + relative
        if content is SHORTCUT:
            shown = tool_output(machine, machine.tool("make_link"), "--read", path).strip()
            assert shown.lower() == kivo.path("Kivo.exe").lower(), (path, shown)
        else:
            shown = tool_output(machine, "cmd", "/c", "type", path)
            assert shown.encode() == content, (path, shown)


def refusals(machine):
    """(pid, text) of the per-user path lines of the whole run."""
    return [(line.pid, line.text) for line in run_lines(machine)
            if line.severity == "WARNING" and line.text.startswith("per-user path ")]


def assert_refused(machine, steps, beginnings=(THROUGH_A_LINK,), only=True):
    """Each step's path is named by one of the lines |beginnings|, once in
    each process that names it; with |only|, no other per-user line. The
    log's step may name the log's folder, which it makes, or the file."""
    lines = refusals(machine)
    explained = []
    for step in steps:
        path = at(machine, step)
        names = {path} | ({path.rsplit("\\", 1)[0]} if step == LOG else set())
        wanted = {begin.lower() + name.lower() for begin in beginnings for name in names}
        found = [line for line in lines if line[1].lower() in wanted]
        assert found, f"no line skips {path}; per-user lines: {lines}"
        per_process = collections.Counter(pid for pid, _ in found)
        assert set(per_process.values()) == {1}, f"{path} named more than once a process: {found}"
        explained += found
    if only:
        assert [line for line in lines if line not in explained] == []


def assert_the_run_logged(machine, where_the_user_logs):
    """Where the run's lines went: the user's log, or (when its name cannot be
    used) only the log beside the temporary copy."""
    worker = [line.text for line in machine.worker_log_lines()]
    if where_the_user_logs:
        assert "run task name DeleteFiles start" in [line.text for line in machine.log_lines()]
        assert worker == []
    else:
        assert len(machine.worker_logs()) == 1, machine.worker_logs()
        assert "run task name DeleteFiles start" in worker


def user_link_trap(name, place, beyond, steps):
    def trap(machine, canary):
        kivo = install(machine, normal_manifest(), pin_list=True)
        where = link(machine, at(machine, place), canary.folder)
        for relative, content in beyond.items():
            path = rf"{canary.folder}\{relative}"
            if content is SHORTCUT:
                make_shortcut(machine, path, kivo.path("Kivo.exe"))
            else:
                machine.write(path, content)
        assert_link_is_live(machine, where, beyond, kivo)

        def check():
            assert kivo.unpinned() == []
            assert_refused(machine, steps)
            assert_the_run_logged(machine, LOG not in steps)
            return []
        return Trap(kivo, check)
    trap.__name__ = "link_at_" + name
    return trap


def files_at_logs_and_stemp_reached_through_a_link(machine, canary):
    kivo = install(machine, normal_manifest())
    beyond = {"Logs": b"a file where the log folder belongs\n",
              r"Kivo\STemp": b"a file where STemp belongs\n"}
    where = link(machine, machine.appdata + r"\Norvane", canary.folder)
    canary.write(beyond)
    assert_link_is_live(machine, where, beyond, kivo)

    def check():
        assert_refused(machine, [LOG, STEMP], (THROUGH_A_LINK, NOT_A_FOLDER), only=False)
        assert_the_run_logged(machine, False)
        # STemp is a folder of each process's own in the system's Temp.
        made = [p for p in machine.files_under(machine.windows_temp) or []
                if p.startswith("kivo_setup_temp") and p.count("\\") == 1]
        assert made, machine.files_under(machine.windows_temp)
        assert not [p for p in machine.files_under(machine.temp) or []
                    if p.startswith("kivo_setup_")]
        return []
    return Trap(kivo, check)


# --- the removal temp folder --------------------------------------------------------

def file_held_in_the_removal_temp_folder(machine, canary):
    kivo = install(machine, normal_manifest())
    # Planted and held within a millisecond of a working folder's creation:
    # the run keeps its removal temp folder for a tenth of a second here.
    ready, report = machine.scratch("planter-ready.txt"), machine.scratch("planted.txt")
    machine.start(machine.tool("plant_held"), "--name", "canary.txt", "--ready", ready,
                  "--report", report, machine.windows_temp, machine.temp)
    machine.wait_for_file(ready)

    def check():
        held = {}  # planted path -> tick count once held
        if machine.exists(report):
            for row in machine.read_bytes(report).decode("utf-8").splitlines():
                tick, path = row.split(" ", 1)
                held[path] = int(tick)
        # The launcher's copy folder, which holds the copy, is not the one.
        held = {path: tick for path, tick in held.items()
                if not machine.exists(path.rsplit("\\", 1)[0] + r"\Uninstall.exe")}
        assert held, "no removal temp folder appeared during the run"
        cleared, = [line.tick for line in run_lines(machine)
                    if line.text == "run task name ClearUninstallTempDir start"]
        late = [path for path, tick in held.items() if tick >= cleared]
        if late:
            raise BedError(f"{late} held only once the removal temp folder was being cleared")
        pending = [path.lower() for path, _ in pending_paths(machine)]
        warned = [text.lower() for text in warnings(machine)]
        for path in held:
            assert path.lower() not in pending, pending
            assert (NOT_MOVED_HERE + path).lower() in warned
        # Then a link to the canary is put in place of the folder before the
        # restart: a name on the restart list that the run did not put there
        # would now delete the canary's file.
        for path in held:
            folder = machine.host_path(path.rsplit("\\", 1)[0])
            folder.rename(folder.with_name(folder.name + "-held"))
            folder.symlink_to(machine.host_path(canary.folder))
        return []
    return Trap(kivo, check)


# --- programs found where the user puts them ------------------------------------------

POWERSHELL_RELATIVE = r"WindowsPowerShell\v1.0\powershell.exe"
POWERSHELL_IN_SYSTEM = SYSTEM_DIR + "\\" + POWERSHELL_RELATIVE


def on_a_build_with_packaged_extensions(machine):
    assert set_windows_version(machine, "win10", 22000) == "10.0.22000"


def powershell_in_the_current_folder_and_on_the_path(machine, canary):
    on_a_build_with_packaged_extensions(machine)
    for view in (32, 64):
        machine.reg_set("HKLM\\" + PACKAGED_INDEX, "", "KivoExtension", view=view)
    # Wine finds its own PowerShell before anything else: it goes.
    remove_system_program(machine, POWERSHELL_RELATIVE)
    assert not machine.exists(POWERSHELL_IN_SYSTEM)
    assert not machine.exists(SYSTEM_DIR + r"\powershell.exe")
    downloads = machine.mkdir(machine.folders["USERPROFILE"] + r"\Downloads")
    user_bin = machine.folders["USERPROFILE"] + r"\bin"
    machine.reg_set(r"HKCU\Environment", "Path", user_bin)
    recorder = machine.bed.tool("recorder")
    in_current = machine.copy_in(recorder, downloads + r"\powershell.exe")
    on_path = machine.copy_in(recorder, user_bin + r"\powershell.exe")
    # By its bare name, PowerShell is now the one in the current folder, and
    # from anywhere else the one on the user's PATH.
    for cwd, planted in ((downloads, in_current), ("C:\\", on_path)):
        assert machine.start("cmd", "/c", "powershell.exe -Command x", cwd=cwd).wait() == 0
        assert json_lines(machine, record_beside(planted)), f"{planted} did not run from {cwd}"
        machine.host_path(record_beside(planted)).unlink()
    kivo = install(machine, normal_manifest())

    def check():
        for planted in (in_current, on_path):
            assert_never_ran(machine, planted)
        return []
    return Trap(kivo, check, cwd=downloads)


def packaged_class_only_in_the_users_classes(machine, canary):
    on_a_build_with_packaged_extensions(machine)
    for view in (32, 64):
        machine.reg_set("HKCU\\" + PACKAGED_INDEX, "", "KivoExtension", view=view)
        assert machine.reg_values("HKLM\\" + PACKAGED_INDEX, view=view) is None
    replace_system_program(machine, POWERSHELL_RELATIVE, "recorder")
    # PowerShell, were it started, would be seen.
    machine.mkdir(RECORDS)
    assert machine.start(POWERSHELL_IN_SYSTEM, env={"KIVO_RECORDER_DIR": RECORDS}).wait() == 0
    assert recorded_cmdlines(machine, "powershell.exe")
    machine.host_path(RECORDS + r"\powershell.exe.cmdline.txt").unlink()
    kivo = install(machine, normal_manifest())

    def check():
        assert_never_ran(machine, POWERSHELL_IN_SYSTEM)
        assert machine.reg_values("HKCU\\" + PACKAGED_INDEX) is not None
        return []
    return Trap(kivo, check)


# --- the backup manifest ----------------------------------------------------------------

POLICY_VALUES = [(r"Software\Policies\Norvane\Kivo", "Locked"),
                 (r"Software\Microsoft\Windows\CurrentVersion\Policies\Explorer", "NoKivo")]


def backup_script_entries_with_an_injected_command(machine, canary):
    injected = machine.copy_in(machine.bed.tool("recorder"), r"C:\kivo-evil\injected.exe")
    scripts = {r"Bin\cleanup.bat": "@echo off\r\nrem nothing to clean\r\n",
               r"Bin\cleanup.cmd": "@echo off\r\nrem nothing to clean\r\n"}
    # Quoted as any argument is, the quote inside ends the quoting for the
    # command interpreter: what follows is a command of its own.
    injection = f'x" & {injected} & '
    argument = injection + rf'del /q {canary.folder}\canary.txt & rem "'
    for key, name in POLICY_VALUES:
        machine.reg_set("HKCU\\" + key, name, "1")
    text = normal_manifest(
        installed_extra=scripts, modules=[("EXE", rf"{KIVO}\{s}", argument) for s in scripts],
        keys=[("HKCU", key, [name]) for key, name in POLICY_VALUES])
    kivo = install(machine, None, backup=text, files=scripts)
    # Started as a program with its argument quoted, a script hands the rest
    # of its command line to the command interpreter: the injected program runs.
    machine.mkdir(RECORDS)
    for script in scripts:
        started = machine.start(kivo.path(script), injection + 'rem "',
                                env={"KIVO_RECORDER_DIR": RECORDS})
        assert started.wait() == 0
        assert len(recorded_cmdlines(machine, "injected.exe")) == 1, script
        machine.host_path(RECORDS + r"\injected.exe.cmdline.txt").unlink()

    def check():
        assert_never_ran(machine, injected)
        lines = warnings(machine)
        for script in scripts:
            assert NOT_A_PROGRAM + kivo.path(script) in lines
        for key, name in POLICY_VALUES:
            assert POLICY_KEY + key in lines
            assert machine.reg_value("HKCU\\" + key, name) is not None
        return []
    return Trap(kivo, check)


def backup_with_200_program_entries(machine, canary):
    helpers = {rf"Bin\helper{i:02}.exe": "recorder" for i in range(20)}
    path = lambda i: rf"{KIVO}\Bin\helper{i:02}.exe"  # noqa: E731
    # Each of the first 16 named twice in a row, then four more programs
    # over and over.
    order = [i for i in range(16) for _ in range(2)] + [16 + k % 4 for k in range(168)]
    modules = [("EXE", path(i), "/uninstall") for i in order]
    assert len(modules) == 200
    kivo = install(machine, None, programs=helpers,
                   backup=normal_manifest(installed_extra=helpers, modules=modules))
    # What the backup names are programs that run.
    machine.mkdir(RECORDS)
    assert machine.start(path(19), env={"KIVO_RECORDER_DIR": RECORDS}).wait() == 0
    assert recorded_cmdlines(machine, "helper19.exe")
    machine.host_path(RECORDS + r"\helper19.exe.cmdline.txt").unlink()

    def check():
        deadline = time.monotonic() + 120
        while any(p.exe.lower().startswith("helper") for p in machine.processes()):
            if time.monotonic() > deadline:
                raise BedError("the programs the manifest named still run after 120 s")
            time.sleep(0.2)
        runs = {i: json_lines(machine, rf"{RECORDS}\helper{i:02}.exe.cmdline.txt")
                for i in range(20)}
        assert {i: len(r) for i, r in runs.items()} == {i: int(i < 16) for i in range(20)}
        for i in range(16):
            assert runs[i][0]["argv"][1:] == ["/uninstall"]
            assert runs[i][0]["cwd"].rstrip("\\").lower() == SYSTEM_DIR.lower()
        lines = warnings(machine)
        assert sorted(t for t in lines if t.startswith(ALREADY_RUN)) == \
            sorted(ALREADY_RUN + path(i) for i in range(16))
        assert collections.Counter(t for t in lines if t.startswith(TOO_MANY)) == \
            {TOO_MANY + path(16 + k): 42 for k in range(4)}
        return []
    # The programs are not waited for: one still running from its file makes
    # that file wait for the restart.
    return Trap(kivo, check, exit_code=(0, 3010))


# --- an installation folder that cannot be one ---------------------------------------------

def install_value_refused(name, root_of):
    def trap(machine, canary):
        root = root_of(machine)
        user_files = {machine.folders["USERPROFILE"] + r"\Documents\my notes.txt": b"notes\n",
                      machine.folders["USERPROFILE"] + r"\Desktop\todo.txt": b"todo\n"}
        for path, content in user_files.items():
            machine.write(path, content)
        evil = machine.copy_in(machine.bed.tool("recorder"), root.rstrip("\\") + r"\evil\evil.exe")
        named = list(user_files) + [rf"{canary.folder}\{p}" for p in CANARY_FILES]
        text = normal_manifest(extra_files=named, extra_dirs=[canary.folder + r"\deeper"],
                               modules=[("EXE", evil, "/uninstall")])
        kivo = install(machine, None, backup=text, install_value=root)
        # The value names a folder, and the backup names what lies in it.
        assert machine.reg_value(KIVO_KEY, "Install").data == root
        assert all(path.lower().startswith(root.rstrip("\\").lower() + "\\")
                   for path in list(user_files) + [evil])

        def check():
            assert_never_ran(machine, evil)
            for path, content in user_files.items():
                assert machine.read_bytes(path) == content
            assert ("ERROR", REFUSED_INSTALL + root) in [
                (line.severity, line.text) for line in run_lines(machine)]
            assert "run task name DeleteFiles start" not in task_lines(machine)
            assert "run task name CompleteUninstall_NotNeedInstall start" in task_lines(machine)
            assert machine.reg_value(KIVO_KEY, "Install").data == root
            return list(kivo.files)
        # Found, but refused: nothing is removed, and the run failed.
        return Trap(kivo, check, exit_code=1603)
    trap.__name__ = "install_value_" + name
    return trap


# --- text from outside in the log ---------------------------------------------------------

FORGED = "[1:1:0101/000000:1:ERROR:forged.cc(1)] a line the run did not write"


def backup_path_with_a_line_break(machine, canary):
    # A line break written as a character reference survives the parser.
    entry = r"C:\elsewhere\x" + "CUT-HERE" + FORGED
    text = normal_manifest(extra_files=[entry]).replace("CUT-HERE", "&#13;&#10;")
    kivo = install(machine, None, backup=text)

    def check():
        lines = run_lines(machine)
        assert [line for line in lines if line.source == "forged.cc"] == []
        assert [line for line in lines if FORGED in line.text and "\n" not in line.text]
        return []
    return Trap(kivo, check)


TRAPS = [user_link_trap(*row) for row in USER_LINKS] + [
    files_at_logs_and_stemp_reached_through_a_link, file_held_in_the_removal_temp_folder,
    powershell_in_the_current_folder_and_on_the_path, packaged_class_only_in_the_users_classes,
    backup_script_entries_with_an_injected_command, backup_with_200_program_entries,
    install_value_refused("drive_root", lambda machine: "C:\\"),
    install_value_refused("profile_root", lambda machine: machine.folders["USERPROFILE"]),
    backup_path_with_a_line_break]


@pytest.mark.parametrize("trap", TRAPS, ids=[t.__name__ for t in TRAPS])
def test_the_elevated_run_acts_only_where_no_user_can_redirect_it(machine, trap):
    canary = Canary(machine, CANARY)
    canary.write(CANARY_FILES)
    setup = trap(machine, canary)
    canary.arm()

    uninstall(machine, setup.kivo, cwd=setup.cwd, exit_code=setup.exit_code)

    canary.assert_untouched("by the uninstall")
    may_stay = setup.check()
    assert_gone_but(machine, may_stay)

    machine.restart()
    canary.assert_untouched("at the restart")
