// image_test_support.cpp: opening writer-made files through the exports and copying the record out.
#include "tests/interface/image_test_support.h"

#include <cstring>

#include "fax/fax.h"
#include "fax/common/message_slot.h"
#include "platform/platform_testing.h"

namespace image_test {

using namespace fax_writer;

// The live-block count is taken before the test body runs, so blocks that were already alive are
// not charged to this test.
void ImageTest::SetUp() {
    store_message(FAX_MSG_NONE);
    liveAtStart_ = platform_test_live_blocks();
}

void ImageTest::TearDown() {
    // Passing 0 cancels an allocation failure that the test armed but never reached, which would
    // otherwise strike in a later test.
    platform_test_fail_allocation(0);
    EXPECT_EQ(platform_test_live_blocks(), liveAtStart_) << "have live blocks left behind";
}

// Slot and handle are reset first, so the values found afterwards come from this call and not from
// an earlier opening. The previous hImage is overwritten without being closed; a caller that opens
// twice has to close the first handle itself.
void open_file(Opened &image, uint32_t baseOffset) {
    store_message(FAX_MSG_NONE);
    image.hImage = kUntouched;
    image.result = OVDLinit_image(image.file->spec(), &image.hImage, image.file->handle(), baseOffset, 0,
                                  fax_host::MemoryFile::procs());
    image.message = current_message();
}

// The file is held through a unique_ptr, so moving the returned Opened leaves the MemoryFile at
// the same address.
Opened open_bytes(std::vector<uint8_t> bytes, uint32_t baseOffset) {
    Opened image;
    image.file = std::make_unique<fax_host::MemoryFile>(std::move(bytes));
    open_file(image, baseOffset);
    return image;
}

// Extra entries go behind the standard five with no sorting or replacing: an extra entry with the
// width tag stands beside the first one.
Page plain_page(std::vector<Entry> extra) {
    Page page;
    page.strips = {{0x00, 0x01, 0x02, 0x03}};
    page.entries = {short_entry(kTagImageWidth, 16), short_entry(kTagImageLength, 4),
                    short_entry(kTagCompression, 3), strip_offsets_entry(), strip_byte_counts_entry()};
    page.entries.insert(page.entries.end(), extra.begin(), extra.end());
    return page;
}

namespace {

std::vector<uint32_t> table_entries(const char *name, uint32_t handle, uint32_t count) {
    if (handle == 0) {
        EXPECT_EQ(count, 0u) << name << ": have a length without a table";
        return {};
    }
    // The product is widened to 64 bits because a count of 0x40000000 times 4 would wrap to 0 in
    // 32 bits and could match an empty block.
    EXPECT_EQ(platform_block_size(handle), uint64_t{count} * 4) << name << ": block size against the kept length";
    std::vector<uint32_t> entries(count);
    const void *data = platform_block_lock(handle);
    if (data == nullptr) {
        ADD_FAILURE() << name << ": table handle does not lock";
        return {};
    }
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (count != 0) std::memcpy(entries.data(), data, count * 4);
    platform_block_unlock(handle);
    return entries;
}

}  // namespace

// Everything is copied out and unlocked again, so the view stays readable after the page changes
// or the image is closed. A handle that does not lock yields a zeroed record and a recorded
// failure.
RecordView view(uint32_t hImage) {
    RecordView out;
    const auto *record = static_cast<const ImageRecord *>(platform_block_lock(hImage));
    if (record == nullptr) {
        ADD_FAILURE() << "the image handle does not lock";
        return out;
    }
    out.record = *record;
    platform_block_unlock(hImage);
    const DirectoryRecord &dir = out.record.dir;
    const TableLengths &tables = out.record.tables;
    out.stripOffsets = table_entries("stripOffsets", dir.stripOffsets, tables.stripOffsetEntries);
    out.stripByteCounts = table_entries("stripByteCounts", dir.stripByteCounts, tables.stripByteCountEntries);
    out.colorMap = table_entries("colorMap", dir.colorMap, tables.colorMapEntries);
    return out;
}

void set_row_state(uint32_t hImage, uint32_t curRow, uint32_t lCodes, int32_t bitCount, int32_t bufPos) {
    auto *record = static_cast<ImageRecord *>(platform_block_lock(hImage));
    // A fatal assertion leaves only this helper; the calling test carries on with its next
    // statement.
    ASSERT_NE(record, nullptr);
    record->curRow = curRow;
    record->lCodes = lCodes;
    record->bitCount = bitCount;
    record->bufPos = bufPos;
    platform_block_unlock(hImage);
}

// Copying into the low bytes of a zeroed value works on a little-endian host: a two-byte 0x4646
// comes back as 0x00004646. The width must not exceed 4.
uint32_t field_value(const DirectoryRecord &dir, const FieldWant &field) {
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t *>(&dir) + field.offset, field.width);
    return value;
}

void expect_value(const std::string &what, uint64_t have, uint64_t want) {
    if (have != want) ADD_FAILURE() << what << ": have " << have << ", want " << want;
}

}  // namespace image_test
