"""A Pillow plug-in for fax files: ``Image.open`` recognises the "FF" mark, frames are pages
(``n_frames``, ``seek``, ``tell``), the mode is "1" and ``info["dpi"]`` the page's resolution.
Pixels are the page's own rows; a normal-quality page keeps its half rows, and its dpi says so."""

FORMAT = "TQX"
MIME = "image/x-tqx"


def _accept(prefix):
    return prefix[:2] == b"FF"


def register():
    """Registers the plug-in with Pillow; does nothing when Pillow is not installed."""
    try:
        from PIL import Image, ImageFile
    except ImportError:
        return
    if FORMAT in Image.OPEN:
        return

    from .document import Document
    from .errors import FaxError

    class FaxDecoder(ImageFile.PyDecoder):
        _pulls_fd = True

        def decode(self, buffer):
            page = self.args[0]
            try:
                rows = b"".join(page.rows())
            except FaxError as error:
                raise OSError(f"cannot decode page {page.index + 1}: {error}") from error  # Pillow's load errors
            self.set_as_raw(rows, "1;I")
            return -1, 0

    class FaxImageFile(ImageFile.ImageFile):
        format = FORMAT
        format_description = "fax image"
        # Frames are read from the file after the first one is loaded, so it stays open.
        _close_exclusive_fp_after_loading = False

        def _open(self):
            try:
                self._document = Document(self.fp)
            except FaxError as error:
                # Pillow takes SyntaxError as "not this format" and tries the next plug-in.
                raise SyntaxError(f"not a readable fax file: {error}") from error
            # Pillow drops fp after each load; the next frame's load needs it back.
            self._fp = self.fp
            self.n_frames = len(self._document)
            self.is_animated = self.n_frames > 1
            self._frame = -1
            self._show(0)

        def _show(self, frame):
            page = self._document[frame]
            self._frame = frame
            if isinstance(getattr(Image.Image, "mode", None), property):
                self._mode = "1"  # newer Pillow: mode is read-only
            else:
                self.mode = "1"
            self._size = (page.width, page.height)
            self.info.pop("dpi", None)
            if all(page.dpi):
                self.info["dpi"] = page.dpi
            self.tile = [("faxfile", (0, 0) + self._size, 0, (page,))]

        def seek(self, frame):
            if not self._seek_check(frame):
                return
            self._show(frame)
            self.fp = self._fp
            self.im = None

        def tell(self):
            return self._frame

        def _close_document(self):
            document = getattr(self, "_document", None)
            if document is not None:
                document.close()

        def close(self):
            self._close_document()
            super().close()

        def __exit__(self, *exc):
            self._close_document()
            return super().__exit__(*exc)

    Image.register_decoder("faxfile", FaxDecoder)
    Image.register_open(FORMAT, FaxImageFile, _accept)
    Image.register_extension(FORMAT, ".tqx")
    Image.register_mime(FORMAT, MIME)
