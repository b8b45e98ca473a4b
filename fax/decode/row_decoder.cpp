// row_decoder.cpp: one Modified Huffman row per call, one table lookup per code (or per pair of short codes).
#include "fax/decode/row_decoder.h"

#include <cstring>

#include "fax/decode/bit_ops.h"
#include "fax/decode/bit_reader.h"
#include "fax/decode/code_tables.h"
#include "fax/decode/row_painters.h"

// The per-code steps must be inlined into the loop, or the reader's state is forced out of registers.
#if defined(__GNUC__)
#define FAX_HOT_INLINE inline __attribute__((always_inline))
#define FAX_HOT_LAMBDA __attribute__((always_inline))
#else
#define FAX_HOT_INLINE inline
#define FAX_HOT_LAMBDA
#endif
// The whole-row check stays out of line: inlined, it costs rows that are not whole rows more than it
// saves on those that are.
#if defined(__GNUC__)
#define FAX_OUT_OF_LINE __attribute__((noinline))
#else
#define FAX_OUT_OF_LINE
#endif

namespace {

// Keeps the compiler from folding a pointer back into the arithmetic that made it, so that a
// load through it stays a single addition from its index.
template <typename T>
FAX_HOT_INLINE void keep_in_register(T *&pointer) {
#if defined(__GNUC__)
    __asm__("" : "+r"(pointer));
#else
    (void)pointer;
#endif
}

// 8 zero bits where a code should begin end the row: no code of either colour starts that way
// except EOL, which begins with eleven.
inline bool zero_byte_ahead(const BitReader &bits) { return (bits.window >> 56) == 0; }

// Reads the rest of a run: any number of make-up codes and the terminating code, added to `run`.
// Returns false when the row ends first (8 zero bits); make-up codes read before that are dropped
// with the run.
template <bool Black>
FAX_HOT_INLINE bool read_run(BitReader &bits, uint64_t &run) {
    for (;;) {
        refill_window(bits, code_threshold(Black));
        if (zero_byte_ahead(bits)) return false;
        const uint32_t entry = code_entry(bits.window, Black);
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
FAX_HOT_INLINE int32_t jump_zero_bytes(BitReader &bits, int32_t most) {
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
    // The usual case first: the EOL's 1 bit in the window, well inside the data.
    if (in_fast_zone(bits)) {
        fill_window_fast(bits);
        const int32_t zeros = bits.window != 0 ? leading_zeros(bits.window) : 64;
        if (zeros < bits.available && (zeros >> 3) <= budget) {
            skip_window(bits, zeros & ~7);
            catch_up(bits, 0, 12);
            skip_bits(bits, (zeros & 7) + 1);
            return true;
        }
    }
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
            } else if (const int32_t zeros = leading_zeros(bits.window); zeros < bits.available) {
                // The 1 bit is in the window: the byte steps to it at once, then the bits before it.
                const int32_t bytes = zeros >> 3;
                if (bytes > budget - skipped) {
                    ranOn = true;
                    return false;
                }
                skip_window(bits, 8 * bytes);
                catch_up(bits, 0, 12);
                skip_bits(bits, (zeros & 7) + 1);
                return true;
            }
        }
        skip_bits(bits, 8);
        ++skipped;
        refill_window(bits, 12);
    }
    skip_bits(bits, leading_zeros(bits.window) + 1);  // the 1 bit is among the top 8
    return true;
}

// Where a run that started at `start` ends, `run` pixels on; a run that reaches the width ends the
// row there.
struct RunEnd {
    uint32_t at;
    bool endsRow;
};
inline RunEnd run_end(uint32_t start, uint64_t run, uint32_t width) {
    if (run >= width - start) return RunEnd{width, true};
    return RunEnd{start + static_cast<uint32_t>(run), false};
}

// Where the row stands between codes: the current run began at `position` in colour `black`, and
// make-up codes of `run` pixels have been read for it.
struct RowState {
    uint32_t position;
    uint64_t run;
    bool black;
};

enum class FastEnd { rowEnded, codeByCode };

// The bits and the colour of the last code of the step at `index` of the step table: its codes
// again, one by one, from the index's bits.
struct LastCode {
    int32_t bits;
    bool black;
};
inline LastCode last_code_of(uint32_t index) {
    bool black = index >= fax_codes::kStepBlackHalf;
    const int32_t stepBits = fax_codes::step_bits(fastSteps[index]);
    uint64_t window = uint64_t{index & 0xFFF} << 52;
    for (int32_t used = 0;;) {
        const uint32_t entry = code_entry(window, black);
        const int32_t bits = static_cast<int32_t>(entry & 15);
        if (used + bits >= stepBits) return LastCode{bits, black};
        used += bits;
        window <<= bits;
        if ((entry >> 4) < fax_codes::kFirstMakeUpValue) black = !black;
    }
}

// Decodes the row's codes while the window is well inside the data, one step (up to three codes)
// at a time with no branch on what a step holds, skipping the word reader's steps, which it brings
// up to date before it returns. Ends the row at the code whose run reaches the width; or leaves for
// the code-by-code path, in the state the codes read so far give, at a code the table does not
// cover, at a make-up code that passes the width, or near the data's end. The loop works on local
// copies of the window and the painter's last place, which nothing else can reach, so that they
// stay in registers.
template <bool PaintBlack>
FAX_HOT_INLINE FastEnd fast_runs(BitReader &bits, MarkPainter &painter, RowState &row, uint32_t width) {
    using namespace fax_codes;
    const uint8_t *const buffer = bits.buffer;
    const int32_t fastEnd = bits.dataEnd - 8;
    uint64_t window = bits.window;
    int32_t available = bits.available, windowPos = bits.windowPos;
    uint64_t *const words = painter.words;
    // The last place flipped, chosen without a branch: a store to a slot picked by the step would
    // make later loads wait for its address.
    uint32_t lastPlace = painter.lastPlace;
    // Make-up runs are never added past the width, so this stays far below 2^32.
    uint32_t at = row.position + static_cast<uint32_t>(row.run);
    // The current colour's half of the steps, as a pointer: the next step's place in the table is
    // then one addition away from the window, not two.
    const uint32_t *halfSteps = fastSteps.data() + (row.black ? kStepBlackHalf : 0);
    // The place in the table of the step last taken (none before any), and the step being taken.
    const uint32_t *lastEntry = nullptr;
    uint32_t step = 0;
    int32_t sinceStep = 0, threshold = 12;  // the last code's bits and its step's threshold
    FastEnd end = FastEnd::codeByCode;

    // Takes one step: 0 when it is taken, 1 when the loop must leave, 2 when a code of it reaches
    // the width.
    const auto take = [&]() FAX_HOT_LAMBDA -> int {
        const uint32_t *const entry = halfSteps + (window >> 52);
        step = *entry;
        if (step == 0) return 1;
        const uint32_t first = at + step_first(step);
        const uint32_t second = first + step_second(step);
        const uint32_t third = second + step_third(step);
        if (third >= width) return 2;
        lastEntry = entry;
        window <<= step & 63;  // bits 4 and 5 of a step are 0
        available -= step_bits(step);
        // Each change in its own line. The third is marked when the colour changes an odd number of
        // times (1 or 3); a step with fewer changes marks one place twice, which cancels out.
        flip_mark_if(words, 0, first, kMarked);
        flip_mark_if(words, 1, second, kMarked);
        flip_mark_if(words, 2, third, uint64_t{step & kStepOdd} << 32);
        lastPlace = step_changes(step) != 0 ? third : lastPlace;
        at = third;
        halfSteps = fastSteps.data() + (step & kStepBlackHalf);
        keep_in_register(halfSteps);
        return 0;
    };
    // A filled window holds at least 56 bits: room for four steps of at most 12 bits each. The
    // bytes for the next filling are loaded as soon as their place is known, so that a filling waits
    // only for the bits left, not for a load; past the fast zone nothing is loaded, and the loop
    // leaves before it would fill.
    uint64_t next = windowPos <= fastEnd ? load_be64(buffer + windowPos) : 0;
    for (;;) {
        if (windowPos > fastEnd) goto leave;
        window |= next >> available;
        const int32_t bytes = (63 - available) >> 3;
        windowPos += bytes;
        available += bytes * 8;
        if (windowPos <= fastEnd) next = load_be64(buffer + windowPos);
        int taken = take();
        if (taken == 0) taken = take();
        if (taken == 0) taken = take();
        if (taken == 0) taken = take();
        if (taken == 1) goto leave;
        if (taken == 2) goto reachesWidth;
    }
reachesWidth : {
    // A code of the step reaches the width and ends the row. A make-up code alone does not: it is
    // left to the code-by-code path.
    if (step_changes(step) == 0) goto leave;
    bool black = halfSteps != fastSteps.data();
    if (step_changes_once(step)) {
        // One change of colour, at the step's last code: a terminating code, or a make-up code and
        // the terminating code after it. Usually a row's last white run.
        sinceStep = step_bits(step);
        if (step_first(step) >= kFirstMakeUpValue) sinceStep -= static_cast<int32_t>(code_entry(window, black) & 15);
        threshold = code_threshold(black);
        window <<= step_bits(step);
        available -= step_bits(step);
    } else {
        // The step's codes one by one, up to the one that reaches the width.
        for (;;) {
            const uint32_t entry = code_entry(window, black);
            const int32_t codeBits = static_cast<int32_t>(entry & 15);
            const uint32_t value = entry >> 4;
            window <<= codeBits;
            available -= codeBits;
            if (value >= kFirstMakeUpValue) {
                at += run_of(value);
                continue;
            }
            if (at + value >= width) {
                sinceStep = codeBits;
                threshold = code_threshold(black);
                break;
            }
            at += value;
            flip_mark_if(words, 0, at, kMarked);
            lastPlace = at;
            black = !black;
        }
    }
    // The painted run that reaches the width ends there.
    if (black == PaintBlack) {
        flip_mark_if(words, 1, width, kMarked);
        lastPlace = width;
    }
    end = FastEnd::rowEnded;
    goto done;
}
leave:
    if (lastEntry != nullptr) {
        const LastCode code = last_code_of(static_cast<uint32_t>(lastEntry - fastSteps.data()));
        sinceStep = code.bits;
        threshold = code_threshold(code.black);
    }
    row = RowState{lastPlace, at - lastPlace, halfSteps != fastSteps.data()};
done:
    painter.lastPlace = lastPlace;
    bits.window = window;
    bits.available = available;
    bits.windowPos = windowPos;
    if (end == FastEnd::rowEnded || lastEntry != nullptr) catch_up(bits, sinceStep, threshold);
    // Up to four steps were taken from one filling, which can leave fewer bits in the window than
    // the word reader holds; the next step and the record need them all.
    fill_window(bits);
    return end;
}

// Decodes the record's next row into `painter`: the EOL before it, then its runs. The reader lives
// only in this function, so that its state stays in registers.
template <bool PaintBlack>
FAX_HOT_INLINE void decode_runs(ImageRecord *record, MarkPainter &painter) {
    const uint32_t width = record->dir.imageWidth;
    BitReader bits = load_bit_reader(record);
    refill_window(bits, 16);
    // When the data ends before the row, it stays unpainted. Once a search has run past the longest
    // zero run, the searches after it give up at once.
    bool ranOn = record->fillRanOn != 0;
    if (!zero_byte_ahead(bits) || skip_eol(bits, ranOn ? 0 : kLongestZeroRun, ranOn)) {
        if (!PaintBlack) painter.flip(0);  // with white painted, the row begins painted
        RowState row{0, 0, false};
        while (fast_runs<PaintBlack>(bits, painter, row, width) == FastEnd::codeByCode) {
            // The rest of the current run code by code; a run of 0 changes the colour and does not
            // end the row, even at the width.
            const bool read = row.black ? read_run<true>(bits, row.run) : read_run<false>(bits, row.run);
            if (!read) {
                // The row ends inside the run, which is not painted.
                if (row.black == PaintBlack) painter.flip(row.position);
                break;
            }
            const RunEnd ends = row.run != 0 ? run_end(row.position, row.run, width) : RunEnd{row.position, false};
            if (ends.endsRow) {
                if (row.black == PaintBlack) painter.flip(width);
                break;
            }
            painter.flip(ends.at);
            row = RowState{ends.at, 0, !row.black};
        }
    }
    store_bit_reader(bits);
    record->fillRanOn = ranOn;
}

// The row decoder compiled twice: as portable code, and for processors with shifts that leave the
// flags alone and take their count from any register (BMI2), which free registers in the fast loop.
template <bool PaintBlack>
void decode_runs_portable(ImageRecord *record, MarkPainter &painter) {
    decode_runs<PaintBlack>(record, painter);
}
#if defined(FAX_HAVE_X86_TARGETS)
template <bool PaintBlack>
__attribute__((target("bmi2"))) void decode_runs_bmi2(ImageRecord *record, MarkPainter &painter) {
    decode_runs<PaintBlack>(record, painter);
}
#endif

void decode_painted(ImageRecord *record, MarkPainter &painter, bool paintBlack, BitOps ops) {
#if defined(FAX_HAVE_X86_TARGETS)
    if (ops == BitOps::avx2 || ops == BitOps::vpclmul) {
        if (paintBlack)
            decode_runs_bmi2<true>(record, painter);
        else
            decode_runs_bmi2<false>(record, painter);
        return;
    }
#endif
    if (paintBlack)
        decode_runs_portable<true>(record, painter);
    else
        decode_runs_portable<false>(record, painter);
}

// A row that is one white or one black run of the width (a page's margins and blank lines, a dark
// page), with or without an EOL before it: recognised from the record's state by comparing the data
// with the row's codes, and stored at once. Only well inside the data, where none of the word
// reader's steps reads, so that the record comes out as the steps would leave it: caught up from
// the row's last code. Returns false, changing nothing, for any other row.
FAX_OUT_OF_LINE bool decode_whole_row(ImageRecord *record, uint8_t *row, size_t rowBytes, const MarkLine &line,
                                      bool paintBlack) {
    const int32_t dataEnd = word_end(record->bufEnd);
    const int32_t bitCount = record->bitCount, bufPos = record->bufPos;
    const int32_t position = 8 * bufPos - bitCount;  // the row's first bit, from the block's first bit
    // 8 bytes for the row's bits, 8 more for the word reader's bits after it, all delivered data.
    if (record->fillRanOn != 0 || position < 0 || (position >> 3) + 16 > dataEnd || dataEnd > record->bufSize)
        return false;
    const uint8_t *buffer = image_buffer(record);
    const uint64_t window = load_be64(buffer + (position >> 3)) << (position & 7);  // 57 bits or more
    // 8 or more zero bits and a 1 bit begin the row with an EOL.
    const int32_t zeros = window != 0 ? leading_zeros(window) : 64;
    const int32_t eolBits = zeros >= 8 ? zeros + 1 : 0;
    for (const bool black : {false, true}) {
        const WholeRow &whole = black ? line.blackRow : line.whiteRow;
        if (whole.bits == 0 || eolBits + whole.bits > 57) continue;
        if ((window << eolBits >> (64 - whole.bits)) != (whole.code >> (64 - whole.bits))) continue;
        const int32_t end = position + eolBits + whole.bits;
        const int32_t reach = end - whole.lastBits + code_threshold(black);
        const int32_t held = 2 * ((reach + 15) >> 4);
        record->bufPos = held > bufPos ? held : bufPos;
        record->bitCount = 8 * record->bufPos - end;
        const uint32_t next = static_cast<uint32_t>((load_be64(buffer + (end >> 3)) << (end & 7)) >> 32);
        record->lCodes = record->bitCount != 0 ? next & (0xFFFFFFFFu << (32 - record->bitCount)) : 0;
        // One fill either way (bits past the width stay 1).
        const uint32_t width = record->dir.imageWidth;
        const bool painted = black == paintBlack;
        std::memset(row, painted ? 0 : 0xFF, rowBytes);
        if (painted && width % 8 != 0) row[width / 8] = static_cast<uint8_t>(0xFFu >> (width % 8));
        return true;
    }
    return false;
}

}  // namespace

uint32_t decode_row_with(ImageRecord *record, uint8_t *row, MarkLine &line) {
    DirectoryRecord &dir = record->dir;
    if (dir.photometric == 1) dir.photometric = 0;
    const bool paintBlack = dir.photometric == 0;
    const size_t rowBytes = decoded_row_bytes(dir.imageWidth);
    if (line.tryWhole && decode_whole_row(record, row, rowBytes, line, paintBlack)) return FAX_OK;
    MarkPainter painter{line.words, 0};
    decode_painted(record, painter, paintBlack, line.ops);
    // The last change of colour at 0 or at the width: no change inside the row.
    line.tryWhole = painter.lastPlace == 0 || painter.lastPlace == dir.imageWidth;
    painter.store(row, rowBytes, line.ops);
    return FAX_OK;
}

uint32_t decode_row(ImageRecord *record, uint8_t *row) {
    MarkLine line;
    prepare_mark_line(line, record->dir.imageWidth);
    return decode_row_with(record, row, line);
}

bool decoding_stalled(ImageRecord *record) {
    // The next row's refill to 16 bits takes no word, and its EOL search stops at once.
    const BitReader bits = load_bit_reader(record);
    return record->lCodes == 0 && bits.bitCount >= 16 && data_ended(bits);
}
