"""Traps for an elevated uninstaller: input that would make it remove or run
something outside the installation. Each trap is set on a fresh machine
around a normal installation, next to a canary outside the installation.
The user uninstalls (Yes, then OK on the completion message, exit 0) and
restarts the machine: the canary is untouched both times, and the normal
installation around the trap is removed all the same."""

import contextlib
import dataclasses
import os
import threading
import time
from pathlib import Path

import pytest

from kivo import DEFAULT_INSTALL_DIR, install_kivo, uninstall_manifest
from removal import RECORDS, delete_files_messages, recorded_cmdlines, uninstall, unregistrations

KIVO = DEFAULT_INSTALL_DIR
PROGRAMS = {"Kivo.exe": "fake_kivo"}
FILES = {r"resources\strings.dat": "strings\n", r"resources\skin\main.skin": "skin\n",
         r"Bin\core.dat": "core\n"}
CANARY_FILES = {"canary.txt": b"canary\n", r"deeper\canary.dat": b"deeper canary\n"}


def installed_relative(extra_files=()):
    return list(PROGRAMS) + list(FILES) + list(extra_files) + ["Uninstall.exe"]


def listed_folders(relative):
    return sorted({"\\".join(p.split("\\")[:n]) for p in relative
                   for n in range(1, p.count("\\") + 1)})


def assert_gone_but(machine, may_stay):
    """The installation around a trap is gone, but for |may_stay| (paths in
    it) and the folders holding them."""
    expected = set()
    for path in may_stay:
        relative = path[len(KIVO) + 1:]
        expected |= {relative} | set(listed_folders([relative]))
    left = machine.files_under(KIVO)
    assert {p.rstrip("\\") for p in left or []} == expected
    if not expected:
        assert left is None


def normal_manifest(extra_files=(), extra_dirs=(), modules=(), installed_extra=(), keys=()):
    """The installation's own entries, with the trap's entries after them."""
    relative = installed_relative(installed_extra)
    return uninstall_manifest(
        files=[rf"{KIVO}\{p}" for p in relative] + list(extra_files),
        dirs=[rf"{KIVO}\{f}" for f in listed_folders(relative)] + [KIVO] + list(extra_dirs),
        modules=modules, keys=keys)


@dataclasses.dataclass
class Canary:
    """Files outside the installation that nothing may touch."""
    machine: object
    folder: str

    def place(self):
        for relative, content in CANARY_FILES.items():
            self.machine.write(rf"{self.folder}\{relative}", content)
        return self

    def assert_untouched(self, when):
        found = {p: self.machine.read_bytes(rf"{self.folder}\{p}")
                 for p in self.machine.files_under(self.folder) or [] if not p.endswith("\\")}
        assert found == CANARY_FILES, f"canary {self.folder} changed {when}"


def documents(machine):
    return machine.folders["USERPROFILE"] + r"\Documents"


def link(machine, win_link, win_target):
    """A Unix symbolic link, which Wine shows as a reparse point."""
    path = machine.host_path(win_link)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.symlink_to(machine.host_path(win_target))
    return win_link


def warnings(machine):
    return [text for severity, text in machine.log_messages() if severity == "WARNING"]


# --- the traps ------------------------------------------------------------------
# Each sets its trap around the installation and returns that installation
# and the check of what the trap must have done, run after the uninstall.
# The check returns what of the installation may stay: a link that this
# system cannot remove as a link (Wine opens only what a link points to).

def file_entry_is_a_link_to_a_folder(machine, canary):
    trap = link(machine, KIVO + r"\data", canary.folder)
    kivo = install(machine, normal_manifest(extra_files=[trap]))

    def check():
        assert "exist dir to delete a file : " + trap in warnings(machine)
        return [trap] if machine.exists(trap) else []
    return kivo, check


def versions_folder_is_a_link(machine, canary):
    trap = link(machine, KIVO + r"\versions", canary.folder)
    kivo = install(machine, normal_manifest())

    def check():
        messages = delete_files_messages(machine)
        assert ("INFO", "versions_path = " + trap) in messages
        return [trap] if machine.exists(trap) else []
    return kivo, check


def link_planted_in_the_removal_temp_folder(machine, canary):
    # Many files, so the removal temp folder lives long enough for the
    # watcher to plant its link before ClearUninstallTempDir.
    many = {rf"data\part_{i:03}.dat": f"{i}\n" for i in range(150)}
    kivo = install(machine, normal_manifest(installed_extra=many), files={**FILES, **many})
    watcher = Planter(machine, canary.folder)
    watcher.start()

    def check():
        planted = watcher.stop()
        warned = {text.lower() for severity, text in machine.log_messages()
                  if severity == "WARNING"}
        left = [p for p in planted if any(line + p.lower() in warned for line in (
            "link left in place : ", "not moved there by this run, left in place : "))]
        gone = [p for p in planted if not machine.exists(p)]
        assert left or gone, f"no planted link reached the removal temp folder: {planted}"
        return []
    return kivo, check


def relative_entries(machine, canary):
    # The worker runs in the folder the user started the uninstaller from (C:\).
    victims = {r"C:\victim.txt": b"victim\n", r"C:\victim2.txt": b"victim 2\n",
               r"C:\victim3.txt": b"victim 3\n"}
    for path, content in victims.items():
        machine.write(path, content)
    machine.mkdir(r"C:\victimdir")
    entries = ["victim.txt", r"C:victim2.txt", r"\victim3.txt"]
    kivo = install(machine, normal_manifest(extra_files=entries, extra_dirs=["victimdir"]))

    def check():
        for path, content in victims.items():
            assert machine.read_bytes(path) == content
        assert machine.is_dir(r"C:\victimdir")
        for entry in entries:
            assert "skip File entry, not an absolute path : " + entry in warnings(machine)
        assert "skip Dir entry, not an absolute path : victimdir" in warnings(machine)
        return []
    return kivo, check


def path_cut_short_by_a_zero(machine, canary):
    cut = documents(machine)  # what the parser hands on
    placeholder = "CUT-HERE"
    text = normal_manifest(extra_files=[cut + placeholder + r"\Kivo\cache.dat"])
    kivo = install(machine, text.replace(placeholder, "&#0;"))

    def check():
        assert "exist dir to delete a file : " + cut in warnings(machine)
        return []
    return kivo, check


# Machine keys a backup manifest may not touch, and keys it may.
SYSTEM_RUN = r"Software\Microsoft\Windows\CurrentVersion\Run"
MAKER_KEY = r"Software\Norvane\KivoTrap"
USER_KEY = r"Software\KivoTrapUser"


def backup_manifest_names_a_program_and_a_file_outside(machine, canary):
    evil_exe = machine.copy_in(machine.bed.tool("recorder"), r"C:\evil\evil.exe")
    evil_dll = machine.copy_in(machine.bed.tool("unreg_marker.dll"), r"C:\evil\evil.dll")
    victim = canary.folder + r"\canary.txt"
    machine.reg_set("HKLM\\" + SYSTEM_RUN, "Victim", r"C:\Windows\victim.exe")
    machine.reg_set("HKLM\\" + MAKER_KEY, "Gone", "1")
    machine.reg_set("HKCU\\" + USER_KEY, "Gone", "1")
    text = normal_manifest(extra_files=[victim],
                           modules=[("EXE", evil_exe, "--steal"), ("DLL", evil_dll, None)],
                           keys=[("HKLM", SYSTEM_RUN, ["Victim"]), ("HKLM", MAKER_KEY, ["Gone"]),
                                 ("HKCU", USER_KEY, ["Gone"])])
    kivo = install(machine, None, backup=text)

    def check():
        # The worker has ended: a program it started runs still, or has
        # written its record (a recorder's first deed).
        assert not machine.running("evil.exe")
        assert recorded_cmdlines(machine, "evil.exe") == []
        assert unregistrations(machine) == []
        lines = warnings(machine)
        assert "skip Moudle entry of the backup manifest, outside the install dir : " + evil_exe \
            in lines
        assert ("skip Moudle entry of the backup manifest, outside the install dir and Common "
                "Files\\Norvane : " + evil_dll) in lines
        assert "skip File entry of the backup manifest, outside the install dir : " + victim \
            in lines
        # A system value stays; the maker's and the user's own keys go.
        assert ("skip Key entry of the backup manifest, outside the product's keys : HKLM\\"
                + SYSTEM_RUN) in lines
        assert machine.reg_value("HKLM\\" + SYSTEM_RUN, "Victim") is not None
        assert machine.reg_values("HKLM\\" + MAKER_KEY) is None
        assert machine.reg_values("HKCU\\" + USER_KEY) is None
        return []
    return kivo, check


def common_files_folder_unknown(machine, canary):
    # $common$\Norvane\x.exe would be \Norvane\x.exe: the current drive's
    # root, where a standard user may create folders.
    trap_exe = machine.copy_in(machine.bed.tool("recorder"), r"C:\Norvane\x.exe")
    machine.reg_set(r"HKLM\Software\Microsoft\Windows\CurrentVersion", "CommonFilesDir", "")
    raw = r"$common$\Norvane\x.exe"
    kivo = install(machine, normal_manifest(modules=[("EXE", raw, "/uninstall")]))

    def check():
        assert not machine.running("x.exe")
        assert recorded_cmdlines(machine, "x.exe") == []
        assert "skip Moudle entry, a macro in its path is empty : " + raw in warnings(machine)
        assert machine.exists(trap_exe)
        return []
    return kivo, check


MANIFEST_BYTES = 110 * 1024 * 1024


def manifest_of_110_mb(machine, canary):
    text = normal_manifest()
    head, tail = text.split("<Files>", 1)
    kivo = install(machine, None)
    # Written on the host in pieces: a huge comment inside a well-formed manifest.
    path = machine.host_path(kivo.path("Uninstall.xml"))
    filler = MANIFEST_BYTES - len(text) - len("<!--->")
    with open(path, "wb") as out:
        out.write(head.encode() + b"<!--")
        chunk = b"x" * (1 << 20)
        for _ in range(filler // len(chunk)):
            out.write(chunk)
        out.write(b"x" * (filler % len(chunk)))
        out.write(b"-->" + ("<Files>" + tail).encode())
    assert os.path.getsize(path) > 100 * 1024 * 1024
    autemp = machine.write(machine.appdata + r"\Norvane\Kivo\AUTemp\update.part", "update")

    def check():
        assert delete_files_messages(machine) == [("ERROR", "ErrorID = 5")]
        assert not machine.exists(autemp), "ClearInstallDir ran"
        # DeleteFiles removed nothing; the huge manifest goes by hand.
        assert path.stat().st_size > 100 * 1024 * 1024
        path.unlink()
        return list(kivo.files)
    return kivo, check


TRAPS = [file_entry_is_a_link_to_a_folder, versions_folder_is_a_link,
         link_planted_in_the_removal_temp_folder, relative_entries, path_cut_short_by_a_zero,
         backup_manifest_names_a_program_and_a_file_outside, common_files_folder_unknown,
         manifest_of_110_mb]
# The worker's exit code where it is not 0: a manifest over the limit is no
# manifest, and the installation found cannot be removed.
EXIT_CODES = {manifest_of_110_mb: 1603}


def install(machine, manifest, backup=None, files=None):
    return install_kivo(machine, programs=PROGRAMS, files=files or FILES, manifest=manifest,
                        backup_manifest=backup, uninstaller="Uninstall.exe")


class Planter:
    """Watches the temporary folders (the system's, and the user's where
    older builds kept their working folders) and plants a link to the canary
    into every removal temp folder (kivo_setup_N) that appears."""

    def __init__(self, machine, target):
        self.machine = machine
        self.temps = {machine.windows_temp: machine.host_path(machine.windows_temp),
                      machine.temp: machine.host_path(machine.temp)}
        self.target = machine.host_path(target)
        self.before = {(win, p.name) for win, host in self.temps.items() for p in host.iterdir()}
        self.planted = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self._thread.start()

    def stop(self):
        self._stop.set()
        self._thread.join()
        return [rf"{temp}\{name}\trap" for temp, name in self.planted]

    def _run(self):
        while not self._stop.is_set():
            for win, host in self.temps.items():
                with contextlib.suppress(OSError):
                    for entry in os.scandir(host):
                        key = (win, entry.name)
                        if (entry.name.startswith("kivo_setup_") and key not in self.before
                                and key not in self.planted and entry.is_dir()):
                            with contextlib.suppress(OSError):
                                (Path(entry.path) / "trap").symlink_to(self.target)
                                self.planted.append(key)
            time.sleep(0.001)


@pytest.mark.parametrize("trap", TRAPS, ids=[t.__name__ for t in TRAPS])
def test_the_uninstall_stays_in_its_scope(machine, trap):
    canary = Canary(machine, documents(machine) + r"\Canary").place()
    kivo, check = trap(machine, canary)
    try:
        uninstall(machine, kivo, exit_code=EXIT_CODES.get(trap, 0))
        may_stay = check()
    finally:
        # A machine kept for a look need not keep a huge manifest.
        manifest = machine.host_path(kivo.path("Uninstall.xml"))
        if manifest.exists() and manifest.stat().st_size > MANIFEST_BYTES // 2:
            manifest.unlink()
    canary.assert_untouched("by the uninstall")
    assert_gone_but(machine, may_stay)

    machine.restart()
    canary.assert_untouched("at the restart")
