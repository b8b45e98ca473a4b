// row_painters.h: how the row decoder paints its runs: as marks at every change of colour in a local line, then
// stored as the row.
#ifndef FAX_DECODE_ROW_PAINTERS_H
#define FAX_DECODE_ROW_PAINTERS_H

#include <cstddef>
#include <cstdint>

#include "fax/decode/mark_store.h"

// Paints by flipping a mark bit wherever the colour changes: at the end of every run, and at pixel 0
// when white is the painted colour. A pixel is painted when an odd number of marks lie at or before
// it, so a run costs one flip whatever its length or colour, and a flip needs no branch. The mark
// word being changed is kept in a register and written back on every flip, with no load: flips
// move only forward, so the words after it are still zero. The line is zero when the row begins,
// and storing the row leaves it zero again.
struct MarkPainter {
    uint64_t *words;
    uint64_t current;  // marks of word `word`, which the line holds as they were before the latest flips
    uint32_t word;

    // Flips the mark at `pixel` when `flip` is 1 (0 moves to its word and changes nothing).
    void flip_if(uint32_t pixel, uint64_t flip) {
#ifdef FAX_EXP_NOFLIP
        return;
#endif
        const uint32_t to = pixel >> 6;
#ifndef FAX_EXP_NOSTORE
        words[word] = current;
#endif
        current = (to == word ? current : 0) ^ ((flip << 63) >> (pixel & 63));
        word = to;
    }
    void flip(uint32_t pixel) { flip_if(pixel, 1); }

    // Flips the mark at `pixel`, which may lie before the word being changed (a run whose make-up
    // codes were read is dropped when the row ends inside it).
    void flip_back(uint32_t pixel) {
        words[word] = current;
        words[pixel >> 6] ^= (uint64_t{1} << 63) >> (pixel & 63);
        current = words[word];
    }

    // Writes the row: painted pixels 0, the others and the bits past the width 1.
    void store(uint8_t *row, size_t rowBytes) {
        words[word] = current;
        store_marks(words, word + 1, row, rowBytes);
    }
};

#endif
