// scratch_row.cpp: allocating and releasing the scratch row.
#include "fax/decode/scratch_row.h"

#include "fax/decode/row_decoder.h"
#include "fax/interface/image_record.h"
#include "platform/platform.h"

bool allocate_scratch_row(const DirectoryRecord &dir, ScratchRow *scratch) {
    *scratch = ScratchRow{0, nullptr, 0};
    // The decoded row and 3 bytes more, whatever bytesPerRow says: it can be 0 or wrapped, or
    // hundreds of megabytes, when samplesPerPixel or bitsPerSample is not 1, yet only the decoded
    // row is ever written. A larger block would not show: its bytes past the row are zeros, and so
    // are those that a copy takes from beyond its end.
    const uint64_t size = decoded_row_bytes(dir.imageWidth) + uint64_t{3};
    if (size > UINT32_MAX) return false;
    const uint32_t block = platform_block_alloc(kImageBlockFlags, static_cast<uint32_t>(size));
    if (block == 0) return false;
    auto *bytes = static_cast<uint8_t *>(platform_block_lock(block));
    if (bytes == nullptr) {
        platform_block_free(block);
        return false;
    }
    *scratch = ScratchRow{block, bytes, static_cast<size_t>(size)};
    return true;
}

void free_scratch_row(ScratchRow *scratch) {
    if (scratch->block == 0) return;
    platform_block_unlock(scratch->block);
    platform_block_free(scratch->block);
    *scratch = ScratchRow{0, nullptr, 0};
}
