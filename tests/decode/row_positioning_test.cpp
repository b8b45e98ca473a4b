// Positioning with OVDLset_row: the strip it picks, the rows it skips by decoding or by one seek.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "fax/decode/row_decoder.h"
#include "fax/fax.h"
#include "fax/common/message_slot.h"
#include "platform/platform_testing.h"
#include "testing/checks.h"
#include "testing/fixtures.h"
#include "testing/hand_image.h"
#include "testing/opened_image.h"
#include "writer/fax_file.h"

namespace {

using fax_testing::decoded_row;
using fax_testing::hex;
using fax_testing::OpenedImage;
using fax_host::FileCall;
using fax_writer::Bitmap;

using fax_testing::make_page;
using fax_testing::PageSpec;

std::vector<std::pair<uint32_t, uint32_t>> seeks_of(const fax_host::MemoryFile &file) {
    std::vector<std::pair<uint32_t, uint32_t>> seeks;
    for (const FileCall &call : file.calls_of(FileCall::seek)) seeks.emplace_back(call.a, call.b);
    return seeks;
}

TEST(SetRow, PicksTheStripAndSkipsTheRowsBeforeTheRow) {
    const Bitmap bitmap = fax_writer::random_bitmap(40, 30, 8, 0.4);
    fax_writer::Layout layout;
    const std::vector<uint8_t> file = fax_writer::build_file({make_page(bitmap, {})}, {}, &layout);
    const std::vector<uint32_t> &strips = layout.stripOffsets[0];
    ASSERT_EQ(strips.size(), 3u);
    struct Case {
        uint32_t row;
        uint32_t strip;     // the strip seeked to
        uint32_t firstRow;  // the bitmap row that the next read delivers
    } cases[] = {
        {19, 1, 19}, {20, 2, 20}, {5, 0, 5},
        {0, 0, 0},   {29, 2, 29}, {45, 0, 5},  // strip 4 is past the table: entry 0, and 45 mod 10 rows skipped there
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        OpenedImage image(file);
        image.read(3);  // somewhere else first
        image.file.calls.clear();
        ASSERT_EQ(OVDLset_row(image.hImage, c.row), 1u);
        ASSERT_FALSE(image.file.calls.empty());
        EXPECT_EQ(image.file.calls[0].proc, FileCall::seek);
        EXPECT_EQ(seeks_of(image.file), (std::vector<std::pair<uint32_t, uint32_t>>{{strips[c.strip], 0}}));
        EXPECT_EQ(image.peek().curRow, c.row);
        const std::vector<uint8_t> row = image.read(1)[0];
        EXPECT_EQ(row, decoded_row(bitmap, c.firstRow)) << "have " << hex(row);
    }
}

TEST(SetRow, CountsRowsFromTheRowItSet) {
    // Row 19 is the last of strip 1: after it, the strip change goes to strip 2.
    const Bitmap bitmap = fax_writer::random_bitmap(40, 30, 9, 0.4);
    OpenedImage image(fax_writer::build_file({make_page(bitmap, {})}));
    ASSERT_EQ(OVDLset_row(image.hImage, 19), 1u);
    const std::vector<std::vector<uint8_t>> rows = image.read(3);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i], decoded_row(bitmap, 19 + i)) << "row " << 19 + i;
}

TEST(SetRow, SingleStripPages) {
    const Bitmap bitmap = fax_writer::random_bitmap(40, 30, 10, 0.4);
    struct Case {
        const char *name;
        PageSpec spec;
    } cases[] = {
        {"RowsPerStrip equal to the length", {0, std::nullopt}},
        {"no RowsPerStrip entry", {0, std::optional<uint32_t>{}}},
        {"RowsPerStrip 0", {0, std::optional<uint32_t>{0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fax_writer::Layout layout;
        OpenedImage image(fax_writer::build_file({make_page(bitmap, c.spec)}, {}, &layout));
        image.file.calls.clear();
        ASSERT_EQ(OVDLset_row(image.hImage, 7), 1u);
        EXPECT_EQ(seeks_of(image.file), (std::vector<std::pair<uint32_t, uint32_t>>{{layout.stripOffsets[0][0], 0}}));
        const std::vector<std::vector<uint8_t>> rows = image.read(23);
        for (uint32_t y = 7; y < 30; ++y) EXPECT_EQ(rows[y - 7], decoded_row(bitmap, y)) << "row " << y;
    }
}

TEST(SetRow, UncodedPagesSkipWithOneSeek) {
    const Bitmap bitmap = fax_writer::random_bitmap(40, 30, 11, 0.4);  // 5 bytes a row
    fax_writer::Layout layout;
    PageSpec spec;
    spec.compression = 1;
    OpenedImage image(fax_writer::build_file({make_page(bitmap, spec)}, {}, &layout));
    image.file.calls.clear();
    ASSERT_EQ(OVDLset_row(image.hImage, 13), 1u);
    EXPECT_EQ(seeks_of(image.file),
              (std::vector<std::pair<uint32_t, uint32_t>>{{layout.stripOffsets[0][1], 0}, {15, 1}}));
    EXPECT_TRUE(image.file.calls_of(FileCall::read).empty()) << "nothing decoded";
    EXPECT_EQ(image.peek().curRow, 13u);
}

TEST(SetRow, FarPastTheDataReturnsAtOnce) {
    // One strip without a RowsPerStrip entry: nearly 2^32 rows to skip, all past the data. A host
    // whose reads report whole blocks also past the end of the file never lets the data end: it only
    // turns into zeros, and the first row whose EOL search gives up in them stops the skipping.
    struct Case {
        const char *host;
        bool claimsWholeBlocks;
        size_t maxReads;
    } cases[] = {{"honest reads", false, 2},
                 // The rows past the data search one longest run of zeros, then give up at once.
                 {"reads that claim whole blocks", true, kLongestZeroRun / 4096 + 3}};
    const Bitmap bitmap = fax_writer::random_bitmap(40, 30, 12, 0.4);
    PageSpec spec;
    spec.rowsPerStrip = 0;
    spec.storedRowsPerStrip = std::optional<uint32_t>{};
    for (const Case &c : cases) {
        OpenedImage image(fax_writer::build_file({make_page(bitmap, spec)}));
        if (c.claimsWholeBlocks)
            image.file.readResult = [](uint32_t, uint32_t, uint32_t asked) -> std::optional<uint32_t> { return asked; };
        image.file.calls.clear();
        ASSERT_EQ(OVDLset_row(image.hImage, 0xFFFFFFF0u), 1u) << c.host;
        EXPECT_LE(image.file.calls_of(FileCall::read).size(), c.maxReads) << c.host;
        EXPECT_EQ(image.peek().curRow, 0xFFFFFFF0u) << c.host;
        EXPECT_EQ(image.read(1)[0], std::vector<uint8_t>(5, 0xFF)) << c.host << ": a row past the data is unpainted";
    }
}

TEST(SetRow, ZeroRunInsideAStripIsFillAndKeepsTheRows) {
    // Rows 0-2, the zeros, rows 3-9: read in sequence, and from row 6 on after positioning.
    const Bitmap bitmap = fax_writer::random_bitmap(40, 10, 16, 0.4);
    for (size_t zeros : {size_t{20000}, size_t{6} << 20}) {
        SCOPED_TRACE(std::to_string(zeros) + " zero bytes");
        OpenedImage image(fax_writer::build_file({fax_testing::page_with_zero_run(bitmap, 3, zeros)}));
        const std::vector<std::vector<uint8_t>> rows = image.read(10);
        for (uint32_t y = 0; y < 10; ++y) EXPECT_EQ(rows[y], decoded_row(bitmap, y)) << "row " << y;
        ASSERT_EQ(OVDLset_row(image.hImage, 6), 1u);
        const std::vector<std::vector<uint8_t>> fromSix = image.read(4);
        for (uint32_t y = 6; y < 10; ++y)
            EXPECT_EQ(fromSix[y - 6], decoded_row(bitmap, y)) << "row " << y << " after set_row(6)";
    }
}

TEST(SetRow, BytesPastTheReportedCountAreNotData) {
    // One row of 8 pixels in a file that ends with its strip; the host's reads report the true count
    // and scribble over the rest of the buffer. The scribble must not pass for rows: the data ends
    // there, and positioning stops.
    const Bitmap bitmap = fax_writer::random_bitmap(8, 1, 17, 0.4);
    PageSpec spec;
    spec.rowsPerStrip = 0;
    spec.storedRowsPerStrip = std::optional<uint32_t>{};
    const fax_writer::Page page = make_page(bitmap, spec);
    fax_writer::Layout layout;
    const std::vector<uint8_t> file = fax_writer::build_file({page}, {}, &layout);
    const uint32_t stripEnd = layout.stripOffsets[0][0] + static_cast<uint32_t>(page.strips[0].size());
    OpenedImage image(file);
    image.file.scribble = true;
    // The file ends after the strip: the directory was read at opening.
    image.file.readResult = [stripEnd](uint32_t, uint32_t at, uint32_t asked) -> std::optional<uint32_t> {
        return at < stripEnd ? std::min(asked, stripEnd - at) : 0;
    };
    EXPECT_EQ(image.read(1)[0], decoded_row(bitmap, 0));
    // Six EOLs end the data; rows decoded from the scribble would paint pixels 3 to 5.
    ASSERT_EQ(image.read(10), std::vector<std::vector<uint8_t>>(10, {0xFF})) << "rows past the data are unpainted";
    image.file.calls.clear();
    ASSERT_EQ(OVDLset_row(image.hImage, 0xFFFFFFF0u), 1u);
    EXPECT_LE(image.file.calls_of(FileCall::read).size(), 2u);
    EXPECT_EQ(image.peek().curRow, 0xFFFFFFF0u);
    EXPECT_EQ(image.read(1)[0], std::vector<uint8_t>{0xFF});
}

TEST(SetRow, OtherPage) {
    const Bitmap first = fax_writer::random_bitmap(40, 30, 13, 0.4),
                 second = fax_writer::random_bitmap(24, 12, 14, 0.6);
    PageSpec spec;
    spec.rowsPerStrip = 5;
    OpenedImage image(fax_writer::build_file({make_page(first, {}), make_page(second, spec)}));
    ASSERT_EQ(OVDLset_page(image.hImage, 1), 1u);
    ASSERT_EQ(OVDLset_row(image.hImage, 3), 1u);
    const std::vector<std::vector<uint8_t>> rows = image.read(9);
    for (uint32_t y = 3; y < 12; ++y) EXPECT_EQ(rows[y - 3], decoded_row(second, y)) << "page 1 row " << y;
}

TEST(SetRow, Failures) {
    EXPECT_EQ(OVDLset_row(0, 0), 8u);
    EXPECT_EQ(current_message(), 4u);

    const Bitmap bitmap = fax_writer::random_bitmap(40, 30, 15, 0.4);
    fax_writer::Layout layout;
    OpenedImage image(fax_writer::build_file({make_page(bitmap, {})}, {}, &layout));
    image.read(3);
    image.file.calls.clear();
    platform_test_fail_allocation(1);
    EXPECT_EQ(OVDLset_row(image.hImage, 15), 6u) << "the scratch row cannot be had";
    EXPECT_EQ(current_message(), 3u);
    // The file has moved to the row's strip and the bit reader is clear; the row counter is kept.
    EXPECT_EQ(seeks_of(image.file), (std::vector<std::pair<uint32_t, uint32_t>>{{layout.stripOffsets[0][1], 0}}));
    const ImageRecord state = image.peek();
    EXPECT_EQ(state.curRow, 3u);
    EXPECT_EQ(state.lCodes, 0u);
    EXPECT_EQ(state.bitCount, 0);
    EXPECT_EQ(state.bufPos, state.bufSize);
}

}  // namespace
