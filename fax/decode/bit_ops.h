// bit_ops.h: the word operations of the row decoder, in portable code and with the processor's instructions where it
// has them.
#ifndef FAX_DECODE_BIT_OPS_H
#define FAX_DECODE_BIT_OPS_H

#include <cstdint>

// Compilers that can build functions for x86 instruction sets beyond the target's (the BMI2 decoder,
// the carry-less and vector stores), chosen at run time.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define FAX_HAVE_X86_TARGETS 1
#endif

// Leading zero bits of a nonzero word.
inline int32_t leading_zeros_portable(uint64_t word) {
    int32_t zeros = 0;
    for (int32_t shift = 32; shift != 0; shift >>= 1)
        if ((word >> (64 - shift)) == 0) {
            zeros += shift;
            word <<= shift;
        }
    return zeros;
}

inline int32_t leading_zeros(uint64_t word) {
#if defined(__GNUC__)
    return __builtin_clzll(word);
#else
    return leading_zeros_portable(word);
#endif
}

// Bit k of the result is the parity of bits k to 63 of the word: where an odd number of marks lie
// at or before pixel k of a mark word (pixel 0 in bit 63).
inline uint64_t parity_from_top_portable(uint64_t word) {
    word ^= word >> 1;
    word ^= word >> 2;
    word ^= word >> 4;
    word ^= word >> 8;
    word ^= word >> 16;
    word ^= word >> 32;
    return word;
}

// Which of the processor's instructions the row decoder uses: none (portable code); carry-less
// multiply to store marks; AVX2 to store them four words at a time, with BMI2 shifts in the
// decoder; or that with vector carry-less multiply (VPCLMULQDQ) in the store. The best the
// processor has is chosen once; tests can choose any that it has, to compare them (an unsupported
// choice gives the best instead).
enum class BitOps { portable, pclmul, avx2, vpclmul };
bool bit_ops_supported(BitOps ops);
BitOps bit_ops_in_use();
void use_bit_ops(BitOps ops);

#endif
