"""Nothing is kept after use: no memory block of the module's platform, no open file."""

import ctypes
import os

from PIL import Image

import faxfile
import faxfile._module
from conftest import EXAMPLE
from faxbytes import with_entry_value


def live_blocks():
    return faxfile._module.module().platform.platform_test_live_blocks()


def open_files():
    return len(os.listdir("/proc/self/fd"))


def use_everything(tmp_path):
    data = open(EXAMPLE, "rb").read()
    refused = tmp_path / "refused.tqx"
    refused.write_bytes(with_entry_value(data, 259, 4))
    with faxfile.open(EXAMPLE) as doc:
        for page in doc:
            page.to_pbm()
            page.to_numpy(stretch=False)
        try:
            next(doc[0].rows(progress=lambda percent: 1 / 0))
        except ZeroDivisionError:
            pass
    for bad in (tmp_path / "missing.tqx", b"II" + data[2:], data[:5], str(refused)):
        try:
            with faxfile.open(bad) as doc:
                doc[0].to_pbm()
        except faxfile.FaxError:
            pass
    with Image.open(EXAMPLE) as image:
        image.seek(2)
        image.load()
    faxfile.open(data)[1].to_pbm()  # dropped without closing


def test_blocks_and_files_are_all_given_back(tmp_path):
    faxfile._module.module().platform.platform_test_live_blocks.restype = ctypes.c_uint32
    use_everything(tmp_path)  # the first use loads what stays loaded
    import gc

    gc.collect()
    blocks, files = live_blocks(), open_files()
    for _ in range(3):
        use_everything(tmp_path)
    gc.collect()
    assert (live_blocks(), open_files()) == (blocks, files)
