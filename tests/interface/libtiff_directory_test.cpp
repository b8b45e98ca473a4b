// A fax written by libtiff, its "II" mark turned into "FF": the module opens it, counts its pages and
// reports every page's directory values as libtiff reads them from the same file.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <iterator>
#include <string>
#include <vector>

#include "fax/fax.h"
#include "host/memory_file.h"
#include "testing/checks.h"
#include "testing/fixtures.h"
#include "testing/hand_image.h"
#include "testing/libtiff_fax.h"
#include "testing/opened_image.h"
#include "writer/bitmap.h"

namespace {

using fax_testing::expect_value;
using libtiff_fax::G3Options;

// The pages libtiff codes with its own Group 3 one-dimensional encoder (fill bits, fill order, rows
// per strip, photometric, resolutions, unit): four strips, one strip, five strips.
std::vector<libtiff_fax::G3Page> g3_pages() {
    // The last strip may be short: 50 rows at 16 per strip give 16, 16, 16 and 2, and 33 rows at 8
    // give four full strips and one of a single row. The 20-row page fits one strip exactly, which
    // sends the test through its single-strip branch.
    return {
        {fax_writer::text_like_bitmap(1728, 50, 1),
         G3Options{true, FILLORDER_MSB2LSB, 16, PHOTOMETRIC_MINISWHITE, 204, 196, RESUNIT_INCH}},
        {fax_writer::text_like_bitmap(864, 20, 2),
         G3Options{false, FILLORDER_LSB2MSB, 20, PHOTOMETRIC_MINISWHITE, 204, 98, RESUNIT_INCH}},
        {fax_writer::text_like_bitmap(1728, 33, 3),
         G3Options{false, FILLORDER_MSB2LSB, 8, PHOTOMETRIC_MINISWHITE, 80, 38.5f, RESUNIT_CENTIMETER}},
    };
}

std::vector<uint8_t> write_with_libtiff() { return libtiff_fax::write_g3(g3_pages()); }

class LibtiffDirectories : public fax_testing::ImageTest {};

TEST_F(LibtiffDirectories, OpenCountAndReportEveryPage) {
    std::vector<uint8_t> bytes = write_with_libtiff();
    ASSERT_FALSE(bytes.empty()) << "libtiff could not write the fixture";
    // The expected values have to be read before the mark is changed, because libtiff accepts only
    // its own byte-order marks and would refuse a file starting with "FF".
    const std::vector<libtiff_fax::PageDirectory> want = libtiff_fax::read_directories(bytes);
    ASSERT_EQ(want.size(), g3_pages().size());
    ASSERT_GE(bytes.size(), 8u);
    // An "I" shows that libtiff wrote a little-endian file. Only the two mark bytes are then
    // replaced, so every offset and value in the file stays as libtiff read it.
    ASSERT_EQ(bytes[0], 'I');
    bytes[0] = 'F';
    bytes[1] = 'F';

    fax_testing::Opened image = fax_testing::open_bytes(bytes);
    ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK)) << "message " << image.message;
    for (uint32_t page = 0; page < want.size(); ++page) {
        // Page 0 is checked without a call to OVDLset_page, which proves that opening alone loads
        // the first directory.
        if (page != 0) {
            ASSERT_EQ(OVDLset_page(image.hImage, static_cast<int32_t>(page)), static_cast<uint32_t>(FAX_OK));
        }
        // The view is a copy, so it has to be taken anew after each page change.
        const fax_testing::RecordView seen = fax_testing::view(image.hImage);
        const DirectoryRecord &dir = seen.record.dir;
        const libtiff_fax::PageDirectory &p = want[page];
        const std::string name = "page " + std::to_string(page) + ": ";
        expect_value(name + "pageCount", dir.pageCount, want.size());
        // The letter F is 0x46, and with both bytes equal the value is the same in either byte
        // order.
        expect_value(name + "byteOrder", dir.byteOrder, 0x4646);
        expect_value(name + "imageWidth", dir.imageWidth, p.width);
        expect_value(name + "imageLength", dir.imageLength, p.length);
        expect_value(name + "bitsPerSample", dir.bitsPerSample, p.bitsPerSample);
        expect_value(name + "samplesPerPixel", dir.samplesPerPixel, p.samples);
        expect_value(name + "compression", dir.compression, p.compression);
        expect_value(name + "photometric", dir.photometric, p.photometric);
        expect_value(name + "fillOrder", dir.fillOrder, p.fillOrder);
        expect_value(name + "resolutionUnit", dir.resolutionUnit, p.unit);
        expect_value(name + "group3Options", dir.group3Options, p.group3Options);
        expect_value(name + "rowsPerStrip", dir.rowsPerStrip, p.rowsPerStrip);
        expect_value(name + "stripsPerImage", dir.stripsPerImage, p.strips);
        // Rows are rounded up to whole bytes: 1728 pixels give 1735 / 8 = 216, and 864 give 871 /
        // 8 = 108.
        expect_value(name + "bytesPerRow", dir.bytesPerRow, (p.width + 7) / 8);
        // The quotients are compared, not the fractions, since 38.5 may be stored as 77/2 or
        // 385/10. The cast comes before the division, which would otherwise drop the .5.
        EXPECT_NEAR(double(dir.xResNumerator) / dir.xResDenominator, p.xRes, 1e-3) << name << "x resolution";
        EXPECT_NEAR(double(dir.yResNumerator) / dir.yResDenominator, p.yRes, 1e-3) << name << "y resolution";
        // With a single strip the offset and byte count sit directly in the record and the table
        // handle must be 0; with several strips the values are compared through the tables.
        if (p.strips == 1) {
            expect_value(name + "stripOffset", dir.stripOffset, p.stripOffsets.at(0));
            expect_value(name + "stripByteCount", dir.stripByteCount, p.stripByteCounts.at(0));
            expect_value(name + "stripOffsets", dir.stripOffsets, 0);
        } else {
            EXPECT_EQ(seen.stripOffsets, p.stripOffsets) << name << "strip offsets";
            EXPECT_EQ(seen.stripByteCounts, p.stripByteCounts) << name << "strip byte counts";
        }
        // While page is 0 no OVDLset_page has run, so the last call recorded on the file still
        // dates from the opening. Later pages would no longer show that.
        if (page == 0) expect_value("first strip sought at opening", image.file->calls.back().a, p.stripOffsets[0]);
    }
    // The image is closed while its memory file is still alive, as both belong to this test body.
    EXPECT_EQ(OVDLclose_image(image.hImage), static_cast<uint32_t>(FAX_OK));
}

}  // namespace
