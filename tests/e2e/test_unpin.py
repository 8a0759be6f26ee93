"""The user has pinned Kivo to the taskbar and the Start menu; after the
uninstall confirmation the product's pins are gone and every other pin stays.

Wine has no Start-menu pin list; the bed registers a stand-in that records
each RemoveFromList item (tests/tools/pin_list)."""

import pytest

from kivo import DEFAULT_INSTALL_DIR, INSTALL_VALUE_SPELLINGS, install_kivo
from uninstall_log import task_lines
from uninstaller import run_uninstaller

UNPIN_END = "run task name TaskbarUnpinShortLink end"

PINS = [
    ("TaskBar", "Kivo.lnk", None),  # Kivo.exe
    ("TaskBar", "Kivo folder.lnk", DEFAULT_INSTALL_DIR),  # the folder itself is not inside
    ("TaskBar", r"Old pins\Kivo.lnk", None),  # below a pin folder: not a pin
    ("StartMenu", "Kivo strings.lnk", DEFAULT_INSTALL_DIR + r"\resources\strings.dat"),
    # Another product of the maker, in a folder whose name begins like Kivo's.
    ("StartMenu", "Kivo old.lnk", DEFAULT_INSTALL_DIR + r"Old\Kivo.exe"),
]


# However the registry spells the installation folder (a trailing backslash,
# slashes), the same pins go.
@pytest.mark.parametrize("install_value", list(INSTALL_VALUE_SPELLINGS.values()),
                         ids=list(INSTALL_VALUE_SPELLINGS))
def test_only_the_pins_into_the_installation_are_removed(machine, install_value):
    kivo = install_kivo(machine, pins=PINS, pin_list=True, install_value=install_value)
    # The user says Yes; what follows the unpinning is other tests' business.
    run_uninstaller(machine, timeout=90, until_line=UNPIN_END)
    lines = machine.log_lines()

    taskbar_kivo, _, _, start_menu_strings, _ = kivo.pins
    assert kivo.unpinned() == [taskbar_kivo, start_menu_strings]
    assert all(machine.exists(pin) for pin in kivo.pins)  # the shell removes the files

    # Right after the remote-assistance uninstall; the task itself writes nothing.
    remoting = task_lines(lines, "RemotingMachineUninstall")
    unpin = task_lines(lines, "TaskbarUnpinShortLink")
    assert [text.rsplit(" ", 1)[1] for text in remoting + unpin] == \
        ["start", "end", "start", "end"]
    texts = [line.text for line in lines]
    start, end = (texts.index(text) for text in unpin)
    assert texts.index(remoting[-1]) + 1 == start and start + 1 == end


def test_nothing_is_unpinned_on_windows_xp(machine):
    kivo = install_kivo(machine, pins=PINS, pin_list=True)
    # What Wine's version setting for the whole prefix does: GetVersionEx says 5.1.
    machine.reg_set(r"HKCU\Software\Wine", "Version", "winxp")
    run_uninstaller(machine, timeout=90, until_line=UNPIN_END)

    assert kivo.unpinned() == []
