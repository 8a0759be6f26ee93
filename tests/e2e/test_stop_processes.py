"""Before anything is removed the uninstaller stops the maker's helper programs:
the installation's own ones only where they run from inside it, the
protection programs wherever they run."""

import pytest

from kivo import DEFAULT_INSTALL_DIR, INSTALL_VALUE_SPELLINGS, install_kivo
from uninstall_log import task_lines
from uninstaller import run_uninstaller

INSIDE = [DEFAULT_INSTALL_DIR + r"\NvBugReport.exe",
          DEFAULT_INSTALL_DIR + r"\bin\KivoExternal.exe",
          DEFAULT_INSTALL_DIR + r"\plus\KIVOPLUS.EXE"]
OUTSIDE = [r"C:\Program Files (x86)\Norvane\KivoOld\NvBugReport.exe",  # starts alike
           r"C:\Tools\KivoExternal.exe",
           r"C:\Tools\kivoplus.exe"]
ANYWHERE = [DEFAULT_INSTALL_DIR + r"\diverurudav.exe", r"C:\Tools\diverurudav.exe",
            DEFAULT_INSTALL_DIR + r"\DiveRurudavUpd.exe", r"C:\Tools\DiveRurudavUpd.exe"]


# However the registry spells the installation folder (a trailing backslash,
# slashes), the programs inside it are stopped.
@pytest.mark.parametrize("install_value", list(INSTALL_VALUE_SPELLINGS.values()),
                         ids=list(INSTALL_VALUE_SPELLINGS))
def test_the_makers_programs_are_stopped(machine, install_value):
    kivo = install_kivo(machine, install_value=install_value, uninstaller="Uninstall.exe")
    programs = {}
    for path in INSIDE + OUTSIDE + ANYWHERE:
        machine.copy_in(machine.bed.tool("sleeper"), path)
        ready = machine.scratch("ready.txt")
        programs[path] = machine.start(path, "--ready", ready)
        machine.wait_for_file(ready)

    run_uninstaller(machine, kivo.uninstaller, until_line="run task name KillNorvaneProcess end")

    stopped = ANYWHERE + INSIDE
    for path, program in programs.items():
        if path in stopped:
            assert program.wait(30) == 0, f"{path} was not stopped"
        else:
            assert program.running(), f"{path} was stopped"
    assert task_lines(machine)[:8] == [
        "run task name StartUninstall start", "run task name StartUninstall end",
        "run task name CheckKivoRunning start", "run task name CheckKivoRunning end",
        "run task name GetUninstallEnvironment start", "run task name GetUninstallEnvironment end",
        "run task name KillNorvaneProcess start", "run task name KillNorvaneProcess end"]

    # The removal goes on from here; its own tests follow it to the end.
