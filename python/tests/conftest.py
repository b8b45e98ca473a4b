"""Shared fixtures: the built faxtool, the example, and fax files made at test time by the project's
writer (faxtool make) and by libtiff (through Pillow and tiffcp), with faxtool's PBM pages of each."""

import functools
import os
import shutil
import subprocess
import sys

import numpy
import pytest

SOURCE_DIR = os.environ.get("FAX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FAXTOOL = os.environ.get("FAXTOOL", os.path.join(SOURCE_DIR, "build", "native", "bin", "faxtool"))
EXAMPLE = os.path.join(SOURCE_DIR, "examples", "letter.tqx")
PYTHON = "/usr/bin/python3"

for _package, _debian in (("PIL", "python3-pil"), ("numpy", "python3-numpy"), ("distributed", "python3-distributed")):
    try:
        __import__(_package)
    except ImportError:
        pytest.exit(f"{sys.executable} cannot import {_package}: install the Debian package {_debian}", returncode=3)


def pbm_image(width, height, seed, density=0.03):
    """A raw PBM of noise with a few solid blocks, so that rows hold short and long runs of both colours."""
    rng = numpy.random.default_rng(seed)
    bits = rng.random((height, width)) < density
    for _ in range(6):
        top, left = rng.integers(0, height), rng.integers(0, width)
        bits[top : top + rng.integers(1, 40), left : left + rng.integers(1, 300)] = True
    packed = numpy.packbits(bits, axis=1)
    return b"P4\n%d %d\n" % (width, height) + packed.tobytes()


def split_pbm(data):
    """(width, height, body) of one raw PBM."""
    magic, size, body = data.split(b"\n", 2)
    assert magic == b"P4"
    width, height = map(int, size.split())
    return width, height, body


@pytest.fixture(scope="session")
def faxtool_pages(tmp_path_factory):
    """faxtool_pages(path, stretch): faxtool convert -f pbm's bytes for every page of `path`."""
    root = tmp_path_factory.mktemp("faxtool")

    @functools.lru_cache(maxsize=None)
    def pages(path, stretch):
        out = root / f"{len(os.listdir(root))}"
        out.mkdir()
        subprocess.run([FAXTOOL, "convert", "-q", "-f", "pbm", "--stretch", "auto" if stretch else "none",
                        "-o", str(out / "p-%03d.pbm"), path], check=True)
        return [(out / name).read_bytes() for name in sorted(os.listdir(out))]

    return pages


def _make(folder, name, *arguments):
    path = os.path.join(folder, name)
    subprocess.run([FAXTOOL, "make", "-o", path, *arguments], check=True)
    return path


def _pbm(folder, name, width, height, seed):
    path = os.path.join(folder, name)
    with open(path, "wb") as file:
        file.write(pbm_image(width, height, seed))
    return path


def _libtiff_files(folder):
    """Group 3 1-D files written by libtiff, their mark changed to "FF"."""
    from PIL import Image

    def as_fax(tiff, name):
        data = bytearray(open(tiff, "rb").read())
        data[0:2] = b"FF"
        path = os.path.join(folder, name)
        open(path, "wb").write(data)
        return path

    pages = [Image.open(_pbm(folder, f"lt{i}.pbm", 1728, 400 + 100 * i, 40 + i)) for i in range(2)]
    one = os.path.join(folder, "libtiff-one.tif")
    pages[0].save(one, compression="group3", dpi=(204, 98))
    files = [as_fax(one, "libtiff-one.tqx")]
    if shutil.which("tiffcp"):
        plain = os.path.join(folder, "libtiff-plain.tif")
        pages[0].save(plain, save_all=True, append_images=pages[1:], dpi=(204, 196))
        strips = os.path.join(folder, "libtiff-strips.tif")
        subprocess.run(["tiffcp", "-c", "g3:1d:fill", "-r", "50", "-f", "lsb2msb", plain, strips], check=True)
        files.append(as_fax(strips, "libtiff-strips.tqx"))
    return files


@pytest.fixture(scope="session")
def made_files(tmp_path_factory):
    """Fax files of several shapes: strips, fill order 2, fill bits, normal quality, odd widths, tiny pages."""
    folder = str(tmp_path_factory.mktemp("made"))
    fine = _pbm(folder, "fine.pbm", 1728, 700, 1)
    normal = _pbm(folder, "normal.pbm", 1728, 350, 2)
    odd = _pbm(folder, "odd.pbm", 1001, 150, 3)
    tiny = _pbm(folder, "tiny.pbm", 1, 1, 4)
    narrow = _pbm(folder, "narrow.pbm", 9, 5, 5)
    return [
        _make(folder, "strips.tqx", "--rows-per-strip", "37", fine, "--resolution", "normal", normal),
        _make(folder, "odd.tqx", "--fill-order", "2", "--fill-bits", odd),
        _make(folder, "tiny.tqx", tiny, narrow),
        *_libtiff_files(folder),
    ]


@pytest.fixture(scope="session")
def corpus_files(tmp_path_factory):
    """The .tqx files of FAX_CORPUS_DIR, or else of the folder that tests/corpus/make_foreign_corpus.sh
    fills, when the checkout has that script; none otherwise."""
    folder = os.environ.get("FAX_CORPUS_DIR", "")
    script = os.path.join(SOURCE_DIR, "tests", "corpus", "make_foreign_corpus.sh")
    if not folder and os.path.exists(script):
        folder = str(tmp_path_factory.mktemp("corpus"))
        subprocess.run(["bash", script, folder], check=True, env={**os.environ, "FAXTOOL": FAXTOOL})
    if not folder:
        return []
    return sorted(os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".tqx"))
