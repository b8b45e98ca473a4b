"""Failures: the module's result codes, message ids and texts; pages refused before decoding;
exceptions in host procedures and progress callables; Ctrl-C."""

import signal
import subprocess
import time

import pytest

import faxfile
from conftest import EXAMPLE, FAXTOOL, PYTHON
from faxbytes import with_entry_value

GOOD = open(EXAMPLE, "rb").read()

def first_directory(data):
    return int.from_bytes(data[4:8], "little")


MODULE_FAILURES = [
    ("not a fax file", b"II" + GOOD[2:], 2, 8, "Invalid FAX Header Info (Byte Order)."),
    ("too short for a header", GOOD[:5], 3, 2, "Error reading from file."),
    ("cut inside the first directory", GOOD[: first_directory(GOOD) + 20], 3, 2, "Error reading from file."),
    ("unknown compression", with_entry_value(GOOD, 259, 7), 9, 11, "Unsupported FAX Option (Compression)."),
    ("unknown photometric", with_entry_value(GOOD, 262, 5), 9, 12,
     "Unsupported FAX Option (Photometric Interpretation)."),
]


@pytest.mark.parametrize("name, data, result, message_id, text", MODULE_FAILURES, ids=[f[0] for f in MODULE_FAILURES])
def test_module_failures_carry_code_id_and_text(name, data, result, message_id, text, tmp_path):
    path = tmp_path / "bad.tqx"
    path.write_bytes(data)
    for source in (str(path), data):
        with pytest.raises(faxfile.FaxError) as caught:
            faxfile.open(source)
        assert (caught.value.result, caught.value.message_id, str(caught.value)) == (result, message_id, text)


def test_a_missing_file_is_the_modules_cannot_open(tmp_path):
    with pytest.raises(faxfile.FaxError) as caught:
        faxfile.open(tmp_path / "missing.tqx")
    error = caught.value
    assert (error.result, error.message_id, str(error)) == (4, 1, "Cannot open file.")
    assert error.describe() == "Cannot open file. (No such file or directory)"
    with pytest.raises(faxfile.FaxError, match="Cannot open file"):
        faxfile.open(tmp_path)  # a folder


REFUSED_PAGES = [
    ("Group 4 coding", with_entry_value(GOOD, 259, 4),
     "the page is coded as CCITT Group 4 (4); only Group 3 1-D (Modified Huffman) pages can be decoded"),
    ("2-D coding", with_entry_value(GOOD, 292, 1),
     "the page is coded as CCITT Group 3 2-D (3); only Group 3 1-D (Modified Huffman) pages can be decoded"),
    ("strip past the end", with_entry_value(GOOD, 279, len(GOOD)),
     "the coded data runs past the end of the file (the file is truncated)"),
]


@pytest.mark.parametrize("name, data, text", REFUSED_PAGES, ids=[f[0] for f in REFUSED_PAGES])
def test_pages_faxtool_refuses_are_refused_with_its_words(name, data, text, tmp_path):
    path = tmp_path / "refused.tqx"
    path.write_bytes(data)
    with faxfile.open(data) as doc:
        with pytest.raises(faxfile.FaxError) as caught:
            doc[0].to_pbm()
        assert (caught.value.result, caught.value.message_id, str(caught.value)) == (None, None, text)
        assert doc[1].to_pbm(), "the other pages still read"

    run = subprocess.run([FAXTOOL, "convert", "-q", "-f", "pbm", "-p", "1", "-o", str(tmp_path / "x.pbm"), str(path)],
                         capture_output=True, text=True)
    assert run.returncode != 0 and text in run.stderr


class FailingFile:
    """A binary file whose reads fail while `failing` is set."""

    def __init__(self, data, failing):
        self._data, self._position, self.failing = data, 0, failing

    def seek(self, position, whence=0):
        self._position = position if whence == 0 else len(self._data) + position
        return self._position

    def read(self, count):
        if self.failing:
            raise OSError(5, "Input/output error")
        chunk = self._data[self._position : self._position + count]
        self._position += len(chunk)
        return chunk


def test_a_failing_read_while_opening_is_the_modules_read_error_caused_by_it():
    with pytest.raises(faxfile.FaxError) as caught:
        faxfile.open(FailingFile(GOOD, True))
    assert (caught.value.result, caught.value.message_id) == (3, 2)
    assert isinstance(caught.value.__cause__, OSError)


def test_a_failing_read_while_decoding_raises_it_and_the_document_goes_on(faxtool_pages):
    file = FailingFile(GOOD, False)
    with faxfile.open(file) as doc:
        page = doc[0]
        file.failing = True
        with pytest.raises(OSError, match="Input/output error"):
            page.to_pbm()
        file.failing = False
        assert page.to_pbm() == faxtool_pages(EXAMPLE, True)[0]


def test_progress_reaches_100_and_an_exception_in_it_cancels(faxtool_pages):
    seen = []
    with faxfile.open(EXAMPLE) as doc:
        assert doc[0].to_pbm(progress=seen.append) == faxtool_pages(EXAMPLE, True)[0]
        assert seen == sorted(seen) and seen[-1] == 100 and len(seen) > 10

        class Stop(Exception):
            pass

        def stop_at_half(percent):
            if percent >= 50:
                raise Stop

        with pytest.raises(Stop):
            doc[2].to_pbm(progress=stop_at_half)
        with pytest.raises(KeyboardInterrupt):
            doc[2].to_numpy(progress=lambda percent: (_ for _ in ()).throw(KeyboardInterrupt))
        assert doc[2].to_pbm() == faxtool_pages(EXAMPLE, True)[2], "a cancelled page reads again in full"


CTRL_C_CHILD = r"""
import sys, faxfile
expected = open(sys.argv[2], "rb").read()
doc = faxfile.open(sys.argv[1])
print("reading", flush=True)
try:
    while True:
        doc[0].to_pbm(progress=None)
except KeyboardInterrupt:
    pass
print("same" if doc[0].to_pbm() == expected else "different", flush=True)
"""


@pytest.mark.parametrize("progress", [False, True])
def test_ctrl_c_cancels_cleanly(progress, faxtool_pages, tmp_path):
    # The interrupt lands wherever the reading stands; it must never be lost in a callback (the
    # child would read on for ever) nor leave the document unable to read the page again.
    expected = tmp_path / "page1.pbm"
    expected.write_bytes(faxtool_pages(EXAMPLE, True)[0])
    code = CTRL_C_CHILD if not progress else CTRL_C_CHILD.replace("progress=None", "progress=lambda p: None")
    for delay in (0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35):
        child = subprocess.Popen([PYTHON, "-c", code, EXAMPLE, str(expected)], stdout=subprocess.PIPE, text=True)
        assert child.stdout.readline() == "reading\n"
        time.sleep(delay)
        child.send_signal(signal.SIGINT)
        try:
            out, _ = child.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            child.kill()
            child.communicate()
            out = "still reading after Ctrl-C"
        assert (child.returncode, out) == (0, "same\n"), f"interrupted after {delay} s"
