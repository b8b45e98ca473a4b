// raw_export.cpp: GetTiffHeader and GetRawStripData: the page's directory and coded strips, unchanged.
#include <cstring>

#include "fax/common/host_read.h"
#include "fax/common/limits.h"
#include "fax/common/message_slot.h"
#include "fax/fax.h"
#include "fax/interface/image_record.h"
#include "platform/platform.h"

namespace {

// The strips the export copies. A one-strip page uses the record's own stripOffset and
// stripByteCount; otherwise both tables stay locked while the strips are copied, and only as many
// strips as both tables really hold are taken, at most stripsPerImage.
struct StripTables {
    uint32_t count = 0;
    const uint32_t *offsets = nullptr;  // null for a one-strip page
    const uint32_t *byteCounts = nullptr;
};

uint32_t smallest(uint32_t a, uint32_t b) { return a < b ? a : b; }

StripTables lock_strip_tables(const ImageRecord *record) {
    const DirectoryRecord &dir = record->dir;
    StripTables strips;
    if (dir.stripsPerImage <= 1) {
        strips.count = 1;
        return strips;
    }
    if (dir.stripOffsets == 0 || dir.stripByteCounts == 0) return strips;
    uint32_t count =
        smallest(dir.stripsPerImage, smallest(record->tables.stripOffsetEntries, record->tables.stripByteCountEntries));
    if (count == 0) return strips;
    strips.offsets = static_cast<const uint32_t *>(platform_block_lock(dir.stripOffsets));
    strips.byteCounts = static_cast<const uint32_t *>(platform_block_lock(dir.stripByteCounts));
    if (strips.offsets != nullptr && strips.byteCounts != nullptr) strips.count = count;
    return strips;
}

void unlock_strip_tables(const ImageRecord *record, const StripTables &strips) {
    if (strips.offsets != nullptr) platform_block_unlock(record->dir.stripOffsets);
    if (strips.byteCounts != nullptr) platform_block_unlock(record->dir.stripByteCounts);
}

uint32_t strip_bytes(const ImageRecord *record, const StripTables &strips, uint32_t strip) {
    return strips.byteCounts != nullptr ? strips.byteCounts[strip] : record->dir.stripByteCount;
}

// File position of a strip: offsets count from the fax header; wraps at 32 bits like every file
// position the module computes.
uint32_t strip_position(const ImageRecord *record, const StripTables &strips, uint32_t strip) {
    uint32_t offset = strips.offsets != nullptr ? strips.offsets[strip] : record->dir.stripOffset;
    return record->baseOffset + offset;
}

// Reads every strip, in order, through the scratch block into `out`. Of each piece only the bytes the
// host reports as read are kept; the rest of the piece is zeros, never an earlier piece and never
// what the host left in the buffer past its count.
void copy_strips(const ImageRecord *record, const StripTables &strips, uint8_t *scratch, uint8_t *out) {
    const FileProcs *procs = record->procs;
    uint64_t written = 0;
    for (uint32_t strip = 0; strip < strips.count; ++strip) {
        procs->seek(record->file, strip_position(record, strips, strip), 0);
        uint32_t remaining = strip_bytes(record, strips, strip);
        while (remaining != 0) {
            uint32_t piece = smallest(remaining, kRawPieceBytes);
            read_from_host(record->file, procs, scratch, piece);
            std::memcpy(out + written, scratch, piece);
            written += piece;
            remaining -= piece;
        }
    }
}

}  // namespace

extern "C" FAX_EXPORT uint32_t FAX_CALL GetTiffHeader(uint32_t hImage, DirectoryRecord *copy) {
    ImageRecord *record = lock_image(hImage);
    if (record == nullptr) return FAX_RESULT_BAD_HANDLE;
    std::memcpy(copy, &record->dir, sizeof(DirectoryRecord));
    unlock_image(hImage);
    return FAX_OK;
}

extern "C" FAX_EXPORT uint32_t FAX_CALL GetRawStripData(uint32_t hImage, uint32_t *size) {
    ImageRecord *record = lock_image(hImage);
    if (record == nullptr) return 0;

    StripTables strips = lock_strip_tables(record);
    uint64_t total = 0;
    for (uint32_t strip = 0; strip < strips.count; ++strip) total += strip_bytes(record, strips, strip);
    if (total > kMaxRawBytes) {
        unlock_strip_tables(record, strips);
        unlock_image(hImage);
        return fail(FAX_MSG_NO_MEMORY, 0);
    }
    *size = static_cast<uint32_t>(total);

    // A failed allocation of the raw block stores no message: the thread's previous one stays.
    uint32_t raw = platform_block_alloc(kPlainBlockFlags, static_cast<uint32_t>(total));
    if (raw == 0) {
        unlock_strip_tables(record, strips);
        unlock_image(hImage);
        return 0;
    }
    uint32_t scratchBlock = platform_block_alloc(kPlainBlockFlags, kRawPieceBytes);
    auto *scratch = static_cast<uint8_t *>(scratchBlock != 0 ? platform_block_lock(scratchBlock) : nullptr);
    // An empty block need not lock (the platform may give it no memory); nothing is written to it.
    auto *out = static_cast<uint8_t *>(platform_block_lock(raw));
    if (scratch == nullptr || (out == nullptr && total != 0)) {
        if (scratchBlock != 0) platform_block_free(scratchBlock);
        platform_block_free(raw);
        unlock_strip_tables(record, strips);
        unlock_image(hImage);
        return fail(FAX_MSG_NO_MEMORY, 0);
    }

    copy_strips(record, strips, scratch, out);

    unlock_strip_tables(record, strips);
    platform_block_unlock(scratchBlock);
    platform_block_free(scratchBlock);
    if (out != nullptr) platform_block_unlock(raw);
    unlock_image(hImage);
    return raw;
}
