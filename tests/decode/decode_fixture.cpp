// decode_fixture.cpp: hand-made records, opened images and expected rows for the decode tests.
#include "tests/decode/decode_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fax/decode/row_decoder.h"
#include "fax/fax.h"
#include "platform/platform.h"
#include "platform/platform_testing.h"

namespace decode_test {

HandRecord::HandRecord(std::vector<uint8_t> data, uint32_t width, uint32_t photometric, uint32_t fillOrder,
                       int32_t bufSize)
    : file(std::move(data)) {
    // One block holds the record and, behind it, room for bufSize bytes of coded data.
    block = platform_block_alloc(kImageBlockFlags, static_cast<uint32_t>(sizeof(ImageRecord) + bufSize));
    record = static_cast<ImageRecord *>(platform_block_lock(block));
    // The order matters: the defaults would overwrite the fields chosen below, and the derived
    // fields have to be worked out after those are in place.
    set_defaults(&record->dir);
    record->dir.imageWidth = width;
    record->dir.photometric = photometric;
    record->dir.fillOrder = fillOrder;
    set_derived_fields(&record->dir);
    record->fileSpec = file.spec();
    record->file = file.handle();
    record->procs = fax_host::MemoryFile::procs();
    record->bufSize = bufSize;
    // A position at the end marks the buffer as used up, so the first byte wanted is fetched from
    // the file.
    record->bufPos = bufSize;
}

HandRecord::~HandRecord() {
    // The constructor's lock lasts until here and is given back before the block is freed.
    platform_block_unlock(block);
    platform_block_free(block);
}

std::vector<uint8_t> HandRecord::next_row() {
    constexpr size_t kGuard = 8;
    const size_t bytes = (uint64_t{record->dir.imageWidth} + 7) / 8;
    // The row itself starts as 0xA5 too, so bytes the decoder leaves out keep that pattern in the
    // result. The 8 guard bytes are checked and then cut off.
    std::vector<uint8_t> row(bytes + kGuard, 0xA5);
    EXPECT_EQ(decode_row(record, row.data()), 1u);
    for (size_t i = bytes; i < row.size(); ++i) {
        EXPECT_EQ(row[i], 0xA5) << "byte " << i << " past the row of " << bytes << " bytes was written";
    }
    row.resize(bytes);
    return row;
}

// Takes the procedures as a parameter so that a test can open the same bytes with others, such as
// scribbling_procs.
OpenedImage::OpenedImage(std::vector<uint8_t> bytes, uint32_t baseOffset, const FileProcs *procs)
    : file(std::move(bytes)), liveBefore_(platform_test_live_blocks()) {
    openResult = OVDLinit_image(file.spec(), &hImage, file.handle(), baseOffset, 0, procs);
    EXPECT_EQ(openResult, 1u) << "OVDLinit_image";
}

OpenedImage::~OpenedImage() {
    if (openResult == 1) {
        EXPECT_EQ(OVDLclose_image(hImage), 1u);
    }
    EXPECT_EQ(platform_test_live_blocks(), liveBefore_) << "blocks left alive after closing the image";
}

std::vector<std::vector<uint8_t>> OpenedImage::read(uint32_t rows) {
    // The width comes from the record as it stands now, so the stride fits the page currently
    // selected.
    ImageRecord state = peek();
    const size_t rowBytes = (uint64_t{state.dir.imageWidth} + 7) / 8;
    std::vector<uint8_t> dest(rows * rowBytes);
    EXPECT_EQ(OVDLread_rows(hImage, dest.data(), rows, static_cast<uint32_t>(rowBytes), 0, nullptr), 1u);
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t i = 0; i < rows; ++i) {
        // The last row decoded lies first in the buffer, so this walks it from the end: of 3 rows,
        // row 0 is at 2 * rowBytes.
        const uint8_t *place = dest.data() + (rows - 1 - i) * rowBytes;
        out.emplace_back(place, place + rowBytes);
    }
    return out;
}

ImageRecord OpenedImage::peek() {
    const auto *record = static_cast<const ImageRecord *>(platform_block_lock(hImage));
    ImageRecord copy = *record;
    platform_block_unlock(hImage);
    return copy;
}

namespace {

uint32_t FAX_FILECALL scribbling_read(uint32_t handle, void *dest, uint32_t count) {
    const uint32_t result = fax_host::MemoryFile::read_proc(handle, dest, count);
    // A failed read counts as nothing delivered, so the whole buffer is filled. The min keeps the
    // subtraction below from wrapping. If 100 of 4096 bytes arrive, the other 3996 become 0x88.
    const uint32_t delivered = result == 0xFFFFFFFFu ? 0 : std::min(result, count);
    std::memset(static_cast<uint8_t *>(dest) + delivered, 0x88, count - delivered);
    return result;
}

}  // namespace

const FileProcs *scribbling_procs() {
    // Static, so the pointer stays valid for images that keep it. Only read is replaced; the other
    // procedures are the memory file's own and work on the same handles.
    static const FileProcs procs = [] {
        FileProcs p = *fax_host::MemoryFile::procs();
        p.read = scribbling_read;
        return p;
    }();
    return &procs;
}

std::vector<uint8_t> decoded_row(const fax_writer::Bitmap &bitmap, uint32_t y, bool paintBlack) {
    const uint32_t bytes = bitmap.row_bytes();
    std::vector<uint8_t> row(bytes);
    for (uint32_t i = 0; i < bytes; ++i) {
        const uint8_t black = bitmap.bits[uint64_t{y} * bytes + i];
        // The bitmap has 1 for black, while painted pixels are 0, so painting black inverts: 0xF0
        // becomes 0x0F.
        row[i] = paintBlack ? static_cast<uint8_t>(~black) : black;
    }
    // Comes after the inversion so that the padding is 1 for either colour. Width 10 uses 2 bits
    // of the last byte, and 0xFF >> 2 sets the other six.
    if (bitmap.width % 8 != 0) row[bytes - 1] |= static_cast<uint8_t>(0xFF >> (bitmap.width % 8));
    return row;
}

// Codes the rows in two parts and joins them around the zeros. fax_page supplies the rest of the
// page, and only its strips are replaced. Row at must not exceed the height, or the count of
// remaining rows would wrap.
fax_writer::Page page_with_zero_run(const fax_writer::Bitmap &bitmap, uint32_t at, size_t zeros) {
    fax_writer::FaxPageOptions options;
    options.encode.fillBits = true;
    fax_writer::Page page = fax_writer::fax_page(bitmap, options);
    fax_writer::EncodeOptions before = options.encode;
    // The first part must not close with an RTC, which would end the page ahead of row at.
    before.rtc = false;
    std::vector<uint8_t> strip = fax_writer::encode_rows(bitmap, 0, at, before);
    strip.resize(strip.size() + zeros, 0);
    const std::vector<uint8_t> after = fax_writer::encode_rows(bitmap, at, bitmap.height - at, options.encode);
    strip.insert(strip.end(), after.begin(), after.end());
    page.strips = {strip};
    return page;
}

std::string hex(const std::vector<uint8_t> &bytes) {
    std::string text;
    // Fits a space, two digits and the terminating null.
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

uint8_t reverse_byte(uint8_t byte) {
    uint8_t out = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (byte & (1 << bit)) out |= static_cast<uint8_t>(0x80 >> bit);
    return out;
}

}  // namespace decode_test
