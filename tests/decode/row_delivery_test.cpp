// Row delivery through OVDLread_rows: placement, horizontal offset, strip changes, progress and
// cancelling, on images opened from files the writer made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "fax/common/message_slot.h"
#include "fax/decode/row_decoder.h"
#include "fax/fax.h"
#include "platform/platform_testing.h"
#include "testing/checks.h"
#include "testing/fixtures.h"
#include "testing/hand_image.h"
#include "testing/opened_image.h"
#include "writer/fax_file.h"

namespace {

using fax_host::FileCall;
using fax_testing::decoded_row;
using fax_testing::hex;
using fax_testing::OpenedImage;
using fax_writer::Bitmap;

// Builds small fax files in memory, opens them and reads their rows back through OVDLread_rows,
// comparing with the source bitmap, the recorded file calls and the progress block. Most tests
// turn a random bitmap into file bytes with page_file, open it as an OpenedImage and cut the
// delivered rows out of the buffer with slice. The progress tests share global state:
// progress_block resets it, record_progress fills it, and a test sets the cancel point or the
// watched block only after that reset.
std::vector<uint8_t> page_file(const Bitmap &bitmap, uint32_t rowsPerStrip = 0, fax_writer::Layout *layout = nullptr,
                               uint16_t samplesPerPixel = 1) {
    fax_writer::FaxPageOptions options;
    options.rowsPerStrip = rowsPerStrip;
    fax_writer::Page page = fax_writer::fax_page(bitmap, options);
    // Only the directory entry changes, after the page has been coded, so the strip data still
    // holds one sample per pixel whatever value is stored here.
    for (fax_writer::Entry &entry : page.entries)
        if (entry.tag == fax_writer::kTagSamplesPerPixel) entry.value = samplesPerPixel;
    return fax_writer::build_file({page}, {}, layout);
}

// There is no bounds check: first + count must not exceed the size of bytes.
std::vector<uint8_t> slice(const std::vector<uint8_t> &bytes, size_t first, size_t count) {
    return std::vector<uint8_t>(bytes.begin() + first, bytes.begin() + first + count);
}

TEST(ReadRows, RowsArriveBottomUpAndLeaveTheRestOfEachPlace) {
    const Bitmap bitmap = fax_writer::random_bitmap(100, 3, 1, 0.3);  // 13 bytes a row
    OpenedImage image(page_file(bitmap));
    std::vector<uint8_t> dest(300, 0x5A);
    ASSERT_EQ(OVDLread_rows(image.hImage, dest.data(), 3, 100, 0, nullptr), 1u);
    for (uint32_t y = 0; y < 3; ++y) {
        // The first row decoded goes to the highest place. With three rows and stride 100, row 0
        // lands at 200, row 1 at 100 and row 2 at 0.
        const size_t place = (2 - y) * 100;
        EXPECT_EQ(slice(dest, place, 13), decoded_row(bitmap, y)) << "row " << y << " at dest + " << place;
        EXPECT_EQ(slice(dest, place + 13, 87), std::vector<uint8_t>(87, 0x5A)) << "the rest of row " << y << "'s place";
    }
    EXPECT_EQ(image.peek().curRow, 3u);
}

// A place gets the decoded row from byte xOffset on, and zeros where the row has run out. An 80
// pixel row has 10 bytes, so offset 2 leaves 8 bytes to copy and a stride of 10 adds two zeros;
// offset 9 leaves a single byte.
TEST(ReadRows, HorizontalOffset) {
    struct Case {
        const char *name;
        uint32_t width;
        uint16_t samplesPerPixel;
        uint32_t xOffset, stride;
        size_t copied;  // bytes of the decoded row that each place gets; zeros after them
    } cases[] = {
        {"96 pixels, bytes 2 to 11", 96, 1, 2, 10, 10},
        {"80 pixels, bytes 2 to 9 and two zeros", 80, 1, 2, 10, 8},
        {"copy reaching past the scratch row", 80, 1, 9, 10, 1},
        {"offset past the scratch row", 80, 1, 40, 10, 0},
        {"no samples per pixel: the scratch row still holds the decoded row", 80, 0, 2, 10, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap bitmap = fax_writer::random_bitmap(c.width, 2, c.width, 0.5);
        OpenedImage image(page_file(bitmap, 0, nullptr, c.samplesPerPixel));
        // Counted with the image already open, so the comparison after the call sees just the
        // blocks that the call itself took and kept.
        const uint32_t liveDuringCall = platform_test_live_blocks();
        // Four guard bytes follow the two places, to catch a copy or zero fill that runs past the
        // stride of the last one.
        std::vector<uint8_t> dest(2 * c.stride + 4, 0x5A);
        ASSERT_EQ(OVDLread_rows(image.hImage, dest.data(), 2, c.stride, c.xOffset, nullptr), 1u);
        EXPECT_EQ(platform_test_live_blocks(), liveDuringCall) << "the scratch row is freed";
        for (uint32_t y = 0; y < 2; ++y) {
            std::vector<uint8_t> want(c.stride, 0);
            const std::vector<uint8_t> row = decoded_row(bitmap, y);
            std::copy_n(row.begin() + c.xOffset, c.copied, want.begin());
            const std::vector<uint8_t> have = slice(dest, (1 - y) * c.stride, c.stride);
            EXPECT_EQ(have, want) << "row " << y << ": have " << hex(have) << ", want " << hex(want);
        }
        EXPECT_EQ(slice(dest, 2 * c.stride, 4), std::vector<uint8_t>(4, 0x5A)) << "bytes past the last place";
    }
}

TEST(ReadRows, StripChangesSeekToEachStripWithAnEmptyBuffer) {
    const Bitmap bitmap = fax_writer::random_bitmap(64, 30, 5, 0.3);
    fax_writer::Layout layout;
    OpenedImage image(page_file(bitmap, 10, &layout));
    const std::vector<uint32_t> &strips = layout.stripOffsets[0];
    ASSERT_EQ(strips.size(), 3u);
    // Drops the calls made while opening, so that the seeks found below all belong to reading
    // rows.
    image.file.calls.clear();

    // Stops in the middle of strip 2, so just two strip boundaries are crossed, after rows 10 and
    // 20.
    std::vector<std::vector<uint8_t>> rows = image.read(25);
    for (uint32_t y = 0; y < 25; ++y)
        EXPECT_EQ(rows[y], decoded_row(bitmap, y)) << "row " << y << ": have " << hex(rows[y]);
    // After row 10 and row 20: a seek to the next strip, and the next read starts there.
    std::vector<uint32_t> seeks, readsAfterSeek;
    for (size_t i = 0; i < image.file.calls.size(); ++i) {
        const FileCall &call = image.file.calls[i];
        if (call.proc != FileCall::seek) continue;
        // Origin 0 means from the start of the file, which is what lets call.a be compared
        // directly with the strip offsets.
        EXPECT_EQ(call.b, 0u) << "seek origin";
        seeks.push_back(call.a);
        // A read counts only when it comes straight after the seek. If bytes of the old strip
        // stayed in the buffer, rows could be decoded from them first and the position would not
        // match.
        if (i + 1 < image.file.calls.size() && image.file.calls[i + 1].proc == FileCall::read)
            readsAfterSeek.push_back(image.file.calls[i + 1].position);
    }
    EXPECT_EQ(seeks, (std::vector<uint32_t>{strips[1], strips[2]}));
    EXPECT_EQ(readsAfterSeek, seeks) << "the buffer was emptied at each strip change";

    // The strip change after the page's last row asks for strip 3, past the table: entry 0.
    image.file.calls.clear();
    // The position carries over from the previous call: these are rows 25 to 29, and the last of
    // them ends strip 2.
    rows = image.read(5);
    for (uint32_t y = 25; y < 30; ++y) EXPECT_EQ(rows[y - 25], decoded_row(bitmap, y)) << "row " << y;
    ASSERT_EQ(image.file.calls_of(FileCall::seek).size(), 1u);
    EXPECT_EQ(image.file.calls_of(FileCall::seek)[0].a, strips[0]);
    // The seek back to entry 0 is not followed by a read; data is fetched only when another row is
    // asked for.
    EXPECT_EQ(image.peek().bufPos, image.peek().bufSize) << "buffer empty after the strip change";
}

TEST(ReadRows, OneCallCrossesAtMostOneLongestRunOfZeros) {
    // Ten strips, all stored past the end of the file, behind a host whose reads there claim whole
    // blocks: every strip reads as zeros for ever. Only the first search of the call runs its full
    // length; the strip changes after it do not start another.
    const Bitmap bitmap = fax_writer::random_bitmap(64, 100, 6, 0.3);
    fax_writer::FaxPageOptions options;
    options.rowsPerStrip = 10;
    fax_writer::Page page = fax_writer::fax_page(bitmap, options);
    page = fax_writer::with_entry(page, fax_writer::table_entry(fax_writer::kTagStripOffsets, fax_writer::LONG,
                                                                std::vector<uint32_t>(10, 0x10000000u)));
    OpenedImage image(fax_writer::build_file({page}));
    // The host reports the full count asked for at every position, so the end of the file never
    // shows up as a short read.
    image.file.readResult = [](uint32_t, uint32_t, uint32_t asked) -> std::optional<uint32_t> { return asked; };
    // Positioning after the hook is installed makes the rows start at strip 0's stored offset. The
    // calls it makes are cleared next, so they do not count towards the limits below.
    ASSERT_EQ(OVDLset_row(image.hImage, 0), 1u);
    image.file.calls.clear();
    const std::vector<std::vector<uint8_t>> rows = image.read(100);
    // 64 pixels are 8 bytes, and a row for which no code is found comes out unpainted, all bits
    // set.
    for (uint32_t y = 0; y < 100; ++y) EXPECT_EQ(rows[y], std::vector<uint8_t>(8, 0xFF)) << "row " << y;
    const size_t reads = image.file.calls_of(FileCall::read).size();
    // The lower bound shows that one full search really took place; without it the upper bound
    // would also pass if the rows gave up at once.
    EXPECT_GT(reads, kLongestZeroRun / 4096);
    EXPECT_LE(reads, kLongestZeroRun / 4096 + 10 + 1) << "one longest run, and one read after each strip change";
    // Each tenth row ends a strip, and the change after row 100, the page's last, seeks as well:
    // 100 / 10 = 10.
    EXPECT_EQ(image.file.calls_of(FileCall::seek).size(), 10u);
}

// Records every progress callback, and what the host sees in its block then.
struct Callback {
    uint32_t ctx, percent, user;
    uint32_t done, pending;  // the watched block's, when one is watched
};
// One entry per callback, in order. Its size also serves as the call number that gCancelAtCall is
// compared with.
std::vector<Callback> gCallbacks;
uint32_t gCancelAtCall = 0;               // 1-based; 0: never cancel
const ProgressBlock *gWatched = nullptr;  // the block a callback looks into

uint32_t FAX_CALL record_progress(uint32_t ctx, uint32_t percent, uint32_t user) {
    gCallbacks.push_back({ctx, percent, user, gWatched ? gWatched->done : 0, gWatched ? gWatched->pending : 0});
    // The entry is already stored here, so the first call sees size 1 and a gCancelAtCall of 0 can
    // never match. Returning 0 cancels the read; 1 lets it go on.
    return gCallbacks.size() == gCancelAtCall ? 0 : 1;
}

// Call this before setting gCancelAtCall or gWatched, because it resets both. The block starts
// with done and pending at 0; the closing 9 and 7 come back as the callback's user and ctx
// arguments, which shows that they are not swapped.
ProgressBlock progress_block(uint32_t step, uint32_t total, FaxProgressProc callback = record_progress) {
    gCallbacks.clear();
    gCancelAtCall = 0;
    gWatched = nullptr;
    return ProgressBlock{callback, step, total, 0, 0, 9, 7};
}

TEST(ReadRows, ProgressSequence) {
    const Bitmap bitmap = fax_writer::random_bitmap(16, 12, 2, 0.5);
    OpenedImage image(page_file(bitmap));
    // Each row adds its stride of 300 to pending, and the callback runs once pending is above the
    // step: 1000 after row 10 makes no call. Row 4 brings 1200, so done is 1200, the percentage
    // 1200 * 100 / 3000 = 40, and 200 stay pending. Row 7 adds up to 1100: done 2300, 76 percent
    // after truncation. Row 11 adds up to 1300, and done stops at the total of 3000.
    ProgressBlock progress = progress_block(1000, 3000);
    // After each row of stride 300: done and pending, and the percentage if the callback ran.
    struct After {
        uint32_t done, pending;
        int percent;  // -1: no call
    } want[] = {
        {0, 300, -1},    {0, 600, -1},    {0, 900, -1},    {1200, 200, 40},  {1200, 500, -1},  {1200, 800, -1},
        {2300, 100, 76}, {2300, 400, -1}, {2300, 700, -1}, {2300, 1000, -1}, {3000, 300, 100},
    };
    std::vector<uint8_t> dest(300);
    // Eleven calls of one row each: the counts live in the caller's block, so they run on from
    // call to call. The page has 12 rows, so none of the calls reads past its end.
    for (size_t row = 0; row < std::size(want); ++row) {
        const size_t callsBefore = gCallbacks.size();
        ASSERT_EQ(OVDLread_rows(image.hImage, dest.data(), 1, 300, 0, &progress), 1u);
        EXPECT_EQ(progress.done, want[row].done) << "after row " << row + 1;
        EXPECT_EQ(progress.pending, want[row].pending) << "after row " << row + 1;
        if (want[row].percent < 0) {
            EXPECT_EQ(gCallbacks.size(), callsBefore) << "no call after row " << row + 1;
        } else {
            ASSERT_EQ(gCallbacks.size(), callsBefore + 1) << "a call after row " << row + 1;
            EXPECT_EQ(gCallbacks.back().percent, uint32_t(want[row].percent)) << "after row " << row + 1;
            EXPECT_EQ(gCallbacks.back().ctx, 7u);
            EXPECT_EQ(gCallbacks.back().user, 9u);
        }
    }

    // The same in one call of 11 rows: in each callback the host sees done and pending as they
    // stand before the pending count is cut back, and after the call as after row 11.
    OpenedImage again(page_file(bitmap));
    progress = progress_block(1000, 3000);
    // Set after progress_block, which would have cleared it. The callback then reads the counts
    // while the call is still running.
    gWatched = &progress;
    std::vector<uint8_t> rows(11 * 300);
    ASSERT_EQ(OVDLread_rows(again.hImage, rows.data(), 11, 300, 0, &progress), 1u);
    std::vector<std::vector<uint32_t>> seen;
    for (const Callback &c : gCallbacks) seen.push_back({c.percent, c.done, c.pending});
    EXPECT_EQ(seen, (std::vector<std::vector<uint32_t>>{{40, 1200, 1200}, {76, 2300, 1100}, {100, 3000, 1300}}));
    EXPECT_EQ(progress.done, 3000u);
    EXPECT_EQ(progress.pending, 300u);
}

// Four rows of stride 300 in each case. With step 0 nothing is carried over, so done goes 300,
// 600, 900, 1200. With total 0 and step 500 the calls come at 600 and at 100 + 600 = 700, leaving
// 200 pending, while done is held at the total of 0. Without a callback done does not move.
TEST(ReadRows, ProgressWithoutStepTotalOrCallback) {
    const Bitmap bitmap = fax_writer::random_bitmap(16, 4, 3, 0.5);
    struct Case {
        const char *name;
        uint32_t step, total;
        FaxProgressProc callback;
        std::vector<uint32_t> percents;
        uint32_t done, pending;
    } cases[] = {
        {"step 0 calls back after every row", 0, 3000, record_progress, {10, 20, 30, 40}, 1200, 0},
        {"total 0 reports 100", 500, 0, record_progress, {100, 100}, 0, 200},
        {"no callback: pending grows", 500, 3000, nullptr, {}, 0, 1200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenedImage image(page_file(bitmap));
        ProgressBlock progress = progress_block(c.step, c.total, c.callback);
        std::vector<uint8_t> dest(4 * 300);
        ASSERT_EQ(OVDLread_rows(image.hImage, dest.data(), 4, 300, 0, &progress), 1u);
        std::vector<uint32_t> percents;
        for (const Callback &call : gCallbacks) percents.push_back(call.percent);
        EXPECT_EQ(percents, c.percents);
        EXPECT_EQ(progress.done, c.done);
        EXPECT_EQ(progress.pending, c.pending);
    }
}

TEST(ReadRows, CancelKeepsTheMessageAndThePosition) {
    const Bitmap bitmap = fax_writer::random_bitmap(16, 8, 4, 0.5);
    struct Case {
        const char *name;
        uint32_t rows;
        uint32_t xOffset;
    } cases[] = {
        {"cancel after row 4 of 6", 6, 0}, {"cancel after the last row", 4, 0}, {"through the scratch row", 6, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenedImage image(page_file(bitmap));
        const uint32_t liveDuringCall = platform_test_live_blocks();
        ProgressBlock progress = progress_block(0, 100);
        // With step 0 there is a callback after each row, so refusing the fourth one stops the
        // read after row 3, the fourth row delivered.
        gCancelAtCall = 4;
        EXPECT_EQ(OVDLimg_name(0, 0), 8u);  // leaves message 4 in the slot
        std::vector<uint8_t> dest(c.rows * 2, 0x5A);
        // A cancel returns 23 even when it comes after the last row asked for, as in the case with
        // 4 rows.
        EXPECT_EQ(OVDLread_rows(image.hImage, dest.data(), c.rows, 2, c.xOffset, &progress), 23u);
        EXPECT_EQ(current_message(), 4u) << "a cancel stores no message";
        EXPECT_EQ(platform_test_live_blocks(), liveDuringCall);
        for (uint32_t y = 0; y < c.rows; ++y) {
            // Places are counted from the rows asked for, not the rows delivered: with 6 rows, row
            // 0 is at byte 10 and the places of rows 4 and 5, bytes 2 and 0, keep their fill.
            const std::vector<uint8_t> have = slice(dest, (c.rows - 1 - y) * 2, 2);
            std::vector<uint8_t> want = y < 4 ? decoded_row(bitmap, y) : std::vector<uint8_t>{0x5A, 0x5A};
            // Rows are 2 bytes wide, so offset 1 leaves the second byte and one zero.
            if (c.xOffset != 0 && y < 4) want = {want[1], 0};
            EXPECT_EQ(have, want) << "row " << y << ": have " << hex(have) << ", want " << hex(want);
        }
        EXPECT_EQ(image.peek().curRow, 4u);
        // Four rows of 2 bytes. The fourth row is already in done although its callback cancelled;
        // just the cut of pending is left out.
        EXPECT_EQ(progress.done, 8u);
        EXPECT_EQ(progress.pending, 2u) << "the cancelled callback's bytes stay pending";
        EXPECT_EQ(image.read(1)[0], decoded_row(bitmap, 4)) << "the next call goes on with row 4";
    }
}

TEST(ReadRows, NoRowsAndFailures) {
    const Bitmap bitmap = fax_writer::random_bitmap(16, 4, 6, 0.5);
    OpenedImage image(page_file(bitmap));
    image.file.calls.clear();
    ProgressBlock progress = progress_block(0, 100);
    // A snapshot of the whole block, so that a change to any field shows, not only to the counts.
    const ProgressBlock before = progress;
    uint8_t dest[4] = {1, 2, 3, 4};
    EXPECT_EQ(OVDLread_rows(image.hImage, dest, 0, 2, 0, &progress), 1u);
    EXPECT_EQ(std::memcmp(&progress, &before, sizeof progress), 0) << "rows 0 leaves the progress block alone";
    EXPECT_TRUE(gCallbacks.empty());
    EXPECT_TRUE(image.file.calls.empty()) << "rows 0 touches no file";

    EXPECT_EQ(OVDLread_rows(0, dest, 1, 2, 0, nullptr), 8u);
    EXPECT_EQ(current_message(), 4u);

    // Makes the next allocation fail. The call below needs one because its offset of 1 sends the
    // rows through the scratch row.
    platform_test_fail_allocation(1);
    EXPECT_EQ(OVDLread_rows(image.hImage, dest, 2, 2, 1, nullptr), 6u) << "the scratch row cannot be had";
    EXPECT_EQ(current_message(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), (std::vector<uint8_t>{1, 2, 3, 4})) << "nothing delivered";
    EXPECT_EQ(image.peek().curRow, 0u);
    // Still empty since the clear at the top: the scratch row is asked for before the file is
    // touched. This must be checked before the read below, which makes calls of its own.
    EXPECT_TRUE(image.file.calls.empty());
    // The failed call did not move the position, so reading starts with row 0 as if it had not
    // happened.
    EXPECT_EQ(image.read(1)[0], decoded_row(bitmap, 0));
}

}  // namespace
