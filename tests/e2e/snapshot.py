"""A snapshot of a whole machine: every file and folder of drive C: and every
registry key and value, as the prefix holds them on disk, to compare what a
run changed with what it should have changed."""

import dataclasses
import os
import re

# Wine's registry files and the root each one's keys are relative to.
HIVES = {"system.reg": "HKLM", "user.reg": "HKCU"}


@dataclasses.dataclass
class Snapshot:
    files: dict  # lower-cased Windows path -> (Windows path, size or None for a folder, mtime)
    registry: dict  # (lower-cased key, lower-cased value name or None) -> (key, name, raw data)

    def changes(self, later):
        """What changed from self to |later|, as {"removed", "added", "changed"}
        sets for files (Windows paths; a folder's ends in "\\") and for the
        registry ("KEY" for a key, "KEY\\[name]" for a value, "" the default)."""
        return (_diff(self.files, later.files, _show_file),
                _diff(self.registry, later.registry, _show_entry))


def _diff(before, after, show):
    return {"removed": {show(before[k]) for k in before.keys() - after.keys()},
            "added": {show(after[k]) for k in after.keys() - before.keys()},
            "changed": {show(after[k]) for k in before.keys() & after.keys()
                        if before[k][1:] != after[k][1:]}}


def _show_file(entry):
    path, size, _ = entry
    return path + "\\" if size is None else path


def _show_entry(entry):
    key, name, _ = entry
    return key if name is None else f"{key}\\[{name}]"


def take(machine):
    """The machine's state as saved on disk. The registry is only written out
    when the server stops, so stop it first (machine.shutdown())."""
    return Snapshot(_files(machine), _registry(machine))


def _files(machine):
    found = {}
    root = machine.drive_c
    for dirpath, dirnames, filenames in os.walk(root):
        relative = os.path.relpath(dirpath, root)
        base = "C:\\" if relative == "." else "C:\\" + relative.replace("/", "\\") + "\\"
        for name in dirnames:
            path = base + name
            found[path.lower()] = (path, None, None)
        for name in filenames:
            path = base + name
            info = os.lstat(os.path.join(dirpath, name))
            found[path.lower()] = (path, info.st_size, info.st_mtime_ns)
    return found


_KEY_LINE = re.compile(r"^\[(.*)\](?: \d+)?$")


def _unescape(text):
    return re.sub(r"\\(x[0-9a-fA-F]{1,4}|.)", lambda m: chr(int(m.group(1)[1:], 16))
                  if m.group(1).startswith("x") and len(m.group(1)) > 1 else m.group(1), text)


def _split_value(line):
    """'"name"=data' or '@=data' into (name, data)."""
    if line.startswith("@="):
        return "", line[2:]
    i = 1
    while i < len(line) and line[i] != '"':
        i += 2 if line[i] == "\\" else 1
    return _unescape(line[1:i]), line[i + 2:]


def _registry(machine):
    entries = {}
    for hive, root in HIVES.items():
        key = None
        pending = ""
        text = (machine.path / hive).read_text(encoding="utf-8", errors="surrogateescape")
        for line in text.split("\n"):
            if pending:
                line, pending = pending + line.strip(), ""
            if line.endswith("\\") and not line.startswith("["):
                pending = line[:-1]  # hex data goes on in the next line
                continue
            match = _KEY_LINE.match(line)
            if match:
                key = root + "\\" + _unescape(match.group(1))
                entries[(key.lower(), None)] = (key, None, None)
            elif key and (line.startswith('"') or line.startswith("@=")):
                name, data = _split_value(line)
                entries[(key.lower(), name.lower())] = (key, name, data)
    return entries
