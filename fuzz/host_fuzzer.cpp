// host_fuzzer.cpp: drives every export the way a host does, on one fax file given as the input.
//
// The header may stand anywhere in the first kHeaderSearch bytes (the first "FF" there is taken as
// baseOffset). Header bytes 2-3, which the module never examines, steer the harness: byte 2 picks
// the host's misbehaviour, byte 3 is the parameter of the calls (offsets, strides, cancel point).
// The harness aborts when the module breaks a promise: a wrong result code or message, a write
// outside the row it delivers, a file left open, or a block of its own left alive.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "fax/fax.h"
#include "fax/common/message_slot.h"
#include "host/memory_file.h"
#include "platform/platform_testing.h"

namespace {

constexpr size_t kHeaderSearch = 1024;
constexpr uint32_t kPageBound = 4;
constexpr uint32_t kRowsPerCall = 48;
// Rows that one positioning may skip: a host that reports data it does not have can make every
// skipped row scan a few kilobytes of zeros, so the harness keeps positioning short.
constexpr uint32_t kSkipRows = 1024;
constexpr uint32_t kSkipBudget = 1u << 22;  // and decoded bytes it may skip over

// Host misbehaviour, from header byte 2.
constexpr uint8_t kReadsOverReport = 0x01;   // every read reports more than it was asked
constexpr uint8_t kSeeksLie = 0x04;          // every seek reports a garbage position
constexpr uint8_t kSomeReadsShort = 0x10;    // every 7th read delivers half of what it was asked
constexpr uint8_t kOneReadFails = 0x40;      // read number (byte 3) reports -1
constexpr uint8_t kOneAllocationFails = 0x80;  // allocation number (byte 3 + 1) fails

constexpr uint8_t kCanary = 0xA5;

void require(bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "host harness: %s\n", what);
    std::abort();
}

// A failing directory read leaves the message that belongs to its result code.
void require_reader_failure(uint32_t result) {
    const uint32_t message = current_message();
    bool belongs = (result == FAX_RESULT_BAD_MARK && message == FAX_MSG_BAD_BYTE_ORDER) ||
                   (result == FAX_RESULT_READ_ERROR && message == FAX_MSG_READ_ERROR) ||
                   (result == FAX_RESULT_NO_MEMORY && message == FAX_MSG_NO_MEMORY) ||
                   (result == FAX_RESULT_UNSUPPORTED && message >= FAX_MSG_BITS_PER_SAMPLE && message <= FAX_MSG_PREDICTOR);
    require(belongs, "a directory read failed without the message of its result");
}

// Every other failing call of the harness can only be short of memory: result 6, message 3.
void require_success_or_no_memory(uint32_t result, const char *what) {
    require(result == FAX_OK || (result == FAX_RESULT_NO_MEMORY && current_message() == FAX_MSG_NO_MEMORY), what);
}

struct Controls {
    uint8_t mode = 0;
    uint8_t parameter = 0;
};

Controls controls_of(const std::vector<uint8_t> &file, uint32_t baseOffset) {
    Controls c;
    if (file.size() > baseOffset + 3u) {
        c.mode = file[baseOffset + 2];
        c.parameter = file[baseOffset + 3];
    }
    return c;
}

uint32_t find_base_offset(const uint8_t *data, size_t size) {
    size_t limit = std::min(size, kHeaderSearch);
    for (size_t i = 0; i + 1 < limit; ++i)
        if (data[i] == 'F' && data[i + 1] == 'F') return static_cast<uint32_t>(i);
    return 0;
}

void misbehave(fax_host::MemoryFile &file, const Controls &c) {
    uint8_t mode = c.mode;
    uint32_t parameter = c.parameter;
    // An honest host gets no hooks: they cost a call on every read and seek.
    if (mode & (kOneReadFails | kSomeReadsShort | kReadsOverReport))
        file.readResult = [mode, parameter](uint32_t index, uint32_t, uint32_t asked) -> std::optional<uint32_t> {
            if ((mode & kOneReadFails) && index == parameter) return 0xFFFFFFFFu;
            if ((mode & kSomeReadsShort) && index % 7 == 6) return asked / 2;
            if (mode & kReadsOverReport) return asked + 1 + index % 3;
            return std::nullopt;
        };
    if (mode & kSeeksLie)
        file.seekResult = [](uint32_t index, uint32_t position) -> std::optional<uint32_t> {
            return position ^ (0xA5A5A5A5u + index);
        };
}

uint32_t row_bytes(const DirectoryRecord &dir) { return static_cast<uint32_t>((uint64_t{dir.imageWidth} + 7) / 8); }

// Bits of the last byte beyond the width stay 1: runs are cut at the width.
void require_padding(const uint8_t *row, const DirectoryRecord &dir) {
    uint32_t spare = (8 - dir.imageWidth % 8) % 8;
    if (spare == 0 || row_bytes(dir) == 0) return;
    uint8_t mask = static_cast<uint8_t>((1u << spare) - 1);
    require((row[row_bytes(dir) - 1] & mask) == mask, "a run reached past the width");
}

// Rows straight into the host's buffer, with a gap of canary bytes after each row.
void read_plain(uint32_t hImage, const DirectoryRecord &dir, uint32_t rows) {
    if (rows == 0) return;
    uint32_t bytes = row_bytes(dir);
    uint32_t stride = bytes + 2;
    std::vector<uint8_t> dest(size_t{rows} * stride, kCanary);
    uint32_t result = OVDLread_rows(hImage, dest.data(), rows, stride, 0, nullptr);
    require(result == FAX_OK, "a plain row read failed");
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t *row = dest.data() + size_t{r} * stride;
        require(row[bytes] == kCanary && row[bytes + 1] == kCanary, "a row was written past its end");
        require_padding(row, dir);
    }
}

struct ProgressLog {
    uint32_t calls = 0;
    uint32_t cancelAt = 0;  // 0: never cancel
};
ProgressLog gProgress;

uint32_t FAX_CALL on_progress(uint32_t, uint32_t percent, uint32_t) {
    require(percent <= 100, "progress above 100 percent");
    ++gProgress.calls;
    return gProgress.calls == gProgress.cancelAt ? 0 : 1;
}

// Rows cut at a byte offset, with a progress block that may cancel. Bytes taken from beyond the
// decoded row are zeros.
uint32_t read_cut(uint32_t hImage, const DirectoryRecord &dir, uint32_t rows, uint32_t parameter) {
    if (rows == 0) return FAX_OK;
    uint32_t bytes = row_bytes(dir);
    uint32_t xOffset = 1 + parameter % (bytes + 4);
    uint32_t stride = 1 + (parameter * 7u) % (bytes + 8);
    std::vector<uint8_t> dest(size_t{rows} * stride, kCanary);

    gProgress = ProgressLog{};
    gProgress.cancelAt = parameter % 5;
    ProgressBlock progress{};
    progress.callback = (parameter & 1) ? nullptr : &on_progress;
    progress.step = (parameter % 3 == 0) ? 0 : stride * 2;
    progress.total = (parameter % 4 == 0) ? 0 : rows * stride;
    progress.done = parameter % 4 == 1 ? 0xFFFFFF00u : 0;

    uint32_t result = OVDLread_rows(hImage, dest.data(), rows, stride, xOffset, &progress);
    if (result != FAX_RESULT_CANCELLED) require_success_or_no_memory(result, "a cut row read gave an unexpected result");
    if (result != FAX_OK) return result;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t *row = dest.data() + size_t{r} * stride;
        for (uint32_t k = 0; k < stride; ++k)
            if (uint64_t{xOffset} + k >= bytes) require(row[k] == 0, "a byte past the decoded row is not zero");
    }
    return result;
}

void free_bitmap(BitmapInfo *bitmap) {
    uint32_t block = platform_block_from_address(bitmap);
    require(block != 0, "the bitmap is not a locked block");
    require(platform_block_size(block) == 40 + 4 * bitmap->bmiHeader.biClrUsed, "the bitmap block has the wrong size");
    platform_block_unlock(block);
    require(platform_block_free(block) == 0, "the bitmap block could not be freed");
}

void describe(uint32_t hImage) {
    DibInfo info;
    std::memset(&info, 0, sizeof info);
    uint32_t result = OVDLbuildDIBhead(hImage, &info);
    require_success_or_no_memory(result, "buildDIBhead gave an unexpected result");
    if (result == FAX_OK) free_bitmap(info.bitmap);
}

// The strips as an honest host's file holds them: zeros where the file ends. Compared in blocks,
// since a strip may claim tens of megabytes.
void require_single_strip(const fax_host::MemoryFile &file, uint32_t baseOffset, const DirectoryRecord &dir,
                          const uint8_t *raw, uint32_t size) {
    static const uint8_t kZeros[4096] = {};
    const uint64_t start = static_cast<uint32_t>(baseOffset + dir.stripOffset);  // wraps, as file positions do
    const uint64_t inFile = start < file.bytes().size() ? std::min<uint64_t>(size, file.bytes().size() - start) : 0;
    require(inFile == 0 || std::memcmp(raw, file.bytes().data() + start, inFile) == 0, "the raw strip differs from the file");
    for (uint64_t at = inFile; at < size; at += sizeof kZeros) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(sizeof kZeros, size - at));
        require(std::memcmp(raw + at, kZeros, piece) == 0, "the raw strip holds bytes past the end of the file");
    }
}

void export_raw(uint32_t hImage, const fax_host::MemoryFile &file, uint32_t baseOffset, bool honest) {
    DirectoryRecord dir;
    require(GetTiffHeader(hImage, &dir) == FAX_OK, "GetTiffHeader failed on an open image");
    uint32_t size = 0;
    uint32_t raw = GetRawStripData(hImage, &size);
    if (raw == 0) return;
    require(platform_block_size(raw) == size, "the raw block's size differs from the size reported");
    auto *bytes = static_cast<const uint8_t *>(platform_block_lock(raw));
    require(bytes != nullptr || size == 0, "the raw block does not lock");
    if (honest && dir.stripsPerImage <= 1 && size == dir.stripByteCount && bytes != nullptr)
        require_single_strip(file, baseOffset, dir, bytes, size);
    if (bytes != nullptr) platform_block_unlock(raw);
    require(platform_block_free(raw) == 0, "the raw block could not be freed");
}

void read_page(uint32_t hImage, const Controls &c) {
    DirectoryRecord dir;
    require(GetTiffHeader(hImage, &dir) == FAX_OK, "GetTiffHeader failed on an open image");
    uint32_t rows = std::min(dir.imageLength, kRowsPerCall);
    uint32_t bytes = row_bytes(dir);

    uint32_t result = OVDLset_row(hImage, 0);
    require_success_or_no_memory(result, "set_row gave an unexpected result");
    read_plain(hImage, dir, rows);

    // A row further down, within what one positioning may decode.
    uint32_t reachable = std::min(dir.imageLength, kSkipRows);
    if (bytes != 0) reachable = std::min(reachable, kSkipBudget / bytes);
    uint32_t row = reachable == 0 ? 0 : (c.parameter * 131u) % reachable;
    result = OVDLset_row(hImage, row);
    require_success_or_no_memory(result, "set_row gave an unexpected result");
    read_cut(hImage, dir, rows, c.parameter);
    // A second call goes on where the first stopped, also after a cancel.
    read_plain(hImage, dir, std::min(rows, 3u));
}

int run(const uint8_t *data, size_t size) {
    const uint32_t liveAtStart = platform_test_live_blocks();
    const uint32_t baseOffset = find_base_offset(data, size);
    std::vector<uint8_t> bytes(data, data + size);
    const Controls c = controls_of(bytes, baseOffset);

    uint8_t firstBytes[2] = {0, 0};
    std::memcpy(firstBytes, data + baseOffset, std::min<size_t>(2, size - std::min<size_t>(size, baseOffset)));
    bool looksLikeFax = OVDLverify_img(firstBytes, 0, 0) == 1;
    require(looksLikeFax == (firstBytes[0] == 'F' && firstBytes[1] == 'F'), "verify_img misjudged the mark");

    fax_host::MemoryFile file(std::move(bytes));
    misbehave(file, c);
    const bool honest = (c.mode & (kReadsOverReport | kSomeReadsShort | kOneReadFails | kSeeksLie)) == 0;
    if (c.mode & kOneAllocationFails) platform_test_fail_allocation(uint32_t{c.parameter} + 1);

    uint32_t hImage = 0;
    uint32_t result = OVDLinit_image(file.spec(), &hImage, file.handle(), baseOffset, 0, fax_host::MemoryFile::procs());
    if (result != FAX_OK) {
        platform_test_fail_allocation(0);
        require_reader_failure(result);
        require(file.handle() == 0 && file.closeCount == 1, "a failed opening did not close the file once");
        require(platform_test_live_blocks() == liveAtStart, "a failed opening left a block alive");
        return 0;
    }

    describe(hImage);
    uint32_t pages = 0;
    {
        DirectoryRecord dir;
        require(GetTiffHeader(hImage, &dir) == FAX_OK, "GetTiffHeader failed on an open image");
        pages = dir.pageCount;
    }
    require(OVDLset_page(hImage, -1) == FAX_RESULT_NO_SUCH_PAGE, "page -1 was accepted");
    require(OVDLset_page(hImage, static_cast<int32_t>(std::min<uint32_t>(pages, 0x7FFFFFFF))) ==
                FAX_RESULT_NO_SUCH_PAGE,
            "the page count was accepted as a page");

    for (uint32_t page = 0; page < std::min(pages, kPageBound); ++page) {
        result = OVDLset_page(hImage, static_cast<int32_t>(page));
        if (result != FAX_OK) require_reader_failure(result);
        uint32_t current = 0xFFFFFFFFu;
        require(OVDLget_page(hImage, &current) == FAX_OK && current == page, "get_page differs from the page set");
        describe(hImage);
        read_page(hImage, c);
        export_raw(hImage, file, baseOffset, honest && result == FAX_OK);
    }

    // With the file given up, every export that reads gets the handle 0 through to the host.
    require(OVDLclose_keep(hImage) == FAX_OK, "close_keep failed");
    DirectoryRecord dir;
    require(GetTiffHeader(hImage, &dir) == FAX_OK, "GetTiffHeader failed on an open image");
    read_plain(hImage, dir, std::min(dir.imageLength, 2u));
    export_raw(hImage, file, baseOffset, false);
    require(OVDLopen(hImage, 0) == FAX_OK, "reopening failed");
    read_plain(hImage, dir, std::min(dir.imageLength, 2u));

    require(OVDLclose_image(hImage) == FAX_OK, "close_image failed");
    platform_test_fail_allocation(0);
    require(file.handle() == 0, "the file was left open");
    require(OVDLimg_name(hImage, 0) == FAX_RESULT_BAD_HANDLE, "a closed handle still locks");
    require(platform_test_live_blocks() == liveAtStart, "a block of the module is still alive");
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return run(data, size); }
