// Modified Huffman encoding: runs into code words, rows into runs, bit texts into bytes.
#include "writer/mh_encoder.h"

#include <algorithm>
#include <stdexcept>

#include "writer/mh_codes.h"

namespace fax_writer {

namespace {

constexpr int kRtcEols = 6;

void put_code(BitWriter &writer, const Code &code) { writer.put(code.bits, code.length); }

void put_run(BitWriter &writer, uint32_t run, const Code (&terminating)[64], const Code (&makeUp)[27]) {
    for (; run > kLongestMakeUp; run -= kLongestMakeUp) put_code(writer, kExtendedMakeUp[12]);
    if (run >= kMakeUpStep) {
        const uint32_t multiple = run / kMakeUpStep;  // 1..40
        put_code(writer, multiple * kMakeUpStep <= kLastColourMakeUp
                             ? makeUp[multiple - 1]
                             : kExtendedMakeUp[multiple - kLastColourMakeUp / kMakeUpStep - 1]);
        run -= multiple * kMakeUpStep;
    }
    put_code(writer, terminating[run]);
}

// First position at or after x whose pixel is not `black`, or the width. Whole bytes of the
// colour are skipped at once; bits past the width are never looked at.
uint32_t next_change(const uint8_t *row, uint32_t width, uint32_t x, bool black) {
    const uint8_t uniform = black ? 0xFF : 0x00;
    while (x < width) {
        const uint8_t byte = row[x / 8];
        if (x % 8 == 0 && byte == uniform) {
            x = width - x > 8 ? x + 8 : width;
            continue;
        }
        if (((byte & (0x80u >> (x % 8))) != 0) != black) return x;
        ++x;
    }
    return width;
}

void put_row(BitWriter &writer, const uint8_t *row, uint32_t width) {
    // Runs alternate starting with white, so a row that starts black begins with a white run of 0.
    bool black = false;
    uint32_t x = 0;
    do {
        const uint32_t end = next_change(row, width, x, black);
        if (black) {
            writer.put_black_run(end - x);
        } else {
            writer.put_white_run(end - x);
        }
        x = end;
        black = !black;
    } while (x < width);
}

}  // namespace

void BitWriter::put(uint32_t code, int length) {
    if (length < 0 || length > 32) throw std::invalid_argument("code length outside 0..32");
    while (length > 0) {
        if (bitCount_ % 8 == 0) bytes_.push_back(0);
        const int room = 8 - static_cast<int>(bitCount_ % 8);
        const int take = std::min(room, length);
        // The next `take` bits of the code, from the top of the `length` still to be written.
        const uint32_t chunk = static_cast<uint32_t>((uint64_t{code} >> (length - take)) & ((1u << take) - 1));
        bytes_.back() = static_cast<uint8_t>(bytes_.back() | (chunk << (room - take)));
        bitCount_ += static_cast<size_t>(take);
        length -= take;
    }
}

void BitWriter::put_white_run(uint32_t run) { put_run(*this, run, kWhiteTerminating, kWhiteMakeUp); }

void BitWriter::put_black_run(uint32_t run) { put_run(*this, run, kBlackTerminating, kBlackMakeUp); }

void BitWriter::put_eol(bool fillBits) {
    // The 12-bit EOL ends on a byte boundary when it starts 4 bits into a byte.
    if (fillBits) put(0, static_cast<int>((12 - bitCount_ % 8) % 8));
    put_code(*this, kEol);
}

void BitWriter::pad_to_byte() { bitCount_ = bytes_.size() * 8; }

std::vector<uint8_t> BitWriter::bytes(int fillOrder) const {
    std::vector<uint8_t> result = bytes_;
    if (fillOrder == 2) std::transform(result.begin(), result.end(), result.begin(), reverse_bits);
    return result;
}

size_t BitWriter::bit_count() const { return bitCount_; }

std::vector<uint8_t> encode_rows(const Bitmap &bitmap, uint32_t firstRow, uint32_t rowCount,
                                 const EncodeOptions &options) {
    const uint64_t endRow = uint64_t{firstRow} + rowCount;
    if (endRow > bitmap.height) throw std::out_of_range("rows outside the bitmap");
    const uint64_t rowBytes = bitmap.row_bytes();
    if (endRow * rowBytes > bitmap.bits.size()) throw std::out_of_range("bitmap bits shorter than its size");

    BitWriter writer;
    for (uint64_t y = firstRow; y < endRow; ++y) {
        if (options.eolBeforeEachRow) writer.put_eol(options.fillBits);
        put_row(writer, bitmap.bits.data() + y * rowBytes, bitmap.width);
    }
    if (options.rtc)
        for (int i = 0; i < kRtcEols; ++i) writer.put_eol(options.fillBits);
    return writer.bytes(options.fillOrder);
}

std::vector<uint8_t> bits_from_text(const std::string &text) {
    BitWriter writer;
    for (const char c : text) {
        if (c == '0' || c == '1') {
            writer.put(c == '1' ? 1 : 0, 1);
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            throw std::invalid_argument(std::string("bit text holds '") + c + "'");
        }
    }
    return writer.bytes();
}

uint8_t reverse_bits(uint8_t byte) {
    uint8_t reversed = 0;
    for (int i = 0; i < 8; ++i) reversed = static_cast<uint8_t>(reversed | (((byte >> i) & 1) << (7 - i)));
    return reversed;
}

}  // namespace fax_writer
