// hand_image.cpp: image records built by hand, and copies of a record and its tables.
#include "testing/hand_image.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fax/decode/row_decoder.h"
#include "platform/platform.h"

namespace fax_testing {
namespace {

// Builds image records out of platform blocks, takes them apart, and copies their contents out for
// comparison. make_image allocates the record and has make_table create a block for each table
// that has entries; the record keeps their handles and lengths, and free_image releases them with
// it. HandRecord holds one such record locked so that next_row can call the decoder on it
// directly. view goes the other way, turning a record and its table handles into plain values.
uint32_t make_table(const std::vector<uint32_t> &entries, uint32_t *count) {
    *count = static_cast<uint32_t>(entries.size());
    if (entries.empty()) return 0;
    uint32_t block = platform_block_alloc(kImageBlockFlags, *count * 4);
    std::memcpy(platform_block_lock(block), entries.data(), entries.size() * 4);
    platform_block_unlock(block);
    return block;
}

std::vector<uint32_t> table_entries(const char *name, uint32_t handle, uint32_t count) {
    if (handle == 0) {
        EXPECT_EQ(count, 0u) << name << ": have a length without a table";
        return {};
    }
    // The product is taken in 64 bits, so a count of 0x40000000 is compared as 0x100000000 and
    // does not wrap to 0.
    EXPECT_EQ(platform_block_size(handle), uint64_t{count} * 4) << name << ": block size against the kept length";
    std::vector<uint32_t> entries(count);
    const void *data = platform_block_lock(handle);
    if (data == nullptr) {
        ADD_FAILURE() << name << ": table handle does not lock";
        return {};
    }
    if (count != 0) std::memcpy(entries.data(), data, count * 4);
    platform_block_unlock(handle);
    return entries;
}

}  // namespace

ImageSetup::ImageSetup() : dir{} {
    set_defaults(&dir);
    set_derived_fields(&dir);
    dir.byteOrder = 0x4646;
    dir.pageCount = 1;
}

uint32_t make_image(const ImageSetup &setup) {
    // The read buffer shares the record's block, so its bufSize bytes are added to the size of the
    // fixed fields.
    uint32_t hImage =
        platform_block_alloc(kImageBlockFlags, static_cast<uint32_t>(sizeof(ImageRecord) + setup.bufSize));
    auto *record = static_cast<ImageRecord *>(platform_block_lock(hImage));
    mark_record_live(record, hImage);
    record->dir = setup.dir;
    record->dir.stripOffsets = make_table(setup.stripOffsets, &record->tables.stripOffsetEntries);
    record->dir.stripByteCounts = make_table(setup.stripByteCounts, &record->tables.stripByteCountEntries);
    record->dir.colorMap = make_table(setup.colorMap, &record->tables.colorMapEntries);
    if (setup.file != nullptr) {
        record->fileSpec = setup.file->file_spec();
        record->file = setup.file->handle();
    }
    record->procs = fax_host::MemoryFile::procs();
    record->baseOffset = setup.baseOffset;
    record->bufSize = setup.bufSize;
    // A position equal to the size means that no buffered bytes are left, so decoding starts by
    // reading from the file.
    record->bufPos = setup.bufSize;
    platform_block_unlock(hImage);
    return hImage;
}

void free_image(uint32_t hImage) {
    auto *record = static_cast<ImageRecord *>(platform_block_lock(hImage));
    // The table handles are stored in the record, so they must be read and freed while it is still
    // locked, before its own block goes.
    for (uint32_t table : {record->dir.stripOffsets, record->dir.stripByteCounts, record->dir.colorMap})
        if (table != 0) platform_block_free(table);
    platform_block_unlock(hImage);
    platform_block_free(hImage);
}

HandRecord::HandRecord(std::vector<uint8_t> data, uint32_t width, uint32_t photometric, uint32_t fillOrder,
                       int32_t bufSize)
    : file(std::move(data)) {
    ImageSetup setup;
    set_defaults(&setup.dir);
    setup.dir.imageWidth = width;
    setup.dir.photometric = photometric;
    setup.dir.fillOrder = fillOrder;
    // The ImageSetup constructor already derived these fields from the defaults; they have to be
    // computed again after width, photometric and fill order change.
    set_derived_fields(&setup.dir);
    setup.bufSize = bufSize;
    setup.file = &file;
    block = make_image(setup);
    // This lock is kept until the destructor, which keeps the record pointer valid between calls
    // to next_row.
    record = static_cast<ImageRecord *>(platform_block_lock(block));
}

HandRecord::~HandRecord() {
    // Gives back the constructor's lock first; free_image then takes and releases one of its own.
    platform_block_unlock(block);
    free_image(block);
}

std::vector<uint8_t> HandRecord::next_row() {
    constexpr size_t kGuard = 8;
    // A width of 20 needs (20 + 7) / 8 = 3 bytes. Adding in 64 bits keeps widths near the 32-bit
    // limit from wrapping.
    const size_t bytes = (uint64_t{record->dir.imageWidth} + 7) / 8;
    std::vector<uint8_t> row(bytes + kGuard, 0xA5);
    EXPECT_EQ(decode_row(record, row.data()), static_cast<uint32_t>(FAX_OK));
    for (size_t i = bytes; i < row.size(); ++i) {
        EXPECT_EQ(row[i], 0xA5) << "byte " << i << " past the row of " << bytes << " bytes was written";
    }
    // Drops the guard bytes, so the result can be compared directly with a row from decoded_row.
    row.resize(bytes);
    return row;
}

RecordView view(uint32_t hImage) {
    RecordView out;
    const auto *record = static_cast<const ImageRecord *>(platform_block_lock(hImage));
    if (record == nullptr) {
        ADD_FAILURE() << "the image handle does not lock";
        return out;
    }
    // This copies the table handles, not the tables. The entries are read through them below, so
    // the image must not have been freed yet.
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
    // A failed assertion returns from this function only; the calling test carries on unless it
    // checks for the failure.
    ASSERT_NE(record, nullptr);
    record->curRow = curRow;
    record->lCodes = lCodes;
    record->bufPos = bufPos;
    record->bitCount = bitCount;
    platform_block_unlock(hImage);
}

}  // namespace fax_testing
