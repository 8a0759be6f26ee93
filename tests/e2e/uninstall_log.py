"""The uninstall log read back: one LogLine per message, the text without
its prefix, and the task engine's lines. Pure Python: no machine needed."""

import dataclasses
import re

TASK_PREFIX = "run task name "


@dataclasses.dataclass(frozen=True)
class LogLine:
    pid: int
    tid: int
    severity: str
    source: str  # "file.cc"
    line: int
    text: str
    tick: int = 0  # GetTickCount when it was written (ms)


_LOG_PREFIX = re.compile(
    rb"^\[(\d+):(\d+):\d{4}/\d{6}:(\d+):([A-Z_]+|VERBOSE\d+):([^:()\]]*)\((\d+)\)\] (.*)$", re.S)


def _decode_log_text(raw):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        # A few messages are written in code page 936.
        return raw.decode("gbk", "replace")


def parse_log(raw):
    """The bytes of an uninstall log as LogLines. Lines without the prefix
    continue the message before them."""
    physical_lines = raw.split(b"\n")
    if physical_lines and physical_lines[-1] == b"":
        physical_lines.pop()
    lines = []
    for physical in physical_lines:
        match = _LOG_PREFIX.match(physical)
        if match:
            pid, tid, tick, severity, source, line, text = match.groups()
            lines.append(LogLine(int(pid), int(tid), severity.decode(), source.decode(),
                                 int(line), _decode_log_text(text), int(tick)))
        elif lines:
            text = lines[-1].text + "\n" + _decode_log_text(physical)
            lines[-1] = dataclasses.replace(lines[-1], text=text)
        else:
            lines.append(LogLine(0, 0, "", "", 0, _decode_log_text(physical)))
    return lines


def task_lines(log, name=None):
    """The task engine's lines ("run task name X start", "... end", "...: its
    thread takes no work; not run"), in log order, as texts. |log|: LogLines,
    or a machine, whose uninstall log is read. |name|: only that task's."""
    lines = log.log_lines() if hasattr(log, "log_lines") else log
    prefix = TASK_PREFIX + (f"{name} " if name else "")
    return [line.text for line in lines if line.text.startswith(prefix)]


def started_tasks(log):
    """The names of the tasks that started, in order (see task_lines)."""
    return [text[len(TASK_PREFIX):-len(" start")] for text in task_lines(log)
            if text.endswith(" start")]
