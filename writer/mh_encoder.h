// Modified Huffman (one-dimensional) encoder: rows of a Bitmap, or hand-made runs, into coded bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "writer/bitmap.h"

namespace fax_writer {

struct EncodeOptions {
    bool eolBeforeEachRow = true;  // without it the rows follow each other with nothing between them
    bool fillBits = false;         // zero bits before every EOL (those of the RTC too) so it ends on a byte boundary
    bool rtc = true;               // six EOLs after the last row
    int fillOrder = 1;             // 2: every byte of the output bit-reversed; any other value: msb first
};

// Codes rows [firstRow, firstRow + rowCount) of the bitmap; the stream is padded with zero bits to a
// whole byte. Throws std::out_of_range when the rows are not all in the bitmap (or its bits).
std::vector<uint8_t> encode_rows(const Bitmap &bitmap, uint32_t firstRow, uint32_t rowCount,
                                 const EncodeOptions &options);

// Collects code bits msb first; for hand-made fixtures such as runs that do not add up to the width.
class BitWriter {
  public:
    // Appends the low `length` bits of `code`, most significant first; length is 0..32.
    void put(uint32_t code, int length);
    // One run: make-up codes (2560 repeated for runs above 2560) then exactly one terminating code.
    void put_white_run(uint32_t run);
    void put_black_run(uint32_t run);
    // EOL; with fillBits, zero bits first so that the EOL ends on a byte boundary.
    void put_eol(bool fillBits);
    void pad_to_byte();
    // The bits so far, zero-padded to a whole byte; fillOrder 2 reverses the bits of every byte.
    std::vector<uint8_t> bytes(int fillOrder = 1) const;
    size_t bit_count() const;

  private:
    std::vector<uint8_t> bytes_;  // the last byte is partly filled when bitCount_ is not a multiple of 8
    size_t bitCount_ = 0;
};

// The byte with its bits in the opposite order: how fill order 2 stores each byte.
uint8_t reverse_bits(uint8_t byte);

// Turns a readable bit text like "1000 11 01000" (whitespace ignored) into bytes, msb first,
// zero-padded to a whole byte. Throws std::invalid_argument on any other character.
std::vector<uint8_t> bits_from_text(const std::string &text);

}  // namespace fax_writer
