// The Modified Huffman encoder against hand-written bit texts, and the code lists it writes from.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "writer/mh_codes.h"
#include "writer/mh_encoder.h"

namespace {

using namespace fax_writer;

// Checks the encoder from the bit level up to whole rows. In the row tests bitmap_from_runs paints
// run lengths into a bitmap, encode_rows codes it, and the bytes are compared with those
// bits_from_text makes from a readable text; bit_text turns bytes back into text for the failure
// messages. As expected values pass through bits_from_text, that function has its own test against
// literal bytes. The remaining tests cover BitWriter, reverse_bits and the code tables.
std::string bit_text(const std::vector<uint8_t> &bytes) {
    std::string bits;
    for (const uint8_t byte : bytes) {
        if (!bits.empty()) bits += ' ';
        for (int i = 7; i >= 0; --i) bits += ((byte >> i) & 1) ? '1' : '0';
    }
    return bits;
}

// A bitmap whose rows are the given runs, white first.
Bitmap bitmap_from_runs(uint32_t width, const std::vector<std::vector<uint32_t>> &rows) {
    Bitmap bitmap = blank_bitmap(width, static_cast<uint32_t>(rows.size()));
    for (uint32_t y = 0; y < rows.size(); ++y) {
        uint32_t x = 0;
        bool black = false;
        // A run of 0 paints nothing but still flips the colour, which is how {0, 4} describes a
        // row that starts black.
        for (const uint32_t run : rows[y]) {
            for (uint32_t i = 0; i < run; ++i) bitmap.set_pixel(x + i, y, black);
            x += run;
            black = !black;
        }
    }
    return bitmap;
}

// The fill order keeps its default here; tests that need another set it on the result.
EncodeOptions options(bool eol, bool fillBits, bool rtc) {
    EncodeOptions o;
    o.eolBeforeEachRow = eol;
    o.fillBits = fillBits;
    o.rtc = rtc;
    return o;
}

// The closing space only separates codes for the reader, since bits_from_text skips it.
const std::string kEolBits = "000000000001 ";
// Must stay below kEolBits: globals in one source file are initialised in order of definition, so
// the other way round this would read a string not yet constructed.
const std::string kRtcBits = kEolBits + kEolBits + kEolBits + kEolBits + kEolBits + kEolBits;

TEST(EncodeRows, RowsCodeToHandWrittenBits) {
    struct Case {
        const char *name;
        uint32_t width;
        std::vector<std::vector<uint32_t>> rows;
        EncodeOptions options;
        // Spaces follow the code boundaries, not the bytes. Zero bits that only pad the last byte
        // can be left out, because bits_from_text adds them.
        std::string want;
        bool setPadBits = false;  // set the bits past the width in each row's last byte
    };
    const EncodeOptions bare = options(false, false, false);
    // Fill bits worked through: the first EOL has 12 bits, so 4 zeros before it make it end at bit
    // 16. The row adds 11 bits, giving 27; the next EOL would end at 39, so a single zero moves
    // its end to 40. In an RTC with fill bits each EOL after the first starts on a byte boundary
    // and so needs 4 zeros again.
    const Case cases[] = {
        {"white 3, black 2, white 11", 16, {{3, 2, 11}}, bare, "1000 11 01000"},
        {"a row that starts black begins with white 0", 4, {{0, 4}}, bare, "00110101 011"},
        {"a row that ends black has no closing white run", 5, {{2, 3}}, bare, "0111 10"},
        {"white 1728: make-up 1728, terminating 0", 1728, {{1728}}, bare, "010011011 00110101"},
        {"black 64: make-up 64, terminating 0", 65, {{1, 64}}, bare, "000111 0000001111 0000110111"},
        {"black 1729: make-up 1728, terminating 1", 1730, {{1, 1729}}, bare, "000111 0000001100101 010"},
        {"white 1800: extended make-up 1792, terminating 8", 1800, {{1800}}, bare, "00000001000 10011"},
        {"white 5200: 2560, 2560, make-up 64, terminating 16",
         5200,
         {{5200}},
         bare,
         "000000011111 000000011111 11011 101010"},
        {"black 2561: the shared 2560, black terminating 1", 2561, {{0, 2561}}, bare, "00110101 000000011111 010"},
        {"bits past the width are not pixels", 3, {{3}}, bare, "1000", true},
        {"EOL before each row",
         16,
         {{3, 2, 11}, {16}},
         options(true, false, false),
         kEolBits + "1000 11 01000" + kEolBits + "101010"},
        {"fill bits end each EOL on a byte boundary",
         16,
         {{3, 2, 11}, {16}},
         options(true, true, false),
         "0000" + kEolBits + "1000 11 01000 0" + kEolBits + "101010"},
        {"RTC after the last row", 16, {{3, 2, 11}}, options(false, false, true), "1000 11 01000 " + kRtcBits},
        {"RTC with fill bits",
         16,
         {{3, 2, 11}},
         options(false, true, true),
         "1000 11 01000 0" + kEolBits + "0000" + kEolBits + "0000" + kEolBits + "0000" + kEolBits + "0000" + kEolBits +
             "0000" + kEolBits},
        {"no rows: RTC alone", 8, {}, options(true, false, true), kRtcBits},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap bitmap = bitmap_from_runs(c.width, c.rows);
        // For width 3, 0xFF >> 3 is 0x1F, the five bits after the pixels. Use this only with
        // widths that are not multiples of 8, where the mask would be 0xFF and turn real pixels
        // black.
        if (c.setPadBits)
            for (uint32_t y = 0; y < bitmap.height; ++y)
                bitmap.bits[(y + 1) * bitmap.row_bytes() - 1] |= static_cast<uint8_t>(0xFF >> (c.width % 8));
        const std::vector<uint8_t> have = encode_rows(bitmap, 0, bitmap.height, c.options);
        const std::vector<uint8_t> want = bits_from_text(c.want);
        EXPECT_EQ(have, want) << "have " << bit_text(have) << "\nwant " << bit_text(want);
    }
}

TEST(EncodeRows, CodesOnlyTheAskedRows) {
    const Bitmap bitmap = bitmap_from_runs(16, {{16}, {3, 2, 11}, {0, 16}, {16}});
    // The arguments are first row and number of rows, so 1, 2 codes the second and third. The
    // white rows around them would show up as extra 101010 codes if they were coded.
    const std::vector<uint8_t> have = encode_rows(bitmap, 1, 2, options(true, false, false));
    const std::vector<uint8_t> want = bits_from_text(kEolBits + "1000 11 01000" + kEolBits + "00110101 0000010111");
    EXPECT_EQ(have, want) << "have " << bit_text(have) << "\nwant " << bit_text(want);
}

TEST(EncodeRows, FillOrderTwoReversesEveryByte) {
    // EOL, white 3, black 2, white 11: 00000000 00011000 11010000, each byte reversed.
    EncodeOptions reversed = options(true, false, false);
    reversed.fillOrder = 2;
    // 12 + 11 bits are padded to 24 before the reversal, so the padding zero of 0xD0 ends up as
    // the top bit of 0x0B. 0x18 reads the same both ways.
    EXPECT_EQ(encode_rows(bitmap_from_runs(16, {{3, 2, 11}}), 0, 1, reversed),
              (std::vector<uint8_t>{0x00, 0x18, 0x0B}));

    // On a larger sample with fill bits, the two orders must differ by the reversal alone: same
    // size, same place for each code.
    const Bitmap noise = random_bitmap(300, 40, 5, 0.4);
    EncodeOptions msbFirst;
    msbFirst.fillBits = true;
    EncodeOptions lsbFirst = msbFirst;
    lsbFirst.fillOrder = 2;
    const std::vector<uint8_t> forward = encode_rows(noise, 0, noise.height, msbFirst);
    const std::vector<uint8_t> backward = encode_rows(noise, 0, noise.height, lsbFirst);
    // Stops the test on a mismatch, because the loop below indexes both vectors by one length.
    ASSERT_EQ(backward.size(), forward.size());
    for (size_t i = 0; i < forward.size(); ++i) ASSERT_EQ(backward[i], reverse_bits(forward[i])) << "byte " << i;
}

// For example 0x01 becomes 0x80. Trying all 256 bytes leaves no input untested.
TEST(ReverseBits, BitIMovesToBitSevenMinusI) {
    for (int byte = 0; byte < 256; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            ASSERT_EQ((reverse_bits(static_cast<uint8_t>(byte)) >> (7 - bit)) & 1, (byte >> bit) & 1)
                << "byte " << byte;
}

TEST(EncodeRows, RefusesRowsOutsideTheBitmap) {
    Bitmap bitmap = blank_bitmap(16, 4);
    // Row 3 exists but row 4 does not, so a range that is only partly inside is refused as a
    // whole.
    EXPECT_THROW(encode_rows(bitmap, 3, 2, {}), std::out_of_range);
    // A 32-bit sum of first row and count would be 1, which looks like a valid end.
    EXPECT_THROW(encode_rows(bitmap, 0xFFFFFFFF, 2, {}), std::out_of_range);  // would wrap in 32 bits
    // Four rows of 2 bytes need 8 bytes, so 7 are too few although height still says 4. The first
    // three rows need 6 and can still be coded.
    bitmap.bits.resize(7);
    EXPECT_THROW(encode_rows(bitmap, 0, 4, {}), std::out_of_range);
    EXPECT_NO_THROW(encode_rows(bitmap, 0, 3, {}));
}

// The bit at `index` of a msb-first stream.
bool bit_at(const std::vector<uint8_t> &bytes, size_t index) { return (bytes[index / 8] >> (7 - index % 8)) & 1; }

TEST(BitWriter, EolWithFillBitsEndsOnAByteBoundaryAfterFewestZeros) {
    // Starts 0 to 15 put the EOL at each of the eight bit positions, in the first byte and in the
    // second.
    for (int start = 0; start < 16; ++start) {
        SCOPED_TRACE("EOL after " + std::to_string(start) + " one bits");
        BitWriter writer;
        for (int i = 0; i < start; ++i) writer.put(1, 1);
        writer.put_eol(true);
        const size_t end = writer.bit_count();
        EXPECT_EQ(end % 8, 0u) << "have " << end << " bits";
        // What remains after the start bits and the 12 EOL bits is fill: 7 after 5 one bits, none
        // after 4. The subtraction is unsigned, so too short an EOL wraps to a huge number and
        // fails as well.
        EXPECT_LT(end - start - 12, 8u) << "more fill bits than needed";
        const std::vector<uint8_t> bytes = writer.bytes();
        // Fill bits and the EOL's own eleven zeros form one unbroken run, ended by the single 1
        // that is the last bit.
        for (size_t i = start; i + 1 < end; ++i) EXPECT_FALSE(bit_at(bytes, i)) << "bit " << i;
        EXPECT_TRUE(bit_at(bytes, end - 1));
    }
    BitWriter plain;
    plain.put(1, 1);
    plain.put_eol(false);
    EXPECT_EQ(plain.bit_count(), 13u);
    EXPECT_EQ(plain.bytes(), bits_from_text("1 000000000001"));
}

TEST(BitWriter, PutsCodesMsbFirstAcrossBytesAndPads) {
    BitWriter writer;
    writer.put(0b101, 3);
    writer.put(0xABCD, 16);
    // A length of 0 is valid and adds nothing, whatever the bits are.
    writer.put(0xFFFF, 0);
    writer.put(0x80000001, 32);
    writer.put(0xF0, 2);  // only the low 2 bits count
    // 3 + 16 + 0 + 32 + 2 bits.
    EXPECT_EQ(writer.bit_count(), 53u);
    EXPECT_EQ(writer.bytes(), bits_from_text("101 1010101111001101 10000000000000000000000000000001 00"));
    // Three zeros take the count from 53 to 56, so the next bit opens a new byte and the count
    // becomes 57.
    writer.pad_to_byte();
    writer.put(1, 1);
    EXPECT_EQ(writer.bit_count(), 57u);
    EXPECT_EQ(writer.bytes().back(), 0x80);
    // The argument is the fill order: with 2 the bit that was first, 0x80, comes out as 0x01.
    EXPECT_EQ(writer.bytes(2).back(), 0x01);
    // Lengths run from 0 to 32; the values just outside both ends throw.
    EXPECT_THROW(writer.put(0, 33), std::invalid_argument);
    EXPECT_THROW(writer.put(0, -1), std::invalid_argument);
}

TEST(BitsFromText, SpacesAreIgnoredAndTheLastByteIsZeroPadded) {
    struct Case {
        const char *text;
        std::vector<uint8_t> want;
    };
    // The first text has 11 bits, 10001101 and 000, so its second byte is five parts padding. An
    // empty text gives no bytes at all, and a line break is skipped like a space.
    const Case cases[] = {
        {"1000 11 01000", {0x8D, 0x00}},
        {"", {}},
        {"11111111 1", {0xFF, 0x80}},
        {" 0 0 0 0 0 0 0 1\n", {0x01}},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> have = bits_from_text(c.text);
        EXPECT_EQ(have, c.want) << "\"" << c.text << "\": have " << bit_text(have) << ", want " << bit_text(c.want);
    }
    EXPECT_THROW(bits_from_text("10x1"), std::invalid_argument);
}

TEST(CodeLists, EachColourSetIsPrefixFreeAndFitsItsLength) {
    struct Set {
        const char *name;
        // References to arrays of fixed size: a table with another number of codes would not
        // compile here.
        const Code (&terminating)[64];
        const Code (&makeUp)[27];
        int maxLength;
    };
    const Set sets[] = {{"white", kWhiteTerminating, kWhiteMakeUp, 12}, {"black", kBlackTerminating, kBlackMakeUp, 13}};
    for (const Set &set : sets) {
        SCOPED_TRACE(set.name);
        std::vector<Code> codes(std::begin(set.terminating), std::end(set.terminating));
        codes.insert(codes.end(), std::begin(set.makeUp), std::end(set.makeUp));
        // Both colours use the extended make-up codes and EOL, so these must not clash with either
        // set and are added to each.
        codes.insert(codes.end(), std::begin(kExtendedMakeUp), std::end(kExtendedMakeUp));
        codes.push_back(kEol);
        for (size_t i = 0; i < codes.size(); ++i) {
            EXPECT_GE(codes[i].length, 2) << "code " << i;
            EXPECT_LE(codes[i].length, set.maxLength) << "code " << i;
            for (size_t j = 0; j < codes.size(); ++j) {
                // A longer code cannot be the prefix of a shorter one. Equal lengths are still
                // compared, which catches two entries with the same code.
                if (i == j || codes[i].length > codes[j].length) continue;
                // Cuts code j to the length of code i: 101010 against a 4-bit code is shifted by 2
                // to 1010, which differs from 1000.
                const uint32_t top = codes[j].bits >> (codes[j].length - codes[i].length);
                EXPECT_NE(top, codes[i].bits) << "code " << i << " is a prefix of code " << j;
            }
        }
    }
}

}  // namespace
