"""The program as a whole: the launcher relaunches a temporary copy, the copy
runs the graph, both log to the uninstall log; the support library's delete
and restart-time delete on a real machine."""

import re
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

from kivo import install_kivo
from uninstall_log import task_lines
from uninstaller import DONE_CAPTION, NO_BOX, QUESTION, last_box, run_uninstaller

REPO = Path(__file__).resolve().parents[2]


def started_lines(machine):
    """(pid, command line) of each process's first log line."""
    return [(line.pid, line.text[len("kivo_uninstall: "):]) for line in machine.log_lines()
            if line.text.startswith("kivo_uninstall: ")]


def temp_copies(machine):
    """The launcher's copies, each in a folder of its own in the system's Temp."""
    listing = machine.files_under(machine.windows_temp) or []
    return [p for p in listing if re.fullmatch(r"kivo_setup_\d{1,5}\\Uninstall\.exe", p)]


def test_launcher_starts_its_temporary_copy_and_no_ends_both(machine):
    kivo = install_kivo(machine, uninstaller="Uninstall.exe")

    # The launcher exits before its copy asks anything: nobody answers yet.
    run = run_uninstaller(machine, kivo.uninstaller, NO_BOX, timeout=30, exit_code=1602,
                          answer_after_launcher=True)
    seen = run.boxes

    assert [box["body"] for box in seen] == [QUESTION]
    assert list(run.exits.values()) == [1602]
    copies = temp_copies(machine)
    assert len(copies) == 1
    copy = machine.windows_temp + "\\" + copies[0]
    assert machine.read_bytes(copy) == machine.read_bytes(kivo.uninstaller)
    assert not any(p.startswith("kivo_setup_") for p in machine.files_under(machine.temp) or [])

    started = started_lines(machine)
    # The Windows folder's name is spelled as the system gives it.
    assert [cmd.lower() for _, cmd in started] == [f'"{kivo.uninstaller}"'.lower(),
                                                   f'"{copy}" --temp'.lower()]
    assert started[0][0] != started[1][0]
    assert seen[0]["pid"] == started[1][0]
    assert task_lines(machine) == [
        "run task name StartUninstall start", "run task name StartUninstall end",
        "run task name ExitUninstall_ResultCancel start",
        "run task name ExitUninstall_ResultCancel end"]
    # Every line of the log carries process id, thread id, time and tick count.
    raw = machine.read_bytes(machine.log_file).decode("utf-8").splitlines()
    assert raw and all(re.match(r"\[\d+:\d+:\d{4}/\d{6}:\d+:[A-Z_]+:", line) for line in raw)

    # A second run appends to the same log.
    first_log = machine.read_bytes(machine.log_file)
    run_uninstaller(machine, kivo.uninstaller, NO_BOX, timeout=30, exit_code=1602,
                    answer_after_launcher=True)
    log = machine.read_bytes(machine.log_file)
    assert log.startswith(first_log) and len(log) > len(first_log)
    assert len(started_lines(machine)) == 4


def worker_messages(machine):
    return [(line.severity, line.text) for line in machine.worker_log_lines()]


def test_plain_files_named_logs_and_stemp_are_left_in_place(machine):
    kivo = install_kivo(machine, uninstaller="Uninstall.exe")
    logs = machine.write(machine.appdata + r"\Norvane\Logs", "a file where the log folder belongs")
    stemp = machine.write(machine.appdata + r"\Norvane\Kivo\STemp", "a file where STemp belongs")

    run_uninstaller(machine, kivo.uninstaller, NO_BOX, exit_code=1602)

    assert machine.read_bytes(logs) == b"a file where the log folder belongs"
    assert machine.read_bytes(stemp) == b"a file where STemp belongs"
    # The launcher wrote no log; its copy wrote one beside itself.
    copy_folder, = {p.split("\\")[0] for p in temp_copies(machine)}
    assert [log.lower() for log in machine.worker_logs()] == \
        [rf"{machine.windows_temp}\{copy_folder}\kivo_uninstall.log".lower()]
    messages = worker_messages(machine)
    assert "run task name StartUninstall start" in [text for _, text in messages]
    for path in (logs, stemp):
        assert ("WARNING", "per-user path is not a folder, left in place : " + path) in messages
    # STemp falls back to a folder of the process's own in the system's Temp.
    fallback = [p for p in machine.files_under(machine.windows_temp)
                if re.fullmatch(r"kivo_setup_temp\d{1,5}\\", p)]
    assert len(fallback) == 2


def test_a_blocked_temp_folder_falls_back_to_the_system_temporary_folder(machine):
    kivo = install_kivo(machine, uninstaller="Uninstall.exe")
    # A plain file where the folder "Kivo" must go: "Kivo\STemp" cannot be made.
    machine.write(machine.appdata + r"\Norvane\Kivo", "blocks STemp")

    run_uninstaller(machine, kivo.uninstaller, NO_BOX, exit_code=1602)

    fallback = [p for p in machine.files_under(machine.windows_temp)
                if re.fullmatch(r"kivo_setup_temp\d{1,5}\\", p)]
    # One for the launcher, one for its copy: each process sets up its own.
    assert len(fallback) == 2
    assert not any(p.startswith("kivo_setup_") for p in machine.files_under(machine.temp) or [])
    assert not machine.is_dir(machine.appdata + r"\Norvane\Kivo")


# The program's task classes as its registry must hold them: in this order,
# whatever order the linker runs their registrations in. A new task class of
# the program gets its line here.
PROGRAM_TASK_CLASSES = [
    "TaskExit",
    "ClearUninstallTempDir",
    "CheckKivoRunning",
    "ClearInstallDir",
    "CompleteUninstall",
    "RemotingMachineUninstall",
    "DeleteFiles",
    "GetUninstallEnvironment",
    "KillNorvaneProcess",
    "StartUninstall",
    "TaskbarUnpinShortLink",
    "UninstallVevuRe",
    "UninstallPellux",
    "UninstallUploadResult",
]


def registered_task_classes(machine):
    """The worker's "task classes:" line (its registry's classes in slot order),
    as a list; the line must be there once."""
    logged, = [text for _, text in machine.log_messages() if text.startswith("task classes: ")]
    return logged[len("task classes: "):].split(",")


def test_the_worker_registers_every_class_its_graph_names_in_the_stated_order(machine):
    kivo = install_kivo(machine, uninstaller="Uninstall.exe")
    run_uninstaller(machine, kivo.uninstaller, NO_BOX, exit_code=1602)

    registered = registered_task_classes(machine)
    assert registered == PROGRAM_TASK_CLASSES
    graph = ET.parse(REPO / "Uninstall" / "res" / "setup_task.xml").getroot()
    named = {task.get("class") for task in graph.iter("Task")}
    assert named - set(registered) == set()


GRAPH_FAILED = ("ERROR", "uninstall result: 1603 removal failed: the task graph stopped before "
                "its end; removed 0, moved aside 0, waiting for restart 0, keys and values "
                "removed 0, skipped 0, programs failed 0, failures 0")


@pytest.mark.parametrize("silent", [False, True], ids=["interactive", "silent"])
def test_a_worker_whose_graph_does_not_load_exits_1603_and_logs_why(machine, silent):
    exe = machine.copy_in(machine.bed.build_dir / "Uninstall" / "kivo_uninstall_broken_graph.exe",
                          r"C:\Program Files (x86)\Norvane\Kivo\Uninstall.exe")
    # Interactive, the user is told, with the log's path; silent, nobody is.
    run = run_uninstaller(machine, exe, *([] if silent else [last_box(machine, 1603)]),
                          args=["--temp", *(["--silent"] if silent else [])], timeout=30,
                          no_boxes=silent, launcher_exit=1603, to_the_end=False)
    assert [box["caption"] for box in run.boxes] == ([] if silent else [DONE_CAPTION])
    messages = machine.log_messages()
    assert ("ERROR", "ErrorID = 16") in messages
    assert messages[-1] == GRAPH_FAILED
    assert task_lines(machine) == []
    assert not machine.running("Uninstall.exe")


def test_a_worker_whose_next_task_cannot_be_posted_exits_1603_within_seconds(machine):
    # The first task stops the File thread; the exit task, bound to it, can
    # never be posted. Without an end the worker would wait forever.
    exe = machine.copy_in(machine.bed.build_dir / "Uninstall" / "kivo_uninstall_stall.exe",
                          r"C:\Program Files (x86)\Norvane\Kivo\Uninstall.exe")
    run_uninstaller(machine, exe, last_box(machine, 1603), args=["--temp"], timeout=20,
                    launcher_exit=1603, to_the_end=False)
    messages = machine.log_messages()
    assert ("ERROR", "run task name ExitUninstall: its thread takes no work; not run") in messages
    assert [m for m in messages if m[0] == "ERROR"] == [
        ("ERROR", "run task name ExitUninstall: its thread takes no work; not run"), GRAPH_FAILED]
    # A class the program does not state (this build's own) ranks after all it states.
    assert registered_task_classes(machine) == PROGRAM_TASK_CLASSES + ["TestStopFileThread"]
    assert task_lines(machine) == [
        "run task name StopFileThread start", "run task name StopFileThread end",
        "run task name ExitUninstall start",
        "run task name ExitUninstall: its thread takes no work; not run"]
    assert not machine.running("Uninstall.exe")


def test_scheduled_deletions_are_carried_out_at_the_next_restart(machine):
    folder = r"C:\kivo-fs"
    held = machine.write(folder + r"\held.dll", "in use")
    plain = machine.write(folder + r"\plain.txt", "goes now")
    machine.write(folder + r"\tree\inner.txt", "keeps its folder")
    later_dir = folder + r"\later"
    later_file = machine.write(later_dir + r"\x.txt", "goes at restart")
    # A path of exactly 260 UTF-16 units is refused by both operations.
    long_name = folder + "\\" + "n" * (260 - len(folder) - 1)
    assert len(long_name) == 260
    machine.write(long_name, "too long")

    ready = machine.scratch("ready")
    holder = machine.start(machine.tool("sleeper"), "--hold", held, "--ready", ready)
    machine.wait_for_file(ready)

    ops = [("delete", plain), ("delete", folder + r"\tree"), ("delete", folder + r"\missing.txt"),
           ("delete", held), ("delete", long_name), ("schedule", held),
           ("schedule", later_file), ("schedule", later_dir), ("schedule", long_name)]
    results = run_file_operations(machine, ops)
    assert results == [("delete", plain, True), ("delete", folder + r"\tree", False),
                       ("delete", folder + r"\missing.txt", True), ("delete", held, False),
                       ("delete", long_name, False), ("schedule", held, True),
                       ("schedule", later_file, True), ("schedule", later_dir, True),
                       ("schedule", long_name, False)]
    assert not machine.exists(plain)
    assert machine.exists(folder + r"\tree\inner.txt")
    assert machine.exists(held) and machine.exists(long_name)
    assert machine.pending_renames() == [("\\??\\" + held, ""), ("\\??\\" + later_file, ""),
                                         ("\\??\\" + later_dir, "")]

    machine.restart()

    assert not machine.running("sleeper.exe")  # the restart ended it
    assert not machine.exists(held)
    assert not machine.exists(later_dir)
    assert machine.exists(long_name)
    assert machine.pending_renames() == []


def run_file_operations(machine, ops):
    """Runs base::DeletePath / ScheduleDeleteOnReboot inside the machine."""
    ops_file = machine.write(machine.scratch("ops.txt"),
                             "".join(f"{op}|{path}\n" for op, path in ops))
    results_file = machine.scratch("results.txt")
    test_exe = machine.win_path(machine.bed.build_dir / "tests" / "file_path_util_test.exe")
    run = machine.run(test_exe, "--gtest_also_run_disabled_tests",
                      "--gtest_filter=FileSystemChild.DISABLED_RunOperations",
                      env={"KIVO_FS_OPS_FILE": ops_file, "KIVO_FS_RESULTS_FILE": results_file})
    assert run.code == 0, run.stdout
    rows = machine.read_bytes(results_file).decode("utf-8").splitlines()
    return [(op, path, flag == "1") for op, path, flag in (row.split("|") for row in rows)]
