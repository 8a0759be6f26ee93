"""The bed's readers of what a machine leaves: the uninstall log and exported
.reg files. Plain Python: no machine is made for these."""

import pytest

from regfile import RegValue, long_root, parse_reg_file, reg_line, reg_name
from uninstall_log import parse_log, started_tasks, task_lines


def test_log_lines_lose_their_prefix():
    gbk_error = "创建windows的临时目录失败".encode("gbk")
    lines = parse_log(b"[12:34:0307/091505:4321:INFO:run.cc(31)] first\n"
                      b"[12:35:0307/091506:4322:ERROR:setup_util.cc(7)] " + gbk_error + b"\n"
                      b"[12:34:0307/091507:4323:WARNING:a.cc(9)] two\nlines\n")
    assert [(line.severity, line.text) for line in lines] == [
        ("INFO", "first"),
        ("ERROR", "创建windows的临时目录失败"),
        ("WARNING", "two\nlines"),
    ]
    line = lines[1]
    assert (line.pid, line.tid, line.source, line.line) == (12, 35, "setup_util.cc", 7)
    assert line.tick == 4322
    assert parse_log(b"") == []


def test_a_log_without_a_prefix_at_its_start_keeps_that_text():
    lines = parse_log(b"stray\n[1:2:0307/091505:5:INFO:a.cc(3)] kept\n")
    assert [(line.pid, line.severity, line.text) for line in lines] == \
        [(0, "", "stray"), (1, "INFO", "kept")]


TASK_LOG = (b"[7:1:0307/091505:10:INFO:task_engine.cc(40)] run task name StartUninstall start\n"
            b"[7:1:0307/091505:11:INFO:start_uninstall.cc(9)] asked the user\n"
            b"[7:1:0307/091505:12:INFO:task_engine.cc(41)] run task name StartUninstall end\n"
            b"[7:1:0307/091505:13:INFO:task_engine.cc(40)] run task name StartUninstall_X start\n"
            b"[7:1:0307/091505:14:ERROR:task_engine.cc(50)] run task name ExitUninstall: "
            b"its thread takes no work; not run\n")


class FakeMachine:
    """What task_lines reads of a machine: its log_lines()."""

    def __init__(self, raw):
        self.raw = raw

    def log_lines(self):
        return parse_log(self.raw)


@pytest.mark.parametrize("source", [parse_log(TASK_LOG), FakeMachine(TASK_LOG)],
                         ids=["log-lines", "machine"])
def test_task_lines_are_the_engines_lines_in_order(source):
    assert task_lines(source) == [
        "run task name StartUninstall start", "run task name StartUninstall end",
        "run task name StartUninstall_X start",
        "run task name ExitUninstall: its thread takes no work; not run"]
    # One task's lines: not those of a task whose name only begins alike.
    assert task_lines(source, "StartUninstall") == [
        "run task name StartUninstall start", "run task name StartUninstall end"]
    assert started_tasks(source) == ["StartUninstall", "StartUninstall_X"]


# (kind, data): every kind the bed writes, with data that a careless codec
# would lose (quotes, backslashes, line breaks, NULs, empty strings in a list).
REG_VALUES = [
    ("REG_SZ", 'C:\\Program Files (x86)\\"Norvane"\\卸载\n'),
    ("REG_SZ", ""),
    ("REG_EXPAND_SZ", r"%ProgramFiles%\Norvane"),
    ("REG_MULTI_SZ", ["\\??\\C:\\a", "", "!\\??\\C:\\b"]),
    ("REG_MULTI_SZ", []),
    ("REG_DWORD", 0xFFFFFFFF),
    ("REG_QWORD", 0x0123456789ABCDEF),
    ("REG_BINARY", bytes(range(40))),
    ("REG_NONE", b""),
]


def reg_file(text):
    """The bytes of a .reg file as reg export writes it."""
    body = "Windows Registry Editor Version 5.00\r\n\r\n" + text.replace("\n", "\r\n")
    return b"\xff\xfe" + body.encode("utf-16-le")


@pytest.mark.parametrize("kind, data", REG_VALUES, ids=[f"{k}-{i}" for i, (k, _) in
                                                        enumerate(REG_VALUES)])
def test_a_value_line_reads_back_with_its_type_and_data(kind, data):
    name = 'odd "name" \\ 值'
    text = f"[HKEY_LOCAL_MACHINE\\Software\\Norvane]\n{reg_line(name, kind, data)}\n" \
           f"{reg_line('', 'REG_SZ', 'default')}\n"
    assert parse_reg_file(reg_file(text)) == {"HKEY_LOCAL_MACHINE\\Software\\Norvane": {
        name: RegValue(kind, data), "": RegValue("REG_SZ", "default")}}


def test_exported_lines_are_read_as_reg_writes_them():
    # Plain strings, dword lines and hex data that goes on in the next lines.
    text = ('[HKEY_CURRENT_USER\\Software\\A]\n"Plain"="say \\"hi\\" \\\\ there"\n'
            '"Count"=dword:0000002a\n"Blob"=hex:01,02,\\\n  03,04\n\n'
            '[HKEY_CURRENT_USER\\Software\\A\\Empty]\n')
    assert parse_reg_file(reg_file(text)) == {
        "HKEY_CURRENT_USER\\Software\\A": {"Plain": RegValue("REG_SZ", 'say "hi" \\ there'),
                                           "Count": RegValue("REG_DWORD", 42),
                                           "Blob": RegValue("REG_BINARY", b"\x01\x02\x03\x04")},
        "HKEY_CURRENT_USER\\Software\\A\\Empty": {}}


def test_keys_and_names_are_spelled_as_reg_files_want_them():
    assert long_root(r"HKLM\Software\Norvane") == r"HKEY_LOCAL_MACHINE\Software\Norvane"
    assert long_root("hkcu") == "HKEY_CURRENT_USER"
    assert reg_name("") == "@" and reg_name(None) == "@"
    assert reg_name('a"b\\c') == '"a\\"b\\\\c"'
