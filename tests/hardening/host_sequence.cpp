// host_sequence.cpp: the whole host sequence and the checks that hold for every file and host.
#include "tests/hardening/host_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "fax/fax.h"
#include "fax/common/message_slot.h"
#include "platform/platform_testing.h"

namespace hardening {
namespace {

// Fills buffers before a read, so bytes that should stay untouched can be recognised afterwards.
constexpr uint8_t kCanary = 0xA5;

// Progress callback for the cut reads. It gives the same answer each time, because a read that
// stops early has no place among the results allowed() accepts.
uint32_t FAX_CALL go_on(uint32_t, uint32_t percent, uint32_t) {
    EXPECT_LE(percent, 100u);
    return 1;
}

// What each export may answer, and the message that belongs to each failing answer.
bool allowed(const std::string &call, uint32_t result, uint32_t message) {
    // Pairs of result and message. Result 9 is the one that goes with several messages, 10 to 14;
    // the others have one each.
    static const std::set<std::pair<uint32_t, uint32_t>> reader = {
        {2, 8}, {3, 2}, {6, 3}, {9, 10}, {9, 11}, {9, 12}, {9, 13}, {9, 14}};
    if (result == FAX_OK) return true;
    if (call == "init_image") return reader.count({result, message}) != 0;
    if (call == "set_page") return reader.count({result, message}) != 0 || (result == 16 && message == 15);
    if (call == "buildDIBhead" || call == "read_rows" || call == "read_rows_cut" || call == "set_row")
        return result == FAX_RESULT_NO_MEMORY && message == FAX_MSG_NO_MEMORY;
    // The raw export fails with 0: message 3 when it refuses or loses its scratch block, and no
    // message of its own when the raw block cannot be had.
    if (call == "GetRawStripData") return result == 0;
    // Calls not named above, such as close_keep, open and close_image, have no permitted failure
    // and must give FAX_OK.
    return false;
}

// Runs one host sequence on one image. The steps, rows and raw bytes pile up in out_ in call
// order, so two runs can be compared as a whole; an object is meant for a single run().
class Sequence {
public:
    Sequence(fax_host::MemoryFile &file, const SequenceOptions &options) : file_(file), options_(options) {}

    SequenceResult run() {
        // Both counts are baselines: the checks below look at differences, so blocks or closings
        // from before this run do not matter.
        const uint32_t liveAtStart = platform_test_live_blocks();
        const int closesAtStart = file_.closeCount;
        uint32_t hImage = 0;
        uint32_t result = OVDLinit_image(file_.spec(), &hImage, file_.handle(), options_.baseOffset, 0,
                                         fax_host::MemoryFile::procs());
        record("init_image", result);
        if (result != FAX_OK) {
            // The opening takes over the host's file even when it fails, so exactly one closing is
            // expected without any call to close_image.
            EXPECT_EQ(file_.closeCount, closesAtStart + 1) << "a failed opening closes the file once";
            if (options_.checkLiveBlocks) {
                EXPECT_EQ(platform_test_live_blocks(), liveAtStart) << "a failed opening left a block alive";
            }
            return out_;
        }
        hImage_ = hImage;
        describe();
        DirectoryRecord dir = directory();
        out_.pages = dir.pageCount;
        // The page limit keeps files with long chains affordable; pages beyond it are counted in
        // out_.pages but not read.
        for (uint32_t page = 0; page < std::min(out_.pages, options_.pageLimit); ++page) read_page(page);

        // The file given up: the handle 0 reaches the host's procedures.
        record("close_keep", OVDLclose_keep(hImage_));
        // The record is fetched again because the loop has moved the image to another page. Page
        // 0's width would give the wrong row size for the reads that follow.
        dir = directory();
        read_plain(dir, std::min(dir.imageLength, 2u));
        export_raw();
        // Opens again with handle 0, after which the same page is read once more, so dir still
        // fits.
        record("open", OVDLopen(hImage_, 0));
        read_plain(dir, std::min(dir.imageLength, 2u));

        record("close_image", OVDLclose_image(hImage_));
        EXPECT_EQ(file_.handle(), 0u) << "the file was left open";
        EXPECT_EQ(OVDLimg_name(hImage_, 0), static_cast<uint32_t>(FAX_RESULT_BAD_HANDLE)) << "a closed handle locks";
        if (options_.checkLiveBlocks) {
            EXPECT_EQ(platform_test_live_blocks(), liveAtStart) << "a block of the module is still alive";
        }
        return out_;
    }

private:
    // Has to be called straight after the export, before another call can replace the current
    // message. Successful steps store message 0, so a leftover message never enters the
    // comparison.
    void record(const std::string &call, uint32_t result) {
        uint32_t message = result == FAX_OK ? 0 : current_message();
        out_.steps.push_back({call, result, message});
        EXPECT_TRUE(allowed(call, result, message)) << call << " gave result " << result << " with message " << message;
    }

    DirectoryRecord directory() {
        DirectoryRecord dir;
        // Zeroed first, so if the call fails without writing, the length is 0 and the callers read
        // no rows.
        std::memset(&dir, 0, sizeof dir);
        EXPECT_EQ(GetTiffHeader(hImage_, &dir), static_cast<uint32_t>(FAX_OK));
        return dir;
    }

    // Size of a row at one bit per pixel, whatever the page's samples are. The 64-bit sum keeps
    // widths near 0xFFFFFFFF from wrapping to a tiny row.
    static uint32_t row_bytes(const DirectoryRecord &dir) { return static_cast<uint32_t>((uint64_t{dir.imageWidth} + 7) / 8); }

    static void expect_padding(const uint8_t *row, const DirectoryRecord &dir) {
        // Width 203 uses 3 bits of its last byte, leaving 5 spare bits and the mask 0x1F; those
        // bits must all be 1, which is white.
        uint32_t spare = (8 - dir.imageWidth % 8) % 8;
        if (spare == 0 || row_bytes(dir) == 0) return;
        uint8_t mask = static_cast<uint8_t>((1u << spare) - 1);
        EXPECT_EQ(row[row_bytes(dir) - 1] & mask, mask) << "bits past the width were painted";
    }

    void describe() {
        DibInfo info;
        std::memset(&info, 0, sizeof info);
        uint32_t result = OVDLbuildDIBhead(hImage_, &info);
        record("buildDIBhead", result);
        if (result != FAX_OK) return;
        // The caller gets only a pointer to the locked bitmap header, so the block is found from
        // the address. It now belongs to the caller, who unlocks and then frees it.
        uint32_t block = platform_block_from_address(info.bitmap);
        ASSERT_NE(block, 0u) << "the bitmap is not a locked block";
        // A 40-byte header and 4 bytes per colour: with 2 colours the block is 48 bytes.
        EXPECT_EQ(platform_block_size(block), 40 + 4 * info.bitmap->bmiHeader.biClrUsed);
        platform_block_unlock(block);
        EXPECT_EQ(platform_block_free(block), 0u);
    }

    // Rows straight into the buffer, a gap of canary bytes after each.
    void read_plain(const DirectoryRecord &dir, uint32_t rows) {
        // An empty page makes no call and records no step, so the number of steps depends on the
        // file.
        if (rows == 0) return;
        const uint32_t bytes = row_bytes(dir);
        // Two spare bytes follow each row: a 24-pixel row has 3 bytes, and row r starts at 5 x r.
        const uint32_t stride = bytes + 2;
        std::vector<uint8_t> dest(size_t{rows} * stride, kCanary);
        record("read_rows", OVDLread_rows(hImage_, dest.data(), rows, stride, 0, nullptr));
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t *row = dest.data() + size_t{r} * stride;
            EXPECT_TRUE(row[bytes] == kCanary && row[bytes + 1] == kCanary) << "a row was written past its end";
            expect_padding(row, dir);
            // Only the row's own bytes are kept; the gap bytes would say nothing about the image.
            out_.rows.insert(out_.rows.end(), row, row + bytes);
        }
    }

    // Rows cut at byte 1, one byte wider than the decoded row, so the last byte comes from past it.
    void read_cut(const DirectoryRecord &dir, uint32_t rows) {
        if (rows == 0) return;
        const uint32_t bytes = row_bytes(dir);
        // Starting at byte 1 with the full row length asks for one byte too many: from a 3-byte
        // row come bytes 1 and 2, then one from past the end, which must be 0. The extra byte in
        // dest guards the end of the buffer.
        const uint32_t stride = bytes;
        std::vector<uint8_t> dest(size_t{rows} * stride + 1, kCanary);
        ProgressBlock progress{};
        progress.callback = &go_on;
        progress.step = 1;
        progress.total = rows * stride;
        uint32_t result = OVDLread_rows(hImage_, dest.data(), rows, stride, 1, &progress);
        record("read_rows_cut", result);
        EXPECT_EQ(dest.back(), kCanary) << "a cut row was written past its place";
        // A failed read may leave rows unfinished, and with a stride of 0 the index stride - 1
        // below would not lie in the row.
        if (result != FAX_OK || stride == 0) return;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t *row = dest.data() + size_t{r} * stride;
            EXPECT_EQ(row[stride - 1], 0) << "the byte past the decoded row is not zero";
            out_.rows.insert(out_.rows.end(), row, row + stride);
        }
    }

    void export_raw() {
        uint32_t size = 0xFFFFFFFFu;
        uint32_t raw = GetRawStripData(hImage_, &size);
        // The export returns a block, not a result code, so its answer is mapped to FAX_OK or 0
        // for the step list.
        record("GetRawStripData", raw == 0 ? 0 : FAX_OK);
        if (raw == 0) return;
        EXPECT_EQ(platform_block_size(raw), size) << "the raw block's size differs from the size reported";
        const auto *bytes = static_cast<const uint8_t *>(platform_block_lock(raw));
        if (bytes != nullptr) {
            out_.raw.insert(out_.raw.end(), bytes, bytes + size);
            platform_block_unlock(raw);
        }
        // The raw block is the caller's to free; left alive it would fail the block count at the
        // end of run().
        EXPECT_EQ(platform_block_free(raw), 0u);
    }

    // The order matters: the page is set first, since the bitmap header, the record and the rows
    // are all taken from the current page.
    void read_page(uint32_t page) {
        record("set_page", OVDLset_page(hImage_, static_cast<int32_t>(page)));
        uint32_t current = 0xFFFFFFFFu;
        EXPECT_EQ(OVDLget_page(hImage_, &current), static_cast<uint32_t>(FAX_OK));
        EXPECT_EQ(current, page);
        describe();
        const DirectoryRecord dir = directory();
        const uint32_t rows = std::min(dir.imageLength, options_.rowLimit);
        record("set_row", OVDLset_row(hImage_, 0));
        read_plain(dir, rows);
        // Starts the second read late in the page on purpose. On a 6-row page with no lower row
        // limit, it begins at row 5 and still asks for 6 rows, so it runs past the last one; a
        // 3-row page starts at 3, already behind its data.
        record("set_row", OVDLset_row(hImage_, std::min(dir.imageLength, 5u)));
        read_cut(dir, rows);
        export_raw();
    }

    // Held by reference, so the file must outlive the object; its close count and handle are
    // checked after the module has used it.
    fax_host::MemoryFile &file_;
    SequenceOptions options_;
    uint32_t hImage_ = 0;
    SequenceResult out_;
};

}  // namespace

// Each call builds a new Sequence, so results of separate runs never mix.
SequenceResult run_host_sequence(fax_host::MemoryFile &file, const SequenceOptions &options) {
    return Sequence(file, options).run();
}

// Gives the steps as call=result pairs separated by spaces. Messages are left out, so two runs
// that differ only in a message give the same text.
std::string describe_steps(const SequenceResult &result) {
    std::string text;
    for (const Step &step : result.steps) {
        if (!text.empty()) text += ' ';
        text += step.call + "=" + std::to_string(step.result);
    }
    return text;
}

}  // namespace hardening
