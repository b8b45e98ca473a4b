"""Damaged files: bytes of the example changed or cut at random. The package raises only FaxError,
and it converts exactly the files that faxtool converts, to the same pages."""

import os
import random
import subprocess

import faxfile
from conftest import EXAMPLE, FAXTOOL

GOOD = open(EXAMPLE, "rb").read()
# Pages larger than this are left out: a damaged size can claim 65535 x 65535 pixels.
MAX_PIXELS = 20_000_000


def damaged(seed):
    rng = random.Random(seed)
    data = bytearray(GOOD)
    directory = int.from_bytes(GOOD[4:8], "little")
    if seed % 3 == 0:
        return bytes(data[: rng.randrange(len(data))])
    for _ in range(rng.randrange(1, 6)):
        # Mostly the header and the first directory, where a change alters what is read.
        at = rng.randrange(directory + 200) if rng.random() < 0.8 else rng.randrange(len(data))
        data[at] = rng.randrange(256)
    return bytes(data)


def ours(path):
    """Every page's PBM, or None when the package refuses the file or one of its pages."""
    try:
        with faxfile.open(path) as doc:
            pages = list(doc)
            if any(page.width * page.height > MAX_PIXELS for page in pages):
                return "too large"
            return [page.to_pbm() for page in pages]
    except faxfile.FaxError:
        return None


def faxtools(path, out):
    run = subprocess.run([FAXTOOL, "convert", "-q", "-f", "pbm", "-o", os.path.join(out, "p-%03d.pbm"), path],
                         capture_output=True)
    # A file cut inside its chain of pages is reported (exit 1), but the pages it has are written.
    if run.returncode != 0 and b"the file is cut short" not in run.stderr:
        return None
    return [open(os.path.join(out, name), "rb").read() for name in sorted(os.listdir(out))]


def test_damaged_files_convert_as_faxtool_converts_them(tmp_path):
    compared = refused = 0
    for seed in range(150):
        path = tmp_path / f"damaged-{seed}.tqx"
        path.write_bytes(damaged(seed))
        mine = ours(str(path))
        if mine == "too large":
            continue
        out = tmp_path / f"out-{seed}"
        out.mkdir()
        assert mine == faxtools(str(path), str(out)), f"seed {seed}"
        compared += 1
        refused += mine is None
    assert compared > 100 and 0 < refused < compared
