"""Edits of a fax file's bytes for the error tests: one directory entry of the first page set to
another value, found by walking the file's first directory."""

import struct


def with_entry_value(data, tag, value):
    data = bytearray(data)
    directory = struct.unpack_from("<I", data, 4)[0]
    (count,) = struct.unpack_from("<H", data, directory)
    for i in range(count):
        at = directory + 2 + 12 * i
        entry_tag, entry_type = struct.unpack_from("<HH", data, at)
        if entry_tag == tag:
            struct.pack_into("<H" if entry_type == 3 else "<I", data, at + 8, value)
            return bytes(data)
    raise KeyError(f"the first directory has no entry {tag}")
