// host_sequence.cpp: the whole host sequence, with the host contract checked at every step.
#include "testing/host_sequence.h"

#include <algorithm>
#include <cstring>

#include "fax/common/message_slot.h"
#include "fax/fax.h"
#include "platform/platform_testing.h"

namespace fax_testing {
namespace {

constexpr uint8_t kCanary = 0xA5;
// Rows that one positioning may skip, and decoded bytes it may skip over: a host that reports data
// it does not have can make every skipped row scan a few kilobytes of zeros.
constexpr uint32_t kSkipRows = 1024;
constexpr uint32_t kSkipBudget = 1u << 22;
// Blocks tried as foreign handles are copied twice to see that nothing changed: larger ones are
// handles of the same kinds.
constexpr uint64_t kForeignBlockLimit = 1u << 20;

// The progress callback has no context of its own; each thread runs one sequence at a time.
struct ProgressLog {
    uint32_t calls = 0;
    uint32_t cancelAt = 0;  // 0: never cancel
    bool cancelled = false;
    bool over100 = false;
};
thread_local ProgressLog tProgress;

uint32_t FAX_CALL on_progress(uint32_t, uint32_t percent, uint32_t) {
    if (percent > 100) tProgress.over100 = true;
    if (++tProgress.calls != tProgress.cancelAt) return 1;
    tProgress.cancelled = true;
    return 0;
}

// How the cut read and the positioning before it are made.
struct CutRead {
    uint32_t row, xOffset, stride;
    ProgressBlock progress;
    uint32_t cancelAt;
};

CutRead cut_read(const DirectoryRecord &dir, uint32_t rows, const std::optional<uint8_t> &parameter) {
    const uint32_t bytes = row_bytes(dir.imageWidth);
    CutRead cut{};
    cut.progress.callback = &on_progress;
    if (!parameter) {
        // Cut at byte 1 with the stride of a decoded row, so the last byte comes from past it.
        cut.row = std::min(dir.imageLength, 5u);
        cut.xOffset = 1;
        cut.stride = bytes;
        cut.progress.step = 1;
        cut.progress.total = rows * cut.stride;
        return cut;
    }
    const uint32_t p = *parameter;
    uint32_t reachable = std::min(dir.imageLength, kSkipRows);
    if (bytes != 0) reachable = std::min(reachable, kSkipBudget / bytes);
    cut.row = reachable == 0 ? 0 : (p * 131u) % reachable;
    cut.xOffset = 1 + p % (bytes + 4);
    cut.stride = 1 + (p * 7u) % (bytes + 8);
    if (p & 1) cut.progress.callback = nullptr;
    cut.progress.step = p % 3 == 0 ? 0 : cut.stride * 2;
    cut.progress.total = p % 4 == 0 ? 0 : rows * cut.stride;
    cut.progress.done = p % 4 == 1 ? 0xFFFFFF00u : 0;
    cut.cancelAt = p % 5;
    return cut;
}

class Sequence {
  public:
    Sequence(fax_host::MemoryFile &file, const SequenceOptions &options, Complaint complain)
        : file_(file), options_(options), complain_(complain) {}

    SequenceResult run() {
        const uint32_t liveAtStart = platform_test_live_blocks();
        const int closesAtStart = file_.closeCount;
        verify_mark();
        uint32_t hImage = 0;
        const uint32_t result = OVDLinit_image(file_.file_spec(), &hImage, file_.handle(), options_.baseOffset, 0,
                                               fax_host::MemoryFile::procs());
        record("init_image", result);
        if (result != FAX_OK) {
            expect(file_.handle() == 0 && file_.closeCount == closesAtStart + 1,
                   "a failed opening did not close the file once");
            if (options_.alone)
                expect(platform_test_live_blocks() == liveAtStart, "a failed opening left a block alive");
            return out_;
        }
        hImage_ = hImage;
        describe(false);
        DirectoryRecord dir = directory();
        out_.pages = dir.pageCount;
        expect(OVDLset_page(hImage_, -1) == FAX_RESULT_NO_SUCH_PAGE, "page -1 was accepted");
        expect(OVDLset_page(hImage_, static_cast<int32_t>(std::min<uint32_t>(out_.pages, 0x7FFFFFFF))) ==
                   FAX_RESULT_NO_SUCH_PAGE,
               "the page count was accepted as a page");
        // A varied sequence reads the pages after the second only for every other parameter: each
        // page costs a directory read and its rows, and the third page reaches nothing the second
        // does not unless the file makes it differ.
        uint32_t pages = std::min(out_.pages, options_.pageLimit);
        if (options_.parameter && !(*options_.parameter & 0x20)) pages = std::min(pages, 2u);
        for (uint32_t page = 0; page < pages; ++page) read_page(page);

        // The file given up: the handle 0 reaches the host's procedures.
        record("close_keep", OVDLclose_keep(hImage_));
        dir = directory();
        read_plain(dir, std::min(dir.imageLength, 2u));
        export_raw(dir, false);
        record("open", OVDLopen(hImage_, 0));
        read_plain(dir, std::min(dir.imageLength, 2u));

        record("close_image", OVDLclose_image(hImage_));
        expect(file_.handle() == 0, "the file was left open");
        if (options_.alone) {
            expect(OVDLimg_name(hImage_, 0) == FAX_RESULT_BAD_HANDLE, "a closed handle still locks");
            if (options_.foreignHandles) check_foreign_handle(hImage_, "freed record", complain_);
            expect(platform_test_live_blocks() == liveAtStart, "a block of the module is still alive");
        }
        return out_;
    }

  private:
    void expect(bool condition, const char *what) {
        if (!condition) complain_(what);
    }

    void record(const std::string &call, uint32_t result, bool cancelled = false) {
        const uint32_t message = result == FAX_OK ? 0 : current_message();
        out_.steps.push_back({call, result, message});
        if (!answer_allowed(call, result, message, cancelled)) complain_(answer_text(call, result, message));
    }

    void verify_mark() {
        const std::vector<uint8_t> &bytes = file_.bytes();
        uint8_t first[2] = {0, 0};
        for (size_t i = 0; i < 2 && uint64_t{options_.baseOffset} + i < bytes.size(); ++i)
            first[i] = bytes[options_.baseOffset + i];
        const bool fax = first[0] == 'F' && first[1] == 'F';
        expect((OVDLverify_img(first, 0, 0) == 1) == fax, "verify_img misjudged the mark");
    }

    DirectoryRecord directory() {
        DirectoryRecord dir;
        std::memset(&dir, 0, sizeof dir);
        expect(GetTiffHeader(hImage_, &dir) == FAX_OK, "GetTiffHeader failed on an open image");
        return dir;
    }

    void describe(bool handOut) {
        DibInfo info;
        std::memset(&info, 0, sizeof info);
        const uint32_t result = OVDLbuildDIBhead(hImage_, &info);
        record("buildDIBhead", result);
        if (result != FAX_OK) return;
        if (handOut) try_foreign(platform_block_from_address(info.bitmap), "bitmap", bitmapTried_);
        free_bitmap(info.bitmap, complain_);
    }

    // Rows straight into the buffer, a gap of canary bytes after each; returns them as read.
    std::vector<uint8_t> read_plain(const DirectoryRecord &dir, uint32_t rows, const char *call = "read_rows") {
        if (rows == 0) return {};
        const uint32_t bytes = row_bytes(dir.imageWidth);
        const uint32_t stride = bytes + 2;
        std::vector<uint8_t> dest(size_t{rows} * stride, kCanary);
        const uint32_t result = OVDLread_rows(hImage_, dest.data(), rows, stride, 0, nullptr);
        record(call, result);
        std::vector<uint8_t> read;
        if (result != FAX_OK) return read;
        const bool keep = options_.keepData || options_.readsTruly;
        if (keep) read.reserve(size_t{rows} * bytes);
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t *row = dest.data() + size_t{r} * stride;
            expect(row[bytes] == kCanary && row[bytes + 1] == kCanary, "a row was written past its end");
            expect(padding_intact(row, dir.imageWidth), "bits past the width were painted");
            if (keep) read.insert(read.end(), row, row + bytes);
        }
        if (options_.keepData) out_.rows.insert(out_.rows.end(), read.begin(), read.end());
        return read;
    }

    // Rows cut at an xOffset with a progress block; bytes taken from beyond the decoded row are zeros.
    void read_cut(const DirectoryRecord &dir, uint32_t rows, CutRead cut) {
        if (rows == 0) return;
        const uint32_t bytes = row_bytes(dir.imageWidth);
        std::vector<uint8_t> dest(size_t{rows} * cut.stride + 1, kCanary);
        tProgress = ProgressLog{};
        tProgress.cancelAt = cut.cancelAt;
        const uint32_t result = OVDLread_rows(hImage_, dest.data(), rows, cut.stride, cut.xOffset, &cut.progress);
        record("read_rows_cut", result, tProgress.cancelled);
        expect(!tProgress.over100, "progress above 100 percent");
        expect(dest.back() == kCanary, "a cut row was written past its place");
        if (result != FAX_OK) return;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t *row = dest.data() + size_t{r} * cut.stride;
            for (uint32_t k = 0; k < cut.stride; ++k)
                if (uint64_t{cut.xOffset} + k >= bytes) expect(row[k] == 0, "a byte past the decoded row is not zero");
            if (options_.keepData) out_.rows.insert(out_.rows.end(), row, row + cut.stride);
        }
    }

    // Positioning at a row reads the same row as reading down to it from row 0. `fromTop` holds
    // the rows read from row 0 (bottom-up, as delivered).
    void compare_set_row(const DirectoryRecord &dir, const std::vector<uint8_t> &fromTop, uint32_t rows, uint32_t row) {
        const uint32_t bytes = row_bytes(dir.imageWidth);
        const uint32_t result = OVDLset_row(hImage_, row);
        record("set_row", result);
        const std::vector<uint8_t> there = read_plain(dir, 1);
        if (result != FAX_OK || there.size() != bytes || fromTop.size() != size_t{rows} * bytes) return;
        const uint8_t *want = fromTop.data() + size_t{rows - 1 - row} * bytes;
        expect(std::equal(there.begin(), there.end(), want), "set_row and reading from row 0 disagree on a row");
    }

    void export_raw(const DirectoryRecord &dir, bool compareWithFile) {
        if (claimed_raw_bytes(dir) > options_.largeRawBytes) {
            if (largeExported_ || !options_.parameter || !(*options_.parameter & 0x80)) return;
            largeExported_ = true;
        }
        uint32_t size = 0xFFFFFFFFu;
        const uint32_t raw = GetRawStripData(hImage_, &size);
        record("GetRawStripData", raw == 0 ? 0 : FAX_OK);
        if (raw == 0) return;
        if (!rawTried_) try_foreign(raw, "raw block", rawTried_);
        const uint8_t *bytes = lock_raw_block(raw, size, complain_);
        if (bytes != nullptr) {
            if (compareWithFile && dir.stripsPerImage <= 1 && size == dir.stripByteCount)
                compare_with_file(dir, bytes, size);
            if (options_.keepData) out_.raw.insert(out_.raw.end(), bytes, bytes + size);
        }
        free_raw_block(raw, bytes != nullptr, complain_);
    }

    // What the page's strips claim in all: the byte counts of the strips both tables hold.
    static uint64_t claimed_raw_bytes(const DirectoryRecord &dir) {
        if (dir.stripsPerImage <= 1 || dir.stripByteCounts == 0) return dir.stripByteCount;
        const auto *counts = static_cast<const uint32_t *>(platform_block_lock(dir.stripByteCounts));
        if (counts == nullptr) return 0;
        const uint64_t entries = std::min<uint64_t>(dir.stripsPerImage, platform_block_size(dir.stripByteCounts) / 4);
        uint64_t total = 0;
        for (uint64_t s = 0; s < entries; ++s) total += counts[s];
        platform_block_unlock(dir.stripByteCounts);
        return total;
    }

    // A handle the module handed out, tried as hImage once per kind; `tried` marks the kind done.
    void try_foreign(uint32_t handle, const char *what, bool &tried) {
        if (!options_.foreignHandles || handle == 0 || platform_block_size(handle) > kForeignBlockLimit) return;
        tried = true;
        check_foreign_handle(handle, what, complain_);
    }

    // The strip as the file holds it: zeros where the file ends.
    void compare_with_file(const DirectoryRecord &dir, const uint8_t *raw, uint32_t size) {
        const std::vector<uint8_t> &file = file_.bytes();
        const uint64_t start = static_cast<uint32_t>(options_.baseOffset + dir.stripOffset);  // wraps, as positions do
        const uint64_t inFile = start < file.size() ? std::min<uint64_t>(size, file.size() - start) : 0;
        expect(inFile == 0 || std::equal(raw, raw + inFile, file.begin() + start),
               "the raw strip differs from the file");
        expect(std::all_of(raw + inFile, raw + size, [](uint8_t b) { return b == 0; }),
               "the raw strip holds bytes past the end of the file");
    }

    void read_page(uint32_t page) {
        // Page 0 is current after opening; switching to it again reads its directory once more, which
        // a varied sequence does only for every other parameter.
        uint32_t switched = FAX_OK;
        if (page != 0 || !options_.parameter || (*options_.parameter & 0x40))
            record("set_page", switched = OVDLset_page(hImage_, static_cast<int32_t>(page)));
        uint32_t current = 0xFFFFFFFFu;
        expect(OVDLget_page(hImage_, &current) == FAX_OK && current == page, "get_page differs from the page set");
        describe(!bitmapTried_);
        const DirectoryRecord dir = directory();
        if (!offsetsTried_) try_foreign(dir.stripOffsets, "strip offsets table", offsetsTried_);
        if (!countsTried_) try_foreign(dir.stripByteCounts, "strip byte counts table", countsTried_);
        if (!colourMapTried_) try_foreign(dir.colorMap, "colour map", colourMapTried_);
        const uint32_t rows = std::min(dir.imageLength, options_.rowLimit);
        record("set_row", OVDLset_row(hImage_, 0));
        const std::vector<uint8_t> fromTop = read_plain(dir, rows);
        // Positioning skips row % rowsPerStrip rows of its strip, while reading changes strips only
        // when the page has several: on a page of one strip, only the rows of the first rowsPerStrip
        // must agree. Uncoded rows (compression 1) are skipped by a seek but read as coded: none must.
        uint32_t comparable = dir.compression == 1 ? 0 : rows;
        if (dir.stripsPerImage <= 1 && dir.rowsPerStrip != 0) comparable = std::min(comparable, dir.rowsPerStrip);
        // One row per page, counted from the last that must agree, which sees any shift of the rows.
        if (options_.readsTruly && comparable != 0) {
            const uint32_t back = options_.parameter ? *options_.parameter % comparable : 0;
            compare_set_row(dir, fromTop, rows, comparable - 1 - back);
        }
        const CutRead cut = cut_read(dir, rows, options_.parameter);
        record("set_row", OVDLset_row(hImage_, cut.row));
        read_cut(dir, rows, cut);
        // A second call goes on where the first stopped, also after a cancel.
        read_plain(dir, std::min(rows, 3u));
        export_raw(dir, options_.readsTruly && switched == FAX_OK);
    }

    fax_host::MemoryFile &file_;
    SequenceOptions options_;
    Complaint complain_;
    uint32_t hImage_ = 0;
    bool largeExported_ = false;
    bool rawTried_ = false, bitmapTried_ = false, offsetsTried_ = false, countsTried_ = false, colourMapTried_ = false;
    SequenceResult out_;
};

}  // namespace

SequenceResult run_host_sequence(fax_host::MemoryFile &file, const SequenceOptions &options, Complaint complain) {
    return Sequence(file, options, complain).run();
}

std::string describe_steps(const SequenceResult &result) {
    std::string text;
    for (const Step &step : result.steps) {
        if (!text.empty()) text += ' ';
        text += step.call + "=" + std::to_string(step.result);
    }
    return text;
}

}  // namespace fax_testing
