"""The Pillow plug-in that `import faxfile` registers."""

import io

import numpy
import pytest
from PIL import Image, UnidentifiedImageError

import faxfile  # noqa: F401 - registers the plug-in
from conftest import EXAMPLE, split_pbm
from faxbytes import with_entry_value


def test_open_frames_seek_and_dpi(faxtool_pages):
    expected = faxtool_pages(EXAMPLE, False)
    with Image.open(EXAMPLE) as image:
        assert (image.format, image.mode, image.n_frames) == ("TQX", "1", 3)
        for frame in (2, 0, 1):
            image.seek(frame)
            assert image.tell() == frame
            width, height, body = split_pbm(expected[frame])
            assert image.size == (width, height)
            assert image.info["dpi"] == ((204.0, 98.0) if frame == 1 else (204.0, 196.0))
            black = numpy.unpackbits(numpy.frombuffer(body, numpy.uint8).reshape(height, -1), axis=1)[:, :width]
            assert numpy.array_equal(numpy.asarray(image), black == 0)
        with pytest.raises(EOFError):
            image.seek(3)


def test_saved_as_pbm_equals_faxtool_without_stretch(made_files, corpus_files, faxtool_pages):
    for path in [EXAMPLE] + made_files + corpus_files:
        with open(path, "rb") as file, Image.open(file) as image:
            for frame, expected in enumerate(faxtool_pages(path, False)):
                image.seek(frame)
                out = io.BytesIO()
                image.save(out, "PPM")
                assert out.getvalue() == expected, f"{path} page {frame + 1}"


def test_a_page_that_cannot_be_decoded_fails_to_load_with_the_reason():
    data = with_entry_value(open(EXAMPLE, "rb").read(), 259, 4)
    with Image.open(io.BytesIO(data)) as image:
        assert image.size == (1728, 2292)
        with pytest.raises(OSError, match="page 1: the page is coded as CCITT Group 4"):
            image.load()
        image.seek(1)
        image.load()


def test_registration_and_files_that_are_not_fax():
    assert Image.registered_extensions()[".tqx"] == "TQX"
    assert Image.MIME["TQX"] == "image/x-tqx"
    damaged = open(EXAMPLE, "rb").read()[:5]
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(damaged))
    png = io.BytesIO()
    Image.new("1", (3, 2)).save(png, "PNG")
    with Image.open(png) as other:
        assert other.format == "PNG"
