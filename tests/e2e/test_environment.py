"""Finding the installation: the uninstaller reads the product's key in the
32-bit registry view and goes on with the removal only when the folder it
names exists and holds an uninstall manifest (or the manifest's backup is
kept under the uninstaller's temporary folder). Otherwise the user is told
that Kivo is removed and nothing is touched."""

import pytest

from kivo import DEFAULT_INSTALL_DIR, KIVO_KEY, install_kivo, uninstall_manifest
from regfile import reg_line
from uninstall_log import started_tasks
from uninstaller import run_uninstaller

SOURCE = "get_uninstall_environment.cc"

OPEN_FAIL = r"HKEY_LOCAL_MACHIN\Software\Norvane\KivoNT open fail"
READ_FAIL = r"HKEY_LOCAL_MACHIN\Software\Norvane\KivoNT read fail"
VERSION_READ_FAIL = r"HKEY_LOCAL_MACHIN\Software\Norvane\KivoNT version read fail"
NO_MANIFEST = "Uninstall.xml path not exists"
NO_BACKUP = "Uninstall.xml backup path not exists"

BEFORE = ["StartUninstall", "CheckKivoRunning", "GetUninstallEnvironment"]
NOTHING_TO_REMOVE = BEFORE + ["CompleteUninstall_NotNeedInstall", "ExitUninstall"]
REMOVAL_BEGINS = BEFORE + ["KillNorvaneProcess", "RemotingMachineUninstall"]
REMOTING_END = "run task name RemotingMachineUninstall end"


def lookup_lines(machine):
    """What the installation lookup logged, as (severity, text)."""
    return [(line.severity, line.text) for line in machine.log_lines() if line.source == SOURCE]


def installation_root(machine):
    """"PreviousInstallPath" as the next reader of it logs it."""
    prefix = "RemotingMachineUninstall: begin, root="
    roots = [line.text[len(prefix):].rsplit(", service_presence=", 1)[0]
             for line in machine.log_lines() if line.text.startswith(prefix)]
    assert len(roots) == 1, roots
    return roots[0]


def write_product_key(machine, values, view=32):
    """The product's key with exactly |values| ({name: (kind, data)})."""
    lines = [f"[HKEY_LOCAL_MACHINE{KIVO_KEY[4:]}]"]
    lines += [reg_line(name, kind, data) for name, (kind, data) in values.items()]
    machine.reg_import("\n".join(lines) + "\n", view=view)


# (id, install_kivo arguments, product key written instead of install_kivo's
# (None: install_kivo's own), the lookup's INFO lines). The cases from
# "manifest-and-backup-missing" on find the installation's folder but cannot
# remove it: the run fails (FOUND_NOT_REMOVABLE).
NOTHING_TO_REMOVE_CASES = [
    ("no-key", dict(registry=False), None, [OPEN_FAIL]),
    # A 64-bit program's key is not the 32-bit uninstaller's.
    ("key-only-in-64-bit-view", dict(registry=False),
     ("64", {"Install": ("REG_SZ", DEFAULT_INSTALL_DIR), "version": ("REG_SZ", "9.1.0.100")}),
     [OPEN_FAIL]),
    ("install-missing", dict(registry=False), ("32", {"version": ("REG_SZ", "9.1.0.100")}),
     [READ_FAIL]),
    ("install-not-a-string", dict(registry=False),
     ("32", {"Install": ("REG_DWORD", 1), "version": ("REG_SZ", "9.1.0.100")}), [READ_FAIL]),
    ("install-empty", dict(install_value=""), None, ["install path empty"]),
    ("install-folder-missing", dict(install_value=r"C:\Program Files (x86)\Norvane\KivoGone"),
     None, ["install path not exists"]),
    ("manifest-and-backup-missing", dict(manifest=None), None, [NO_MANIFEST, NO_BACKUP]),
    # The backup's folder is named after the version: without one, no backup.
    ("manifest-missing-no-version",
     dict(manifest=None, backup_manifest=uninstall_manifest(), registry=False),
     ("32", {"Install": ("REG_SZ", DEFAULT_INSTALL_DIR)}), [NO_MANIFEST]),
    ("version-missing", dict(version=None), None, [VERSION_READ_FAIL]),
    ("version-empty", dict(version=""), None, ["version empty"]),
]


FOUND_NOT_REMOVABLE = {"manifest-and-backup-missing", "manifest-missing-no-version",
                       "version-missing", "version-empty"}


@pytest.mark.parametrize("case, install, key, lines", NOTHING_TO_REMOVE_CASES,
                         ids=[c[0] for c in NOTHING_TO_REMOVE_CASES])
def test_without_an_installation_to_remove_the_user_is_told_and_nothing_is_touched(
        machine, case, install, key, lines):
    kivo = install_kivo(machine, **install)
    if key:
        write_product_key(machine, key[1], view=int(key[0]))
    files_before = machine.files_under(kivo.install_dir)
    key_before = machine.reg_export(KIVO_KEY)

    # The user says Yes; the run ends at the completion box, answered OK: that
    # Kivo was removed, or, when the installation is there but could not be
    # removed, that the removal did not complete, with the log's path.
    run_uninstaller(machine, exit_code=1603 if case in FOUND_NOT_REMOVABLE else 0)

    assert lookup_lines(machine) == [("INFO", line) for line in lines]
    assert started_tasks(machine) == NOTHING_TO_REMOVE
    assert machine.files_under(kivo.install_dir) == files_before
    assert machine.reg_export(KIVO_KEY) == key_before
    if kivo.backup_manifest:
        assert machine.exists(kivo.backup_manifest)


KIVO_ROOT_ENV = {"KIVO_E2E_ROOT": r"C:\Program Files (x86)\Norvane"}

# (id, install_kivo arguments, environment of the run, the lookup's INFO
# lines, "PreviousInstallPath" as its readers get it)
REMOVAL_CASES = [
    ("installed", {}, None, [], DEFAULT_INSTALL_DIR),
    ("install-expand-sz", dict(install_value=r"%KIVO_E2E_ROOT%\Kivo", value_type="REG_EXPAND_SZ"),
     KIVO_ROOT_ENV, [], DEFAULT_INSTALL_DIR),
    ("install-trailing-backslash-kept", dict(install_value=DEFAULT_INSTALL_DIR + "\\"), None, [],
     DEFAULT_INSTALL_DIR + "\\"),
    ("manifest-missing-backup-present", dict(manifest=None, backup_manifest=uninstall_manifest()),
     None, [NO_MANIFEST], DEFAULT_INSTALL_DIR),
    # The version to report has no reader in this graph: whether "rversion"
    # is there, empty or not, the run is the same (its value is checked by the
    # task's unit test).
    ("rversion-present", dict(rversion="9.1.0.200"), None, [], DEFAULT_INSTALL_DIR),
    ("rversion-empty", dict(rversion=""), None, [], DEFAULT_INSTALL_DIR),
]


@pytest.mark.parametrize("install, env, lines, root", [c[1:] for c in REMOVAL_CASES],
                         ids=[c[0] for c in REMOVAL_CASES])
def test_an_installation_found_goes_on_to_the_removal(machine, install, env, lines, root):
    install_kivo(machine, **install)

    # The user says Yes. What the chain does after the remote-assistance step,
    # the second of the removal chain, is other tests' business.
    run_uninstaller(machine, env=env, timeout=90, until_line=REMOTING_END)

    assert lookup_lines(machine) == [("INFO", line) for line in lines]
    assert started_tasks(machine)[:len(REMOVAL_BEGINS)] == REMOVAL_BEGINS
    assert "CompleteUninstall_NotNeedInstall" not in started_tasks(machine)
    # Stored as read: expanded, but with its trailing backslash.
    assert installation_root(machine) == root
