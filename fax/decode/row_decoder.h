// row_decoder.h: decoding the next Modified Huffman row of the current strip into 1 bit per pixel.
#ifndef FAX_DECODE_ROW_DECODER_H
#define FAX_DECODE_ROW_DECODER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fax/common/limits.h"
#include "fax/decode/mark_store.h"
#include "fax/interface/image_record.h"

// Bytes of a decoded row of `width` pixels, computed without wrap-around.
inline size_t decoded_row_bytes(uint32_t width) { return static_cast<size_t>((uint64_t{width} + 7) / 8); }

// Fills `row` (at least decoded_row_bytes(imageWidth) writable bytes) with the next row of the
// strip: pixel 0 in the top bit of byte 0, runs of the painted colour as 0 bits, everything else 1.
// The painted colour is black for photometric 0 (a stored 1 is rewritten to 0 first) and white
// otherwise. A run that reaches past the width is cut at the width. Advances the bit reader state in
// the record. Never fails: returns 1.
uint32_t decode_row(ImageRecord *record, uint8_t *row);

// The same, painting into `line`, made ready for the page's width by prepare_mark_line and left
// ready: a caller decoding many rows of a page prepares it once. Widths up to kMaxRowWidth.
uint32_t decode_row_with(ImageRecord *record, uint8_t *row, MarkLine &line);

// Clears the words that rows of `width` pixels use and notes the codes of their whole rows.
inline void prepare_mark_line(MarkLine &line, uint32_t width) {
    for (uint32_t j = 0; j < kMarkLines; ++j)
        std::memset(line.words + j * kMarkWords, 0, (width / 64 + 1) * sizeof(uint64_t));
    line.whiteRow = whole_row(width, false);
    line.blackRow = whole_row(width, true);
    line.tryWhole = true;
    line.ops = bit_ops_in_use();
}

// True when the data has ended with nothing left to decode, so every further row comes out all 1
// bits (unpainted) without reading the file or changing the bit reader state.
bool decoding_stalled(ImageRecord *record);

// True once an EOL search has crossed kLongestZeroRun zero bytes: from then on every search gives
// up at its first zero byte, leaving the row unpainted and the reader where it is, until reading
// restarts (let_zero_runs_run).
inline bool fill_ran_on(const ImageRecord *record) { return record->fillRanOn != 0; }

// Lets EOL searches run their whole length again. Called where reading restarts: positioning, and
// a call that begins at the start of a strip. So no call crosses more than about one longest run
// of zeros, however many rows and strips it asks for.
inline void let_zero_runs_run(ImageRecord *record) { record->fillRanOn = 0; }

// True when the reader stands at the start of a strip: buffer empty, nothing in the accumulator.
inline bool at_strip_start(const ImageRecord *record) {
    return record->bufPos >= record->bufSize && record->bitCount == 0 && record->lCodes == 0;
}

#endif
