// The code tables: built from the code lists, they must find every code wherever it begins and
// leave no gap that the decoder could look up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fax/decode/code_tables.h"

namespace {

using namespace fax_codes;

// The value is the table's number for a code, not its run length: 0 to 63 are the terminating
// codes, 90 stands for 1728, 103 for 2560 and 104 for EOL. The bits are text of '0' and '1'.
struct Code {
    int value;
    std::string bits;
};

std::vector<Code> codes_of(const char *const (&terminating)[64], const char *const (&makeUp)[27]) {
    std::vector<Code> codes;
    for_each_code(terminating, makeUp, [&codes](int value, const char *bits) { codes.push_back({value, bits}); });
    return codes;
}

// The index bits as text, most significant first.
std::string index_bits(size_t index, int indexBits) {
    std::string text;
    // Pads with leading zeros to the full width: index 5 in 12 bits is "000000000101".
    for (int bit = indexBits - 1; bit >= 0; --bit) text += ((index >> bit) & 1) ? '1' : '0';
    return text;
}

// Tries every code against every index instead of repeating the way the table is built. N has to
// be 2 to the power of indexBits, or the texts would not match the positions.
template <size_t N>
void check_colour(const char *colour, const std::array<uint8_t, N> &index,
                  const std::array<uint8_t, kCodeValues> &lengths, const std::vector<Code> &codes, int indexBits,
                  int wantUncoded) {
    SCOPED_TRACE(colour);
    EXPECT_EQ(codes.size(), 105u) << "64 terminating, 27 make-up, 13 extended make-up codes and EOL";
    int uncoded = 0;
    for (size_t i = 0; i < N; ++i) {
        const std::string bits = index_bits(i, indexBits);
        const Code *found = nullptr;
        for (const Code &code : codes) {
            // A code matches when the index begins with it. White 2 is 0111, so all 256 of the
            // 12-bit indices that start so must give 2.
            if (bits.compare(0, code.bits.size(), code.bits) != 0) continue;
            // The message reads found only if the check fails, and then it is not null.
            EXPECT_EQ(found, nullptr) << "index " << bits << " begins with two codes: " << found->bits << " and "
                                      << code.bits;
            found = &code;
        }
        if (found == nullptr) {
            ++uncoded;
            EXPECT_EQ(i >> (indexBits - 8), 0u)
                << "index " << bits << " begins with no code but has a 1 in its top 8 bits";
            // 0 is also the value of the code for run 0, so the entry alone does not tell a gap
            // from a code.
            EXPECT_EQ(index[i], 0) << "index " << bits;
            continue;
        }
        EXPECT_EQ(index[i], found->value)
            << "index " << bits << ": have " << int(index[i]) << ", want " << found->value;
    }
    EXPECT_EQ(uncoded, wantUncoded) << "indices that begin with no code";
    for (const Code &code : codes)
        EXPECT_EQ(lengths[static_cast<size_t>(code.value)], code.bits.size())
            << "length of value " << code.value << ": have " << int(lengths[static_cast<size_t>(code.value)])
            << ", want " << code.bits.size();
    // Values above EOL belong to no code and must have length 0.
    for (size_t value = kEolValue + 1; value < kCodeValues; ++value) EXPECT_EQ(lengths[value], 0) << "value " << value;
}

TEST(CodeTables, EveryCodeIsFoundWhereverItBegins) {
    // The gaps are the indices with 8 leading zeros that do not start with EOL, eleven zeros and a
    // 1. In 12 bits that is 16 less 1, so 15; in 13 bits, which the longest black codes need, 32
    // less 2, so 30.
    check_colour("white", whiteIndex, whiteLength, codes_of(kWhiteTerminating, kWhiteMakeUp), 12, 15);
    check_colour("black", blackIndex, blackLength, codes_of(kBlackTerminating, kBlackMakeUp), 13, 30);
}

// check_colour takes what it wants from the same lists that the tables come from. These lengths
// are written out by hand, so an error in the lists can show.
TEST(CodeTables, NamedLengths) {
    struct Case {
        const char *name;
        int have, want;
    } cases[] = {
        {"white 0 (00110101)", whiteLength[0], 8}, {"black 0 (0000110111)", blackLength[0], 10},
        {"white 2 (0111)", whiteLength[2], 4},     {"black 2 (11)", blackLength[2], 2},
        {"white EOL", whiteLength[104], 12},       {"black EOL", blackLength[104], 12},
        {"white 1728", whiteLength[90], 9},        {"black 2560", blackLength[103], 12},
    };
    for (const Case &c : cases) EXPECT_EQ(c.have, c.want) << c.name << ": have " << c.have << ", want " << c.want;
}

TEST(CodeTables, BitReversal) {
    // Bit 0 must land in bit 7 and so on: 0x01 becomes 0x80.
    for (int byte = 0; byte < 256; ++byte) {
        for (int bit = 0; bit < 8; ++bit)
            EXPECT_EQ((reverseBits[byte] >> (7 - bit)) & 1, (byte >> bit) & 1) << "byte " << byte << " bit " << bit;
    }
}

}  // namespace
