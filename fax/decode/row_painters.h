// row_painters.h: how the row decoder paints its runs: as marks where the colour changes, in local lines that are then
// stored as the row.
#ifndef FAX_DECODE_ROW_PAINTERS_H
#define FAX_DECODE_ROW_PAINTERS_H

#include <cstddef>
#include <cstdint>

#include "fax/decode/mark_store.h"

// Flips the mark at `place` in one of the lines when `flip` is its top bit alone, else (0) changes
// nothing (the word is still read and written back). The line's offset is added to the place
// before the shift (a line is a whole number of words), which makes one instruction of both.
inline void flip_mark_if(uint64_t *words, uint32_t line, uint32_t place, uint64_t flip) {
    words[(place + line * static_cast<uint32_t>(64 * kMarkWords)) >> 6] ^= flip >> (place & 63);
}

// Paints by flipping a mark wherever the colour changes: at the end of every run, and at pixel 0
// when white is the painted colour. A pixel is painted when an odd number of marks lie at or before
// it, so a run costs one flip whatever its length or colour, and a flip needs no branch. Places come
// left to right; a run of 0 flips its place twice, which cancels out. The lines are zero when the
// row begins, and storing the row leaves them zero again.
struct MarkPainter {
    uint64_t *words;
    uint32_t lastPlace;  // the last place flipped (where the current run began), 0 before any

    void flip(uint32_t place) {
        flip_mark_if(words, 0, place, fax_codes::kMarked);
        lastPlace = place;
    }

    // Writes the row: painted pixels 0, the others and the bits past the width 1.
    void store(uint8_t *row, size_t rowBytes, BitOps ops) const {
        store_marks(words, lastPlace / 64 + 1, row, rowBytes, ops);
    }
};

#endif
