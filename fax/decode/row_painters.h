// row_painters.h: how the row decoder paints its runs: as 0 bits in place in the row, or as marks in local lines that
// are then stored as the row.
#ifndef FAX_DECODE_ROW_PAINTERS_H
#define FAX_DECODE_ROW_PAINTERS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fax/decode/code_tables.h"
#include "fax/decode/mark_store.h"

// Clears pixels start to start + length - 1 of a row whose bits there are all 1: flipping them
// clears them, since runs never overlap.
inline void clear_run(uint8_t *row, uint32_t start, uint32_t length) {
    if (length == 0) return;
    uint8_t *p = row + start / 8;
    const uint32_t b = start % 8;
    if (b + length < 8) {
        *p ^= static_cast<uint8_t>(leftMask[length] >> b);
        return;
    }
    if (b != 0) {
        *p &= leftMask[b];
        ++p;
        length = b + length - 8;
    }
    std::memset(p, 0, length / 8);
    p += length / 8;
    if (length % 8 != 0) *p ^= leftMask[length % 8];
}

// Paints in place: the row was filled with 1 bits, and each painted run is cleared.
struct BytePainter {
    uint8_t *row;

    void paint(uint32_t start, uint32_t length) { clear_run(row, start, length); }
    void paint_short(uint32_t start, uint32_t length) { clear_run(row, start, length); }
};

// Paints by marking where each painted run starts and where it ends, in the two lines of
// MarkLines: a pixel is painted when an odd number of marks lie at or before it. A run costs two bit
// flips whatever its length. Starts and ends go to separate lines, so that a mark never waits for
// the store of the mark before it. The lines are zero when the row begins, and storing the row
// leaves them zero again, so a row that paints nothing costs nothing there. The first few long runs
// (a dark page's) are not marked but kept aside and cleared in the stored row with block fills, so
// that a row made of them needs no pass over marks at all.
struct MarkPainter {
    static constexpr uint32_t kLongRun = 256;

    MarkLines *lines;
    uint32_t longRuns;
    // One past the last end mark, 0 while nothing is marked: runs are painted left to right, so no
    // mark lies beyond it.
    uint32_t markedTo;

    // A run shorter than 64 pixels, as a pair of codes gives.
    void paint_short(uint32_t start, uint32_t length) {
        flip_mark(lines->words, 0, start);
        flip_mark(lines->words, 1, start + length);
        markedTo = start + length + 1;
    }

    void paint(uint32_t start, uint32_t length) {
        if (length >= kLongRun && longRuns < MarkLines::kLongRunsKept) {
            lines->longStart[longRuns] = start;
            lines->longLength[longRuns] = length;
            ++longRuns;
            return;
        }
        paint_short(start, length);
    }

    // Writes the row: painted pixels 0, the others and the bits past the width 1.
    void store(uint8_t *row, size_t rowBytes) const {
        if (markedTo != 0)
            store_marks(lines->words, (markedTo - 1) / 64 + 1, row, rowBytes);
        else
            std::memset(row, 0xFF, rowBytes);
        for (uint32_t i = 0; i < longRuns; ++i) clear_run(row, lines->longStart[i], lines->longLength[i]);
    }
};

#endif
