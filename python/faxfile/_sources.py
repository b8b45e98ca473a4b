"""The host's file procedures over what ``faxfile.open`` accepts: a path, bytes-like data, or a binary
file object.

Each open document has its own procedure table, whose C function pointers call back into its
source. The module is handed file handle 1; the source keeps its own position, so a file object that
someone else moves in between (Pillow does) is still read at the right place. An exception in a
procedure cannot cross the C frames: it is kept, answered with the module's error value, and raised
again by the document once the module's call has returned.
"""

import ctypes
import os

from . import _module

_READ_ERROR = 0xFFFFFFFF
_HANDLE = 1


class Source:
    """Reads at absolute positions; ``size`` is the number of bytes there are."""

    size = 0

    def read_at(self, position, count):
        raise NotImplementedError

    def close(self):
        pass


class BytesSource(Source):
    def __init__(self, data):
        self._data = memoryview(data).cast("B")
        self.size = len(self._data)

    def read_at(self, position, count):
        return self._data[position : position + count]

    def close(self):
        self._data.release()


class PathSource(Source):
    def __init__(self, path):
        self._fd = os.open(path, os.O_RDONLY | getattr(os, "O_CLOEXEC", 0))
        try:
            self.size = os.fstat(self._fd).st_size
            if os.path.isdir(path):
                raise IsADirectoryError(21, os.strerror(21), path)
        except BaseException:
            os.close(self._fd)
            raise

    def read_at(self, position, count):
        return os.pread(self._fd, count, position)

    def close(self):
        if self._fd >= 0:
            os.close(self._fd)
            self._fd = -1


class FileObjectSource(Source):
    """A binary file object that can seek; it stays the caller's and is never closed here."""

    def __init__(self, file):
        self._file = file
        self.size = file.seek(0, os.SEEK_END)

    def read_at(self, position, count):
        self._file.seek(position)
        return self._file.read(count)


def make_source(source):
    if isinstance(source, (bytes, bytearray, memoryview)):
        return BytesSource(source)
    if isinstance(source, (str, os.PathLike)):
        return PathSource(source)
    if hasattr(source, "read"):
        seekable = getattr(source, "seekable", None)
        if hasattr(source, "seek") and (seekable is None or seekable()):
            return FileObjectSource(source)
        # A pipe or a socket cannot be read at positions: what it holds is read in whole.
        return BytesSource(source.read())
    raise TypeError(f"faxfile.open takes a path, bytes or a binary file object, not {type(source).__name__}")


class FileProcsOver:
    """A FileProcs table whose procedures serve one source."""

    def __init__(self, source):
        self.source = source
        self.position = 0
        self.error = None  # the first exception raised inside a procedure since the last take_error
        # The ctypes function objects must live as long as the table the module holds.
        self.table = _module.FileProcs(
            _module.FileOpenProc(self._open),
            _module.FileCloseProc(self._close),
            _module.FileReadProc(self._read),
            _module.FileUnusedProc(),
            _module.FileSeekProc(self._seek),
        )
        self.handle = _HANDLE
        self.closed = False
        self.interrupted = False  # Ctrl-C came during a call of the module: end its work

    def take_error(self):
        error, self.error = self.error, None
        return error

    def keep(self, error):
        if self.error is None:
            self.error = error

    def _open(self, file_spec, mode, handle):
        # The package never closes a file and reopens it, so the module never asks.
        return 0

    def _close(self, handle):
        self.closed = True

    def _read(self, handle, dest, count):
        if handle != _HANDLE or self.closed or self.interrupted:
            return _READ_ERROR
        try:
            # A file object may hand back more than it was asked for; only `count` bytes fit.
            data = bytes(self.source.read_at(self.position, count)[:count])
            n = len(data)
            if n:
                ctypes.memmove(dest, data, n)
            self.position += n
            return n
        except BaseException as error:  # noqa: B902 - Ctrl-C included: it must not cross the module
            self.keep(error)
            return _READ_ERROR

    def _seek(self, handle, offset, origin):
        try:
            self.position = offset if origin == 0 else self.position + offset
            return self.position & 0xFFFFFFFF
        except BaseException as error:  # noqa: B902
            self.keep(error)
            return 0
