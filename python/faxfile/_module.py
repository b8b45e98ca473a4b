"""Finds and loads the fax module and its platform library, and declares the exports' C types.

The module is looked for, in this order: beside the package's own install prefix (the path that the
install wrote into ``_location.py``), at ``FAX_LIBRARY``, and by the system's loader. The platform
library is loaded first from the module's folder, so that the module's dependency on it resolves to
that copy even where the module carries no search path.
"""

import ctypes
import os
import threading
from ctypes import POINTER, c_char_p, c_int32, c_uint8, c_uint16, c_uint32, c_void_p

MODULE_NAME = "libfax.so.1"
PLATFORM_NAMES = ("libfaxplatform.so.1", "libfaxplatform.so")

# Every callback and export uses the C calling convention here; the module's 32-bit Windows build
# has callee-popping exports, which Python on Linux never loads.
FileOpenProc = ctypes.CFUNCTYPE(c_uint32, c_void_p, c_uint32, POINTER(c_uint32))
FileCloseProc = ctypes.CFUNCTYPE(None, c_uint32)
FileReadProc = ctypes.CFUNCTYPE(c_uint32, c_uint32, c_void_p, c_uint32)
FileUnusedProc = ctypes.CFUNCTYPE(None)
FileSeekProc = ctypes.CFUNCTYPE(c_uint32, c_uint32, c_uint32, c_uint32)
ProgressProc = ctypes.CFUNCTYPE(c_uint32, c_uint32, c_uint32, c_uint32)


class FileProcs(ctypes.Structure):
    _fields_ = [
        ("open", FileOpenProc),
        ("close", FileCloseProc),
        ("read", FileReadProc),
        ("unused", FileUnusedProc),
        ("seek", FileSeekProc),
    ]


class ProgressBlock(ctypes.Structure):
    _fields_ = [
        ("callback", ProgressProc),
        ("step", c_uint32),
        ("total", c_uint32),
        ("done", c_uint32),
        ("pending", c_uint32),
        ("user", c_uint32),
        ("ctx", c_uint32),
    ]


class RgbQuad(ctypes.Structure):
    _fields_ = [("blue", c_uint8), ("green", c_uint8), ("red", c_uint8), ("reserved", c_uint8)]


class BitmapInfoHeader(ctypes.Structure):
    _fields_ = [
        ("biSize", c_uint32),
        ("biWidth", c_int32),
        ("biHeight", c_int32),
        ("biPlanes", c_uint16),
        ("biBitCount", c_uint16),
        ("biCompression", c_uint32),
        ("biSizeImage", c_uint32),
        ("biXPelsPerMeter", c_int32),
        ("biYPelsPerMeter", c_int32),
        ("biClrUsed", c_uint32),
        ("biClrImportant", c_uint32),
    ]


class DibInfo(ctypes.Structure):
    _fields_ = [
        ("reserved0", c_uint32),
        ("bitmap", POINTER(BitmapInfoHeader)),
        ("cleared", c_uint32),
        ("width", c_uint32),
        ("height", c_uint32),
        ("reserved20", c_uint8 * 60),
        ("pageCount", c_uint32),
    ]


class DirectoryRecord(ctypes.Structure):
    _fields_ = [
        ("byteOrder", c_uint16),
        ("reserved2", c_uint8 * 2),
        ("subfileType", c_uint32),
        ("imageWidth", c_uint32),
        ("imageLength", c_uint32),
        ("bitsPerSample", c_uint32),
        ("compression", c_uint32),
        ("stripsPerImage", c_uint32),
        ("stripOffset", c_uint32),
        ("stripOffsets", c_uint32),
        ("rowsPerStrip", c_uint32),
        ("stripByteCount", c_uint32),
        ("stripByteCounts", c_uint32),
        ("photometric", c_uint32),
        ("minSampleValue", c_uint32),
        ("maxSampleValue", c_uint32),
        ("threshholding", c_uint16),
        ("reserved62", c_uint8 * 10),
        ("fillOrder", c_uint32),
        ("xResNumerator", c_uint32),
        ("xResDenominator", c_uint32),
        ("yResNumerator", c_uint32),
        ("yResDenominator", c_uint32),
        ("reserved92", c_uint32),
        ("reserved96", c_uint32),
        ("colorMap", c_uint32),
        ("reserved104", c_uint32 * 3),
        ("samplesPerPixel", c_uint32),
        ("planarConfig", c_uint32),
        ("reserved124", c_uint32 * 2),
        ("bytesPerRow", c_uint32),
        ("resolutionUnit", c_uint32),
        ("reserved140", c_uint32),
        ("pageCount", c_uint32),
        ("group3Options", c_uint32),
        ("group4Options", c_uint32),
        ("predictor", c_uint32),
    ]


assert ctypes.sizeof(DirectoryRecord) == 160
assert DirectoryRecord.fillOrder.offset == 72 and DirectoryRecord.pageCount.offset == 144

# (name, result type, argument types) of the exports this package calls.
_EXPORTS = (
    ("OVDLinit_image", c_uint32, (c_void_p, POINTER(c_uint32), c_uint32, c_uint32, c_uint32, POINTER(FileProcs))),
    ("OVDLclose_image", c_uint32, (c_uint32,)),
    ("OVDLread_rows", c_uint32, (c_uint32, c_void_p, c_uint32, c_uint32, c_uint32, POINTER(ProgressBlock))),
    ("OVDLset_row", c_uint32, (c_uint32, c_uint32)),
    ("OVDLbuildDIBhead", c_uint32, (c_uint32, POINTER(DibInfo))),
    ("OVDLerror_string", c_uint32, (ctypes.c_char_p, c_int32)),
    ("OVDLget_ver", c_char_p, ()),
    ("OVDLset_page", c_uint32, (c_uint32, c_int32)),
    ("GetTiffHeader", c_uint32, (c_uint32, POINTER(DirectoryRecord))),
)

_PLATFORM_FUNCTIONS = (
    ("platform_block_lock", c_void_p, (c_uint32,)),
    ("platform_block_unlock", ctypes.c_int, (c_uint32,)),
    ("platform_block_free", c_uint32, (c_uint32,)),
    ("platform_block_from_address", c_uint32, (c_void_p,)),
    ("platform_block_size", c_uint32, (c_uint32,)),
    ("platform_load_string", ctypes.c_int, (c_void_p, c_uint32, ctypes.c_char_p, c_int32)),
    ("platform_module_instance", c_void_p, (c_void_p,)),
)


class LoadError(OSError):
    """The fax module could not be found or loaded; the text lists every place that was tried."""


class Module:
    """The loaded module and platform library with typed functions, and where the module came from."""

    def __init__(self, path):
        self.path = path
        folder = os.path.dirname(path)
        self.platform = _load_platform(folder)
        self.library = ctypes.CDLL(path)
        if self.platform is None:
            # Loaded as the module's dependency: the loader hands back the same copy by its name.
            self.platform = ctypes.CDLL(PLATFORM_NAMES[0])
        for library, table in ((self.library, _EXPORTS), (self.platform, _PLATFORM_FUNCTIONS)):
            for name, restype, argtypes in table:
                function = getattr(library, name)
                function.restype = restype
                function.argtypes = argtypes
                setattr(self, name, function)
        self.instance = self.platform_module_instance(self.library._handle)

    def string(self, message_id):
        """The text with ``message_id`` from the module's string table ("" when it has none)."""
        text = ctypes.create_string_buffer(512)
        self.platform_load_string(self.instance, message_id, text, len(text))
        return text.value.decode("latin-1")

    def last_message(self):
        """The module's current message text on the calling thread."""
        text = ctypes.create_string_buffer(512)
        self.OVDLerror_string(text, len(text))
        return text.value.decode("latin-1")

    def version(self):
        return self.OVDLget_ver().decode("latin-1")


def _load_platform(folder):
    if not folder:
        return None
    for name in PLATFORM_NAMES:
        candidate = os.path.join(folder, name)
        if os.path.exists(candidate):
            return ctypes.CDLL(candidate)
    return None


def _installed_module_path():
    try:
        from . import _location
    except ImportError:  # running from the source tree: nothing was installed
        return None
    folder = os.path.normpath(os.path.join(os.path.dirname(__file__), _location.LIBRARY_DIR))
    return os.path.join(folder, MODULE_NAME)


def _candidates():
    installed = _installed_module_path()
    if installed is not None:
        yield installed, "beside the installed package"
    chosen = os.environ.get("FAX_LIBRARY", "")
    if chosen:
        yield chosen, "FAX_LIBRARY"
    yield MODULE_NAME, "the system's loader"


_lock = threading.Lock()
_module = None


def module():
    """The process's one loaded module, loaded on first use."""
    global _module
    with _lock:
        if _module is None:
            tried = []
            for path, origin in _candidates():
                if os.sep in path and not os.path.exists(path):
                    tried.append(f"{path} ({origin}): no such file")
                    continue
                try:
                    _module = Module(path)
                    break
                except OSError as error:
                    tried.append(f"{path} ({origin}): {error}")
            else:
                raise LoadError("cannot load the fax module; tried " + "; ".join(tried))
        return _module
