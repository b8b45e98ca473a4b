// decoder_fuzzer.cpp: decodes raw coded data row by row until the data ends.
//
// Input: u16 width (little-endian), a flag byte (bit 0: fill order 2; bits 1-2: photometric), a
// buffer-size choice (4 << (byte % 11) bytes, 4 to 4096), then the coded data, which the host's file
// holds alone. The same data is decoded twice in step: as given with the chosen buffer size, and
// bit-reversed under the other fill order with a 4096-byte buffer. Both must give the same rows,
// whatever falls on a block boundary. Every row goes into a block of exactly its size, so a write
// past it is caught; bits beyond the width stay 1; and the rows end within the bound the data
// justifies (each row takes at least one 1 bit of the data), after which rows are all 1 bits and
// nothing more is read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fax/decode/code_tables.h"
#include "fax/decode/row_decoder.h"
#include "fax/format/directory_record.h"
#include "fax/interface/image_record.h"
#include "host/memory_file.h"
#include "platform/platform_testing.h"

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
    Decoding(std::vector<uint8_t> data, uint32_t width, uint32_t fillOrder, uint32_t photometric, int32_t bufSize)
        : file_(std::move(data)), rowBytes_(decoded_row_bytes(width)), row_(new uint8_t[rowBytes_]) {
        block_ = platform_block_alloc(kImageBlockFlags, static_cast<uint32_t>(sizeof(ImageRecord) + bufSize));
        require(block_ != 0, "no block for the record");
        record_ = static_cast<ImageRecord *>(platform_block_lock(block_));
        record_->file = file_.handle();
        record_->procs = fax_host::MemoryFile::procs();
        set_defaults(&record_->dir);
        record_->dir.imageWidth = width;
        record_->dir.fillOrder = fillOrder;
        record_->dir.photometric = photometric;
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
        const size_t calls = file_.calls.size();
        next_row();
        require(row_is_blank(), "a row after the end of the data is not blank");
        require(file_.calls.size() == calls, "a row after the end of the data read the file");
        require(record_->lCodes == before.lCodes && record_->bitCount == before.bitCount &&
                    record_->bufPos == before.bufPos,
                "a row after the end of the data moved the reader");
    }

    size_t row_bytes() const { return rowBytes_; }

private:
    fax_host::MemoryFile file_;
    size_t rowBytes_;
    std::unique_ptr<uint8_t[]> row_;
    uint32_t block_ = 0;
    ImageRecord *record_ = nullptr;
};

int run(const uint8_t *data, size_t size) {
    if (size < kControlBytes) return 0;
    const uint32_t liveAtStart = platform_test_live_blocks();
    const uint32_t width = data[0] | (data[1] << 8);
    const uint32_t fillOrder = (data[2] & 1) ? 2 : 1;
    const uint32_t photometric = (data[2] >> 1) & 3;
    const int32_t bufSize = 4 << (data[3] % 11);

    std::vector<uint8_t> coded(data + kControlBytes, data + size);
    std::vector<uint8_t> reversed(coded);
    for (uint8_t &byte : reversed) byte = reverseBits[byte];
    {
        Decoding given(coded, width, fillOrder, photometric, bufSize);
        Decoding mirrored(reversed, width, 3 - fillOrder, photometric, kModuleBufferSize);
        const uint64_t bound = 8 * uint64_t{coded.size()} + 2;
        uint64_t rows = 0;
        while (!given.stalled() || !mirrored.stalled()) {
            require(++rows <= bound, "rows go on past what the data holds");
            if (given.stalled()) {
                mirrored.next_row();
                require(mirrored.row_is_blank(), "one reader found rows that the other did not");
            } else if (mirrored.stalled()) {
                given.next_row();
                require(given.row_is_blank(), "one reader found rows that the other did not");
            } else {
                const uint8_t *a = given.next_row();
                const uint8_t *b = mirrored.next_row();
                require(std::memcmp(a, b, given.row_bytes()) == 0, "buffer size or fill order changed a row");
            }
        }
        given.require_stalled_row();
        mirrored.require_stalled_row();
    }
    require(platform_test_live_blocks() == liveAtStart, "a block is still alive");
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return run(data, size); }
