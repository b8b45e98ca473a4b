// code_tables.h: the Modified Huffman code lists and the lookup tables the row decoder builds from them at compile
// time.
#ifndef FAX_DECODE_CODE_TABLES_H
#define FAX_DECODE_CODE_TABLES_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace fax_codes {

// The one-dimensional code of ITU-T T.4, each code written as its bits, first bit first.
// A code value names each code: 0-63 terminating (the run itself), 64-90 make-up of the colour and
// 91-103 extended make-up ((value - 63) x 64 pixels), 104 EOL.
constexpr const char *kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
};

// Runs 64, 128, ..., 1728.
constexpr const char *kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",  "01100101",  "01101000",
    "01100111",  "011001100", "011001101", "011010010", "011010011", "011010100", "011010101", "011010110", "011010111",
    "011011000", "011011001", "011011010", "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};

constexpr const char *kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",         "0010",
    "00011",        "000101",       "000100",       "0000100",      "0000101",      "0000111",      "00000100",
    "00000111",     "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",  "00001101000",
    "00001101100",  "00000110111",  "00000101000",  "00000010111",  "00000011000",  "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111", "000000111000", "000000100111",
    "000000101000", "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111",
};

// Runs 64, 128, ..., 1728.
constexpr const char *kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101",
};

// Runs 1792, 1856, ..., 2560, the same codes for both colours.
constexpr const char *kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011", "000000010100", "000000010101",
    "000000010110", "000000010111", "000000011100", "000000011101", "000000011110", "000000011111",
};

constexpr const char *kEol = "000000000001";

constexpr uint8_t kFirstMakeUpValue = 64;
constexpr uint8_t kFirstExtendedValue = 91;
constexpr uint8_t kEolValue = 104;
constexpr size_t kCodeValues = 112;  // room for values 0-111; 105-111 name no code

constexpr int code_length(const char *bits) {
    int length = 0;
    while (bits[length] != '\0') ++length;
    return length;
}

constexpr uint32_t code_bits(const char *bits) {
    uint32_t value = 0;
    for (int i = 0; bits[i] != '\0'; ++i) value = (value << 1) | static_cast<uint32_t>(bits[i] == '1');
    return value;
}

// Calls visit(code value, code text) for every code of one colour.
template <typename Visit>
constexpr void for_each_code(const char *const (&terminating)[64], const char *const (&makeUp)[27], Visit &&visit) {
    for (int i = 0; i < 64; ++i) visit(i, terminating[i]);
    for (int i = 0; i < 27; ++i) visit(kFirstMakeUpValue + i, makeUp[i]);
    for (int i = 0; i < 13; ++i) visit(kFirstExtendedValue + i, kExtendedMakeUp[i]);
    visit(kEolValue, kEol);
}

// Every index whose first bits are a code holds that code's value; indices that begin with no code
// keep 0.
template <int IndexBits>
constexpr std::array<uint8_t, (size_t{1} << IndexBits)> build_index(const char *const (&terminating)[64],
                                                                    const char *const (&makeUp)[27]) {
    std::array<uint8_t, (size_t{1} << IndexBits)> index{};
    for_each_code(terminating, makeUp, [&index](int value, const char *bits) {
        int free = IndexBits - code_length(bits);
        size_t first = static_cast<size_t>(code_bits(bits)) << free;
        for (size_t i = 0; i < (size_t{1} << free); ++i) index[first + i] = static_cast<uint8_t>(value);
    });
    return index;
}

constexpr std::array<uint8_t, kCodeValues> build_lengths(const char *const (&terminating)[64],
                                                         const char *const (&makeUp)[27]) {
    std::array<uint8_t, kCodeValues> lengths{};
    for_each_code(terminating, makeUp, [&lengths](int value, const char *bits) {
        lengths[static_cast<size_t>(value)] = static_cast<uint8_t>(code_length(bits));
    });
    return lengths;
}

constexpr std::array<uint8_t, 256> build_reverse_bits() {
    std::array<uint8_t, 256> reversed{};
    for (int byte = 0; byte < 256; ++byte) {
        int out = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (byte & (1 << bit)) out |= 0x80 >> bit;
        reversed[static_cast<size_t>(byte)] = static_cast<uint8_t>(out);
    }
    return reversed;
}

}  // namespace fax_codes

// Indexed by the next 12 (white) or 13 (black) bits of data: the value of the code they begin with.
inline constexpr std::array<uint8_t, 4096> whiteIndex =
    fax_codes::build_index<12>(fax_codes::kWhiteTerminating, fax_codes::kWhiteMakeUp);
inline constexpr std::array<uint8_t, 8192> blackIndex =
    fax_codes::build_index<13>(fax_codes::kBlackTerminating, fax_codes::kBlackMakeUp);
// Indexed by code value: the code's length in bits.
inline constexpr std::array<uint8_t, fax_codes::kCodeValues> whiteLength =
    fax_codes::build_lengths(fax_codes::kWhiteTerminating, fax_codes::kWhiteMakeUp);
inline constexpr std::array<uint8_t, fax_codes::kCodeValues> blackLength =
    fax_codes::build_lengths(fax_codes::kBlackTerminating, fax_codes::kBlackMakeUp);
// reverseBits[b]: b with its bit order reversed, for data stored least significant bit first.
inline constexpr std::array<uint8_t, 256> reverseBits = fax_codes::build_reverse_bits();

namespace fax_codes {

// One entry per index holding both what whiteIndex/blackIndex and the length table give for it:
// value << 4 | length, so that a code costs a single lookup on the decoder's critical path.
template <size_t N>
constexpr std::array<uint16_t, N> build_lookup(const std::array<uint8_t, N> &index,
                                               const std::array<uint8_t, kCodeValues> &lengths) {
    std::array<uint16_t, N> lookup{};
    for (size_t i = 0; i < N; ++i) lookup[i] = static_cast<uint16_t>(index[i] << 4 | lengths[index[i]]);
    return lookup;
}

}  // namespace fax_codes

inline constexpr std::array<uint16_t, 4096> whiteLookup = fax_codes::build_lookup(whiteIndex, whiteLength);
inline constexpr std::array<uint16_t, 8192> blackLookup = fax_codes::build_lookup(blackIndex, blackLength);

// The entry of whiteLookup or blackLookup for the code that a window (first bit in bit 63) begins
// with.
inline uint32_t code_entry(uint64_t window, bool black) {
    return black ? blackLookup[window >> 51] : whiteLookup[window >> 52];
}

namespace fax_codes {

constexpr std::array<uint16_t, kCodeValues> build_code_bits(const char *const (&terminating)[64],
                                                            const char *const (&makeUp)[27]) {
    std::array<uint16_t, kCodeValues> codes{};
    for_each_code(terminating, makeUp, [&codes](int value, const char *bits) {
        codes[static_cast<size_t>(value)] = static_cast<uint16_t>(code_bits(bits));
    });
    return codes;
}

}  // namespace fax_codes

// Indexed by code value: the code's bits, the last in bit 0.
inline constexpr std::array<uint16_t, fax_codes::kCodeValues> whiteCodeBits =
    fax_codes::build_code_bits(fax_codes::kWhiteTerminating, fax_codes::kWhiteMakeUp);
inline constexpr std::array<uint16_t, fax_codes::kCodeValues> blackCodeBits =
    fax_codes::build_code_bits(fax_codes::kBlackTerminating, fax_codes::kBlackMakeUp);

namespace fax_codes {

// The decoder's fast loop. Indexed by the colour of the current run and the next 12 bits, a step
// covers as many whole codes as those bits hold, up to three: the first code, then terminating
// codes of runs above 0, each of the colour that the code before it leaves (a make-up code keeps
// the colour, a terminating code changes it). On a typed page most steps take two or three codes.
// A step says where the colour changes, counted from the current position, so that the loop can
// mark the changes with no branch on what the step holds: it marks the first and second change
// always and the third when the colour changes an odd number of times, and a change it lacks is
// 0 pixels after the one before, so that the marks of a step with fewer changes cancel in pairs.
//   bits 0-3    bits the step consumes (0: none; the loop leaves for the code-by-code path); bits 4
//               and 5 are 0, so that the step itself is the shift count
//   bits 6-11   the third change of colour, this many pixels after the second
//   bit 12      the colour after the step is black (the step's half for the next step)
//   bit 13      the step changes colour at all (0: a make-up code alone)
//   bits 14-19  the second change of colour, this many pixels after the first
//   bits 20-30  the first change of colour (a make-up code and the terminating code after it add up),
//               or the make-up run
//   bit 31      the colour changes an odd number of times (1 or 3): the third change is marked
// A step leaves (0) at 8 zero bits (a row's end or an EOL), at the EOL, at black codes of 13 bits
// and at the make-up codes past 1728 of both colours, which only rows wider than a page of standard
// width hold.
constexpr uint32_t kStepBlackHalf = 4096;
constexpr int32_t step_bits(uint32_t step) { return static_cast<int32_t>(step & 15); }
constexpr uint32_t kStepChanges = 8192;
// 1 when the step changes colour, 0 for a make-up code alone.
constexpr uint32_t step_changes(uint32_t step) { return (step >> 13) & 1; }
// A step that changes colour once: no second or third change.
constexpr bool step_changes_once(uint32_t step) { return (step & (kStepChanges | 0xFCFC0u)) == kStepChanges; }
constexpr uint32_t kStepOdd = 0x80000000u;
constexpr uint32_t step_first(uint32_t step) { return (step >> 20) & 0x7FF; }
// The fields inside a step are read by rotating it, which processors with BMI2 do without
// first copying the step.
constexpr uint32_t rotate_right(uint32_t value, int bits) { return value >> bits | value << (32 - bits); }
constexpr uint32_t step_second(uint32_t step) { return rotate_right(step, 14) & 63; }
constexpr uint32_t step_third(uint32_t step) { return rotate_right(step, 6) & 63; }

constexpr uint32_t run_of(uint32_t value) { return value < kFirstMakeUpValue ? value : (value - 63) * 64; }

// The code of one colour that the top `length` bits of a 12-bit `bits` begin with, as value << 4 |
// code bits; 0 when no whole code other than EOL lies there.
constexpr uint32_t code_at(uint32_t bits, int32_t length, bool black) {
    if (length <= 0) return 0;
    const uint32_t value = black ? blackIndex[(bits << 1) & 0x1FFF] : whiteIndex[bits & 0xFFF];
    const int32_t codeBits = black ? blackLength[value] : whiteLength[value];
    const uint32_t code = black ? blackCodeBits[value] : whiteCodeBits[value];
    if (codeBits == 0 || codeBits > length || value == kEolValue) return 0;
    if (((bits & 0xFFF) >> (12 - codeBits)) != code) return 0;  // the index names no code there
    return value << 4 | static_cast<uint32_t>(codeBits);
}

constexpr std::array<uint32_t, 2 * 4096> build_steps() {
    std::array<uint32_t, 2 * 4096> steps{};
    for (uint32_t half = 0; half < 2; ++half) {
        for (uint32_t index = 0; index < 4096; ++index) {
            if ((index >> 4) == 0) continue;  // 8 zero bits: the row ends or an EOL follows
            bool black = half == 1;
            uint32_t used = 0, changes = 0, first = 0, second = 0, third = 0;
            for (uint32_t codes = 0; codes < 3; ++codes) {
                const uint32_t code = code_at((index << used) & 0xFFF, 12 - static_cast<int32_t>(used), black);
                if (code == 0) break;
                const uint32_t value = code >> 4;
                const bool terminating = value < kFirstMakeUpValue;
                // Only the first code may be a make-up code or a run of 0: so a step whose second and
                // third fields are 0 has exactly one change (step_changes_once).
                if (codes != 0 && (!terminating || value == 0)) break;
                if (value >= kFirstExtendedValue) break;  // runs of 1792 and more: more than 11 bits
                used += code & 15;
                const uint32_t run = run_of(value);
                if (changes == 0)
                    first += run;
                else if (changes == 1)
                    second = run;
                else
                    third = run;
                if (terminating) {
                    ++changes;
                    black = !black;
                }
            }
            if (used != 0)
                steps[half * 4096 + index] = used | third << 6 | (black ? 1u : 0u) << 12 |
                                             (changes != 0 ? 1u : 0u) << 13 | second << 14 | first << 20 |
                                             (changes & 1) << 31;
        }
    }
    return steps;
}

// A mark's top bit: a change of colour at the word's first pixel.
constexpr uint64_t kMarked = uint64_t{1} << 63;

}  // namespace fax_codes

inline constexpr std::array<uint32_t, 2 * 4096> fastSteps = fax_codes::build_steps();

// The codes of a row that is one run of the width, as a coder writes them: a white row is its white
// run; a black row a white run of 0 and its black run. `code` holds them with the first bit in bit
// 63; `bits` is 0 for width 0 and for a width that takes more than one make-up code (over 2623).
struct WholeRow {
    uint64_t code;
    int32_t bits;
    int32_t lastBits;  // of the terminating code that ends it
};

inline WholeRow whole_row(uint32_t width, bool black) {
    if (width == 0 || width > 2560 + 63) return WholeRow{0, 0, 0};  // a run of 0 does not end a row
    uint64_t code = 0;
    int32_t bits = 0;
    const auto put = [&code, &bits](uint32_t codeBits, int32_t length) {
        code |= uint64_t{codeBits} << (64 - bits - length);
        bits += length;
    };
    const std::array<uint16_t, fax_codes::kCodeValues> &codes = black ? blackCodeBits : whiteCodeBits;
    const std::array<uint8_t, fax_codes::kCodeValues> &lengths = black ? blackLength : whiteLength;
    if (black) put(whiteCodeBits[0], whiteLength[0]);
    if (width >= 64) {
        const uint32_t makeUp = 63 + width / 64;  // colour make-up 64-90, extended 91-103
        put(codes[makeUp], lengths[makeUp]);
    }
    put(codes[width % 64], lengths[width % 64]);
    return WholeRow{code, bits, lengths[width % 64]};
}

static_assert(whiteLength[0] == 8 && blackLength[0] == 10 && whiteLength[2] == 4 && blackLength[2] == 2,
              "terminating code lengths");
static_assert(whiteLength[fax_codes::kEolValue] == 12 && blackLength[fax_codes::kEolValue] == 12, "EOL is 12 bits");

#endif
