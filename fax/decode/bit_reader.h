// bit_reader.h: the row decoder's bit reader over the record's read buffer, refilled from the file in whole blocks.
//
// The record's state. Between rows the record holds the state of a reader that takes the data as
// 16-bit words, high byte first, and takes one word whenever fewer bits are left than the next step
// needs (16 at the start of a row, 12 before a white code, 13 before a black one):
//   - lCodes: the next bitCount bits of data, the first in bit 31, every bit below them 0;
//   - bitCount: 0 to 31;
//   - bufPos: the next byte of the buffer to take as a word, always even; bufPos >= bufSize means
//     the buffer is empty and the next word refills it with one read of bufSize bytes;
//   - bufEnd: how many bytes of the current block came from the file; the bytes after them are
//     zeros. It is meaningful only while the buffer is not empty: every refill sets it, so a record
//     emptied elsewhere (bufPos = bufSize, bufEnd left as it was, 0 in a new record) is consistent.
// The reader keeps exactly that state, word by word (`refill`), so reads of the file happen when
// and only when such a reader makes them. For speed it decodes from a 64-bit window instead, filled
// straight from the buffer ahead of the words taken; the window always holds at least the bitCount
// bits that lCodes would hold.
//
// End of data. A read that reports 0, 0xFFFFFFFF or fewer bytes than asked marks where the data
// ends; a read reporting more than asked counts as exactly bufSize. Once the words that hold the
// delivered bytes have been taken, the reader yields zero words and stays where it is: it asks the
// file again only after the buffer has been emptied (a strip change, positioning, a page switch or
// a reopen). A block short by a single byte is used up by its last word, so there the next word
// asks the file once more. `data_ended` tells the caller that the end has been reached, so a search
// for a 1 bit that sees only zero bits left there can stop.
#ifndef FAX_DECODE_BIT_READER_H
#define FAX_DECODE_BIT_READER_H

#include <cstdint>

#include "fax/interface/image_record.h"

struct BitReader {
    ImageRecord *record;
    const uint8_t *buffer;
    // The data from the current bit on, first bit in bit 63; `available` (at most 63) bits are
    // valid. The bits below them are 0 or the leading bits of the byte at windowPos.
    uint64_t window;
    int32_t available;
    int32_t windowPos;  // next byte of the buffer to enter the window
    // The word reader's state, as the record keeps it.
    int32_t bitCount;
    int32_t bufPos;
    int32_t bufSize;
    int32_t dataEnd;  // bufEnd rounded up to a whole word: words before it hold data
};

inline int32_t word_end(int32_t bufEnd) { return bufEnd + (bufEnd & 1); }

// Eight bytes of the buffer, the first in the top bits.
inline uint64_t load_be64(const uint8_t *at) {
    return uint64_t{at[0]} << 56 | uint64_t{at[1]} << 48 | uint64_t{at[2]} << 40 | uint64_t{at[3]} << 32 |
           uint64_t{at[4]} << 24 | uint64_t{at[5]} << 16 | uint64_t{at[6]} << 8 | uint64_t{at[7]};
}

// Fills the window with as many whole bytes as fit; needs 8 bytes of buffer at windowPos.
inline void fill_window_fast(BitReader &bits) {
    const uint64_t next = load_be64(bits.buffer + bits.windowPos);
    // Bits of `next` beyond the bytes counted below are the same data the next fill brings.
    bits.window |= next >> bits.available;
    const int32_t bytes = (63 - bits.available) >> 3;
    bits.windowPos += bytes;
    bits.available += bytes * 8;
}

// Fills the window with as many whole bytes as fit, from the current block only.
inline void fill_window(BitReader &bits) {
    if (bits.windowPos + 8 <= bits.bufSize) {
        fill_window_fast(bits);
        return;
    }
    while (bits.available <= 55 && bits.windowPos < bits.bufSize) {
        bits.window |= static_cast<uint64_t>(bits.buffer[bits.windowPos]) << (56 - bits.available);
        ++bits.windowPos;
        bits.available += 8;
    }
}

// Moves the window to bit `position` of the block (counted from its first bit), leaving the word
// reader as it is; needs 8 bytes of buffer at position / 8.
inline void reload_window(BitReader &bits, int32_t position) {
    const int32_t byte = position >> 3, bit = position & 7;
    bits.window = load_be64(bits.buffer + byte) << bit;
    bits.windowPos = byte + 7;
    bits.available = 56 - bit;
}

inline BitReader load_bit_reader(ImageRecord *record) {
    BitReader bits{record,           image_buffer(record), static_cast<uint64_t>(record->lCodes) << 32,
                   record->bitCount, record->bufPos,       record->bitCount,
                   record->bufPos,   record->bufSize,      word_end(record->bufEnd)};
    fill_window(bits);
    return bits;
}

inline uint32_t word_reader_bits(const BitReader &bits) {
    if (bits.bitCount == 0) return 0;
    return static_cast<uint32_t>(bits.window >> 32) & (0xFFFFFFFFu << (32 - bits.bitCount));
}

inline void store_bit_reader(const BitReader &bits) {
    bits.record->lCodes = word_reader_bits(bits);
    bits.record->bitCount = bits.bitCount;
    bits.record->bufPos = bits.bufPos;
}

// Where the word reader has taken every word of the buffer's data: when the buffer is empty, reads
// the next block through the host's read procedure (zeroing what the read did not deliver and
// reversing the bits of each byte for fill order 2), and the word taken is its first; otherwise the
// data has ended, and the word taken is a zero word, without moving. Takes and returns the position
// by value, so that the decoder's state stays in registers.
struct BlockEnd {
    int32_t bufPos;  // after the word is taken
    int32_t dataEnd;
    bool newBlock;
};
BlockEnd take_word_at_block_end(ImageRecord *record, int32_t bufPos);

inline void take_word_at_end(BitReader &bits) {
    const BlockEnd next = take_word_at_block_end(bits.record, bits.bufPos);
    bits.bitCount += 16;
    bits.bufPos = next.bufPos;
    if (next.newBlock) {
        // The window holds exactly the old block's last bits; the new block follows them.
        bits.dataEnd = next.dataEnd;
        bits.windowPos = 0;
        fill_window(bits);
    } else if (bits.available < bits.bitCount) {
        bits.available = bits.bitCount;  // zero bits, and the window's bits below are zero too
    }
}

// The threshold of the word reader's step before a code of the colour.
inline int32_t code_threshold(bool black) { return black ? 13 : 12; }

// The word reader's step before a code: one more word when fewer than `threshold` (at most 16)
// bits are left. Inside the data the word costs no branch on the code lengths.
inline void refill(BitReader &bits, int32_t threshold) {
    if (bits.bufPos >= bits.dataEnd) {
        if (bits.bitCount < threshold) take_word_at_end(bits);
        return;
    }
    // 1 when fewer than `threshold` bits are left: the sign of bitCount - threshold. Written as
    // arithmetic, since a branch here would follow the code lengths and be mispredicted often.
    const int32_t take = static_cast<int32_t>(static_cast<uint32_t>(bits.bitCount - threshold) >> 31);
    bits.bufPos += take << 1;
    bits.bitCount += take << 4;
}

// The word reader's step and enough of the window for a code: at least `threshold` valid bits.
inline void refill_window(BitReader &bits, int32_t threshold) {
    refill(bits, threshold);
    fill_window(bits);
}

inline void skip_bits(BitReader &bits, int32_t count) {
    bits.window <<= count;
    bits.available -= count;
    bits.bitCount -= count;
}

// Fast stretches. While the window is at least 8 bytes short of dataEnd, no step of the word reader
// can need a word past the data, so none needs a read, and its state follows from positions alone:
// a step at bit position p with threshold t leaves it holding max(its words, ceil((p + t) / 16))
// words. Each step's p + t is beyond every earlier one's (a code has at least 2 bits, thresholds
// differ by at most 1), so the decoder may skip the steps there (moving with skip_window) and
// catch up from the last one alone.
inline bool in_fast_zone(const BitReader &bits) { return bits.windowPos + 8 <= bits.dataEnd; }

inline void skip_window(BitReader &bits, int32_t count) {
    bits.window <<= count;
    bits.available -= count;
}

// Brings the word reader up to its last step, taken `sinceStep` bits before the window's first bit
// with `threshold`. Only for states reached inside the fast zone.
inline void catch_up(BitReader &bits, int32_t sinceStep, int32_t threshold) {
    const int32_t position = 8 * bits.windowPos - bits.available;  // from the block's first bit
    const int32_t reach = position - sinceStep + threshold;
    // Words held only grow; as a maximum rather than a branch, which would follow the code lengths.
    const int32_t held = 2 * ((reach + 15) >> 4);
    bits.bufPos = held > bits.bufPos ? held : bits.bufPos;
    bits.bitCount = 8 * bits.bufPos - position;
}

// The word reader's bits are all zero.
inline bool no_one_bit(const BitReader &bits) { return word_reader_bits(bits) == 0; }

// True once every byte that the file delivered for the current block has been taken and the file
// delivered less than a whole block: from here on the reader yields only zeros.
inline bool data_ended(const BitReader &bits) { return bits.bufPos >= bits.dataEnd && bits.bufPos < bits.bufSize; }

#endif
