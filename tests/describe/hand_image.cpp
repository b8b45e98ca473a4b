// hand_image.cpp: image records built by hand for the describe tests.
#include "tests/describe/hand_image.h"

#include <cstring>

#include "platform/platform.h"

namespace describe_test {
namespace {

// Serves as the buffer space allocated behind the record and as the starting bufPos, so the two
// must stay equal for the buffer to count as empty.
constexpr int32_t kBufSize = 4096;

uint32_t make_table(const std::vector<uint32_t> &entries, uint32_t *count) {
    *count = static_cast<uint32_t>(entries.size());
    // No entries means no block: the handle stays 0 and the count 0, which free_image relies on to
    // skip the table.
    if (entries.empty()) return 0;
    uint32_t block = platform_block_alloc(kImageBlockFlags, *count * 4);
    std::memcpy(platform_block_lock(block), entries.data(), entries.size() * 4);
    platform_block_unlock(block);
    return block;
}

}  // namespace

// Derived fields come after the defaults they build on. A test that changes dir later does not get
// them recomputed.
ImageSetup::ImageSetup() : dir{} {
    set_defaults(&dir);
    set_derived_fields(&dir);
    dir.byteOrder = 0x4646;
    dir.pageCount = 1;
}

uint32_t make_image(const ImageSetup &setup) {
    uint32_t hImage = platform_block_alloc(kImageBlockFlags, sizeof(ImageRecord) + kBufSize);
    auto *record = static_cast<ImageRecord *>(platform_block_lock(hImage));
    mark_record_live(record, hImage);
    // The whole directory goes in first, because the three table handles are then stored over its
    // fields; the other order would lose them.
    record->dir = setup.dir;
    record->dir.stripOffsets = make_table(setup.stripOffsets, &record->tables.stripOffsetEntries);
    record->dir.stripByteCounts = make_table(setup.stripByteCounts, &record->tables.stripByteCountEntries);
    record->dir.colorMap = make_table(setup.colorMap, &record->tables.colorMapEntries);
    if (setup.file != nullptr) {
        record->fileSpec = setup.file->spec();
        record->file = setup.file->handle();
    }
    record->procs = fax_host::MemoryFile::procs();
    record->baseOffset = setup.baseOffset;
    record->bufSize = kBufSize;
    record->bufPos = kBufSize;
    platform_block_unlock(hImage);
    return hImage;
}

// Takes a live handle from make_image. The table handles are read from the locked record, so the
// record goes last.
void free_image(uint32_t hImage) {
    auto *record = static_cast<ImageRecord *>(platform_block_lock(hImage));
    for (uint32_t table : {record->dir.stripOffsets, record->dir.stripByteCounts, record->dir.colorMap})
        if (table != 0) platform_block_free(table);
    platform_block_unlock(hImage);
    platform_block_free(hImage);
}

std::vector<uint8_t> record_bytes(uint32_t hImage) {
    const auto *bytes = static_cast<const uint8_t *>(platform_block_lock(hImage));
    std::vector<uint8_t> copy(bytes, bytes + platform_block_size(hImage));
    platform_block_unlock(hImage);
    return copy;
}

// Takes one lock and gives it back: an unlock result of 0 means no other lock remains. A block
// that cannot be locked gives false.
bool unlocked(uint32_t block) {
    if (platform_block_lock(block) == nullptr) return false;
    return platform_block_unlock(block) == 0;
}

}  // namespace describe_test
