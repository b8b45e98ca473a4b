// reference_decoder.cpp: the plain row decoder of the differential tests.
#include "tests/decode/reference_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "writer/mh_codes.h"
#include "writer/mh_encoder.h"

namespace decode_test {
namespace {

constexpr int kLongestCode = 13;

// One colour's codes by length: runs[n][b] is the run that the n-bit code b stands for, or -1 where
// no code of n bits is b. Since no code begins another, the shortest match is the code.
struct CodeBook {
    std::array<std::vector<int32_t>, kLongestCode + 1> runs;

    CodeBook(const fax_writer::Code (&terminating)[64], const fax_writer::Code (&makeUp)[27]) {
        for (int n = 0; n <= kLongestCode; ++n) runs[n].assign(size_t{1} << n, -1);
        for (int32_t i = 0; i < 64; ++i) add(terminating[i], i);
        for (int32_t i = 0; i < 27; ++i) add(makeUp[i], (i + 1) * 64);
        for (int32_t i = 0; i < 13; ++i) add(fax_writer::kExtendedMakeUp[i], 1792 + i * 64);
    }

    void add(fax_writer::Code code, int32_t run) {
        int32_t &slot = runs[code.length][code.bits];
        EXPECT_EQ(slot, -1) << "two codes of " << int{code.length} << " bits are " << code.bits;
        slot = run;
    }

    // The code at the top of `bits`; its length is 0 when the bits begin with none.
    struct Match {
        int length = 0;
        int32_t run = 0;
    };
    Match find(uint32_t bits) const {
        for (int n = 1; n <= kLongestCode; ++n) {
            const int32_t run = runs[n][bits >> (32 - n)];
            if (run >= 0) return {n, run};
        }
        return {};
    }
};

const CodeBook &white_codes() {
    static const CodeBook book(fax_writer::kWhiteTerminating, fax_writer::kWhiteMakeUp);
    return book;
}

const CodeBook &black_codes() {
    static const CodeBook book(fax_writer::kBlackTerminating, fax_writer::kBlackMakeUp);
    return book;
}

}  // namespace

ReferenceDecoder::ReferenceDecoder(const FileProcs *procs, uint32_t file, uint32_t width, uint32_t photometric,
                                   uint32_t fillOrder, int32_t bufSize)
    : bufPos(bufSize),
      photometric(photometric),
      procs_(procs),
      file_(file),
      width_(width),
      fillOrder_(fillOrder),
      bufSize_(bufSize),
      buffer_(static_cast<size_t>(bufSize)) {}

uint32_t ReferenceDecoder::next_word() {
    const int32_t dataEnd = bufEnd_ + (bufEnd_ & 1);
    if (bufPos >= dataEnd) {
        if (bufPos < bufSize_) return 0;  // the data ended in this block
        std::fill(buffer_.begin(), buffer_.end(), 0);
        uint32_t got = procs_->read(file_, buffer_.data(), static_cast<uint32_t>(bufSize_));
        if (got == 0xFFFFFFFFu) got = 0;
        if (got > static_cast<uint32_t>(bufSize_)) got = static_cast<uint32_t>(bufSize_);
        if (fillOrder_ == 2)
            for (size_t i = 0; i < got; ++i) buffer_[i] = fax_writer::reverse_bits(buffer_[i]);
        bufEnd_ = static_cast<int32_t>(got);
        bufPos = 0;
        if (got == 0) return 0;
    }
    const uint32_t word =
        static_cast<uint32_t>(buffer_[static_cast<size_t>(bufPos)]) << 8 | buffer_[static_cast<size_t>(bufPos) + 1];
    bufPos += 2;
    return word;
}

void ReferenceDecoder::refill(int32_t threshold) {
    if (bitCount >= threshold) return;
    lCodes |= next_word() << (16 - bitCount);
    bitCount += 16;
}

void ReferenceDecoder::skip(int32_t count) {
    lCodes <<= count;
    bitCount -= count;
}

bool ReferenceDecoder::run(bool black, uint64_t &length) {
    length = 0;
    for (;;) {
        refill(black ? 13 : 12);
        if ((lCodes >> 24) == 0) return false;
        const CodeBook::Match code = (black ? black_codes() : white_codes()).find(lCodes);
        if (code.length == 0) {
            // Every bit pattern that does not start with 8 zeros begins with a code of each colour.
            ADD_FAILURE() << "no " << (black ? "black" : "white") << " code begins " << std::hex << lCodes;
            return false;
        }
        skip(code.length);
        length += static_cast<uint64_t>(code.run);
        if (code.run < 64) return true;
    }
}

void ReferenceDecoder::paint(std::vector<uint8_t> &row, uint32_t start, uint64_t length) const {
    for (uint64_t x = start; x < start + length && x < width_; ++x)
        row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
}

std::vector<uint8_t> ReferenceDecoder::next_row() {
    if (photometric == 1) photometric = 0;
    const bool paintBlack = photometric == 0;
    std::vector<uint8_t> row((uint64_t{width_} + 7) / 8, 0xFF);
    refill(16);
    if ((lCodes >> 24) == 0) {
        // The search ends where the data does, or after 4096 zero bytes.
        for (int skipped = 0; (lCodes >> 24) == 0; ++skipped) {
            const int32_t dataEnd = bufEnd_ + (bufEnd_ & 1);
            if ((lCodes == 0 && bufPos >= dataEnd && bufPos < bufSize_) || skipped == 4096) return row;
            skip(8);
            refill(12);
        }
        while ((lCodes & 0x80000000u) == 0) skip(1);
        skip(1);
    }
    uint64_t position = 0, length;
    for (;;) {
        for (bool black : {false, true}) {
            if (!run(black, length)) return row;
            if (length == 0) continue;
            if (black == paintBlack) paint(row, static_cast<uint32_t>(position), length);
            position += length;
            if (position >= width_) return row;
        }
    }
}

}  // namespace decode_test
