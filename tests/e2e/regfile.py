"""The .reg file codec: value lines to import (reg_line) and exported files
read back (parse_reg_file) with exact types and data. Pure Python: no
machine needed."""

import dataclasses
import re


@dataclasses.dataclass(frozen=True)
class RegValue:
    kind: str  # "REG_SZ", "REG_EXPAND_SZ", "REG_MULTI_SZ", "REG_DWORD", "REG_BINARY", ...
    data: object  # str, list of str, int or bytes


_ROOTS = {"HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER", "HKCR": "HKEY_CLASSES_ROOT",
          "HKU": "HKEY_USERS", "HKCC": "HKEY_CURRENT_CONFIG"}
_KIND_NUMBERS = {"REG_NONE": 0, "REG_SZ": 1, "REG_EXPAND_SZ": 2, "REG_BINARY": 3, "REG_DWORD": 4,
                 "REG_MULTI_SZ": 7, "REG_QWORD": 11}
_KIND_NAMES = {number: name for name, number in _KIND_NUMBERS.items()}


def long_root(key):
    """The key with its root spelled out (HKLM -> HKEY_LOCAL_MACHINE)."""
    root, _, rest = key.partition("\\")
    root = _ROOTS.get(root.upper(), root)
    return root + ("\\" + rest if rest else "")


def reg_name(name):
    """A value name as a .reg file spells it (\"\" is the default value: @)."""
    if not name:
        return "@"
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _hex(data):
    return ",".join(f"{b:02x}" for b in data)


def reg_line(name, kind, value):
    """One value line of a .reg file. Strings are written as hex so that any
    character (and the exact type) survives."""
    if kind == "REG_DWORD":
        return f"{reg_name(name)}=dword:{value:08x}"
    if kind in ("REG_SZ", "REG_EXPAND_SZ"):
        data = (value + "\0").encode("utf-16-le")
    elif kind == "REG_MULTI_SZ":
        data = "".join(item + "\0" for item in value).encode("utf-16-le") + b"\0\0"
    elif kind == "REG_QWORD":
        data = value.to_bytes(8, "little")
    else:
        data = bytes(value)
    return f"{reg_name(name)}=hex({_KIND_NUMBERS[kind]:x}):{_hex(data)}"


def _decode_value(kind_number, data):
    kind = _KIND_NAMES.get(kind_number, f"REG_{kind_number}")
    if kind in ("REG_SZ", "REG_EXPAND_SZ"):
        return RegValue(kind, data.decode("utf-16-le").split("\0", 1)[0])
    if kind == "REG_MULTI_SZ":
        text = data.decode("utf-16-le")
        # Strings end in NUL and the list ends in one more; empty strings
        # inside the list are kept (PendingFileRenameOperations has them).
        if text.endswith("\0"):
            text = text[:-1]
        items = text.split("\0")
        if items and items[-1] == "":
            items.pop()
        return RegValue(kind, items)
    if kind in ("REG_DWORD", "REG_QWORD"):
        return RegValue(kind, int.from_bytes(data, "little"))
    return RegValue(kind, data)


def _unescape_reg_string(text):
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "r": "\r", "0": "\0", "t": "\t"}.get(
        m.group(1), m.group(1)), text)


_VALUE_LINE = re.compile(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', re.S)


def parse_reg_file(raw):
    """Parses the bytes of an exported .reg file (UTF-16LE with a BOM)."""
    text = raw.decode("utf-16")
    joined, pending = [], ""
    for line in text.replace("\r\n", "\n").split("\n"):
        if pending:
            line, pending = pending + line.strip(), ""
        match = _VALUE_LINE.match(line)
        if match and match.group(3).startswith("hex") and line.endswith("\\"):
            pending = line[:-1]  # hex data goes on in the next line
            continue
        joined.append(line)
    tree, current = {}, None
    for line in joined:
        if line.startswith("[") and line.endswith("]"):
            current = tree.setdefault(line[1:-1], {})
            continue
        match = _VALUE_LINE.match(line)
        if current is None or not match:
            continue
        name = "" if match.group(1) == "@" else _unescape_reg_string(match.group(2))
        data = match.group(3)
        if data.startswith('"'):
            current[name] = RegValue("REG_SZ", _unescape_reg_string(data[1:-1]))
        elif data.startswith("dword:"):
            current[name] = RegValue("REG_DWORD", int(data[6:], 16))
        elif data.startswith("hex"):
            kind_match = re.match(r"hex(?:\(([0-9a-fA-F]+)\))?:(.*)", data)
            kind_number = int(kind_match.group(1), 16) if kind_match.group(1) else 3
            hex_bytes = bytes(int(b, 16) for b in kind_match.group(2).split(",") if b.strip())
            current[name] = _decode_value(kind_number, hex_bytes)
    return tree

