"""Pages against faxtool: every page's PBM, rows, numpy array and Pillow image, on the example, on
files made by the writer and by libtiff, and on the folder named by FAX_CORPUS_DIR."""

import numpy
import pytest

import faxfile
from conftest import EXAMPLE, split_pbm


def check_file(path, faxtool_pages):
    with faxfile.open(path) as doc:
        for stretch in (True, False):
            expected = faxtool_pages(path, stretch)
            assert len(doc) == len(expected), path
            for page, pbm in zip(doc, expected):
                assert page.to_pbm(stretch=stretch) == pbm, f"{path} page {page.index + 1}, stretch {stretch}"


def test_every_page_of_the_example_equals_faxtool(faxtool_pages):
    check_file(EXAMPLE, faxtool_pages)


def test_every_page_of_the_foreign_corpus_equals_faxtool(corpus_files, faxtool_pages):
    if not corpus_files:
        pytest.skip("no foreign-encoder corpus: set FAX_CORPUS_DIR to a folder of .tqx files")
    for path in corpus_files:
        check_file(path, faxtool_pages)


@pytest.mark.parametrize("chunk_bytes", [1 << 20, 1000])
def test_made_files_equal_faxtool(made_files, faxtool_pages, chunk_bytes, monkeypatch):
    # Small chunks: rows come from many reads, whose ends fall inside strips and on their edges.
    monkeypatch.setattr(faxfile.document, "_CHUNK_BYTES", chunk_bytes)
    for path in made_files:
        check_file(path, faxtool_pages)


def test_rows_numpy_and_pillow_hold_the_pbm_bits(made_files, faxtool_pages):
    for path in [EXAMPLE] + made_files:
        with faxfile.open(path) as doc:
            for page, pbm in zip(doc, faxtool_pages(path, False)):
                width, height, body = split_pbm(pbm)
                assert b"".join(page.rows()) == body
                bits = numpy.unpackbits(numpy.frombuffer(body, numpy.uint8).reshape(height, -1), axis=1)[:, :width]
                array = page.to_numpy(stretch=False)
                assert array.dtype == bool and array.shape == (height, width)
                assert numpy.array_equal(array, bits.astype(bool))
                image = page.to_pil(stretch=False)
                assert image.mode == "1" and image.size == (width, height)
                assert numpy.array_equal(numpy.asarray(image), ~array)  # Pillow's "1": True = white


def test_stretch_doubles_the_rows_of_normal_pages_only():
    with faxfile.open(EXAMPLE) as doc:
        fine, normal = doc[0], doc[1]
        assert (fine.dpi, normal.dpi) == ((204.0, 196.0), (204.0, 98.0))
        assert fine.to_numpy().shape == fine.to_numpy(stretch=False).shape == (2292, 1728)
        stretched = normal.to_numpy()
        assert stretched.shape == (2292, 1728)
        assert numpy.array_equal(stretched[1::2], normal.to_numpy(stretch=False))
        assert numpy.array_equal(stretched[0::2], stretched[1::2])
        assert normal.to_pil().info["dpi"] == (204.0, 196.0)
        assert normal.to_pil(stretch=False).info["dpi"] == (204.0, 98.0)


def test_page_values_come_from_the_directory(made_files):
    strips, odd = made_files[0], made_files[1]
    with faxfile.open(strips) as doc:
        assert [(p.width, p.height, p.dpi) for p in doc] == [(1728, 700, (204.0, 196.0)), (1728, 350, (204.0, 98.0))]
        assert {(p.compression, p.photometric, p.fill_order) for p in doc} == {(3, 0, 1)}
    with faxfile.open(odd) as doc:
        assert (doc[0].width, doc[0].fill_order) == (1001, 2)
    with faxfile.open(made_files[3]) as doc:  # libtiff's: photometric 1, drawn as coded
        assert doc[0].photometric == 1


def test_pages_read_in_turns_keep_their_own_rows(made_files, monkeypatch):
    monkeypatch.setattr(faxfile.document, "_CHUNK_BYTES", 2000)  # a few rows per read
    with faxfile.open(made_files[0]) as doc:
        first, second = doc[0], doc[1]
        expected = (list(first.rows()), list(second.rows()))
        mixed = ([], [])
        for a, b in zip(first.rows(), second.rows()):
            mixed[0].append(a)
            mixed[1].append(b)
        mixed[0].extend(list(first.rows())[len(mixed[0]) :])
        assert mixed == expected


def test_indexing_and_iteration():
    with faxfile.open(EXAMPLE) as doc:
        assert len(doc) == 3
        assert [p.index for p in doc] == [0, 1, 2]
        assert doc[-1].index == 2
        with pytest.raises(IndexError):
            doc[3]
    with pytest.raises(ValueError, match="closed"):
        doc[0]
