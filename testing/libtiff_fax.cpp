// libtiff_fax.cpp: Group 3 files coded, decoded and read back by libtiff through memory streams.
#include "testing/libtiff_fax.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace libtiff_fax {
namespace {

// A growable file for libtiff to write into.
struct WriteStream {
    // write_proc grows this and never shrinks it, so libtiff can seek back and patch bytes it
    // wrote earlier without losing what follows them.
    std::vector<uint8_t> bytes;
    // May lie past the end after a seek; write_proc and read_proc both cope with that.
    uint64_t position = 0;
};

tmsize_t write_proc(thandle_t handle, void *data, tmsize_t size) {
    auto *stream = static_cast<WriteStream *>(handle);
    const uint64_t end = stream->position + static_cast<uint64_t>(size);
    // Grows only when the write passes the end. With 8 bytes stored and position 10, writing 4
    // gives an end of 14, and resize sets the skipped bytes 8 and 9 to zero.
    if (end > stream->bytes.size()) stream->bytes.resize(end);
    std::memcpy(stream->bytes.data() + stream->position, data, static_cast<size_t>(size));
    stream->position = end;
    return size;
}

// A relative offset arrives unsigned, so a negative one works by wrapping: -4 from the end of 10
// bytes comes out as 6. Any whence other than SEEK_SET and SEEK_CUR counts from the end.
template <typename Stream>
toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    auto *stream = static_cast<Stream *>(handle);
    const uint64_t size = stream->bytes.size();
    uint64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? stream->position + offset : size + offset;
    stream->position = target;
    return target;
}

template <typename Stream>
toff_t size_proc(thandle_t handle) {
    return static_cast<Stream *>(handle)->bytes.size();
}

// For the stream opened with "r": reports that nothing was written.
tmsize_t no_write(thandle_t, void *, tmsize_t) { return 0; }
// Returns 0 for success and releases nothing, since the bytes belong to whoever made the stream.
int close_proc(thandle_t) { return 0; }
// 0 tells libtiff that there is no mapping, which leaves it to read_proc. The vector being written
// may move as it grows, so a pointer into it would not last.
int no_map(thandle_t, void **, toff_t *) { return 0; }
// Nothing to undo: map_proc hands out the caller's own vector, not a copy.
void no_unmap(thandle_t, void *, toff_t) {}

// Reads for both streams: libtiff reads back what it wrote when it links the next directory.
template <typename Stream>
tmsize_t read_proc(thandle_t handle, void *data, tmsize_t size) {
    auto *stream = static_cast<Stream *>(handle);
    // Counts 0 past the end, where the plain unsigned subtraction would wrap to a huge number.
    const uint64_t available = stream->position < stream->bytes.size() ? stream->bytes.size() - stream->position : 0;
    const uint64_t count = std::min<uint64_t>(available, static_cast<uint64_t>(size));
    std::memcpy(data, stream->bytes.data() + stream->position, static_cast<size_t>(count));
    stream->position += count;
    return static_cast<tmsize_t>(count);
}

// Lends libtiff the whole file in place. The const_cast is there only because the callback wants a
// plain void pointer; the bytes are const to their owner and must not be written through it.
int map_proc(thandle_t handle, void **base, toff_t *size) {
    auto *file = static_cast<MemoryTiff *>(handle);
    *base = const_cast<uint8_t *>(file->bytes.data());
    *size = file->bytes.size();
    return 1;
}

// Swallows warnings for the whole process once installed, not for one TIFF alone. Errors have a
// handler of their own, which stays as it is.
void quiet(const char *, const char *, va_list) {}

// Borrows its page, so that both forms of write_g3 can share write_pages without copying pixels.
// The bitmap and options must outlive the call.
struct PageRef {
    const fax_writer::Bitmap &bitmap;
    const G3Options &options;
};

// Writes one directory per page. The first failure ends both loops through ok, the file is still
// closed, and the caller gets an empty vector rather than a partial file.
std::vector<uint8_t> write_pages(const std::vector<PageRef> &pages) {
    TIFFSetWarningHandler(quiet);
    WriteStream stream;
    // "w" starts a new file and "l" makes it little-endian whatever the host's byte order is.
    TIFF *tiff = TIFFClientOpen("g3", "wl", &stream, read_proc<WriteStream>, write_proc, seek_proc<WriteStream>,
                                close_proc, size_proc<WriteStream>, no_map, no_unmap);
    if (tiff == nullptr) return {};
    bool ok = true;
    for (size_t p = 0; p < pages.size() && ok; ++p) {
        const fax_writer::Bitmap &page = pages[p].bitmap;
        const G3Options &options = pages[p].options;
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        // Has to come before the Group 3 options below: libtiff knows that tag only once the fax
        // codec has been chosen.
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, options.photometric);
        TIFFSetField(tiff, TIFFTAG_FILLORDER, options.fillOrder);
        // The two-dimensional flag is never set here, so the rows are coded one-dimensionally.
        TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, options.fillBits ? GROUP3OPT_FILLBITS : 0);
        // 0 turns into the page height, which gives one strip. A page of 100 rows with
        // rowsPerStrip 40 gets strips of 40, 40 and 20 rows.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, options.rowsPerStrip != 0 ? options.rowsPerStrip : page.height);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<double>(options.xRes));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<double>(options.yRes));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, options.unit);
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(p), static_cast<uint16_t>(pages.size()));
        std::vector<uint8_t> row(page.row_bytes());
        for (uint32_t y = 0; y < page.height && ok; ++y) {
            // TIFFWriteScanline takes a mutable buffer, so it is given a copy and the const bitmap
            // stays out of its reach. The 64-bit y keeps the row offset from overflowing on large
            // pages.
            std::copy_n(page.bits.begin() + uint64_t{y} * page.row_bytes(), page.row_bytes(), row.begin());
            ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
        }
        // Ends this page and leaves libtiff with a fresh directory, which is why every tag is set
        // again for the next page.
        ok = ok && TIFFWriteDirectory(tiff) == 1;
    }
    // Closing may still flush through write_proc, so it must happen while stream exists and before
    // its bytes are returned.
    TIFFClose(tiff);
    return ok ? stream.bytes : std::vector<uint8_t>{};
}

// The directory libtiff has selected, with its strips read raw.
PageDirectory read_directory(TIFF *tiff) {
    // TIFFGetField writes only when it has a value, so a tag that libtiff does not hold leaves its
    // field at 0.
    PageDirectory p;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &p.length);
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &p.rowsPerStrip);
    TIFFGetField(tiff, TIFFTAG_GROUP3OPTIONS, &p.group3Options);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &p.photometric);
    TIFFGetField(tiff, TIFFTAG_FILLORDER, &p.fillOrder);
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &p.unit);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &p.xRes);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &p.yRes);
    p.strips = TIFFNumberOfStrips(tiff);
    // Both arrays stay libtiff's and last only while this directory is selected, hence the copies.
    uint64_t *offsets = nullptr, *counts = nullptr;
    TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts);
    for (uint32_t s = 0; s < p.strips && offsets != nullptr && counts != nullptr; ++s) {
        p.stripOffsets.push_back(static_cast<uint32_t>(offsets[s]));
        p.stripByteCounts.push_back(static_cast<uint32_t>(counts[s]));
    }
    for (uint32_t s = 0; s < p.strips; ++s) {
        const tmsize_t size = TIFFRawStripSize(tiff, s);
        if (size <= 0) continue;
        const size_t start = p.rawStrips.size();
        // Makes room for the full strip, then cuts back to what was read. From 100 bytes, a strip
        // of 50 that yields 48 ends at 148; a failed read, reported as -1, ends at 100 again.
        p.rawStrips.resize(start + static_cast<size_t>(size));
        const tmsize_t got = TIFFReadRawStrip(tiff, s, p.rawStrips.data() + start, size);
        p.rawStrips.resize(start + (got > 0 ? static_cast<size_t>(got) : 0));
    }
    return p;
}

}  // namespace

std::vector<uint8_t> write_g3(const std::vector<G3Page> &pages) {
    std::vector<PageRef> refs;
    // The loop variable must be a reference: a PageRef to a copy would dangle after each round.
    for (const G3Page &page : pages) refs.push_back({page.bitmap, page.options});
    return write_pages(refs);
}

std::vector<uint8_t> write_g3(const std::vector<fax_writer::Bitmap> &pages, const G3Options &options) {
    std::vector<PageRef> refs;
    for (const fax_writer::Bitmap &page : pages) refs.push_back({page, options});
    return write_pages(refs);
}

std::vector<PageDirectory> read_directories(const std::vector<uint8_t> &file) {
    std::vector<PageDirectory> pages;
    MemoryTiff reader(file);
    if (reader.tiff() == nullptr) return pages;
    // Opening has already read the first directory, so it is recorded before moving on.
    // TIFFReadDirectory returns 0 both after the last one and on an error, so a broken chain
    // yields the pages found up to there.
    do pages.push_back(read_directory(reader.tiff()));
    while (TIFFReadDirectory(reader.tiff()) == 1);
    return pages;
}

// Keeps a reference to the file, not a copy: the vector must outlive this object and keep its
// size. The callbacks get this as their handle and run during the open itself, when bytes and
// position are already initialised.
MemoryTiff::MemoryTiff(const std::vector<uint8_t> &file) : bytes(file) {
    TIFFSetWarningHandler(quiet);
    tiff_ = TIFFClientOpen("g3", "r", this, read_proc<MemoryTiff>, no_write, seek_proc<MemoryTiff>, close_proc,
                           size_proc<MemoryTiff>, map_proc, no_unmap);
}

MemoryTiff::~MemoryTiff() {
    if (tiff_ != nullptr) TIFFClose(tiff_);
}

// Fills the bitmap's fields only once everything has succeeded, so each early return hands back an
// empty one.
fax_writer::Bitmap MemoryTiff::decode_page(uint16_t page) {
    fax_writer::Bitmap bitmap;
    if (tiff_ == nullptr || TIFFSetDirectory(tiff_, page) != 1) return bitmap;
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height);
    // Rounds up to whole bytes: 1728 pixels take 216, 1730 take 217. Working in 64 bits keeps the
    // sum from wrapping for a very large width.
    const uint64_t rowBytes = (uint64_t{width} + 7) / 8;
    std::vector<uint8_t> bits(rowBytes * height);
    uint64_t filled = 0;
    for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff_); ++strip) {
        tmsize_t got =
            TIFFReadEncodedStrip(tiff_, strip, bits.data() + filled, static_cast<tmsize_t>(bits.size() - filled));
        if (got < 0) return bitmap;
        filled += static_cast<uint64_t>(got);
    }
    // A total that falls short means missing rows, so the page counts as failed. The mask further
    // down keeps the top width % 8 bits of each last byte: for width 1730 that is 2, and the low
    // byte of 0xFF00 >> 2 is 0xC0.
    if (filled != bits.size()) return bitmap;
    // Bits past the width are not part of the image.
    if (width % 8 != 0)
        for (uint32_t y = 0; y < height; ++y)
            bits[(y + 1) * rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bits = std::move(bits);
    return bitmap;
}

}  // namespace libtiff_fax
