// mark_store.h: the mark lines a row is painted into, and storing it as the row's bytes.
#ifndef FAX_DECODE_MARK_STORE_H
#define FAX_DECODE_MARK_STORE_H

#include <cstddef>
#include <cstdint>

#include "fax/decode/bit_ops.h"
#include "fax/decode/code_tables.h"

// The widest row: ImageWidth is a 16-bit value.
constexpr uint32_t kMaxRowWidth = 65535;
// Words of a mark line: one per 64 pixels, and one for a mark at the width.
constexpr size_t kMarkWords = kMaxRowWidth / 64 + 1;
// Three mark lines (pixel i is bit 63 - i % 64 of word i / 64 of a line), line j beginning at word
// j x kMarkWords. The fast loop flips a step's three changes of colour in different lines, so that
// a flip seldom waits for the one before it to be stored. Zero between rows, since storing a row
// clears every word it reads.
constexpr uint32_t kMarkLines = 3;
struct MarkLine {
    uint64_t words[kMarkLines * kMarkWords];
    // The codes of a whole white and a whole black row of the page's width: such rows (a page's
    // margins and blank lines, a dark page's) are recognised in one comparison.
    WholeRow whiteRow, blackRow;
    // Whether the next row is tried as a whole row: not after a row that changed colour inside it
    // (a line of text), as the rows after such a row are seldom whole.
    bool tryWhole;
    BitOps ops;  // bit_ops_in_use, asked once per call
};

// Writes the row of rowBytes bytes from the first usedWords words of the lines, which hold every
// mark: a pixel with an odd number of marks at or before it is painted (0 bit), every other bit is
// 1; and clears those words, with the instructions `ops` names. Bytes past the used words are 1 bits without a pass
// over the line.
void store_marks(uint64_t *marks, uint32_t usedWords, uint8_t *row, size_t rowBytes, BitOps ops);

#endif
