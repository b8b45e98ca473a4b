// The row decoder on hand-made bit streams, on rows round-tripped through the encoder, and at the
// end of the data.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fax/decode/bit_ops.h"
#include "fax/decode/row_decoder.h"
#include "testing/checks.h"
#include "testing/fixtures.h"
#include "testing/hand_image.h"
#include "testing/opened_image.h"
#include "tests/decode/reference_decoder.h"
#include "writer/mh_encoder.h"

namespace {

using fax_testing::HandRecord;
using fax_testing::hex;
using fax_writer::bits_from_text;

std::vector<uint8_t> repeat(uint8_t byte, size_t count, std::vector<uint8_t> tail = {}) {
    std::vector<uint8_t> bytes(count, byte);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}
std::vector<uint8_t> reversed(std::vector<uint8_t> bytes) {
    for (uint8_t &b : bytes) b = fax_writer::reverse_bits(b);
    return bytes;
}

const char *const kEol = "000000000001 ";

struct DecodeCase {
    const char *name;
    std::vector<uint8_t> data;
    uint32_t width;
    uint32_t photometric;
    std::vector<std::vector<uint8_t>> rows;  // what consecutive calls give
    uint32_t fillOrder = 1;
    int32_t bufSize = 4096;
};

TEST(RowDecoder, HandMadeStreams) {
    // white 3 (1000), black 2 (11), white 11 (01000) on 16 pixels
    const std::string row16 = "1000 11 01000 ";
    std::string sixEols;
    for (int i = 0; i < 6; ++i) sixEols += kEol;
    // Four times white 7 (1111) and black 3 (10), then white 4 (1011), take 28 bits and put the
    // 13-bit black make-up code 640 (0000001001010) at bits 28-40, across a 4-byte block's end;
    // black 3 (10) ends that run of 643, white 13 (000011) the row of 700.
    const std::string acrossBlock = "1111 10 1111 10 1111 10 1111 10 1011 0000001001010 10 000011";
    const DecodeCase cases[] = {
        {"white 3, black 2, white 11", bits_from_text(row16), 16, 0, {{0xE7, 0xFF}}},
        {"photometric 1 paints black as 0 does", bits_from_text(row16), 16, 1, {{0xE7, 0xFF}}},
        {"photometric 2 paints white", bits_from_text(row16), 16, 2, {{0x18, 0x00}}},
        {"photometric 3 paints white", bits_from_text(row16), 16, 3, {{0x18, 0x00}}},
        // white 0 (00110101), black 3 (10), white 5 (1100)
        {"a row that starts black", bits_from_text("00110101 10 1100"), 8, 0, {{0x1F}}},
        // white 2 (0111), black 0 (0000110111), white 3 (1000), black 3 (10)
        {"black 0 paints nothing and white goes on", bits_from_text("0111 0000110111 1000 10"), 8, 0, {{0xF8}}},
        {"fill bits and EOL before the row",
         bits_from_text("0000 " + std::string(kEol) + row16),
         16,
         0,
         {{0xE7, 0xFF}}},
        // white 22 (0000011) begins with five zeros, black 2 (11)
        {"fewer than 8 zero bits start no EOL search", bits_from_text("0000011 11"), 24, 0, {{0xFF, 0xFF, 0xFC}}},
        {"six EOLs after the last row",
         bits_from_text(kEol + row16 + sixEols),
         16,
         0,
         {{0xE7, 0xFF},
          {0xFF, 0xFF},
          {0xFF, 0xFF},
          {0xFF, 0xFF},
          {0xFF, 0xFF},
          {0xFF, 0xFF},
          {0xFF, 0xFF},
          {0xFF, 0xFF}}},
        // white 2560 (000000011111) twice, white 64 (11011), white 16 (101010), black 1 (010)
        {"white 5200 from extended make-ups",
         bits_from_text("000000011111 000000011111 11011 101010 010"),
         5201,
         0,
         {repeat(0xFF, 650, {0x7F})}},
        // white 64 (11011) cut short by an EOL, then the next row
        {"make-up followed by EOL drops the run",
         bits_from_text("11011 " + std::string(kEol) + row16),
         16,
         2,
         {{0xFF, 0xFF}, {0x18, 0x00}}},
        // EOL, white 4 (1011), black 3 (10), white 9 (10100), with data after it so that the row is
        // decoded in the fast loop: a pair, then a terminating code that ends the row.
        {"a pair and a terminating code in the fast loop",
         [] {
             std::vector<uint8_t> bytes = bits_from_text(std::string(kEol) + "1011 10 10100");
             bytes.resize(bytes.size() + 16, 0);
             return bytes;
         }(),
         16,
         0,
         {{0xF1, 0xFF}}},
        {"fill order 2", reversed(bits_from_text(kEol + row16 + kEol + row16)), 16, 0, {{0xE7, 0xFF}, {0xE7, 0xFF}}, 2},
        // white 3, black 7 (00011): the 6 bits past the width stay 1
        {"width not a multiple of 8", bits_from_text("1000 00011"), 10, 0, {{0xE0, 0x3F}}},
        // white 3, black 20 (00001101000) on 10 pixels
        {"black run past the width is cut there", bits_from_text("1000 00001101000"), 10, 0, {{0xE0, 0x3F}}},
        // white 1728 (010011011, 00110101) on 10 pixels, painted
        {"white run past the width is cut there", bits_from_text("010011011 00110101"), 10, 2, {{0x00, 0x3F}}},
        {"width 0 writes nothing", bits_from_text(row16), 0, 0, {{}}},
        {"codes across words and blocks",
         bits_from_text(acrossBlock),
         700,
         0,
         {[] {
             std::vector<uint8_t> row(88, 0xFF);
             // black runs: 7-9, 17-19, 27-29, 37-39, 44-686
             for (auto [first, last] : {std::pair{7, 9}, {17, 19}, {27, 29}, {37, 39}, {44, 686}})
                 for (int x = first; x <= last; ++x) row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
             return row;
         }()},
         1,
         4},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        HandRecord hand(c.data, c.width, c.photometric, c.fillOrder, c.bufSize);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const std::vector<uint8_t> row = hand.next_row();
            EXPECT_EQ(row, c.rows[i]) << "row " << i << ": have " << hex(row) << ", want " << hex(c.rows[i]);
        }
        if (c.photometric == 1) {
            EXPECT_EQ(hand.record->dir.photometric, 0u) << "photometric 1 is stored as 0";
        }
    }
}

// Widths from 1 to 5000: all up to 256 (every alignment of a row's end), then a stride that keeps
// meeting new alignments, and the widths around the make-up code limits; and wide rows, up to the
// widest there is, where runs need several make-up codes.
std::vector<uint32_t> round_trip_widths() {
    std::vector<uint32_t> widths;
    for (uint32_t width = 1; width <= 256; ++width) widths.push_back(width);
    for (uint32_t width = 257; width <= 5000; width += 13) widths.push_back(width);
    for (uint32_t width : {1727u, 1728u, 1729u, 1791u, 1792u, 2559u, 2560u, 2561u, 2623u, 2624u, 4999u, 5000u, 32767u,
                           32768u, 32769u, 40000u, 65535u})
        widths.push_back(width);
    return widths;
}

// Random rows coded by the encoder with each combination of its options decode to themselves;
// small blocks put codes across every block boundary. With the portable code, and with carry-less
// multiply, vector instructions and vector carry-less multiply where the processor has them.
TEST(RowDecoder, RoundTripsOfManyWidths) {
    const double blackRatios[] = {0.02, 0.5, 0.9};
    const BitOps best = bit_ops_in_use();
    for (const BitOps ops : {BitOps::portable, BitOps::pclmul, BitOps::avx2, BitOps::vpclmul}) {
        if (!bit_ops_supported(ops)) continue;
        SCOPED_TRACE("bit operations " + std::to_string(static_cast<int>(ops)));
        use_bit_ops(ops);
        ASSERT_EQ(bit_ops_in_use(), ops);
        for (uint32_t width : round_trip_widths()) {
            fax_writer::EncodeOptions options;
            options.eolBeforeEachRow = width % 2 == 0;
            options.fillBits = width % 4 >= 2;
            options.fillOrder = width % 8 >= 4 ? 2 : 1;
            const uint32_t photometric = width % 3 == 0 ? 2 : 0;
            const int32_t bufSize = width % 5 == 0 ? 4 : 4096;
            const fax_writer::Bitmap bitmap = fax_writer::random_bitmap(width, 3, width, blackRatios[(width / 3) % 3]);
            HandRecord hand(fax_writer::encode_rows(bitmap, 0, 3, options), width, photometric,
                            static_cast<uint32_t>(options.fillOrder), bufSize);
            for (uint32_t y = 0; y < 3; ++y) {
                const std::vector<uint8_t> want = fax_testing::decoded_row(bitmap, y, photometric == 0);
                const std::vector<uint8_t> row = hand.next_row();
                ASSERT_EQ(row, want) << "width " << width << " row " << y << " (eol " << options.eolBeforeEachRow
                                     << ", fill bits " << options.fillBits << ", fill order " << options.fillOrder
                                     << ", photometric " << photometric << ", block " << bufSize << ")";
            }
        }
    }
    use_bit_ops(best);
}

// Rows that are one run of the width are recognised whole; the rows and the reader after each are
// what the plain decoder gives, at the widths where the codes of such a row change.
TEST(RowDecoder, WholeWhiteAndBlackRows) {
    for (uint32_t width : {1u, 2u, 63u, 64u, 65u, 1727u, 1728u, 1792u, 2560u, 2623u, 2624u, 3000u}) {
        fax_writer::Bitmap bitmap = fax_writer::blank_bitmap(width, 40);
        for (uint32_t y = 0; y < 40; ++y)
            if (y % 3 == 1 || (y > 20 && y % 5 != 0))
                for (uint32_t x = 0; x < width; ++x) bitmap.set_pixel(x, y, true);
        fax_writer::EncodeOptions options;
        options.fillBits = width % 2 == 0;
        const std::vector<uint8_t> data = fax_writer::encode_rows(bitmap, 0, 40, options);
        for (uint32_t photometric : {0u, 2u}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", photometric " + std::to_string(photometric));
            HandRecord hand(data, width, photometric);
            fax_host::MemoryFile referenceFile(data);
            decode_test::ReferenceDecoder reference(fax_host::MemoryFile::procs(), referenceFile.handle(), width,
                                                    photometric, 1, 4096);
            for (uint32_t y = 0; y < 40; ++y) {
                const std::vector<uint8_t> row = hand.next_row();
                ASSERT_EQ(row, fax_testing::decoded_row(bitmap, y, photometric == 0)) << "row " << y;
                ASSERT_EQ(row, reference.next_row()) << "row " << y;
                ASSERT_EQ(hand.record->lCodes, reference.lCodes) << "lCodes after row " << y;
                ASSERT_EQ(hand.record->bitCount, reference.bitCount) << "bitCount after row " << y;
                ASSERT_EQ(hand.record->bufPos, reference.bufPos) << "bufPos after row " << y;
            }
        }
    }
}

// Found by the decoder harness: 203 pixels, white painted, rows of short pairs near the data's end.
// The fast loop took several codes from one filling of its window and left it holding fewer bits
// than the word reader, so row 9 was decoded from bits that were never read. Rows and reader state
// after every row must be the plain decoder's.
TEST(RowDecoder, FastLoopLeavesTheWindowHoldingTheReadersBits) {
    const std::string hexData =
        "3543a7c743cfbef8bb50ffffffffffffffffffffffffffffffffffffffffffffff3d01ffffffffffffffffffffffffff"
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff1db2b2b2b2b2b2b2b2b2b2b2b2b2"
        "b2b2b2b2b2b239aee8743a84f8e87c743a1d3f6872b874e874fc21f85887a7c684ff2743c75087fbffffffffffff4141"
        "414141414141414141414141414141e39a7ee1d5a743e3f887df41";
    std::vector<uint8_t> data;
    for (size_t i = 0; i + 1 < hexData.size(); i += 2)
        data.push_back(static_cast<uint8_t>(std::stoul(hexData.substr(i, 2), nullptr, 16)));
    HandRecord hand(data, 203, 2);
    fax_host::MemoryFile referenceFile(data);
    decode_test::ReferenceDecoder reference(fax_host::MemoryFile::procs(), referenceFile.handle(), 203, 2, 1, 4096);
    for (uint32_t y = 0; y < 40; ++y) {
        ASSERT_EQ(hand.next_row(), reference.next_row()) << "row " << y;
        ASSERT_EQ(hand.record->lCodes, reference.lCodes) << "lCodes after row " << y;
        ASSERT_EQ(hand.record->bitCount, reference.bitCount) << "bitCount after row " << y;
        ASSERT_EQ(hand.record->bufPos, reference.bufPos) << "bufPos after row " << y;
    }
}

TEST(RowDecoder, BitOperationsAgreeWithTheirPortableForms) {
    std::mt19937_64 random(3);
    for (int i = 0; i < 10000; ++i) {
        // Words with few bits, many bits and a single bit anywhere.
        const uint64_t word = i < 64 ? uint64_t{1} << i : (random() & random()) | (i % 2 ? 1 : 0);
        ASSERT_EQ(leading_zeros(word), leading_zeros_portable(word)) << std::hex << word;
        uint64_t parity = 0;
        for (int k = 63; k >= 0; --k) {
            const uint64_t above = (word >> k) & 1;
            parity |= ((k == 63 ? 0 : (parity >> (k + 1)) & 1) ^ above) << k;
        }
        ASSERT_EQ(parity_from_top_portable(word), parity) << std::hex << word;
    }
}

// Where the data ends, rows are all unpainted, nothing stale is decoded, and calls stay cheap.
TEST(RowDecoder, EndOfData) {
    // Three rows of 16 pixels with EOLs, 23 bits each: 69 bits in 9 bytes.
    const std::vector<uint8_t> data =
        bits_from_text(std::string(kEol) + "1000 11 01000 " + kEol + "1000 11 01000 " + kEol + "1000 11 01000");
    // White is painted, so a run decoded from stale bytes would show.
    const std::vector<uint8_t> full = {0x18, 0x00}, unpainted = {0xFF, 0xFF};
    struct Case {
        const char *name;
        std::optional<uint32_t> secondRead;  // what the second read of a 4-byte block reports
        std::vector<std::vector<uint8_t>> rows;
    } cases[] = {
        {"honest reads", std::nullopt, {full, full, full, unpainted, unpainted}},
        // Bits 23-34 hold the second EOL, 35-39 "1000 1": white 3, then black "1" and zeros: black 3.
        {"a short read delivers one byte", 1, {full, {0x1F, 0xFF}, unpainted, unpainted, unpainted}},
        {"a failed read delivers nothing", 0xFFFFFFFFu, {full, unpainted, unpainted, unpainted, unpainted}},
        {"a read of nothing", 0, {full, unpainted, unpainted, unpainted, unpainted}},
        {"a read reporting more than asked counts as the block", 100, {full, full, full, unpainted, unpainted}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HandRecord hand(data, 16, 2, 1, 4);
        if (c.secondRead) hand.file.fail_read_at_call(1, *c.secondRead);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const std::vector<uint8_t> row = hand.next_row();
            EXPECT_EQ(row, c.rows[i]) << "row " << i << ": have " << hex(row) << ", want " << hex(c.rows[i]);
        }
        // Once the data has ended, further rows read nothing more.
        const size_t reads = hand.file.calls_of(fax_host::FileCall::read).size();
        for (int i = 0; i < 10000; ++i) hand.next_row();
        EXPECT_EQ(hand.file.calls_of(fax_host::FileCall::read).size(), reads) << "reads after the end";
        EXPECT_TRUE(decoding_stalled(hand.record));
    }
}

// Zeros before an EOL are fill however many there are; only a search that crosses the longest run
// of zeros gives up, and every search after it gives up at once.
TEST(RowDecoder, LongZeroRunsBeforeAnEol) {
    const std::vector<uint8_t> unpainted = {0xFF, 0xFF}, row = {0xE7, 0xFF};
    const std::vector<uint8_t> codedRow = bits_from_text(std::string(kEol) + "1000 11 01000");
    const size_t claimedBlocks = kLongestZeroRun / 4096;
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        std::function<std::optional<uint32_t>(uint32_t, uint32_t, uint32_t)> readResult;
        std::vector<std::vector<uint8_t>> rows;
        std::vector<size_t> readsAfterEachRow;  // cumulative
    } cases[] = {
        {"64 KiB of zeros, then the end", repeat(0, 65536), nullptr, {unpainted, unpainted, unpainted}, {17, 17, 17}},
        {"5 MiB of zeros, then a row", repeat(0, 5 << 20, codedRow), nullptr, {row, unpainted}, {1281, 1281}},
        // Reads that claim a whole block at the end of the file deliver nothing, never stale bytes;
        // the zeros they stand for go on for ever, and every call still returns.
        {"reads claiming more than they deliver",
         repeat(0, 16),
         [](uint32_t, uint32_t, uint32_t asked) -> std::optional<uint32_t> { return asked + 1; },
         {unpainted, unpainted, unpainted},
         {claimedBlocks + 1, claimedBlocks + 1, claimedBlocks + 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HandRecord hand(c.data, 16);
        hand.file.readResult = c.readResult;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(hand.next_row(), c.rows[i]) << "row " << i;
            EXPECT_EQ(hand.file.calls_of(fax_host::FileCall::read).size(), c.readsAfterEachRow[i]) << "after row " << i;
        }
    }
}

}  // namespace
