// A fax written by libtiff, its "II" mark turned into "FF": the module opens it, counts its pages and
// reports every page's directory values as libtiff reads them from the same file.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <iterator>
#include <string>
#include <vector>

#include "fax/fax.h"
#include "host/memory_file.h"
#include "tests/interface/image_test_support.h"
#include "tests/support/libtiff_fax.h"
#include "writer/bitmap.h"

namespace {

using image_test::expect_value;
using libtiff_fax::G3Options;

struct PageSpec {
    uint32_t width, length;
    G3Options options;  // fill bits, fill order, rows per strip, photometric, resolutions, unit
};

const PageSpec kPages[] = {
    {1728, 50, G3Options{true, FILLORDER_MSB2LSB, 16, PHOTOMETRIC_MINISWHITE, 204, 196, RESUNIT_INCH}},  // four strips
    {864, 20, G3Options{false, FILLORDER_LSB2MSB, 20, PHOTOMETRIC_MINISWHITE, 204, 98, RESUNIT_INCH}},   // one strip
    {1728, 33, G3Options{false, FILLORDER_MSB2LSB, 8, PHOTOMETRIC_MINISWHITE, 80, 38.5f, RESUNIT_CENTIMETER}},  // five strips
};

// kPages coded by libtiff's own Group 3 one-dimensional encoder.
std::vector<uint8_t> write_with_libtiff() {
    std::vector<libtiff_fax::G3Page> pages;
    uint32_t seed = 1;
    for (const PageSpec &p : kPages) pages.push_back({fax_writer::text_like_bitmap(p.width, p.length, seed++), p.options});
    return libtiff_fax::write_g3(pages);
}

class LibtiffDirectories : public image_test::ImageTest {};

TEST_F(LibtiffDirectories, OpenCountAndReportEveryPage) {
    std::vector<uint8_t> bytes = write_with_libtiff();
    ASSERT_FALSE(bytes.empty()) << "libtiff could not write the fixture";
    const std::vector<libtiff_fax::PageDirectory> want = libtiff_fax::read_directories(bytes);
    ASSERT_EQ(want.size(), std::size(kPages));
    ASSERT_GE(bytes.size(), 8u);
    ASSERT_EQ(bytes[0], 'I');
    bytes[0] = 'F';
    bytes[1] = 'F';

    image_test::Opened image = image_test::open_bytes(bytes);
    ASSERT_EQ(image.result, 1u) << "message " << image.message;
    for (uint32_t page = 0; page < want.size(); ++page) {
        if (page != 0) {
            ASSERT_EQ(OVDLset_page(image.hImage, static_cast<int32_t>(page)), 1u);
        }
        const image_test::RecordView seen = image_test::view(image.hImage);
        const DirectoryRecord &dir = seen.record.dir;
        const libtiff_fax::PageDirectory &p = want[page];
        const std::string name = "page " + std::to_string(page) + ": ";
        expect_value(name + "pageCount", dir.pageCount, want.size());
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
        expect_value(name + "bytesPerRow", dir.bytesPerRow, (p.width + 7) / 8);
        EXPECT_NEAR(double(dir.xResNumerator) / dir.xResDenominator, p.xRes, 1e-3) << name << "x resolution";
        EXPECT_NEAR(double(dir.yResNumerator) / dir.yResDenominator, p.yRes, 1e-3) << name << "y resolution";
        if (p.strips == 1) {
            expect_value(name + "stripOffset", dir.stripOffset, p.stripOffsets.at(0));
            expect_value(name + "stripByteCount", dir.stripByteCount, p.stripByteCounts.at(0));
            expect_value(name + "stripOffsets", dir.stripOffsets, 0);
        } else {
            EXPECT_EQ(seen.stripOffsets, p.stripOffsets) << name << "strip offsets";
            EXPECT_EQ(seen.stripByteCounts, p.stripByteCounts) << name << "strip byte counts";
        }
        if (page == 0) expect_value("first strip sought at opening", image.file->calls.back().a, p.stripOffsets[0]);
    }
    EXPECT_EQ(OVDLclose_image(image.hImage), 1u);
}

}  // namespace
