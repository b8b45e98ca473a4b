// reference_decoder.h: the row decoder written plainly, code by code and word by word, to check the module's fast one.
#ifndef FAX_TESTS_DECODE_REFERENCE_DECODER_H
#define FAX_TESTS_DECODE_REFERENCE_DECODER_H

#include <cstdint>
#include <vector>

#include "fax/fax.h"

namespace decode_test {

// A 32-bit accumulator that takes one 16-bit word (high byte first) whenever fewer bits are left
// than the next step needs; whole blocks read through FileProcs; zeros past the end of the data.
// Codes are found in the encoder's code lists, not in the module's tables, so that a fault in those
// tables shows as a difference.
class ReferenceDecoder {
  public:
    ReferenceDecoder(const FileProcs *procs, uint32_t file, uint32_t width, uint32_t photometric, uint32_t fillOrder,
                     int32_t bufSize);
    std::vector<uint8_t> next_row();

    uint32_t lCodes = 0;
    int32_t bitCount = 0;
    int32_t bufPos;
    uint32_t photometric;

  private:
    uint32_t next_word();
    void refill(int32_t threshold);
    void skip(int32_t count);
    // One run of the colour: false when 8 zero bits come first.
    bool run(bool black, uint64_t &length);
    void paint(std::vector<uint8_t> &row, uint32_t start, uint64_t length) const;

    const FileProcs *procs_;
    uint32_t file_;
    uint32_t width_;
    uint32_t fillOrder_;
    int32_t bufSize_;
    int32_t bufEnd_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace decode_test

#endif
