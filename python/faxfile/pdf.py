"""A small PDF writer for fax pages: one page per image, each at its true paper size, the bitmap a
1-bit image compressed with zlib."""

import zlib

# A page whose resolution is not known is laid out at this many dots per inch.
ASSUMED_DPI = 200
# Renderers widen an image whose edge falls exactly on a pixel boundary and resample it; keeping each
# edge this far (in points) inside the whole pixels, and the page a little smaller than them (its size
# is rounded up to whole pixels), renders the exact pixels at the fax's resolution.
IMAGE_INSET = 0.01
PAGE_TRIM = 0.001


class PdfWriter:
    """Collects pages and writes the document to a binary file object."""

    def __init__(self):
        self._objects = []  # bodies of objects 3 onwards; 1 is the catalog, 2 the page tree
        self._pages = []

    def _add(self, body):
        self._objects.append(body)
        return len(self._objects) + 2

    def add_page(self, width, height, dpi, bits):
        """``bits``: the rows top first, 1 = black, each padded to whole bytes."""
        x_dpi = dpi[0] if dpi[0] > 0 else ASSUMED_DPI
        y_dpi = dpi[1] if dpi[1] > 0 else ASSUMED_DPI
        page_width, page_height = width * 72 / x_dpi - PAGE_TRIM, height * 72 / y_dpi - PAGE_TRIM
        data = zlib.compress(bits, 6)
        image = self._add(
            b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
            b"/BitsPerComponent 1 /Decode [1 0] /Filter /FlateDecode /Length %d >>\nstream\n%s\nendstream"
            % (width, height, len(data), data)
        )
        content = b"q %.4f 0 0 %.4f %.4f %.4f cm /Im0 Do Q" % (
            page_width - 2 * IMAGE_INSET, page_height - 2 * IMAGE_INSET, IMAGE_INSET, IMAGE_INSET)
        contents = self._add(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
        self._pages.append(
            self._add(
                b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.4f %.4f] /Resources << /XObject << /Im0 %d 0 R >> >> "
                b"/Contents %d 0 R >>" % (page_width, page_height, image, contents)
            )
        )

    def write(self, file):
        kids = b" ".join(b"%d 0 R" % page for page in self._pages)
        bodies = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, len(self._pages))]
        bodies += self._objects
        out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for number, body in enumerate(bodies, start=1):
            offsets.append(len(out))
            out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
        out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
        out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, xref)
        file.write(out)
