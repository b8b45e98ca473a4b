"""What faxfile.open reads from: paths, bytes-like data, file objects, and a fax file that starts
at an offset inside a larger one."""

import io
import pathlib
import subprocess

import pytest

import faxfile
from conftest import EXAMPLE

DATA = open(EXAMPLE, "rb").read()


def pages_of(source, offset=0):
    with faxfile.open(source, offset=offset) as doc:
        return [page.to_pbm() for page in doc]


@pytest.fixture(scope="module")
def expected():
    return pages_of(EXAMPLE)


@pytest.mark.parametrize("make", [
    pathlib.Path, bytes, bytearray, memoryview,
    lambda path: io.BytesIO(DATA),
    lambda path: open(path, "rb"),
    lambda path: io.BufferedReader(io.FileIO(path)),
], ids=["Path", "bytes", "bytearray", "memoryview", "BytesIO", "open", "BufferedReader"])
def test_every_kind_of_source_gives_the_same_pages(make, expected):
    source = DATA if make in (bytes, bytearray, memoryview) else EXAMPLE
    assert pages_of(make(source) if make not in (bytes,) else DATA) == expected


def test_a_file_at_an_offset(expected, tmp_path):
    # Junk that starts with "FF" before the header: only the offset tells the two apart.
    padded = b"FF" + b"\x00" * 4093 + DATA + b"trailing bytes"
    path = tmp_path / "inside.bin"
    path.write_bytes(padded)
    assert pages_of(padded, 4095) == expected
    assert pages_of(str(path), 4095) == expected
    with open(path, "rb") as file:
        assert pages_of(file, 4095) == expected
        assert not file.closed, "a caller's file object stays open"
    with pytest.raises(faxfile.FaxError):
        faxfile.open(padded)
    with pytest.raises(ValueError, match="outside"):
        faxfile.open(DATA, offset=len(DATA) + 1)


def test_a_file_object_moved_in_between_is_still_read_right(expected):
    file = io.BytesIO(DATA)
    with faxfile.open(file) as doc:
        first = doc[0]
        file.seek(1234)
        assert first.to_pbm() == expected[0]


class OverReading(io.BytesIO):
    """A file object that hands back more bytes than it is asked for."""

    def read(self, count=-1):
        data = super().read(-1 if count < 0 else count + 4096)
        self.seek(-max(len(data) - max(count, 0), 0), io.SEEK_CUR)
        return data


def test_a_file_object_that_reads_too_much_is_taken_at_its_word_for_what_was_asked(expected):
    assert pages_of(OverReading(DATA)) == expected


def test_a_pipe_is_read_in_whole(expected):
    with subprocess.Popen(["cat", EXAMPLE], stdout=subprocess.PIPE) as cat:
        assert pages_of(cat.stdout) == expected


def test_what_cannot_be_a_source():
    with pytest.raises(TypeError, match="path, bytes or a binary file object"):
        faxfile.open(42)
