"""Documents and pages: a fax file opened through the module's exports, and its pages as PBM bytes,
rows, numpy arrays and Pillow images.

Rows are made the way ``faxtool convert`` makes them, so that ``to_pbm`` gives the same bytes: the
module's colour table says which bit value is black, the padding bits of each row's last byte are 0,
and with ``stretch`` a normal-quality page (rows twice as far apart as pixels) has every row twice.
"""

import ctypes
import math
import signal
import threading
import weakref
from ctypes import byref

from . import _module, _sources
from .errors import MESSAGE_CANNOT_OPEN, RESULT_CANCELLED, RESULT_OPEN_FAILED, FaxError

_OK = 1
# Rows are read from the module in chunks of about this many bytes.
_CHUNK_BYTES = 1 << 20
# How often, in bytes of delivered rows, the module calls the progress callback.
_PROGRESS_STEPS = 100
_INVERT = bytes(255 - i for i in range(256))


def _message_ids(module):
    """Message id by text, from the module's string table (the module hands out only texts)."""
    if not hasattr(module, "message_ids"):
        module.message_ids = {module.string(i): i for i in range(1, 16)}
    return module.message_ids


def _module_error(module, result):
    text = module.last_message()
    return FaxError(text, result=result, message_id=_message_ids(module).get(text))


def _per_inch(value, unit):
    if not (value > 0) or not math.isfinite(value):
        return 0.0
    return {2: value, 3: value * 2.54}.get(unit, 0.0)


def _mh_refusal(record):
    """Why the module would not decode the page's rows as coded, or None when it would."""
    bits = record.bitsPerSample * record.samplesPerPixel
    if bits != 1:
        return f"the page has {bits} bits per pixel; only two-level pages can be decoded"
    if record.compression == 3 and (record.group3Options & 1) == 0:
        return None
    names = {1: "None", 2: "CCITT modified Huffman RLE", 3: "CCITT Group 3", 4: "CCITT Group 4", 5: "LZW",
             32773: "PackBits"}
    coding = names.get(record.compression, "unknown") + (" 2-D" if record.compression == 3 else "")
    return (f"the page is coded as {coding} ({record.compression}); "
            "only Group 3 1-D (Modified Huffman) pages can be decoded")


class Document:
    """An open fax file: ``len(doc)`` pages, ``doc[i]`` and iteration give ``Page`` objects.

    A document is used by one thread at a time; separate documents may be read on separate threads
    at once (the module's calls run without the interpreter lock). Close it, or use it as a context
    manager; pages of a closed document cannot be read.
    """

    def __init__(self, source, offset=0):
        self._module = _module.module()
        try:
            self._source = _sources.make_source(source)
        except OSError as error:
            text = self._module.string(MESSAGE_CANNOT_OPEN)
            raise FaxError(text, RESULT_OPEN_FAILED, MESSAGE_CANNOT_OPEN, detail=error.strerror) from error
        if not 0 <= offset <= min(self._source.size, 0xFFFFFFFF):
            self._source.close()
            raise ValueError(f"offset {offset} lies outside the {self._source.size} bytes of the source")
        self.offset = offset
        self._procs = _sources.FileProcsOver(self._source)
        handle = ctypes.c_uint32(0)
        try:
            self._call("OVDLinit_image", None, byref(handle), self._procs.handle, offset, 0, byref(self._procs.table))
        except BaseException:
            self._source.close()  # the module has closed its handle already
            raise
        self._handle = handle.value
        self._closer = weakref.finalize(self, _close_image, self._module, self._handle, self._source, self._procs)
        self._pages = self._record().pageCount
        self._current = None  # the page the module has selected
        self._reader = None  # the row iterator the module's reading position belongs to

    # The module owns the file from OVDLinit_image on and closes it through the procedures; the
    # finalizer frees the image record when a document is dropped without being closed.
    def close(self):
        self._closer()

    @property
    def closed(self):
        return not self._closer.alive

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __len__(self):
        return self._pages

    def __getitem__(self, index):
        if not isinstance(index, int):
            raise TypeError("page indices are integers")
        if index < 0:
            index += self._pages
        if not 0 <= index < self._pages:
            raise IndexError(f"page {index} out of range (the document has {self._pages} pages)")
        return Page(self, index)

    def __iter__(self):
        return (Page(self, i) for i in range(self._pages))

    @property
    def version(self):
        """The module's version text."""
        return self._module.version()

    # --- the module's calls, each followed by the check for an exception kept by a callback ---

    def _raise_kept(self, result):
        """Raises what a callback kept: as it is when the module went on or was cancelled by it (a
        progress callable's exception, Ctrl-C), else as the cause of the module's failure."""
        kept = self._procs.take_error()
        if kept is None:
            return
        if result in (_OK, RESULT_CANCELLED) or not isinstance(kept, Exception):
            raise kept
        raise _module_error(self._module, result) from kept

    def _call(self, export, *arguments):
        """Calls an export with Ctrl-C held back (see _HeldInterrupt); raises on its failure."""
        with _HeldInterrupt(self._procs):
            result = getattr(self._module, export)(*arguments)
        self._raise_kept(result)
        if result != _OK:
            raise _module_error(self._module, result)

    def _live_handle(self):
        if self.closed:
            raise ValueError("the document is closed")
        return self._handle

    def _record(self):
        record = _module.DirectoryRecord()
        self._call("GetTiffHeader", self._live_handle(), byref(record))
        return record

    def _select(self, index, row=0, reader=None):
        """Makes ``index`` the module's current page, read from ``row`` on, for ``reader``."""
        handle = self._live_handle()
        if self._current != index:
            self._current = None
            self._call("OVDLset_page", handle, index)
            self._current = index
        self._call("OVDLset_row", handle, row)
        self._reader = reader

    def _black_is_zero(self):
        info = _module.DibInfo()
        self._call("OVDLbuildDIBhead", self._live_handle(), byref(info))
        # The bitmap block is the host's now: read its colour table, then give it back.
        header = info.bitmap.contents
        colours = ctypes.cast(ctypes.addressof(header) + ctypes.sizeof(header), ctypes.POINTER(_module.RgbQuad))
        black_is_zero = True
        if header.biClrUsed >= 2:
            zero, one = colours[0], colours[1]
            black_is_zero = zero.red + zero.green + zero.blue <= one.red + one.green + one.blue
        bit_count = header.biBitCount
        block = self._module.platform_block_from_address(ctypes.addressof(header))
        self._module.platform_block_unlock(block)
        self._module.platform_block_free(block)
        return black_is_zero, bit_count

    def _table(self, handle):
        """The 32-bit entries of a directory table block (none for handle 0)."""
        if handle == 0:
            return []
        address = self._module.platform_block_lock(handle)
        if not address:
            return []
        count = self._module.platform_block_size(handle) // 4
        entries = list((ctypes.c_uint32 * count).from_address(address))
        self._module.platform_block_unlock(handle)
        return entries

    def _layout_problem(self, record):
        """Why the page's coded strips do not all lie within the source, or None."""
        strips = max(record.stripsPerImage, 1)
        if strips == 1:
            offsets, counts = [record.stripOffset], [record.stripByteCount]
        else:
            offsets, counts = self._table(record.stripOffsets), self._table(record.stripByteCounts)
            if len(offsets) < strips or len(counts) < strips:
                return f"the strip tables hold fewer entries than the page's {strips} strips"
        size = self._source.size - self.offset
        for strip in range(strips):
            if offsets[strip] >= size or offsets[strip] + counts[strip] > size:
                problem = "the coded data runs past the end of the file (the file is truncated)"
                return f"strip {strip + 1}: {problem}" if strips > 1 else problem
        return None


class _HeldInterrupt:
    """Holds Ctrl-C back during a call of the module. Python raises KeyboardInterrupt wherever the
    interpreter happens to be, which may be the first instruction of a callback, outside any handler,
    where ctypes would only print it and lose it. So while the module runs, the default SIGINT
    handler is replaced by one that only takes note; the callbacks then end the module's work (a read
    error, a cancelled progress) and KeyboardInterrupt is raised once the call has returned."""

    def __init__(self, procs):
        self._procs = procs
        self._previous = None

    def __enter__(self):
        if (threading.current_thread() is threading.main_thread()
                and signal.getsignal(signal.SIGINT) is signal.default_int_handler):
            self._previous = signal.signal(signal.SIGINT, self._note)

    def _note(self, signum, frame):
        self._procs.interrupted = True

    def __exit__(self, *exc):
        if self._previous is not None:
            signal.signal(signal.SIGINT, self._previous)
        if self._procs.interrupted:
            self._procs.interrupted = False
            self._procs.take_error()  # what the callbacks made of the interrupt
            raise KeyboardInterrupt


def _close_image(module, handle, source, procs):
    # procs is passed only to keep the table alive until the module has closed its file through it.
    module.OVDLclose_image(handle)
    source.close()


class _Progress:
    """The module's progress callback around a Python callable that takes a percentage."""

    def __init__(self, document, callable_, total):
        self._document = document
        self._callable = callable_
        self.block = _module.ProgressBlock()
        self.block.callback = _module.ProgressProc(self._call)
        self.block.total = max(min(total, 0xFFFFFFFF), 1)
        self.block.step = max(self.block.total // _PROGRESS_STEPS, 1)

    def _call(self, ctx, percent, user):
        if self._document._procs.interrupted:
            return 0
        try:
            self._callable(percent)
            return 1
        except BaseException as error:  # noqa: B902 - cancels the read; raised again after it
            self._document._procs.keep(error)
            return 0


class Page:
    """One page of a document. Its values come from the page's directory; its pixels are decoded
    when asked for, each time. ``stretch`` doubles the rows of a normal-quality page so that the
    picture has its true aspect; ``progress`` is called with a percentage while rows are decoded and
    cancels the decoding by raising (Ctrl-C cancels it too)."""

    def __init__(self, document, index):
        self.document = document
        self.index = index
        document._select(index)
        record = document._record()
        self.width = record.imageWidth
        self.height = record.imageLength
        self.photometric = record.photometric
        self.compression = record.compression
        self.fill_order = record.fillOrder
        self._x = record.xResNumerator / record.xResDenominator if record.xResDenominator else 0.0
        self._y = record.yResNumerator / record.yResDenominator if record.yResDenominator else 0.0
        self._unit = record.resolutionUnit
        self.dpi = (_per_inch(self._x, self._unit), _per_inch(self._y, self._unit))

    def __repr__(self):
        return f"<faxfile.Page {self.index} of {len(self.document)}: {self.width}x{self.height}, dpi {self.dpi}>"

    @property
    def halved(self):
        """True for a normal-quality page: its rows lie about twice as far apart as its pixels."""
        if not (self._x > 0 and self._y > 0):
            return False
        return 0.4 < self._y / self._x < 0.6

    def _doubles(self, stretch):
        return bool(stretch) and self.halved

    def output_size(self, stretch=True):
        """(width, height) of the pixels that ``to_pbm`` and the others give with ``stretch``."""
        return self.width, self.height * (2 if self._doubles(stretch) else 1)

    def output_dpi(self, stretch=True):
        return (self.dpi[0], self.dpi[1] * (2 if self._doubles(stretch) else 1))

    def _decoded_chunks(self, doubled, progress):
        """Yields the page's rows a chunk at a time, each chunk a list of rows, top first: 1 = black,
        the padding bits 0; every row twice with doubled."""
        document = self.document
        reader = object()
        document._select(self.index, 0, reader)
        record = document._record()
        problem = _mh_refusal(record) or document._layout_problem(record)
        black_is_zero, bit_count = document._black_is_zero()
        if problem is None and bit_count != 1:
            problem = (f"the module describes the page with {bit_count} bits per pixel; "
                       "only two-level pages can be converted")
        if problem is None and (self.width == 0 or self.height == 0):
            problem = f"the page is {self.width} x {self.height} pixels: nothing to convert"
        if problem is not None:
            raise FaxError(problem)
        row_bytes = (self.width + 7) // 8
        mask = (0xFF << (row_bytes * 8 - self.width)) & 0xFF
        chunk_rows = max(1, min(_CHUNK_BYTES // row_bytes, self.height))
        chunk = ctypes.create_string_buffer(chunk_rows * row_bytes)
        reporter = _Progress(document, progress, row_bytes * self.height) if progress is not None else None
        block = reporter.block if reporter is not None else None
        done = 0
        while done < self.height:
            rows = min(chunk_rows, self.height - done)
            if document._reader is not reader:  # another page was read in between
                document._select(self.index, done, reader)
            document._call("OVDLread_rows", document._live_handle(), chunk, rows, row_bytes, 0, block)
            data = chunk.raw[: rows * row_bytes]
            if black_is_zero:
                data = data.translate(_INVERT)
            # The module delivers a chunk bottom-up: its first row lands at the chunk's end.
            ordered = [data[k * row_bytes : (k + 1) * row_bytes] for k in range(rows - 1, -1, -1)]
            if mask != 0xFF:
                ordered = [row[:-1] + bytes((row[-1] & mask,)) for row in ordered]
            yield [row for row in ordered for _ in (0, 1)] if doubled else ordered
            done += rows

    def rows(self, progress=None):
        """Iterates over the page's own rows (no stretch), top first, as bytes: 1 = black, the
        leftmost pixel in the high bit, the unused low bits of the last byte 0."""
        for chunk in self._decoded_chunks(False, progress):
            yield from chunk

    def to_pbm(self, stretch=True, progress=None):
        """The page as raw PBM ("P4", 1 = black), the bytes ``faxtool convert -f pbm`` writes
        (with ``--stretch none`` when ``stretch`` is false)."""
        width, height = self.output_size(stretch)
        return b"P4\n%d %d\n" % (width, height) + self._bits(stretch, progress)

    def _bits(self, stretch, progress):
        return b"".join(b"".join(chunk) for chunk in self._decoded_chunks(self._doubles(stretch), progress))

    def to_numpy(self, stretch=True, progress=None):
        """A boolean array of shape (height, width), True = black."""
        numpy = _need("numpy", "python3-numpy")
        width, height = self.output_size(stretch)
        packed = numpy.frombuffer(self._bits(stretch, progress), dtype=numpy.uint8).reshape(height, (width + 7) // 8)
        return numpy.unpackbits(packed, axis=1)[:, :width].astype(bool)

    def to_pil(self, stretch=True, progress=None):
        """A Pillow image of mode "1" whose ``info["dpi"]`` is the page's resolution."""
        image_module = _need("PIL.Image", "python3-pil")
        size = self.output_size(stretch)
        image = image_module.frombytes("1", size, self._bits(stretch, progress), "raw", "1;I")
        if all(self.dpi):
            image.info["dpi"] = self.output_dpi(stretch)
        return image


def _need(name, package):
    import importlib

    try:
        return importlib.import_module(name)
    except ImportError as error:
        raise ImportError(f"{name.split('.')[0]} is needed for this; install the Debian package {package}") from error


def open(source, offset=0):  # noqa: A001 - the package's entry point is faxfile.open
    """Opens a fax file: a path, bytes/bytearray/memoryview, or a binary file object (one that
    cannot seek is read in whole first). ``offset`` is where the fax header starts in it. Returns a ``Document``; raises ``FaxError``."""
    return Document(source, offset)


__all__ = ["Document", "Page", "open"]
