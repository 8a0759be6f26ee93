"""The whole run on a realistic installation: the user says Yes, then OK on
the completion message, and the product is gone from the machine, while what
the installer did not put there stays."""

import dataclasses
import re

import snapshot
from kivo import DEFAULT_INSTALL_DIR, install_kivo, uninstall_manifest
from machine import SESSION_MANAGER
from regfile import RegValue
from removal import (aside_folder_of, installation_pending, pending_paths, uninstall,
                     unregistrations, wait_for_records)
from uninstall_log import task_lines

KIVO = DEFAULT_INSTALL_DIR
START_MENU = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Kivo"

# The engine's trace of a run that finds the product installed and not running.
FULL_RUN_TASKS = [f"run task name {name} {step}" for name in (
    "StartUninstall", "CheckKivoRunning", "GetUninstallEnvironment", "KillNorvaneProcess",
    "RemotingMachineUninstall", "TaskbarUnpinShortLink", "DeleteFiles", "ClearInstallDir",
    "ClearUninstallTempDir", "CompleteUninstall", "ExitUninstall") for step in ("start", "end")]


# The manifest's uninstaller, moved aside while it still ran.
HELPER_ASIDE = r"~KivoUninstHelper_\d+\.exe"

def installed_files():
    """A few hundred files in nested folders, relative to the installation."""
    files = {}
    for i in range(40):
        files[rf"Bin\kivo_module_{i:02}.dll"] = f"module {i}\n"
    for area in ("js", "css", "html", r"js\vendor", r"js\chat\views"):
        for i in range(30):
            files[rf"resources\app\{area}\part_{i:02}.dat"] = f"{area} {i}\n"
    for theme in ("light", "dark", "classic", "blue", "festival"):
        for i in range(10):
            files[rf"resources\skin\{theme}\image_{i}.png"] = f"{theme} {i}\n"
    for locale in ("zh-CN", "zh-TW", "en-US", "ja", "ko", "fr", "de", "es", "ru", "pt-BR"):
        files[rf"locales\{locale}.pak"] = locale + "\n"
    for plugin in ("chat", "meeting", "calendar", "drive", "mail"):
        for i in range(6):
            files[rf"plugins\{plugin}\{plugin}_{i}.dat"] = f"{plugin} {i}\n"
            files[rf"plugins\{plugin}\data\table_{i}.db"] = f"{plugin} table {i}\n"
    return files


@dataclasses.dataclass
class Leftovers:
    """What an installation leaves outside its manifest (removed by name)."""
    paths: list  # files and folders that must be gone
    kept_folders: list  # folders the run leaves in place, empty or not


def place_leftovers(machine):
    appdata, local = machine.appdata, machine.folders["LOCALAPPDATA"]
    common = machine.folders["CommonProgramFiles"]
    documents = machine.folders["USERPROFILE"] + r"\Documents"
    written = {
        # Built-in folders of the manifest's run.
        documents + r"\Norvane Files\Kivo\global\nt_data\MiniApp\app1\index.js": "mini app",
        appdata + r"\Kivo\versions\9.0.0.50\core.dll": "old version",
        KIVO + r"\versions\9.1.0.100\core.dll": "version",
        KIVO + r"\versions\9.1.0.100\res\strings.dat": "version strings",
        KIVO + r"\resources\app\versions\2.3\bundle.js": "app version",
        # Fixed leftovers outside the manifest.
        appdata + r"\Norvane\Kivo\AUTemp\update.part": "update",
        appdata + r"\Norvane\Kivo\PluginCommon\common.dat": "plugin common",
        appdata + r"\Norvane\Kivo\KivoCloud\cloud.db": "cloud",
        KIVO + r"\Bin\KivoCloud.dll": "cloud dll",
        KIVO + r"\Bin\ZIRUZ\ziruz.dat": "ziruz",
        KIVO + r"\Plugin\Com.Norvane.RovIrad\rov.dll": "rov",
        KIVO + r"\Plugin\Com.Norvane.Krel\krel.dll": "krel",
        KIVO + r"\Plugin\Com.Norvane.AudioVideo\av.dll": "av",
        local + r"\Google\Chrome\Application\plugins\npactivex.dll": "activex",
        local + r"\Google\Chrome\Application\plugins\npchrome.dll": "chrome",
        common + r"\Norvane\Npchrome\npchrome.dll": "npchrome",
        common + r"\Norvane\npkscall\npkscall.dll": "npkscall",
    }
    for path, content in written.items():
        machine.write(path, content)
    gone = list(written) + [
        documents + r"\Norvane Files\Kivo\global\nt_data\MiniApp",
        appdata + r"\Kivo\versions", KIVO + r"\versions", KIVO + r"\resources\app\versions",
        appdata + r"\Norvane\Kivo\AUTemp", appdata + r"\Norvane\Kivo\PluginCommon",
        appdata + r"\Norvane\Kivo\KivoCloud", KIVO + r"\Bin\ZIRUZ", KIVO + r"\Plugin",
        common + r"\Norvane\npkscall"]
    # npchrome.dll's folder stays, and the product key stays (emptied of "oversion").
    return Leftovers(gone, [common + r"\Norvane\Npchrome"])


def test_the_whole_run_removes_the_installation_and_keeps_what_is_not_its_own(machine):
    machine.reg_import("\n".join([
        r"[HKEY_CURRENT_USER\Software\Norvane\Kivo\Settings]", '"theme"="dark"', '"lang"="zh-CN"',
        r"[HKEY_CURRENT_USER\Software\Norvane\OtherProduct]", '"keep"="1"',
        r"[HKEY_LOCAL_MACHINE\Software\Classes\kivo]", '@="URL:kivo"', '"URL Protocol"=""',
        r"[HKEY_LOCAL_MACHINE\Software\Classes\kivo\shell\open\command]", '@="Kivo.exe %1"',
        r"[HKEY_LOCAL_MACHINE\Software\Classes\kivo-other]", '@="URL:other"',
        r"[HKEY_CURRENT_USER\SOFTWARE\Microsoft\Windows\CurrentVersion\Run]",
        '"KivoNT"="Kivo.exe --autostart"', '"Other"="other.exe"',
        r"[HKEY_LOCAL_MACHINE\Software\Norvane\KivoNT]", '"oversion"="9.0.0.50"',
    ]) + "\n")
    leftovers = place_leftovers(machine)

    files = installed_files()
    programs = {"Kivo.exe": "fake_kivo", r"Bin\KivoCom.dll": machine.bed.tool("unreg_marker.dll"),
                r"Bin\KivoUninstHelper.exe": "recorder"}
    # The uninstaller the manifest starts is listed last: it has ended, most
    # likely, by the time its own file goes.
    helper = r"Bin\KivoUninstHelper.exe"
    relative = [p for p in programs if p != helper] + [*files, "Uninstall.exe", helper]
    folders = sorted({"\\".join(p.split("\\")[:n]) for p in relative
                      for n in range(1, p.count("\\") + 1)})
    listed_files = [rf"{KIVO}\{p}" for p in relative] + \
        [START_MENU + r"\Kivo.lnk", START_MENU + r"\Uninstall Kivo.lnk"]
    listed_dirs = [KIVO] + [rf"{KIVO}\{f}" for f in folders] + [START_MENU]
    manifest = uninstall_manifest(
        files=listed_files, dirs=listed_dirs,
        modules=[("DLL", r"$intallpath$\Bin\KivoCom.dll", None),
                 ("EXE", r"$intallpath$\Bin\KivoUninstHelper.exe", "--uninstall")],
        keys=[("HKCU", r"Software\Norvane\Kivo\Settings", ["theme", "lang"]),
              ("HKLM", r"Software\Classes\kivo", ["@", "URL Protocol"]),
              ("HKLM", r"Software\Classes\kivo\shell\open\command", ["@"]),
              ("HKLM", r"Software\Norvane\KivoNT", ["Install", "version"])])
    desktop = machine.folders["PUBLIC"] + r"\Desktop\Kivo.lnk"
    quick_launch = machine.appdata + r"\Microsoft\Internet Explorer\Quick Launch\Kivo.lnk"
    kivo = install_kivo(
        machine, programs=programs, files=files, manifest=manifest, uninstaller="Uninstall.exe",
        shortcuts={desktop: None, quick_launch: None, START_MENU + r"\Kivo.lnk": None,
                   START_MENU + r"\Uninstall Kivo.lnk": kivo_path("Uninstall.exe")},
        pins=[("TaskBar", "Kivo.lnk", None)], pin_list=True)
    own_file = machine.write(KIVO + r"\Saved\my notes.txt", "the user's own file")
    assert len(listed_files) > 300
    machine.shutdown()  # the registry is on disk only once the server stops
    before = snapshot.take(machine)
    machine.boot()

    # 3010 only when the manifest's uninstaller still ran as its file came up
    # (checked below with what waits for the restart).
    run = uninstall(machine, kivo, exit_code=(0, 3010))

    assert task_lines(machine) == FULL_RUN_TASKS
    for path in listed_files + listed_dirs[1:] + leftovers.paths + [desktop, quick_launch]:
        assert not machine.exists(path), path
    assert machine.files_under(KIVO) == ["Saved\\", "Saved\\my notes.txt"]
    assert machine.read_bytes(own_file) == b"the user's own file"
    for folder in leftovers.kept_folders:
        assert machine.files_under(folder) == []
    assert kivo.unpinned() == kivo.pins
    assert [call for call, _, _ in unregistrations(machine)] == ["unregister"]
    assert wait_for_records(machine, "KivoUninstHelper.exe") == \
        [f'"{kivo.path("Bin")}\\KivoUninstHelper.exe" --uninstall']

    # Listed keys and values are gone, their neighbours stay.
    assert machine.reg_export(r"HKCU\Software\Norvane") == {
        r"HKEY_CURRENT_USER\Software\Norvane": {},
        r"HKEY_CURRENT_USER\Software\Norvane\OtherProduct": {"keep": RegValue("REG_SZ", "1")}}
    assert machine.reg_export(r"HKLM\Software\Classes\kivo") is None
    assert machine.reg_values(r"HKLM\Software\Classes\kivo-other") == \
        {"": RegValue("REG_SZ", "URL:other")}
    assert machine.reg_values(r"HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Run") == \
        {"Other": RegValue("REG_SZ", "other.exe")}
    # The product key's values are gone (the removal of the fixed leftovers
    # may leave the key itself, empty).
    assert machine.reg_values(r"HKLM\Software\Norvane\KivoNT") in (None, {})

    # Nothing was in use: nothing waits for a restart, and the removal temp
    # folder is gone (the only kivo_setup_ folder left holds the launcher's copy).
    # The uninstaller the manifest starts is not waited for: when it still
    # runs as its file comes up, that file alone waits for the restart in the
    # removal temp folder.
    assert installation_pending(machine, KIVO) == []
    setup_folders = [p for p in machine.files_under(machine.windows_temp)
                     if p.startswith("kivo_setup_") and p.endswith("\\") and p.count("\\") == 1]
    contents = [machine.files_under(machine.windows_temp + "\\" + f) for f in setup_folders]
    assert ["Uninstall.exe"] in contents
    contents.remove(["Uninstall.exe"])
    pending = pending_paths(machine)
    for left in contents:
        assert len(left) == 1 and re.fullmatch(HELPER_ASIDE, left[0]), contents
        assert any(path.lower().endswith("\\" + left[0].lower()) for path, _ in pending), pending
    assert run.exit_code == (3010 if pending else 0), (run.exit_code, pending)

    # The whole machine outside the installation: exactly what the Parts
    # name changed, nothing else. The uninstaller the manifest starts may
    # still run when its file is handled: moved aside and left for the
    # restart, it is the one thing that may wait there.
    aside_folders = {aside_folder_of([path]) for path, _ in pending} - {None}
    assert all(target == "" and (aside_folder_of([path]) or path in aside_folders)
               for path, target in pending), pending
    machine.shutdown()
    files, registry = before.changes(snapshot.take(machine))
    outside = {kind: {p for p in paths if not is_bed_or_installation(p)}
               for kind, paths in files.items()}
    whole = [p for p in leftovers.paths if not p.lower().startswith(KIVO.lower() + "\\")] + \
        [START_MENU, desktop, quick_launch]
    assert outside["removed"] == {p for p in before_outside(before)
                                  if any(is_at_or_under(p, w) for w in whole)}
    assert {p for p in whole if not any(is_at_or_under(r, p) for r in outside["removed"])} == set()
    appdata = machine.appdata
    # A snapshot spells the system's Temp as the disk does: compared ignoring case.
    windows_temp = re.escape(machine.windows_temp)
    helper_left = {p for p in outside["added"] if re.fullmatch(
        windows_temp + r"\\kivo_setup_\d+\\" + HELPER_ASIDE, p, re.I)}
    helper_left |= {p[:p.rindex("\\") + 1] for p in helper_left}
    setup_copy = {p for p in outside["added"] - helper_left if re.fullmatch(
        windows_temp + r"\\kivo_setup_\d+\\(Uninstall\.exe)?", p, re.I)}
    assert len(setup_copy) == 2, outside["added"]
    assert outside["added"] == setup_copy | helper_left | {
        appdata + "\\Norvane\\Kivo\\STemp\\",  # the uninstaller's temporary folder
        appdata + "\\Norvane\\Logs\\", machine.log_file}
    assert outside["changed"] == set()
    hkcu, hklm, kivo_nt = "HKCU\\Software", "HKLM\\Software", "HKLM\\Software\\Wow6432Node"
    # Wine's display driver rewrites its device entry at every start.
    registry["changed"] = {e for e in registry["changed"]
                           if not e.startswith(r"HKLM\System\CurrentControlSet\Control\Class" + "\\")}
    if pending:
        registry["added"].remove(SESSION_MANAGER + r"\[PendingFileRenameOperations]")
    assert registry == {
        "removed": {
            # The manifest's keys and values.
            hkcu + r"\Norvane\Kivo\Settings", hkcu + r"\Norvane\Kivo\Settings\[lang]",
            hkcu + r"\Norvane\Kivo\Settings\[theme]",
            hklm + r"\Classes\kivo", hklm + r"\Classes\kivo\[URL Protocol]",
            hklm + r"\Classes\kivo\[]", hklm + r"\Classes\kivo\shell\open\command",
            hklm + r"\Classes\kivo\shell\open\command\[]",
            kivo_nt + r"\Norvane\KivoNT\[Install]", kivo_nt + r"\Norvane\KivoNT\[version]",
            # The autostart value; the stale version value and the key it leaves empty.
            hkcu + r"\Microsoft\Windows\CurrentVersion\Run\[KivoNT]",
            kivo_nt + r"\Norvane\KivoNT\[oversion]", kivo_nt + r"\Norvane\KivoNT"},
        "added": set(),
        "changed": set()}


def is_at_or_under(path, folder):
    path, folder = path.lower().rstrip("\\"), folder.lower().rstrip("\\")
    return path == folder or path.startswith(folder + "\\")


def is_bed_or_installation(path):
    return any(is_at_or_under(path, f) for f in (KIVO, r"C:\kivo-bed", r"C:\kivo-records"))


def before_outside(before):
    return {entry[0] + ("\\" if entry[1] is None else "") for entry in before.files.values()
            if not is_bed_or_installation(entry[0])}


def kivo_path(relative):
    return rf"{KIVO}\{relative}"
