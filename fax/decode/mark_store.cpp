// mark_store.cpp: turning a row's mark lines into its bytes: word by word, with carry-less multiply, or four words at
// a time with vector instructions (and vector carry-less multiply), whichever the processor has.
#include "fax/decode/mark_store.h"

#include <atomic>
#include <cstring>

#include "fax/decode/bit_ops.h"

#if defined(FAX_HAVE_X86_TARGETS)
#include <immintrin.h>
#endif

namespace {

inline uint64_t byte_swap(uint64_t word) {
#if defined(__GNUC__)
    return __builtin_bswap64(word);
#else
    return (word >> 56) | ((word >> 40) & 0xFF00u) | ((word >> 24) & 0xFF0000u) | ((word >> 8) & 0xFF000000u) |
           ((word & 0xFF000000u) << 8) | ((word & 0xFF0000u) << 24) | ((word & 0xFF00u) << 40) | (word << 56);
#endif
}

// Word `word` of the three lines XORed, and cleared.
inline uint64_t take_marks(uint64_t *marks, size_t word) {
    const uint64_t mixed = marks[word] ^ marks[kMarkWords + word] ^ marks[2 * kMarkWords + word];
    marks[word] = marks[kMarkWords + word] = marks[2 * kMarkWords + word] = 0;
    return mixed;
}

// Painted pixels (an odd number of marks at or before them) become 0 bits, the others 1 bits; the
// mark words read are cleared. Starts at word `word`, with `carry` the parity of the marks before
// it. `parity` is parity_from_top in one of its forms.
template <typename Parity>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void
store_from(uint64_t *marks, size_t word, uint64_t carry, uint32_t usedWords, uint8_t *row, size_t rowBytes,
           Parity parity) {
    const size_t whole = rowBytes / 8;
    const size_t marked = whole < usedWords ? whole : usedWords;
    for (; word < marked; ++word) {
        const uint64_t inside = parity(take_marks(marks, word));
        const uint64_t bits = byte_swap(~(inside ^ (0 - carry)));
        std::memcpy(row + 8 * word, &bits, 8);
        carry ^= inside & 1;
    }
    // Past the used words the colour is back to unpainted (a painted run ends with a mark).
    if (marked < whole) std::memset(row + 8 * marked, 0xFF, 8 * (whole - marked));
    if (whole * 8 < rowBytes) {
        const uint64_t bits = ~(parity(take_marks(marks, whole)) ^ (0 - carry));
        for (size_t b = 0; whole * 8 + b < rowBytes; ++b)
            row[whole * 8 + b] = static_cast<uint8_t>(bits >> (56 - 8 * b));
    }
    // The used words past the stored ones: the one that holds a mark at the width.
    for (size_t rest = whole * 8 < rowBytes ? whole + 1 : whole; rest < usedWords; ++rest) take_marks(marks, rest);
}

void store_portable(uint64_t *marks, uint32_t usedWords, uint8_t *row, size_t rowBytes) {
    store_from(marks, 0, 0, usedWords, row, rowBytes, parity_from_top_portable);
}

#if defined(FAX_HAVE_X86_TARGETS)
// With carry-less multiply by all ones, bit 64 + k of the product is the parity of bits k + 1 to 63.
__attribute__((target("sse2,pclmul"))) void store_clmul(uint64_t *marks, uint32_t usedWords, uint8_t *row,
                                                        size_t rowBytes) {
    const __m128i ones = _mm_set1_epi32(-1);
    store_from(
        marks, 0, 0, usedWords, row, rowBytes, [ones](uint64_t word) __attribute__((target("sse2,pclmul"))) {
            const __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(word)), ones, 0x00);
            uint64_t halves[2];
            _mm_storeu_si128(reinterpret_cast<__m128i *>(halves), product);
            return halves[1] ^ word;
        });
}

// Four words at a time: the parity from the top within each word (`prefix`), then the parity of
// the words before each, lane by lane; the rest word by word.
template <typename Prefix>
__attribute__((target("avx2"), always_inline)) inline void store_groups(uint64_t *marks, uint32_t usedWords,
                                                                        uint8_t *row, size_t rowBytes, Prefix prefix) {
    const size_t whole = rowBytes / 8;
    const size_t marked = whole < usedWords ? whole : usedWords;
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi64x(1);
    const __m256i swapBytes = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                               1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    // Lanes moved up by one and by two, zeros coming in.
    const auto up1 = [zero](__m256i v) __attribute__((target("avx2"))) {
        return _mm256_blend_epi32(_mm256_permute4x64_epi64(v, 0x90), zero, 0x03);
    };
    const auto up2 = [zero](__m256i v) __attribute__((target("avx2"))) {
        return _mm256_blend_epi32(_mm256_permute4x64_epi64(v, 0x40), zero, 0x0F);
    };
    __m256i unpainted = _mm256_set1_epi64x(-1);  // all ones while the marks before are even
    size_t word = 0;
    for (; word + 4 <= marked; word += 4) {
        __m256i *const lines[3] = {reinterpret_cast<__m256i *>(marks + word),
                                   reinterpret_cast<__m256i *>(marks + kMarkWords + word),
                                   reinterpret_cast<__m256i *>(marks + 2 * kMarkWords + word)};
        __m256i inside = _mm256_xor_si256(_mm256_xor_si256(_mm256_loadu_si256(lines[0]), _mm256_loadu_si256(lines[1])),
                                          _mm256_loadu_si256(lines[2]));
        for (__m256i *line : lines) _mm256_storeu_si256(line, zero);
        inside = prefix(inside);
        // Each word's own parity as all ones or zeros, then the parity of the words up to each.
        const __m256i own = _mm256_sub_epi64(zero, _mm256_and_si256(inside, one));
        __m256i upTo = _mm256_xor_si256(own, up1(own));
        upTo = _mm256_xor_si256(upTo, up2(upTo));
        const __m256i bits = _mm256_xor_si256(_mm256_xor_si256(inside, unpainted), up1(upTo));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + 8 * word), _mm256_shuffle_epi8(bits, swapBytes));
        unpainted = _mm256_xor_si256(unpainted, _mm256_permute4x64_epi64(upTo, 0xFF));
    }
    const uint64_t carry = _mm256_testz_si256(unpainted, unpainted) ? 1 : 0;
    store_from(marks, word, carry, usedWords, row, rowBytes, parity_from_top_portable);
}

// The parity within each word by a shift cascade.
__attribute__((target("avx2"))) void store_vector(uint64_t *marks, uint32_t usedWords, uint8_t *row, size_t rowBytes) {
    store_groups(
        marks, usedWords, row, rowBytes, [](__m256i inside) __attribute__((target("avx2"))) {
            inside = _mm256_xor_si256(inside, _mm256_srli_epi64(inside, 1));
            inside = _mm256_xor_si256(inside, _mm256_srli_epi64(inside, 2));
            inside = _mm256_xor_si256(inside, _mm256_srli_epi64(inside, 4));
            inside = _mm256_xor_si256(inside, _mm256_srli_epi64(inside, 8));
            inside = _mm256_xor_si256(inside, _mm256_srli_epi64(inside, 16));
            return _mm256_xor_si256(inside, _mm256_srli_epi64(inside, 32));
        });
}

// The parity within each word by carry-less multiply by all ones, two words at a time (as in
// store_clmul, bit 64 + k of the product is the parity of bits k + 1 to 63).
__attribute__((target("avx2,vpclmulqdq"))) void store_vector_clmul(uint64_t *marks, uint32_t usedWords, uint8_t *row,
                                                                   size_t rowBytes) {
    const __m256i ones = _mm256_set1_epi64x(-1);
    store_groups(
        marks, usedWords, row, rowBytes, [ones](__m256i inside) __attribute__((target("avx2,vpclmulqdq"))) {
            const __m256i even = _mm256_clmulepi64_epi128(inside, ones, 0x00);
            const __m256i odd = _mm256_clmulepi64_epi128(inside, ones, 0x01);
            return _mm256_xor_si256(_mm256_unpackhi_epi64(even, odd), inside);
        });
}
#endif

bool supported(BitOps ops) {
    if (ops == BitOps::portable) return true;
#if defined(FAX_HAVE_X86_TARGETS)
    __builtin_cpu_init();
    if (ops == BitOps::pclmul) return __builtin_cpu_supports("pclmul") != 0;
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    if (ops == BitOps::avx2) return avx2;
    return avx2 && __builtin_cpu_supports("vpclmulqdq");
#else
    return false;
#endif
}

BitOps best_supported() {
    for (const BitOps ops : {BitOps::vpclmul, BitOps::avx2, BitOps::pclmul})
        if (supported(ops)) return ops;
    return BitOps::portable;
}

// -1: not yet chosen; otherwise a BitOps.
std::atomic<int> gBitOps{-1};

}  // namespace

bool bit_ops_supported(BitOps ops) { return supported(ops); }

BitOps bit_ops_in_use() {
    int mode = gBitOps.load(std::memory_order_relaxed);
    if (mode < 0) {
        mode = static_cast<int>(best_supported());
        gBitOps.store(mode, std::memory_order_relaxed);
    }
    return static_cast<BitOps>(mode);
}

void use_bit_ops(BitOps ops) {
    gBitOps.store(static_cast<int>(supported(ops) ? ops : best_supported()), std::memory_order_relaxed);
}

void store_marks(uint64_t *marks, uint32_t usedWords, uint8_t *row, size_t rowBytes, BitOps ops) {
#if defined(FAX_HAVE_X86_TARGETS)
    switch (ops) {
        case BitOps::vpclmul:
            return store_vector_clmul(marks, usedWords, row, rowBytes);
        case BitOps::avx2:
            return store_vector(marks, usedWords, row, rowBytes);
        case BitOps::pclmul:
            return store_clmul(marks, usedWords, row, rowBytes);
        case BitOps::portable:
            break;
    }
#endif
    store_portable(marks, usedWords, row, rowBytes);
}
