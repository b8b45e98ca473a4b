// mark_store.cpp: turning a row's mark lines into its bytes, with carry-less multiply where the processor has it.
#include "fax/decode/mark_store.h"

#include <atomic>
#include <cstring>

#include "fax/decode/bit_ops.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define FAX_HAVE_CLMUL_TARGET 1
#endif

namespace {

inline void store_be64(uint8_t *at, uint64_t word) {
#if defined(__GNUC__)
    word = __builtin_bswap64(word);
#else
    word = (word >> 56) | ((word >> 40) & 0xFF00u) | ((word >> 24) & 0xFF0000u) | ((word >> 8) & 0xFF000000u) |
           ((word & 0xFF000000u) << 8) | ((word & 0xFF0000u) << 24) | ((word & 0xFF00u) << 40) | (word << 56);
#endif
    std::memcpy(at, &word, 8);
}

// Word `word` of the three lines XORed, and cleared.
inline uint64_t take_marks(uint64_t *marks, size_t word) {
    const uint64_t mixed = marks[word] ^ marks[kMarkWords + word] ^ marks[2 * kMarkWords + word];
    marks[word] = marks[kMarkWords + word] = marks[2 * kMarkWords + word] = 0;
    return mixed;
}

// Painted pixels (an odd number of marks at or before them) become 0 bits, the others 1 bits; the
// mark words read are cleared. `parity` is parity_from_top in one of its forms.
template <typename Parity>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void
store_with(uint64_t *marks, uint32_t usedWords, uint8_t *row, size_t rowBytes, Parity parity) {
    uint64_t carry = 0;  // parity of all marks before the current word
    const size_t whole = rowBytes / 8;
    const size_t marked = whole < usedWords ? whole : usedWords;
    for (size_t word = 0; word < marked; ++word) {
        const uint64_t inside = parity(take_marks(marks, word));
        store_be64(row + 8 * word, ~(inside ^ (0 - carry)));
        carry ^= inside & 1;
    }
    // Past the used words the colour is back to unpainted (a painted run ends with a mark).
    if (marked < whole) std::memset(row + 8 * marked, 0xFF, 8 * (whole - marked));
    if (whole * 8 < rowBytes) {
        const uint64_t bits = ~(parity(take_marks(marks, whole)) ^ (0 - carry));
        for (size_t b = 0; whole * 8 + b < rowBytes; ++b)
            row[whole * 8 + b] = static_cast<uint8_t>(bits >> (56 - 8 * b));
    }
    // The used words past the stored ones: the partial word, and the one that holds a mark at the
    // width.
    for (size_t word = whole * 8 < rowBytes ? whole + 1 : whole; word < usedWords; ++word) take_marks(marks, word);
}

void store_portable(uint64_t *marks, uint32_t usedWords, uint8_t *row, size_t rowBytes) {
    store_with(marks, usedWords, row, rowBytes, parity_from_top_portable);
}

#if defined(FAX_HAVE_CLMUL_TARGET)
// With carry-less multiply by all ones, bit 64 + k of the product is the parity of bits k + 1 to 63.
__attribute__((target("sse2,pclmul"))) void store_clmul(uint64_t *marks, uint32_t usedWords, uint8_t *row,
                                                        size_t rowBytes) {
    const __m128i ones = _mm_set1_epi32(-1);
    store_with(
        marks, usedWords, row, rowBytes, [ones](uint64_t word) __attribute__((target("sse2,pclmul"))) {
            const __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(word)), ones, 0x00);
            uint64_t halves[2];
            _mm_storeu_si128(reinterpret_cast<__m128i *>(halves), product);
            return halves[1] ^ word;
        });
}
#endif

// -1: not yet known; 0: portable code; 1: carry-less multiply.
std::atomic<int> gClmul{-1};

int detect_clmul() {
#if defined(FAX_HAVE_CLMUL_TARGET)
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") ? 1 : 0;
#else
    return 0;
#endif
}

}  // namespace

bool carry_less_multiply_in_use() {
    int mode = gClmul.load(std::memory_order_relaxed);
    if (mode < 0) {
        mode = detect_clmul();
        gClmul.store(mode, std::memory_order_relaxed);
    }
    return mode == 1;
}

void use_portable_bit_ops(bool portable) { gClmul.store(portable ? 0 : detect_clmul(), std::memory_order_relaxed); }

void store_marks(uint64_t *marks, uint32_t usedWords, uint8_t *row, size_t rowBytes) {
#if defined(FAX_HAVE_CLMUL_TARGET)
    if (carry_less_multiply_in_use()) return store_clmul(marks, usedWords, row, rowBytes);
#endif
    store_portable(marks, usedWords, row, rowBytes);
}
