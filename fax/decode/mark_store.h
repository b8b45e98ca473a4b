// mark_store.h: the mark lines a row is painted into, and storing them as the row's bytes.
#ifndef FAX_DECODE_MARK_STORE_H
#define FAX_DECODE_MARK_STORE_H

#include <cstddef>
#include <cstdint>

#include "fax/decode/code_tables.h"

// Rows up to this many pixels are painted as marks; wider rows in place.
constexpr uint32_t kLineWords = 512;
constexpr size_t kMarkLine = kLineWords + 1;  // a spare word for an end mark at the width

// Two lines of kMarkLine words, the start marks and the end marks (pixel i is bit 63 - i % 64 of
// word i / 64 of a line), interleaved: word 2k of the array is word k of the start line, word
// 2k + 1 word k of the end line. Side by side, a start and an end mark never share a word, and the
// two lines never compete for the same cache sets as lines a whole page apart would. Zero between
// rows, since storing a row clears every word it read.
struct MarkLines {
    uint64_t words[2 * kMarkLine];
    // The row's first long painted runs, kept aside instead of marked (see MarkPainter).
    static constexpr uint32_t kLongRunsKept = 4;
    uint32_t longStart[kLongRunsKept];
    uint32_t longLength[kLongRunsKept];
    // The codes of a whole white and a whole black row of the page's width: such rows (a page's
    // margins and blank lines, a dark page's) are recognised in one comparison.
    WholeRow whiteRow, blackRow;
};

inline void flip_mark(uint64_t *words, uint32_t line, uint32_t pixel) {
    words[2 * (pixel >> 6) + line] ^= (uint64_t{1} << 63) >> (pixel & 63);
}

// Writes the row of rowBytes bytes from the first usedWords words of each line, which hold every
// mark: a pixel with an odd number of marks at or before it is painted (0 bit), every other bit is
// 1; and clears those words. Bytes past the used words are 1 bits without a pass over the lines.
void store_marks(uint64_t *marks, uint32_t usedWords, uint8_t *row, size_t rowBytes);

#endif
