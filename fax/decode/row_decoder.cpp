// row_decoder.cpp: one Modified Huffman row per call, one table lookup per code (or per pair of short codes).
#include "fax/decode/row_decoder.h"

#include <cstring>

#include "fax/decode/bit_reader.h"
#include "fax/decode/code_tables.h"
#include "fax/decode/row_painters.h"

// The per-code steps must be inlined into the loop, or the reader's state is forced out of registers.
#if defined(__GNUC__)
#define FAX_HOT_INLINE inline __attribute__((always_inline))
#else
#define FAX_HOT_INLINE inline
#endif

namespace {

// 8 zero bits where a code should begin end the row: no code of either colour starts that way
// except EOL, which begins with eleven.
inline bool zero_byte_ahead(const BitReader &bits) { return (bits.window >> 56) == 0; }

// Reads one run: any number of make-up codes and the terminating code. Returns false when the row
// ends first (8 zero bits); make-up codes read before that are dropped with the run.
template <bool Black>
FAX_HOT_INLINE bool read_run(BitReader &bits, uint64_t &run) {
    run = 0;
    for (;;) {
        refill_window(bits, Black ? 13 : 12);
        if (zero_byte_ahead(bits)) return false;
        const uint32_t entry = Black ? blackLookup[bits.window >> 51] : whiteLookup[bits.window >> 52];
        skip_bits(bits, static_cast<int32_t>(entry & 15));
        const uint32_t value = entry >> 4;
        if (value < fax_codes::kFirstMakeUpValue) {
            run += value;
            return true;
        }
        run += (value - 63) * 64;
    }
}

// Jumps over the zero bytes ahead, as the search's byte steps would, while they lie well inside the
// data; the window's valid bits are all zero. Returns the bytes skipped. The steps come after a
// refill to 12 each, so the word reader catches up from the last one.
int32_t jump_zero_bytes(BitReader &bits, int32_t most) {
    const int32_t position = 8 * bits.windowPos - bits.available;
    // Bytes from windowPos on that are zero, leaving 8 bytes of data for the window after the jump.
    const int32_t limit = bits.dataEnd - 8;
    int32_t at = bits.windowPos;
    if (at > limit) return 0;
    while (at + 8 <= limit && load_be64(bits.buffer + at) == 0) at += 8;
    while (at < limit && bits.buffer[at] == 0) ++at;
    int32_t bytes = (8 * at - position) >> 3;
    if (bytes > most) bytes = most;
    if (bytes <= 0) return 0;
    reload_window(bits, position + 8 * bytes);
    catch_up(bits, 0, 12);
    return bytes;
}

// Skips zero fill bits (8 or more) and the 1 bit that ends an EOL before a row, however long the
// run of zeros: fill, or a zero-filled stretch of a damaged file. Returns false when the data ends
// in the zeros, or when more than `budget` zero bytes have gone by (`ranOn`): a host whose reads
// claim data they do not deliver makes zeros for ever.
FAX_HOT_INLINE bool skip_eol(BitReader &bits, int32_t budget, bool &ranOn) {
    int32_t skipped = 0;
    while (zero_byte_ahead(bits)) {
        if (no_one_bit(bits) && data_ended(bits)) return false;
        if (skipped >= budget) {
            ranOn = true;
            return false;
        }
        if (in_fast_zone(bits)) {
            fill_window_fast(bits);
            if (bits.window == 0) {
                const int32_t jumped = jump_zero_bytes(bits, budget - skipped);
                skipped += jumped;
                if (jumped != 0) continue;
            }
        }
        skip_bits(bits, 8);
        ++skipped;
        refill_window(bits, 12);
    }
    while ((bits.window >> 63) == 0) skip_bits(bits, 1);
    skip_bits(bits, 1);
    return true;
}

// Moves `position` past a run of `run` pixels, painting them when `Painted`, cut at the width.
// Returns true when the row is full.
template <bool Painted, typename Painter>
FAX_HOT_INLINE bool place_run(Painter &painter, uint32_t &position, uint64_t run, uint32_t width) {
    const uint32_t room = width - position;
    if (run >= room) {
        if (Painted) {
            painter.begin();
            painter.paint(position, room);
        }
        return true;
    }
    if (Painted) {
        painter.begin();
        painter.paint(position, static_cast<uint32_t>(run));
    }
    position += static_cast<uint32_t>(run);
    return false;
}

// Ends a row inside a pair whose runs reach the width, one run after the other as read_run and
// place_run would, with the word reader's steps caught up to the code that ends it.
template <bool PaintBlack, typename Painter>
void finish_pair(BitReader &bits, Painter &painter, uint32_t position, uint32_t width, uint32_t pair) {
    const uint32_t white = fax_codes::pair_white(pair);
    skip_window(bits, fax_codes::pair_white_bits(pair));
    if (white != 0 && place_run<!PaintBlack>(painter, position, white, width)) {
        catch_up(bits, fax_codes::pair_white_bits(pair), 12);
        return;
    }
    skip_window(bits, fax_codes::pair_black_bits(pair));
    place_run<PaintBlack>(painter, position, fax_codes::pair_black(pair), width);
    catch_up(bits, fax_codes::pair_black_bits(pair), 13);
}

enum class PairStep { decoded, rowEnded, codeByCode };

// One white and black pair from a single lookup, in the fast zone with at least 12 bits in the
// window.
template <bool PaintBlack, typename Painter>
FAX_HOT_INLINE PairStep decode_pair(BitReader &bits, Painter &painter, uint32_t &position, uint32_t width,
                                    uint32_t &pair) {
    pair = whiteBlackPairs[bits.window >> 52];
    if (pair == 0) {
        // Both ways out here come after the step before a white code (threshold 12).
        catch_up(bits, 0, 12);
        return zero_byte_ahead(bits) ? PairStep::rowEnded : PairStep::codeByCode;
    }
    const uint32_t blackStart = position + fax_codes::pair_white(pair);
    const uint32_t blackEnd = blackStart + fax_codes::pair_black(pair);
    if (blackEnd >= width) {
        finish_pair<PaintBlack>(bits, painter, position, width, pair);
        return PairStep::rowEnded;
    }
    skip_window(bits, fax_codes::pair_bits(pair));
    if (PaintBlack) {
        painter.paint(blackStart, blackEnd - blackStart);
    } else if (blackStart != position) {
        painter.paint(position, blackStart - position);
    }
    position = blackEnd;
    return PairStep::decoded;
}

// Decodes white and black pairs of short codes while the window is well inside the data, skipping
// the word reader's steps, which it brings up to date before it returns. Returns true when the row
// ended; false when the next codes need the code-by-code path.
template <bool PaintBlack, typename Painter>
FAX_HOT_INLINE bool decode_pairs(BitReader &bits, Painter &painter, uint32_t &position, uint32_t width) {
    if (!in_fast_zone(bits)) return false;
    fill_window_fast(bits);
    if (whiteBlackPairs[bits.window >> 52] == 0) {
        catch_up(bits, 0, 12);
        return zero_byte_ahead(bits);
    }
    // Only now is the row sure to paint (and a blank row never gets here).
    painter.begin();
    uint32_t pair;
    for (;;) {
        // A filled window holds at least 56 bits, enough for two pairs of at most 12.
        for (int i = 0; i < 2; ++i) {
            const PairStep step = decode_pair<PaintBlack>(bits, painter, position, width, pair);
            if (step != PairStep::decoded) return step == PairStep::rowEnded;
        }
        if (!in_fast_zone(bits)) break;
        fill_window_fast(bits);
    }
    catch_up(bits, fax_codes::pair_black_bits(pair), 13);
    return false;
}

// Decodes the record's next row with `painter`: the EOL before it, then its runs. The reader and
// the painter live only in this function, so that their state stays in registers; the painter is
// handed back for storing the row.
template <bool PaintBlack, typename Painter>
Painter decode_runs(ImageRecord *record, Painter painter) {
    const uint32_t width = record->dir.imageWidth;
    BitReader bits = load_bit_reader(record);
    refill_window(bits, 16);
    // When the data ends before the row, it stays unpainted. Once a search has run past the longest
    // zero run, the searches after it give up at once.
    bool ranOn = record->fillRanOn != 0;
    if (!zero_byte_ahead(bits) || skip_eol(bits, ranOn ? 0 : kLongestZeroRun, ranOn)) {
        uint32_t position = 0;
        uint64_t run;
        for (;;) {
            if (decode_pairs<PaintBlack>(bits, painter, position, width)) break;
            if (!read_run<false>(bits, run)) break;
            // A run of 0 paints nothing and does not end the row, even at the width.
            if (run != 0 && place_run<!PaintBlack>(painter, position, run, width)) break;
            if (!read_run<true>(bits, run)) break;
            if (run != 0 && place_run<PaintBlack>(painter, position, run, width)) break;
        }
    }
    store_bit_reader(bits);
    record->fillRanOn = ranOn;
    return painter;
}

template <typename Painter>
Painter decode_painted(ImageRecord *record, Painter painter, bool paintBlack) {
    return paintBlack ? decode_runs<true>(record, painter) : decode_runs<false>(record, painter);
}

}  // namespace

uint32_t decode_row(ImageRecord *record, uint8_t *row) {
    DirectoryRecord &dir = record->dir;
    if (dir.photometric == 1) dir.photometric = 0;
    const bool paintBlack = dir.photometric == 0;
    const uint32_t width = dir.imageWidth;
    const size_t rowBytes = decoded_row_bytes(width);

    if (width <= kLineWords * 64) {
        uint64_t marks[2 * kMarkLine];
        const MarkPainter painter =
            decode_painted(record, MarkPainter{marks, ((size_t{width} + 63) / 64 + 1) * 8, false}, paintBlack);
        painter.store(row, rowBytes);
    } else {
        std::memset(row, 0xFF, rowBytes);
        decode_painted(record, BytePainter{row}, paintBlack);
    }
    return FAX_OK;
}

bool decoding_stalled(ImageRecord *record) {
    // The next row's refill to 16 bits takes no word, and its EOL search stops at once.
    const BitReader bits = load_bit_reader(record);
    return record->lCodes == 0 && bits.bitCount >= 16 && data_ended(bits);
}
