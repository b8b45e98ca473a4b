// value_table.cpp: reading out-of-line value tables into blocks and releasing them.
#include "fax/format/value_table.h"

#include <cstring>

#include "fax/common/block_flags.h"
#include "fax/common/limits.h"
#include "fax/format/reader_io.h"
#include "platform/platform.h"

// Loads a directory's value arrays into platform blocks of 32-bit entries and frees them again.
// Reading checks the size, allocates and locks a block, fetches the values, returns the file to
// its place and widens SHORT values. The caller owns the handle it gets and gives it back through
// the release functions.
uint32_t read_table(uint32_t file, const FileProcs *procs, uint32_t position, uint32_t count, uint32_t type) {
    if (count > kMaxTableEntries) return 0;
    uint64_t tableBytes = uint64_t{count} * 4;
    uint64_t readBytes = uint64_t{count} * (type == kTypeLong ? 4 : 2);
    // The sum is 64-bit, so a position near 4 GiB cannot wrap past this test.
    if (position + readBytes > kFileLimit) return 0;

    // Four bytes per entry even for SHORT values, which leaves room to widen them in place.
    uint32_t block = platform_block_alloc(kImageBlockFlags, static_cast<uint32_t>(tableBytes));
    if (block == 0) return 0;
    auto *entries = static_cast<uint8_t *>(platform_block_lock(block));
    if (entries == nullptr) {
        platform_block_free(block);
        return 0;
    }
    // Must be asked before the seek below, which loses the old position.
    uint32_t back = ask_position(file, procs);
    seek_to(file, procs, position);
    if (!read_complete(file, procs, entries, static_cast<uint32_t>(readBytes))) {
        platform_block_unlock(block);
        platform_block_free(block);
        return 0;
    }
    seek_to(file, procs, back);
    if (type == kTypeShort) widen_shorts(entries, count);
    platform_block_unlock(block);
    return block;
}

void widen_shorts(uint8_t *entries, uint32_t count) {
    // With two values, bytes 2-3 move to 4-7 first, then bytes 0-1 spread over 0-3. A count of 0
    // does nothing.
    for (uint32_t i = count; i-- > 0;) {
        uint32_t value = load_u16(entries + 2 * uint64_t{i});
        uint8_t *to = entries + 4 * uint64_t{i};
        // Stored in the machine's order: the table's users read its entries as uint32_t.
        std::memcpy(to, &value, sizeof value);
    }
}

// Zeroing the handle makes a second release harmless.
void release_table(uint32_t *handle, uint32_t *entries) {
    if (*handle != 0) platform_block_free(*handle);
    *handle = 0;
    *entries = 0;
}

void release_tables(DirectoryRecord *dir, TableLengths *lengths) {
    release_table(&dir->stripOffsets, &lengths->stripOffsetEntries);
    release_table(&dir->stripByteCounts, &lengths->stripByteCountEntries);
    release_table(&dir->colorMap, &lengths->colorMapEntries);
}
