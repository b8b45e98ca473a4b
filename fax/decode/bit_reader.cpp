// bit_reader.cpp: the word reader at the end of the buffer's data: refilling the buffer from the host's file.
#include "fax/decode/bit_reader.h"

#include <cstring>

#include "fax/decode/code_tables.h"

namespace {

// Reads the next block into the buffer; returns the number of bytes that hold data.
int32_t fill_buffer(ImageRecord *record) {
    uint8_t *buffer = image_buffer(record);
    const uint32_t size = static_cast<uint32_t>(record->bufSize);
    // Cleared first: stale bytes of an earlier block must never pass for data, not even behind a
    // read that reports more than it delivered. Zeros also end any run there.
    std::memset(buffer, 0, size);
    uint32_t delivered = record->procs->read(record->file, buffer, size);
    if (delivered == 0xFFFFFFFFu) delivered = 0;
    if (delivered > size) delivered = size;
    // Whatever the host left past the count it reports is not data either (hosts use the buffer
    // as scratch): cleared again, so that the end of the data is seen there.
    std::memset(buffer + delivered, 0, size - delivered);
    if (record->dir.fillOrder == 2)
        for (uint32_t i = 0; i < delivered; ++i) buffer[i] = reverseBits[buffer[i]];
    record->bufEnd = static_cast<int32_t>(delivered);
    return record->bufEnd;
}

}  // namespace

BlockEnd take_word_at_block_end(ImageRecord *record, int32_t bufPos) {
    if (bufPos < record->bufSize) return BlockEnd{bufPos, word_end(record->bufEnd), false};
    // The word taken is the new block's first, unless the read delivered nothing at all.
    const int32_t dataEnd = word_end(fill_buffer(record));
    return BlockEnd{dataEnd != 0 ? 2 : 0, dataEnd, true};
}
