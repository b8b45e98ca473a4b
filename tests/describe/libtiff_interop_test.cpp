// Through the exports on a multi-page fax written by libtiff: raw strips, sizes, resolutions and
// page count against what libtiff itself reads back from the same file.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <iterator>
#include <string>
#include <vector>

#include "fax/fax.h"
#include "host/memory_file.h"
#include "platform/platform_testing.h"
#include "testing/checks.h"
#include "testing/libtiff_fax.h"
#include "writer/bitmap.h"

namespace describe_test {
namespace {

using namespace fax_testing;

using libtiff_fax::G3Options;

// The pages libtiff codes (fill bits, fill order, rows per strip, photometric, resolutions, unit).
std::vector<libtiff_fax::G3Page> g3_pages() {
    return {
        // four strips, the last one short
        {fax_writer::random_bitmap(1728, 60, 1, 0.1),
         G3Options{false, FILLORDER_MSB2LSB, 16, PHOTOMETRIC_MINISWHITE, 204, 196, RESUNIT_INCH}},
        // one strip
        {fax_writer::random_bitmap(1728, 40, 2, 0.1),
         G3Options{false, FILLORDER_MSB2LSB, 40, PHOTOMETRIC_MINISWHITE, 204, 98, RESUNIT_INCH}},
        // five strips, bits reversed in the file
        {fax_writer::random_bitmap(864, 33, 3, 0.1),
         G3Options{false, FILLORDER_LSB2MSB, 8, PHOTOMETRIC_MINISWHITE, 80, 40, RESUNIT_CENTIMETER}},
    };
}

// The bitmap header's pixels per metre for each page.
struct PelsPerMetre {
    int32_t x, y;
};
const PelsPerMetre kWantPels[] = {{8031, 7716}, {8031, 3858}, {8000, 4000}};

// The pages as a little-endian Group 3 one-dimensional fax, written by libtiff.
std::vector<uint8_t> write_fax_with_libtiff() { return libtiff_fax::write_g3(g3_pages()); }

TEST(LibtiffInterop, RawStripsSizesResolutionsAndPageCount) {
    std::vector<uint8_t> bytes = write_fax_with_libtiff();
    ASSERT_FALSE(bytes.empty()) << "libtiff could not write the fixture";
    const std::vector<libtiff_fax::PageDirectory> want = libtiff_fax::read_directories(bytes);
    ASSERT_EQ(want.size(), std::size(kWantPels));
    ASSERT_GE(bytes.size(), 2u);
    bytes[0] = 'F';
    bytes[1] = 'F';

    uint32_t live = platform_test_live_blocks();
    fax_host::MemoryFile file(bytes);
    uint32_t hImage = 0;
    ASSERT_EQ(OVDLinit_image(file.file_spec(), &hImage, file.handle(), 0, 0, fax_host::MemoryFile::procs()),
              static_cast<uint32_t>(FAX_OK));

    for (uint32_t page = 0; page < want.size(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        ASSERT_EQ(OVDLset_page(hImage, static_cast<int32_t>(page)), static_cast<uint32_t>(FAX_OK));

        DirectoryRecord dir;
        ASSERT_EQ(GetTiffHeader(hImage, &dir), static_cast<uint32_t>(FAX_OK));
        EXPECT_EQ(dir.byteOrder, 0x4646u);
        EXPECT_EQ(dir.imageWidth, want[page].width);
        EXPECT_EQ(dir.imageLength, want[page].length);
        EXPECT_EQ(dir.pageCount, want.size()) << "the image's page count on every page";

        uint32_t size = 0;
        uint32_t block = GetRawStripData(hImage, &size);
        ASSERT_NE(block, 0u);
        EXPECT_EQ(size, want[page].rawStrips.size()) << "have " << size << ", want " << want[page].rawStrips.size();
        EXPECT_TRUE(block_bytes(block) == want[page].rawStrips) << "the strips as libtiff reads them raw";
        platform_block_free(block);

        DibInfo info{};
        ASSERT_EQ(OVDLbuildDIBhead(hImage, &info), static_cast<uint32_t>(FAX_OK));
        const BitmapInfoHeader &header = info.bitmap->bmiHeader;
        EXPECT_EQ(info.width, want[page].width);
        EXPECT_EQ(info.height, want[page].length);
        EXPECT_EQ(info.pageCount, want.size());
        EXPECT_EQ(header.biWidth, static_cast<int32_t>(want[page].width));
        EXPECT_EQ(header.biHeight, static_cast<int32_t>(want[page].length));
        EXPECT_EQ(header.biXPelsPerMeter, kWantPels[page].x) << "libtiff x resolution " << want[page].xRes;
        EXPECT_EQ(header.biYPelsPerMeter, kWantPels[page].y) << "libtiff y resolution " << want[page].yRes;
        uint32_t bitmapBlock = platform_block_from_address(info.bitmap);
        platform_block_unlock(bitmapBlock);
        platform_block_free(bitmapBlock);
    }

    EXPECT_EQ(OVDLclose_image(hImage), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(platform_test_live_blocks(), live);
}

}  // namespace
}  // namespace describe_test
