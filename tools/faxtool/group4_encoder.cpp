// group4_encoder.cpp: libtiff has no stand-alone codec interface, so the image is written as a
// one-strip TIFF into memory and the strip's coded bytes are taken out of it.
#include "tools/faxtool/group4_encoder.h"

#include <tiffio.h>
#include <algorithm>
#include <cstring>

#include "tools/faxtool/tiff_file.h"

namespace faxtool {
namespace {

// Codes an image by letting libtiff write to a byte buffer instead of a file. Every callback that
// moves data works on the one MemoryTiff passed as its handle, and the shared position decides
// where the next read or write lands. encode_group4 opens the client, sets the tags, writes the
// strip, copies its bytes out and only then closes.
struct MemoryTiff {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
};

// At or past the end this returns 0, which also keeps the subtraction below from wrapping. Near
// the end it returns a short count.
tmsize_t memory_read(thandle_t handle, void *buffer, tmsize_t size) {
    MemoryTiff *file = static_cast<MemoryTiff *>(handle);
    if (file->position >= file->bytes.size()) return 0;
    uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), file->bytes.size() - file->position);
    std::memcpy(buffer, file->bytes.data() + file->position, count);
    file->position += count;
    return static_cast<tmsize_t>(count);
}

// Grows the buffer only when the write passes its end, so libtiff can go back and patch bytes
// already written. With 8 bytes held, 4 bytes at position 8 grow it to 12, while 4 bytes at
// position 4 leave it at 8.
tmsize_t memory_write(thandle_t handle, void *buffer, tmsize_t size) {
    MemoryTiff *file = static_cast<MemoryTiff *>(handle);
    uint64_t end = file->position + static_cast<uint64_t>(size);
    if (end > file->bytes.size()) file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, buffer, static_cast<size_t>(size));
    file->position = end;
    return size;
}

// The offset is unsigned, so a step back arrives as a huge value and the addition wraps to the
// right place. A position past the end is accepted: a read there gives 0 and a write fills the gap
// with zeros.
toff_t memory_seek(thandle_t handle, toff_t offset, int whence) {
    MemoryTiff *file = static_cast<MemoryTiff *>(handle);
    if (whence == SEEK_CUR)
        file->position += offset;
    else if (whence == SEEK_END)
        file->position = file->bytes.size() + offset;
    else
        file->position = offset;
    return file->position;
}

// Nothing to release: the buffer is a local of encode_group4.
int memory_close(thandle_t) { return 0; }
toff_t memory_size(thandle_t handle) { return static_cast<MemoryTiff *>(handle)->bytes.size(); }
// Returning 0 tells libtiff that there is no mapping, so it uses the read and seek callbacks.
int memory_map(thandle_t, void **, toff_t *) { return 0; }
void memory_unmap(thandle_t, void *, toff_t) {}

}  // namespace

bool encode_group4(const std::vector<uint8_t> &rows, uint32_t width, uint32_t height, std::vector<uint8_t> *coded,
                   std::string *error) {
    capture_tiff_errors();
    MemoryTiff file;
    TIFF *tiff = TIFFClientOpen("group4", "w", &file, memory_read, memory_write, memory_seek, memory_close, memory_size,
                                memory_map, memory_unmap);
    if (tiff == nullptr) {
        *error = "cannot start the Group 4 encoder: " + last_tiff_error();
        return false;
    }
    // libtiff owns both arrays, which stay valid only while the TIFF is open. Rows per strip
    // equals the height, so entry 0 covers the whole image.
    uint64_t *offsets = nullptr, *counts = nullptr;
    // MinIsWhite: libtiff codes 1 bits as black runs, as the rows have them.
    bool ok =
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height) &&
        TIFFWriteEncodedStrip(tiff, 0, const_cast<uint8_t *>(rows.data()), static_cast<tmsize_t>(rows.size())) >= 0 &&
        TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) &&
        offsets != nullptr && counts != nullptr && offsets[0] + counts[0] <= file.bytes.size();
    // A strip of 100 bytes at offset 8 is copied from bytes 8 to 107. The last test of the chain
    // has kept that range inside the buffer.
    if (ok)
        coded->assign(file.bytes.begin() + static_cast<std::ptrdiff_t>(offsets[0]),
                      file.bytes.begin() + static_cast<std::ptrdiff_t>(offsets[0] + counts[0]));
    // Closing may still write through the callbacks, so `file` must outlive it.
    TIFFClose(tiff);
    if (!ok) *error = "the Group 4 encoder failed: " + last_tiff_error();
    return ok;
}

}  // namespace faxtool
