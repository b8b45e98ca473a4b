// The image record's life through the exports: opening, page counts, page switches, giving up and
// retaking the file, closing, and every failure on the way, with no block left behind.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fax/common/message_slot.h"
#include "fax/fax.h"
#include "host/memory_file.h"
#include "platform/platform_testing.h"
#include "testing/checks.h"
#include "testing/fixtures.h"
#include "testing/hand_image.h"
#include "testing/opened_image.h"
#include "writer/bitmap.h"
#include "writer/fax_file.h"

namespace {

using namespace fax_writer;
using fax_host::FileCall;
using fax_host::MemoryFile;
using fax_testing::expect_value;
using fax_testing::ImageTest;
using fax_testing::kUntouched;
using fax_testing::Opened;
using fax_testing::plain_page;
using fax_testing::set_row_state;
using fax_testing::view;

class ImageLifecycle : public ImageTest {};

// Two strips of two rows, so that the page holds strip tables.
Page two_strip_page(std::vector<Entry> extra = {}) {
    // The list is a copy, so the caller's entries stay as they were. RowsPerStrip goes in front of
    // them, and the strips get different lengths, 3 and 2 bytes, so that swapped byte counts would
    // show.
    extra.insert(extra.begin(), short_entry(kTagRowsPerStrip, 2));
    Page page = plain_page(std::move(extra));
    page.strips = {{1, 2, 3}, {4, 5}};
    return page;
}

// Empty when the host's file was never called, which lets the caller report that instead of
// reading the back of an empty list.
std::optional<FileCall> last_call(const MemoryFile &file) {
    if (file.calls.empty()) return std::nullopt;
    return file.calls.back();
}

// Checks that the last file call was a seek from the start to `position`.
void expect_seek_to(const std::string &what, const MemoryFile &file, uint32_t position) {
    // The fatal check leaves this helper alone, not the test that called it; it is here so that
    // the optional is not read while empty.
    std::optional<FileCall> last = last_call(file);
    ASSERT_TRUE(last.has_value()) << what << ": no file call";
    expect_value(what + ": last call is a seek", last->proc, FileCall::seek);
    expect_value(what + ": seek origin", last->b, 0);
    expect_value(what + ": seek offset", last->a, position);
}

TEST_F(ImageLifecycle, OpensAFaxPage) {
    // 30 rows in strips of 8 make four strips of 8, 8, 8 and 6 rows, which is the stripsPerImage
    // expected below.
    Bitmap bitmap = random_bitmap(40, 30, 7, 0.2);
    FaxPageOptions options;
    options.rowsPerStrip = 8;
    Layout layout;
    Page page = fax_page(bitmap, options);
    Opened image = fax_testing::open_bytes(build_file({page}, {}, &layout));
    ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(image.message, static_cast<uint32_t>(FAX_MSG_NONE));
    ASSERT_NE(image.hImage, kUntouched);

    fax_testing::RecordView seen = view(image.hImage);
    const ImageRecord &r = seen.record;
    EXPECT_EQ(r.fileSpec, image.file->file_spec());
    EXPECT_EQ(r.procs, MemoryFile::procs());
    expect_value("file", r.file, image.file->handle());
    expect_value("baseOffset", r.baseOffset, 0);
    // Both bytes of the mark are 0x46, 'F', so the value reads the same in either byte order.
    expect_value("byteOrder", r.dir.byteOrder, 0x4646);
    expect_value("imageWidth", r.dir.imageWidth, 40);
    expect_value("imageLength", r.dir.imageLength, 30);
    expect_value("compression", r.dir.compression, 3);
    expect_value("rowsPerStrip", r.dir.rowsPerStrip, 8);
    expect_value("stripsPerImage", r.dir.stripsPerImage, 4);
    expect_value("xResNumerator", r.dir.xResNumerator, 204);
    expect_value("yResNumerator", r.dir.yResNumerator, 196);
    expect_value("pageCount", r.dir.pageCount, 1);
    EXPECT_EQ(seen.stripOffsets, layout.stripOffsets[0]);
    std::vector<uint32_t> sizes;
    // The expected byte counts come from the strips handed to the writer, so the record is checked
    // against the data and not against another reading of the file.
    for (const auto &strip : page.strips) sizes.push_back(static_cast<uint32_t>(strip.size()));
    EXPECT_EQ(seen.stripByteCounts, sizes);
    expect_value("curRow", r.curRow, 0);
    expect_value("curPage", r.curPage, 0);
    expect_value("lCodes", r.lCodes, 0);
    expect_value("bitCount", r.bitCount, 0);
    expect_value("bufSize", r.bufSize, 4096);
    // A position equal to the size means the buffer holds nothing unread, so the next decode has
    // to start with a file read.
    expect_value("bufPos", r.bufPos, 4096);
    // The record and its read buffer share one block, the buffer's 4096 bytes being added to the
    // size of the record. Freeing the image handle therefore releases both.
    expect_value("record block", platform_block_size(image.hImage), sizeof(ImageRecord) + 4096);
    expect_seek_to("opening", *image.file, layout.stripOffsets[0][0]);

    // Starts at a value that is no page of this file, so an export that returned success without
    // writing would be noticed.
    uint32_t current = 99;
    EXPECT_EQ(OVDLget_page(image.hImage, &current), static_cast<uint32_t>(FAX_OK));
    expect_value("page after opening", current, 0);
    EXPECT_EQ(OVDLclose_image(image.hImage), static_cast<uint32_t>(FAX_OK));
    expect_value("closes", image.file->closeCount, 1);
    EXPECT_EQ(image.file->calls.back().proc, FileCall::close);
}

TEST_F(ImageLifecycle, EveryOffsetCountsFromBaseOffset) {
    FileOptions options;
    options.baseOffset = 512;
    Layout layout;
    // The second argument gives the export the same 512 that the writer used to shift the file;
    // the two must agree or the header is looked for in the wrong place.
    Opened image = fax_testing::open_bytes(build_file({two_strip_page(), two_strip_page()}, options, &layout), 512);
    ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK));
    // The position of the first seek and that of the first read are checked separately, so a
    // header found by some other route would not pass.
    const FileCall first = image.file->calls.at(0);
    expect_value("first call seeks to the header", first.a, 512);
    const FileCall header = image.file->calls_of(FileCall::read).at(0);
    expect_value("header read at", header.position, 512);
    expect_value("pageCount", view(image.hImage).record.dir.pageCount, 2);
    expect_seek_to("opening", *image.file, 512 + layout.stripOffsets[0][0]);

    ASSERT_EQ(OVDLset_page(image.hImage, 1), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(view(image.hImage).stripOffsets, layout.stripOffsets[1]) << "offsets are kept as stored";
    // The file is still open here. The call is made for its seek, which must add the base to an
    // offset that the table holds without it.
    ASSERT_EQ(OVDLopen(image.hImage, 0), static_cast<uint32_t>(FAX_OK));
    expect_seek_to("reopening on page 1", *image.file, 512 + layout.stripOffsets[1][0]);
    EXPECT_EQ(OVDLclose_image(image.hImage), static_cast<uint32_t>(FAX_OK));
}

TEST_F(ImageLifecycle, ReadBufferSize) {
    // With compression 32773 the buffer is twice the width, rounded up to a multiple of 4: width
    // 2049 gives 4098 and so 4100, and 65535 gives 131070 and so 131072. The other two
    // compressions keep 4096 even at width 5000, where doubling would give 10000.
    struct Case {
        uint32_t compression, width;
        int32_t wantBufSize;
    } cases[] = {{32773, 3000, 6000},    {32773, 2048, 4096}, {32773, 2049, 4100}, {32773, 4096, 8192},
                 {32773, 65535, 131072}, {1, 5000, 4096},     {4, 5000, 4096}};
    for (const Case &c : cases) {
        // Page 1 differs; the size chosen for page 0 stays.
        Opened image = fax_testing::open_bytes(
            build_file({plain_page({short_entry(kTagImageWidth, c.width), short_entry(kTagCompression, c.compression)}),
                        plain_page()}));
        const std::string name = "compression " + std::to_string(c.compression) + " width " + std::to_string(c.width);
        ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK)) << name;
        ImageRecord r = view(image.hImage).record;
        expect_value(name + ": bufSize", r.bufSize, c.wantBufSize);
        expect_value(name + ": bufPos", r.bufPos, c.wantBufSize);
        expect_value(name + ": block", platform_block_size(image.hImage), sizeof(ImageRecord) + c.wantBufSize);
        // The buffer lies in the record's own block, whose size is settled at opening. Page 1 has
        // another width and compression, so a size worked out again from its directory would
        // differ in the 32773 cases other than width 2048.
        ASSERT_EQ(OVDLset_page(image.hImage, 1), static_cast<uint32_t>(FAX_OK));
        expect_value(name + ": bufSize after a page switch", view(image.hImage).record.bufSize, c.wantBufSize);
        EXPECT_EQ(OVDLclose_image(image.hImage), static_cast<uint32_t>(FAX_OK));
    }
}

TEST_F(ImageLifecycle, PageCounts) {
    Layout layout;
    const std::vector<Page> three = {plain_page(), plain_page(), plain_page()};
    // Written once in full to learn the offsets and the total size; the cases below cut these
    // bytes or aim links at places measured from them.
    const std::vector<uint8_t> threeBytes = build_file(three, {}, &layout);
    // The third directory's link starts 2 + 12 x 5 bytes into it.
    const size_t thirdLink = layout.directoryOffsets[2] + 2 + 12 * 5;

    // Takes the pages by value, so each case bends one link of a fresh copy and `three` stays
    // whole. A case gives either a page to link to or a raw offset, and leaves the other empty.
    auto linked = [](std::vector<Page> pages, int from, std::optional<int> to, std::optional<uint32_t> raw = {}) {
        pages[from].nextPage = to;
        pages[from].nextOffset = raw;
        return build_file(pages);
    };
    // A bad link ends the count without failing the open, and the pages reached so far stay
    // counted. A link back to a page already visited ends it too, so the third page linking to the
    // first gives 3 and the second linking to the first gives 2; without that rule the walk would
    // go round for ever.
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        uint32_t wantCount;
    } cases[] = {
        {"three directories, the last link 0", threeBytes, 3},
        {"the file ends 2 bytes into the third link",
         std::vector<uint8_t>(threeBytes.begin(), threeBytes.begin() + thirdLink + 2), 3},
        {"the second link points to the end of the file", linked(three, 1, {}, layout.size), 2},
        {"the second link points 1 byte before the end", linked(three, 1, {}, layout.size - 1), 2},
        {"the second link points far past the end", linked(three, 1, {}, 0x7FFFFFF0), 2},
        {"the third page links back to the first", linked(three, 2, 0), 3},
        {"the third page links to itself", linked(three, 2, 2), 3},
        {"the second page links back to the first", linked(three, 1, 0), 2},
        {"one page", build_file({plain_page()}), 1},
    };
    for (const Case &c : cases) {
        Opened image = fax_testing::open_bytes(c.bytes);
        const std::string name = c.name;
        expect_value(name + ": result", image.result, FAX_OK);
        // A failed open gives no record to view or close, so the case stops here and the next ones
        // still run.
        if (image.result != FAX_OK) continue;
        expect_value(name + ": pageCount", view(image.hImage).record.dir.pageCount, c.wantCount);
        EXPECT_EQ(OVDLclose_image(image.hImage), static_cast<uint32_t>(FAX_OK));
    }
}

TEST_F(ImageLifecycle, HostsThatReportMoreThanAskedAreTakenAtTheirWord) {
    Layout layout;
    Opened image;
    // The file is made by hand, not through open_bytes, because the altered read result has to be
    // in place before the first read of the opening.
    image.file = std::make_unique<MemoryFile>(build_file({two_strip_page(), two_strip_page()}, {}, &layout));
    // Each read claims five bytes more than were asked for. A reader that demanded an exact match
    // would take this for an error; the open has to succeed with the right tables and page count.
    image.file->readResult = [](uint32_t, uint32_t, uint32_t asked) -> std::optional<uint32_t> { return asked + 5; };
    fax_testing::open_file(image);
    ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK));
    fax_testing::RecordView seen = view(image.hImage);
    expect_value("pageCount", seen.record.dir.pageCount, 2);
    EXPECT_EQ(seen.stripOffsets, layout.stripOffsets[0]);
    EXPECT_EQ(OVDLclose_image(image.hImage), static_cast<uint32_t>(FAX_OK));
}

TEST_F(ImageLifecycle, InitFailures) {
    Layout twoPages;
    // Two pages are needed for the last case: its failing read is placed at the second directory,
    // which the opening reaches while it counts pages, after the record exists.
    const std::vector<uint8_t> twoPageBytes = build_file({plain_page(), plain_page()}, {}, &twoPages);
    Layout onePage;
    const std::vector<uint8_t> onePageBytes = build_file({plain_page()}, {}, &onePage);
    FileOptions tiffMark;
    tiffMark.mark = {{'I', 'I'}};
    FileOptions otherMark;
    otherMark.mark = {{'M', 'M'}};
    Page rejected = two_strip_page({short_entry(kTagCompression, 7)});  // after the strip tables

    // The handle variable tells how far the opening got. Failures in the header or first directory
    // come before the record is allocated and leave the variable untouched; from the record's
    // allocation on, a failure sets it to 0. Allocation 1 is already the record here, because a
    // page with one strip needs no table blocks.
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        uint32_t failAllocation;  // 0: none
        uint32_t failReadAt;      // a read starting at this position reports -1; 0: none
        uint32_t wantResult, wantMessage;
        uint32_t wantHandle;
    } cases[] = {
        {"II mark", build_file({plain_page()}, tiffMark), 0, 0, FAX_RESULT_BAD_MARK, FAX_MSG_BAD_BYTE_ORDER,
         kUntouched},
        {"MM mark", build_file({plain_page()}, otherMark), 0, 0, FAX_RESULT_BAD_MARK, FAX_MSG_BAD_BYTE_ORDER,
         kUntouched},
        {"header cut short", std::vector<uint8_t>(onePageBytes.begin(), onePageBytes.begin() + 6), 0, 0,
         FAX_RESULT_READ_ERROR, FAX_MSG_READ_ERROR, kUntouched},
        {"directory cut inside its second entry",
         std::vector<uint8_t>(onePageBytes.begin(), onePageBytes.begin() + onePage.directoryOffsets[0] + 2 + 12 + 5), 0,
         0, FAX_RESULT_READ_ERROR, FAX_MSG_READ_ERROR, kUntouched},
        {"Compression 7 after two tables", build_file({rejected}), 0, 0, FAX_RESULT_UNSUPPORTED, FAX_MSG_COMPRESSION,
         kUntouched},
        {"no memory for the record", onePageBytes, 1, 0, FAX_RESULT_NO_MEMORY, FAX_MSG_NO_MEMORY, 0},
        {"no memory for counting pages", onePageBytes, 2, 0, FAX_RESULT_NO_MEMORY, FAX_MSG_NO_MEMORY, 0},
        {"read error while counting pages", twoPageBytes, 0, twoPages.directoryOffsets[1], FAX_RESULT_READ_ERROR,
         FAX_MSG_READ_ERROR, 0},
    };
    for (const Case &c : cases) {
        Opened image;
        image.file = std::make_unique<MemoryFile>(c.bytes);
        // Taken before the opening, to be compared afterwards with the handle that the export
        // passed to the host's close.
        const uint32_t handle = image.file->handle();
        // A read reported as -1 is an error and fails the open, unlike a link that leads past the
        // end of the file, which merely ends the page count. Other reads return nullopt here and
        // keep their ordinary result.
        if (c.failReadAt != 0) {
            const uint32_t at = c.failReadAt;
            image.file->readResult = [at](uint32_t, uint32_t position, uint32_t) -> std::optional<uint32_t> {
                if (position == at) return 0xFFFFFFFFu;
                return std::nullopt;
            };
        }
        platform_test_fail_allocation(c.failAllocation);
        fax_testing::open_file(image);
        // Disarms the failure even when the opening stopped before reaching it, so it cannot
        // strike an allocation of a later case.
        platform_test_fail_allocation(0);
        const std::string name = c.name;
        expect_value(name + ": result", image.result, c.wantResult);
        expect_value(name + ": message", image.message, c.wantMessage);
        expect_value(name + ": handle variable", image.hImage, c.wantHandle);
        // The host opened this file itself, yet a failed opening closes it, exactly once. A host
        // that closed it again after a failure would be closing a dead handle.
        expect_value(name + ": closes", image.file->closeCount, 1);
        const std::vector<FileCall> closes = image.file->calls_of(FileCall::close);
        // The count above is a check that does not stop the test, so the list may still be empty
        // here and must not be indexed blindly.
        if (!closes.empty()) expect_value(name + ": closed handle", closes[0].handle, handle);
    }
}

// Row state as decoding would leave it, so that resets show.
constexpr uint32_t kRow = 7, kCodes = 0xABCD0000;
constexpr int32_t kBits = 5, kPos = 12;

TEST_F(ImageLifecycle, SetPageFollowsTheStateTable) {
    Layout layout;
    const std::vector<uint8_t> bytes = build_file(
        {plain_page(), plain_page({short_entry(kTagImageWidth, 50)}), plain_page({short_entry(kTagImageWidth, 60)})},
        {}, &layout);
    // Each case starts on page 1 of three, with width 50. A refused number must leave that page
    // and width in place, while an accepted one must bring its own width: 16, 50 or 60.
    struct Case {
        int32_t page;
        uint32_t wantResult, wantMessage;
        uint32_t wantPage;
        uint32_t wantWidth;
    } cases[] = {
        {-1, FAX_RESULT_NO_SUCH_PAGE, FAX_MSG_NO_SUCH_PAGE, 1, 50},
        {3, FAX_RESULT_NO_SUCH_PAGE, FAX_MSG_NO_SUCH_PAGE, 1, 50},  // the page count
        {INT_MAX, FAX_RESULT_NO_SUCH_PAGE, FAX_MSG_NO_SUCH_PAGE, 1, 50},
        {INT_MIN, FAX_RESULT_NO_SUCH_PAGE, FAX_MSG_NO_SUCH_PAGE, 1, 50},
        {2, FAX_OK, FAX_MSG_NONE, 2, 60},  // the page count - 1
        {1, FAX_OK, FAX_MSG_NONE, 1, 50},  // the current page: read again
        {0, FAX_OK, FAX_MSG_NONE, 0, 16},
    };
    for (const Case &c : cases) {
        Opened image = fax_testing::open_bytes(bytes);
        ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK));
        ASSERT_EQ(OVDLset_page(image.hImage, 1), static_cast<uint32_t>(FAX_OK));
        // Planted after the switch to page 1, since that switch would itself have reset these
        // fields.
        set_row_state(image.hImage, kRow, kCodes, kBits, kPos);
        // Forgets the calls made by opening and switching, so that a refused page can be shown to
        // make no file call at all.
        image.file->calls.clear();
        store_message(FAX_MSG_NONE);

        const uint32_t result = OVDLset_page(image.hImage, c.page);
        const std::string name = "page " + std::to_string(c.page);
        expect_value(name + ": result", result, c.wantResult);
        expect_value(name + ": message", current_message(), c.wantMessage);
        ImageRecord r = view(image.hImage).record;
        uint32_t current = 99;
        EXPECT_EQ(OVDLget_page(image.hImage, &current), static_cast<uint32_t>(FAX_OK));
        expect_value(name + ": get_page", current, c.wantPage);
        expect_value(name + ": imageWidth", r.dir.imageWidth, c.wantWidth);
        // Splits the expectations in two: a refused page keeps every planted value, an accepted
        // one resets them, including when it is the page already current.
        const bool inRange = c.wantResult == 1;
        expect_value(name + ": curRow", r.curRow, inRange ? 0 : kRow);
        expect_value(name + ": lCodes", r.lCodes, inRange ? 0 : kCodes);
        expect_value(name + ": bitCount", r.bitCount, inRange ? 0 : kBits);
        expect_value(name + ": bufPos", r.bufPos, inRange ? r.bufSize : kPos);
        // A directory is a 2-byte count and 12 bytes for each entry. Page 0 has five entries, so
        // the file stands 62 bytes into it; pages 1 and 2 have one more, which makes 74. A host
        // that wants to read rows after set_page therefore still needs a call that seeks to the
        // strips.
        if (inRange) {
            // No seek to the first strip: the file stands behind the directory's last entry.
            expect_value(name + ": position", image.file->position(),
                         layout.directoryOffsets[c.wantPage] + 2 + 12 * 5 + (c.wantPage != 0 ? 12 : 0));
        } else {
            expect_value(name + ": file calls", image.file->calls.size(), 0);
        }
        EXPECT_EQ(OVDLclose_image(image.hImage), static_cast<uint32_t>(FAX_OK));
    }
}

TEST_F(ImageLifecycle, SetPageFailures) {
    Page rejected = two_strip_page({short_entry(kTagCompression, 7)});
    // Width 48 marks page 0, so that its directory can be recognised later, when the current page
    // number no longer tells whose directory is held.
    Opened image = fax_testing::open_bytes(build_file({two_strip_page({short_entry(kTagImageWidth, 48)}), rejected}));
    ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK));

    // A directory that fails to read: the page is the requested one, the tables read so far stay.
    set_row_state(image.hImage, kRow, kCodes, kBits, kPos);
    // Page 1 is in range, so the number and the row state change before its directory is read; the
    // unsupported compression is met after that and does not undo them.
    EXPECT_EQ(OVDLset_page(image.hImage, 1), FAX_RESULT_UNSUPPORTED);
    EXPECT_EQ(current_message(), uint32_t{FAX_MSG_COMPRESSION});
    uint32_t current = 99;
    EXPECT_EQ(OVDLget_page(image.hImage, &current), static_cast<uint32_t>(FAX_OK));
    expect_value("page after a failed read", current, 1);
    fax_testing::RecordView seen = view(image.hImage);
    expect_value("compression kept", seen.record.dir.compression, 7);
    // The two strip offsets belong to the rejected page and remain owned by the record, so a later
    // switch or close has to release them.
    expect_value("strip offsets read before the failure", seen.stripOffsets.size(), 2);
    expect_value("curRow", seen.record.curRow, 0);
    expect_value("bufPos", seen.record.bufPos, seen.record.bufSize);

    // A failed locate: the previous directory stays whole, the row state is reset all the same.
    ASSERT_EQ(OVDLset_page(image.hImage, 0), static_cast<uint32_t>(FAX_OK));
    set_row_state(image.hImage, kRow, kCodes, kBits, kPos);
    // Reads are numbered from 0, so the number made so far is the index of the next one. That is
    // the first read of the set_page below, which fails while it is still looking for the
    // directory.
    image.file->fail_read_at_call(static_cast<uint32_t>(image.file->calls_of(FileCall::read).size()), 0xFFFFFFFF);
    EXPECT_EQ(OVDLset_page(image.hImage, 1), FAX_RESULT_READ_ERROR);
    EXPECT_EQ(current_message(), uint32_t{FAX_MSG_READ_ERROR});
    seen = view(image.hImage);
    // The page number and the directory disagree from here on: curPage is 1 while the width and
    // tables are those of page 0. The number alone does not prove that its directory was read.
    expect_value("page after a failed locate", seen.record.curPage, 1);
    expect_value("imageWidth of page 0", seen.record.dir.imageWidth, 48);
    expect_value("page 0's strip offsets", seen.stripOffsets.size(), 2);
    expect_value("lCodes", seen.record.lCodes, 0);
    EXPECT_EQ(OVDLclose_image(image.hImage), static_cast<uint32_t>(FAX_OK));
}

TEST_F(ImageLifecycle, CloseKeepAndReopen) {
    Layout layout;
    Opened image = fax_testing::open_bytes(build_file({two_strip_page(), two_strip_page()}, {}, &layout));
    ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK));
    // Page 1 is made current so that a reopen that went back to the first page's strips would be
    // caught by the offset.
    ASSERT_EQ(OVDLset_page(image.hImage, 1), static_cast<uint32_t>(FAX_OK));
    set_row_state(image.hImage, kRow, kCodes, kBits, kPos);

    // Open while open: no open procedure, a seek to the current page's first strip, an empty buffer.
    EXPECT_EQ(OVDLopen(image.hImage, 0), static_cast<uint32_t>(FAX_OK));
    // The count is still 0 because the host opened the file before handing it over, and this call
    // found it open.
    expect_value("opens", image.file->openCount, 0);
    expect_seek_to("open while open", *image.file, layout.stripOffsets[1][0]);
    ImageRecord r = view(image.hImage).record;
    expect_value("bufPos", r.bufPos, r.bufSize);
    expect_value("curRow kept", r.curRow, kRow);
    expect_value("lCodes kept", r.lCodes, kCodes);

    EXPECT_EQ(OVDLclose_keep(image.hImage), static_cast<uint32_t>(FAX_OK));
    // The second call finds the file field already 0, so it succeeds without closing anything; the
    // count of closes stays at 1.
    EXPECT_EQ(OVDLclose_keep(image.hImage), static_cast<uint32_t>(FAX_OK));
    expect_value("closes after close_keep twice", image.file->closeCount, 1);
    expect_value("file", view(image.hImage).record.file, 0);

    // The first open attempt fails and later ones succeed, which lets one test cover both the
    // refusal and the recovery.
    image.file->openResult = [](uint32_t index) -> uint32_t { return index == 0 ? 0 : 1; };
    store_message(FAX_MSG_NONE);
    // A byte copy of the whole record, so that a change in a field nobody thought to name would be
    // found as well.
    const std::vector<uint8_t> before = [&] {
        std::vector<uint8_t> bytes(sizeof(ImageRecord));
        ImageRecord copy = view(image.hImage).record;
        std::memcpy(bytes.data(), &copy, sizeof copy);
        return bytes;
    }();
    EXPECT_EQ(OVDLopen(image.hImage, 0), FAX_RESULT_OPEN_FAILED);
    EXPECT_EQ(current_message(), uint32_t{FAX_MSG_CANNOT_OPEN});
    ImageRecord after = view(image.hImage).record;
    EXPECT_EQ(std::memcmp(before.data(), &after, sizeof after), 0) << "a failed reopen changed the record";

    EXPECT_EQ(OVDLopen(image.hImage, 0), static_cast<uint32_t>(FAX_OK));
    // The refused attempt counts too, hence 2 for one successful reopen.
    expect_value("opens", image.file->openCount, 2);
    const FileCall open = image.file->calls_of(FileCall::open).back();
    EXPECT_EQ(open.a, 0u) << "open's second argument";
    r = view(image.hImage).record;
    expect_value("file after reopening", r.file, image.file->handle());
    EXPECT_NE(r.file, 0u);
    expect_seek_to("reopening", *image.file, layout.stripOffsets[1][0]);
    // Giving up the file and retaking it keeps the row number but drops the buffered bytes,
    // because the file now stands at the start of the first strip and not where those bytes came
    // from.
    expect_value("curRow kept", r.curRow, kRow);
    expect_value("bufPos", r.bufPos, r.bufSize);
    EXPECT_EQ(OVDLclose_image(image.hImage), static_cast<uint32_t>(FAX_OK));
    // One close from close_keep and one from close_image; the second close_keep and the failed
    // open added none.
    expect_value("closes", image.file->closeCount, 2);
}

TEST_F(ImageLifecycle, AFreedHandleIsRefusedEverywhere) {
    Opened image = fax_testing::open_bytes(build_file({plain_page()}));
    ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK));
    // With the file already given up, close_image must free the record without calling the host's
    // close again, so the count stays at 1.
    EXPECT_EQ(OVDLclose_keep(image.hImage), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(OVDLclose_image(image.hImage), static_cast<uint32_t>(FAX_OK));
    expect_value("closes", image.file->closeCount, 1);

    const uint32_t freed = image.hImage;
    // A handle that was valid once, the null handle and a number that was never handed out must be
    // refused alike, although the first of them named a real record a moment ago.
    for (uint32_t hImage : {freed, 0u, 0x12345u}) {
        uint32_t page = 77;
        // Built anew for each handle, since the lambdas refer to this turn's hImage and page.
        struct Call {
            const char *name;
            std::function<uint32_t()> run;
        } calls[] = {
            {"OVDLopen", [&] { return OVDLopen(hImage, 0); }},
            {"OVDLclose_keep", [&] { return OVDLclose_keep(hImage); }},
            {"OVDLclose_image", [&] { return OVDLclose_image(hImage); }},
            {"OVDLset_page", [&] { return OVDLset_page(hImage, 0); }},
            {"OVDLget_page", [&] { return OVDLget_page(hImage, &page); }},
            {"OVDLimg_name", [&] { return OVDLimg_name(hImage, 0); }},
        };
        for (const Call &call : calls) {
            // Cleared before each call: otherwise the message left by the previous refusal would
            // satisfy the check for a call that stored none.
            store_message(FAX_MSG_NONE);
            const std::string name = std::string(call.name) + " on " + std::to_string(hImage);
            expect_value(name + ": result", call.run(), FAX_RESULT_BAD_HANDLE);
            expect_value(name + ": message", current_message(), FAX_MSG_BAD_HANDLE);
        }
        // Looked at after the whole round, so it covers every call made with this handle.
        expect_value("get_page's variable", page, 77);
    }
    expect_value("closes", image.file->closeCount, 1);
}

TEST_F(ImageLifecycle, TablesAreReleasedOnPageSwitchAndClose) {
    // Six values are a colour map for 1-bit samples: three colours with two entries each.
    const std::vector<uint32_t> colours = {0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF};
    // Counts are taken relative to this start, so blocks that exist for other reasons do not
    // disturb them.
    const uint32_t start = platform_test_live_blocks();
    Opened image = fax_testing::open_bytes(
        build_file({two_strip_page({table_entry(kTagColorMap, SHORT, colours)}), plain_page()}));
    ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK));
    // The three tables are the strip offsets, the strip byte counts and the colour map; the read
    // buffer adds no block because it lies inside the record's.
    expect_value("blocks: record and three tables", platform_test_live_blocks() - start, 4);
    ASSERT_EQ(OVDLset_page(image.hImage, 1), static_cast<uint32_t>(FAX_OK));
    fax_testing::RecordView seen = view(image.hImage);
    // The handles must be 0 once their tables are gone. A stale one left in the record would be
    // released a second time at the next switch or at close.
    expect_value("stripOffsets", seen.record.dir.stripOffsets, 0);
    expect_value("stripByteCounts", seen.record.dir.stripByteCounts, 0);
    expect_value("colorMap", seen.record.dir.colorMap, 0);
    expect_value("blocks on the one-strip page", platform_test_live_blocks() - start, 1);
    // The tables of page 0 were released by the switch away from it, so coming back has to read
    // them from the file again.
    ASSERT_EQ(OVDLset_page(image.hImage, 0), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(view(image.hImage).colorMap, colours);
    EXPECT_EQ(OVDLclose_image(image.hImage), static_cast<uint32_t>(FAX_OK));
    expect_value("blocks after close", platform_test_live_blocks() - start, 0);
}

TEST_F(ImageLifecycle, AllocationFailureAtEveryPoint) {
    // Pages 0 and 1 need every kind of table; 70 pages make the visited set grow twice.
    auto rich = [](uint32_t width) {
        return two_strip_page({short_entry(kTagImageWidth, width), table_entry(kTagBitsPerSample, SHORT, {1, 1, 1}),
                               rational_entry(kTagXResolution, 204, 1), rational_entry(kTagYResolution, 98, 1),
                               table_entry(kTagColorMap, SHORT, {0, 1, 2, 3, 4, 5})});
    };
    std::vector<Page> pages = {rich(32), rich(48)};
    // Adds 68 default pages, which the opening merely counts; the tests below switch between the
    // first two.
    pages.resize(70);
    const std::vector<uint8_t> bytes = build_file(pages);

    bool sawEveryPoint = false;
    // Each turn repeats the whole sequence with a later allocation failing, until a turn gets
    // through without one. The limit of 100 keeps a sweep that never gets there from running for
    // ever, and the check after the loop reports it.
    for (uint32_t nth = 1; nth < 100 && !sawEveryPoint; ++nth) {
        const std::string name = "allocation " + std::to_string(nth);
        const uint32_t live = platform_test_live_blocks();
        Opened image;
        image.file = std::make_unique<MemoryFile>(bytes);
        platform_test_fail_allocation(nth);
        fax_testing::open_file(image);
        std::vector<uint32_t> results = {image.result};
        if (image.result == FAX_OK) {
            // Both pages carry tables, so each switch allocates again and offers further points of
            // failure. Going back to page 0 also follows a failed switch to page 1, which must
            // leave a record that can still be used and closed.
            for (int32_t page : {1, 0}) {
                store_message(FAX_MSG_NONE);
                uint32_t result = OVDLset_page(image.hImage, page);
                results.push_back(result);
                if (result != FAX_OK) expect_value(name + ": set_page message", current_message(), FAX_MSG_NO_MEMORY);
            }
            // Expected to succeed after failed switches as well, since tables that were only
            // partly read must not keep the record from being released.
            expect_value(name + ": close", OVDLclose_image(image.hImage), FAX_OK);
        } else {
            expect_value(name + ": open message", image.message, FAX_MSG_NO_MEMORY);
            // Untouched when a table failed before the record existed, 0 once it had been allocated.
            EXPECT_TRUE(image.hImage == 0 || image.hImage == kUntouched)
                << name << ": handle variable " << image.hImage;
            expect_value(name + ": closes", image.file->closeCount, 1);
        }
        for (uint32_t result : results)
            if (result != FAX_OK) expect_value(name + ": result", result, FAX_RESULT_NO_MEMORY);
        // When the failure is still pending, the sequence made fewer than nth allocations: done.
        const uint32_t probe = platform_block_alloc(0, 1);
        sawEveryPoint = probe == 0;
        if (probe != 0) platform_block_free(probe);
        // Disarmed before the next turn, so that building its file and image starts without a
        // failure waiting.
        platform_test_fail_allocation(0);
        // The probe has been freed by now, so any difference is a block that a failed opening, a
        // failed switch or the close left behind or freed wrongly.
        expect_value(name + ": live blocks", platform_test_live_blocks(), live);
    }
    EXPECT_TRUE(sawEveryPoint) << "the sweep did not reach a run without a failed allocation";
}

}  // namespace
