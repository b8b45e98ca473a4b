// Through the exports on a multi-page fax written by libtiff: raw strips, sizes, resolutions and
// page count against what libtiff itself reads back from the same file.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "fax/fax.h"
#include "host/memory_file.h"
#include "platform/platform_testing.h"
#include "writer/bitmap.h"

namespace {

struct PageSpec {
    uint32_t width, length, rowsPerStrip;
    float xRes, yRes;
    uint16_t unit, fillOrder;
    uint32_t seed;
    int32_t wantXPels, wantYPels;  // the bitmap header's pixels per metre
};

const PageSpec kPages[] = {
    {1728, 60, 16, 204, 196, RESUNIT_INCH, FILLORDER_MSB2LSB, 1, 8031, 7716},     // four strips, the last one short
    {1728, 40, 40, 204, 98, RESUNIT_INCH, FILLORDER_MSB2LSB, 2, 8031, 3858},      // one strip
    {864, 33, 8, 80, 40, RESUNIT_CENTIMETER, FILLORDER_LSB2MSB, 3, 8000, 4000},  // five strips, bits reversed in the file
};

std::vector<uint8_t> read_whole(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) != 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

// Writes kPages as a little-endian Group 3 one-dimensional fax; returns the file's path.
std::string write_fax_with_libtiff() {
    char path[] = "/tmp/describe_interop_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    close(fd);
    TIFF *tif = TIFFOpen(path, "wl");
    if (tif == nullptr) return "";
    uint16_t pageIndex = 0;
    for (const PageSpec &p : kPages) {
        fax_writer::Bitmap bitmap = fax_writer::random_bitmap(p.width, p.length, p.seed, 0.1);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.length);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, p.fillOrder);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xRes);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.yRes);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, p.unit);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, pageIndex++, static_cast<uint16_t>(std::size(kPages)));
        for (uint32_t row = 0; row < p.length; ++row)
            if (TIFFWriteScanline(tif, bitmap.bits.data() + row * bitmap.row_bytes(), row, 0) < 0) {
                TIFFClose(tif);
                return "";
            }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return path;
}

// What libtiff reads back for one page.
struct LibtiffPage {
    uint32_t width = 0, length = 0;
    float xRes = 0, yRes = 0;
    std::vector<uint8_t> strips;  // TIFFReadRawStrip of every strip, back to back
};

std::vector<LibtiffPage> read_with_libtiff(const std::string &path) {
    std::vector<LibtiffPage> pages;
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return pages;
    do {
        LibtiffPage page;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.length);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page.xRes);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &page.yRes);
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
            tmsize_t size = TIFFRawStripSize(tif, s);
            std::vector<uint8_t> strip(static_cast<size_t>(size));
            tmsize_t got = TIFFReadRawStrip(tif, s, strip.data(), size);
            strip.resize(got > 0 ? static_cast<size_t>(got) : 0);
            page.strips.insert(page.strips.end(), strip.begin(), strip.end());
        }
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

std::vector<uint8_t> block_bytes(uint32_t block) {
    const auto *bytes = static_cast<const uint8_t *>(platform_block_lock(block));
    std::vector<uint8_t> copy(bytes, bytes + platform_block_size(block));
    platform_block_unlock(block);
    return copy;
}

TEST(LibtiffInterop, RawStripsSizesResolutionsAndPageCount) {
    std::string path = write_fax_with_libtiff();
    ASSERT_FALSE(path.empty()) << "libtiff could not write the fixture";
    std::vector<LibtiffPage> want = read_with_libtiff(path);
    std::vector<uint8_t> bytes = read_whole(path);
    std::remove(path.c_str());
    ASSERT_EQ(want.size(), std::size(kPages));
    ASSERT_GE(bytes.size(), 2u);
    bytes[0] = 'F';
    bytes[1] = 'F';

    uint32_t live = platform_test_live_blocks();
    fax_host::MemoryFile file(bytes);
    uint32_t hImage = 0;
    ASSERT_EQ(OVDLinit_image(file.spec(), &hImage, file.handle(), 0, 0, fax_host::MemoryFile::procs()), 1u);

    for (uint32_t page = 0; page < want.size(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        ASSERT_EQ(OVDLset_page(hImage, static_cast<int32_t>(page)), 1u);

        DirectoryRecord dir;
        ASSERT_EQ(GetTiffHeader(hImage, &dir), 1u);
        EXPECT_EQ(dir.byteOrder, 0x4646u);
        EXPECT_EQ(dir.imageWidth, want[page].width);
        EXPECT_EQ(dir.imageLength, want[page].length);
        EXPECT_EQ(dir.pageCount, want.size()) << "the image's page count on every page";

        uint32_t size = 0;
        uint32_t block = GetRawStripData(hImage, &size);
        ASSERT_NE(block, 0u);
        EXPECT_EQ(size, want[page].strips.size()) << "have " << size << ", want " << want[page].strips.size();
        EXPECT_TRUE(block_bytes(block) == want[page].strips) << "the strips as libtiff reads them raw";
        platform_block_free(block);

        DibInfo info{};
        ASSERT_EQ(OVDLbuildDIBhead(hImage, &info), 1u);
        const BitmapInfoHeader &header = info.bitmap->bmiHeader;
        EXPECT_EQ(info.width, want[page].width);
        EXPECT_EQ(info.height, want[page].length);
        EXPECT_EQ(info.pageCount, want.size());
        EXPECT_EQ(header.biWidth, static_cast<int32_t>(want[page].width));
        EXPECT_EQ(header.biHeight, static_cast<int32_t>(want[page].length));
        EXPECT_EQ(header.biXPelsPerMeter, kPages[page].wantXPels) << "libtiff x resolution " << want[page].xRes;
        EXPECT_EQ(header.biYPelsPerMeter, kPages[page].wantYPels) << "libtiff y resolution " << want[page].yRes;
        uint32_t bitmapBlock = platform_block_from_address(info.bitmap);
        platform_block_unlock(bitmapBlock);
        platform_block_free(bitmapBlock);
    }

    EXPECT_EQ(OVDLclose_image(hImage), 1u);
    EXPECT_EQ(platform_test_live_blocks(), live);
}

}  // namespace
