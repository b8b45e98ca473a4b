// row_painters.h: how the row decoder paints its runs: as 0 bits in place in the row, or as marks in local lines that are then stored as the row.
#ifndef FAX_DECODE_ROW_PAINTERS_H
#define FAX_DECODE_ROW_PAINTERS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fax/decode/code_tables.h"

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

    void begin() {}
    void paint(uint32_t start, uint32_t length) { clear_run(row, start, length); }
};

// Rows up to this many pixels are painted as marks; wider rows in place.
constexpr uint32_t kLineWords = 512;
constexpr size_t kMarkLine = kLineWords + 1;  // a spare word for an end mark at the width

// Paints by marking where each painted run starts and where it ends, in lines of 64-bit words
// (pixel i is bit 63 - i % 64 of word i / 64): a pixel is painted when an odd number of marks lie
// at or before it. A run costs two bit flips whatever its length. Starts and ends go to separate
// lines, so that a mark never waits for the store of the mark before it. The lines are cleared only
// once a row paints (`begin`): most rows of a page are blank.
struct MarkPainter {
    uint64_t *marks;  // 2 x kMarkLine words: the start line, then the end line
    size_t lineBytes;
    bool painted;

    static void mark(uint64_t *line, uint32_t pixel) { line[pixel >> 6] ^= (uint64_t{1} << 63) >> (pixel & 63); }

    void begin() {
        if (painted) return;
        // Through memset: an inlined clearing of a few hundred bytes is slower than the library's.
        std::memset(static_cast<void *>(marks), 0, lineBytes);
        std::memset(static_cast<void *>(marks + kMarkLine), 0, lineBytes);
        painted = true;
    }

    // After begin().
    void paint(uint32_t start, uint32_t length) {
        mark(marks, start);
        mark(marks + kMarkLine, start + length);
    }

    // Writes the row: painted pixels 0, the others and the bits past the width 1.
    void store(uint8_t *row, size_t rowBytes) const {
        if (!painted) {
            std::memset(row, 0xFF, rowBytes);
            return;
        }
        uint64_t odd = 0;  // all ones when an odd number of marks came before the current word
        for (size_t word = 0; word * 8 < rowBytes; ++word) {
            uint64_t inside = marks[word] ^ marks[kMarkLine + word];
            // Running parity from the word's first pixel (bit 63) on.
            inside ^= inside >> 1;
            inside ^= inside >> 2;
            inside ^= inside >> 4;
            inside ^= inside >> 8;
            inside ^= inside >> 16;
            inside ^= inside >> 32;
            inside ^= odd;
            odd = 0 - (inside & 1);
            const uint64_t bits = ~inside;
            uint8_t *at = row + word * 8;
            if (word * 8 + 8 <= rowBytes) {
                at[0] = static_cast<uint8_t>(bits >> 56);
                at[1] = static_cast<uint8_t>(bits >> 48);
                at[2] = static_cast<uint8_t>(bits >> 40);
                at[3] = static_cast<uint8_t>(bits >> 32);
                at[4] = static_cast<uint8_t>(bits >> 24);
                at[5] = static_cast<uint8_t>(bits >> 16);
                at[6] = static_cast<uint8_t>(bits >> 8);
                at[7] = static_cast<uint8_t>(bits);
            } else {
                for (size_t b = 0; word * 8 + b < rowBytes; ++b) at[b] = static_cast<uint8_t>(bits >> (56 - 8 * b));
            }
        }
    }
};

#endif
