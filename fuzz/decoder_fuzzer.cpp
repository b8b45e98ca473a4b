// decoder_fuzzer.cpp: decodes raw coded data row by row until the data ends.
//
// Input: u16 width (little-endian), a flag byte, a buffer-size choice (4 << (byte % 11) bytes, 4 to
// 4096), then the coded data, which the host's file holds alone. Flags: bit 0 fill order 2, bits 1-2
// photometric, bit 3 the host scribbles past what its short reads deliver, bits 4-7 n: from 12 on,
// 4096 x (n - 11) - 1 zero bytes are inserted where the data first holds two zero bytes, which only
// lengthens that zero run (to 4097 bytes or more) and so may change no row. A quarter of the inputs
// carry such a run: crossing it costs every reader thousands of buffer refills, and a longer run
// meets no other case (the module's buffer holds 4 KiB at most, and its bound lies at megabytes,
// which the suite tests).
// The data is decoded twice in step: as given (stretched, scribbled over) with the chosen buffer
// size, and as it came, bit-reversed under the other fill order, with a 4096-byte buffer and an
// honest host. Both must give the same rows, whatever falls on a block boundary. Every row goes
// into a block of exactly its size, so a write past it is caught; bits beyond the width stay 1; the
// rows end within the bound the data justifies (each row takes at least one 1 bit of the data),
// after which rows are all 1 bits and nothing more is read. Then set_row, on a record of its own,
// must reach two of the rows read with the same bytes as reading from the top did; both positionings
// go through one record, since each starts again from the top of the data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fax/decode/row_decoder.h"
#include "fax/fax.h"
#include "fax/format/directory_record.h"
#include "fax/interface/image_record.h"
#include "host/memory_file.h"
#include "platform/platform_testing.h"
#include "writer/mh_encoder.h"

namespace {

constexpr size_t kControlBytes = 4;
constexpr int32_t kModuleBufferSize = 4096;

void require(bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "decoder harness: %s\n", what);
    std::abort();
}

// One image record over a file that holds only the coded data.
class Decoding {
  public:
    Decoding(std::vector<uint8_t> data, uint32_t width, uint32_t fillOrder, uint32_t photometric, int32_t bufSize,
             bool scribble = false)
        : file_(std::move(data)), rowBytes_(decoded_row_bytes(width)), row_(new uint8_t[rowBytes_]) {
        file_.logCalls = false;
        file_.scribble = scribble;
        block_ = platform_block_alloc(kImageBlockFlags, static_cast<uint32_t>(sizeof(ImageRecord) + bufSize));
        require(block_ != 0, "no block for the record");
        record_ = static_cast<ImageRecord *>(platform_block_lock(block_));
        mark_record_live(record_, block_);  // set_row goes through the export, which checks the record
        record_->file = file_.handle();
        record_->procs = fax_host::MemoryFile::procs();
        set_defaults(&record_->dir);
        record_->dir.imageWidth = width;
        record_->dir.fillOrder = fillOrder;
        record_->dir.photometric = photometric;
        record_->dir.compression = 3;  // coded rows: positioning decodes the rows it skips
        record_->bufSize = bufSize;
        record_->bufPos = bufSize;
    }
    ~Decoding() {
        platform_block_unlock(block_);
        platform_block_free(block_);
    }
    Decoding(const Decoding &) = delete;
    Decoding &operator=(const Decoding &) = delete;

    bool stalled() { return decoding_stalled(record_); }

    // Positions at `row` through the export, as a host does.
    void set_row(uint32_t row) { require(OVDLset_row(block_, row) == FAX_OK, "set_row failed"); }

    const uint8_t *next_row() {
        require(decode_row(record_, row_.get()) == FAX_OK, "decode_row failed");
        require(record_->dir.photometric != 1, "photometric 1 was not rewritten to 0");
        require(record_->bitCount >= 0 && record_->bitCount <= 31, "bitCount left its range");
        uint32_t spare = (8 - record_->dir.imageWidth % 8) % 8;
        if (spare != 0) {
            uint8_t mask = static_cast<uint8_t>((1u << spare) - 1);
            require((row_[rowBytes_ - 1] & mask) == mask, "a run reached past the width");
        }
        return row_.get();
    }

    bool row_is_blank() const {
        for (size_t i = 0; i < rowBytes_; ++i)
            if (row_[i] != 0xFF) return false;
        return true;
    }

    // Once stalled, a row is all 1 bits, reads nothing and leaves the reader as it was.
    void require_stalled_row() {
        const ImageRecord before = *record_;
        const uint32_t reads = file_.call_count(fax_host::FileCall::read);
        next_row();
        require(row_is_blank(), "a row after the end of the data is not blank");
        require(file_.call_count(fax_host::FileCall::read) == reads, "a row after the end of the data read the file");
        require(record_->lCodes == before.lCodes && record_->bitCount == before.bitCount &&
                    record_->bufPos == before.bufPos,
                "a row after the end of the data moved the reader");
    }

    size_t row_bytes() const { return rowBytes_; }
    const uint8_t *row() const { return row_.get(); }

  private:
    fax_host::MemoryFile file_;
    size_t rowBytes_;
    std::unique_ptr<uint8_t[]> row_;
    uint32_t block_ = 0;
    ImageRecord *record_ = nullptr;
};

// A row's bytes as one number, so that every row read can be kept for the set_row check.
uint64_t row_hash(const uint8_t *row, size_t bytes) {
    uint64_t hash = 14695981039346656037u;
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ row[i]) * 1099511628211u;
    return hash;
}

constexpr uint32_t kFirstStretch = 12;

// The data with 4096 x (n - 11) - 1 more zero bytes where it first holds two zero bytes (none if it
// does not, or if n is below kFirstStretch).
std::vector<uint8_t> stretched(std::vector<uint8_t> coded, uint32_t n) {
    if (n < kFirstStretch) return coded;
    for (size_t i = 0; i + 1 < coded.size(); ++i)
        if (coded[i] == 0 && coded[i + 1] == 0) {
            coded.insert(coded.begin() + static_cast<std::ptrdiff_t>(i), size_t{4096} * (n - kFirstStretch + 1) - 1, 0);
            break;
        }
    return coded;
}

int run(const uint8_t *data, size_t size) {
    if (size < kControlBytes) return 0;
    const uint32_t liveAtStart = platform_test_live_blocks();
    const uint32_t width = data[0] | (data[1] << 8);
    const uint32_t fillOrder = (data[2] & 1) ? 2 : 1;
    const uint32_t photometric = (data[2] >> 1) & 3;
    const bool scribble = (data[2] & 0x08) != 0;
    const uint32_t stretch = data[2] >> 4;
    const int32_t bufSize = 4 << (data[3] % 11);

    const std::vector<uint8_t> coded(data + kControlBytes, data + size);
    std::vector<uint8_t> given_data = stretched(coded, stretch);
    if (fillOrder == 2)
        for (uint8_t &byte : given_data) byte = fax_writer::reverse_bits(byte);
    std::vector<uint8_t> mirrored_data(coded);
    if (fillOrder == 1)
        for (uint8_t &byte : mirrored_data) byte = fax_writer::reverse_bits(byte);
    {
        std::vector<uint64_t> hashes;
        Decoding given(given_data, width, fillOrder, photometric, bufSize, scribble);
        Decoding mirrored(mirrored_data, width, 3 - fillOrder, photometric, kModuleBufferSize);
        const uint64_t bound = 8 * uint64_t{coded.size()} + 2;
        uint64_t rows = 0;
        while (!given.stalled() || !mirrored.stalled()) {
            require(++rows <= bound, "rows go on past what the data holds");
            // The given reader's row; once it has stalled, its rows are blank.
            const uint8_t *row = nullptr;
            if (given.stalled()) {
                mirrored.next_row();
                require(mirrored.row_is_blank(), "one reader found rows that the other did not");
                row = mirrored.row();
            } else if (mirrored.stalled()) {
                row = given.next_row();
                require(given.row_is_blank(), "one reader found rows that the other did not");
            } else {
                row = given.next_row();
                const uint8_t *b = mirrored.next_row();
                require(std::memcmp(row, b, given.row_bytes()) == 0,
                        "buffer size, fill order, a longer zero run or bytes past a short read changed a row");
            }
            hashes.push_back(row_hash(row, given.row_bytes()));
        }
        given.require_stalled_row();
        mirrored.require_stalled_row();

        // Positioning reaches a row with the bytes that reading down to it gave.
        if (!hashes.empty()) {
            const uint32_t some = static_cast<uint32_t>((uint64_t{data[3]} * 2654435761u) % hashes.size());
            Decoding positioned(given_data, width, fillOrder, photometric, bufSize, scribble);
            for (uint32_t row : {some, static_cast<uint32_t>(hashes.size() - 1)}) {
                positioned.set_row(row);
                require(row_hash(positioned.next_row(), positioned.row_bytes()) == hashes[row],
                        "set_row and reading from the top disagree on a row");
            }
        }
    }
    require(platform_test_live_blocks() == liveAtStart, "a block is still alive");
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return run(data, size); }
