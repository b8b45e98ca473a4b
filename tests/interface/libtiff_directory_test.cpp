// A fax written by libtiff, its "II" mark turned into "FF": the module opens it, counts its pages and
// reports every page's directory values as libtiff reads them from the same file.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "fax/fax.h"
#include "host/memory_file.h"
#include "tests/interface/image_test_support.h"
#include "writer/bitmap.h"

namespace {

using image_test::expect_value;

struct PageSpec {
    uint32_t width, length, rowsPerStrip;
    float xRes, yRes;
    uint16_t unit, fillOrder;
    uint32_t group3Options;
};

const PageSpec kPages[] = {
    {1728, 50, 16, 204, 196, RESUNIT_INCH, FILLORDER_MSB2LSB, GROUP3OPT_FILLBITS},  // four strips
    {864, 20, 20, 204, 98, RESUNIT_INCH, FILLORDER_LSB2MSB, 0},                     // one strip
    {1728, 33, 8, 80, 38.5f, RESUNIT_CENTIMETER, FILLORDER_MSB2LSB, 0},             // five strips
};

// Writes kPages with libtiff's own Group 3 one-dimensional encoder into a temporary file.
std::string write_with_libtiff() {
    char path[] = "/tmp/fax_directory_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    close(fd);
    TIFF *tif = TIFFOpen(path, "wl");
    if (tif == nullptr) return "";
    uint32_t seed = 1;
    for (const PageSpec &p : kPages) {
        fax_writer::Bitmap bitmap = fax_writer::text_like_bitmap(p.width, p.length, seed++);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.length);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, p.group3Options);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, p.fillOrder);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xRes);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.yRes);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, p.unit);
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

// One page's directory as libtiff reads it.
struct LibtiffPage {
    uint32_t width = 0, length = 0, rowsPerStrip = 0, strips = 0, group3Options = 0;
    uint16_t compression = 0, photometric = 0, fillOrder = 0, unit = 0, bitsPerSample = 0, samples = 0;
    float xRes = 0, yRes = 0;
    std::vector<uint32_t> stripOffsets, stripByteCounts;
};

std::vector<LibtiffPage> read_with_libtiff(const std::string &path) {
    std::vector<LibtiffPage> pages;
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return pages;
    do {
        LibtiffPage p;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.length);
        TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &p.rowsPerStrip);
        TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &p.group3Options);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &p.compression);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
        TIFFGetField(tif, TIFFTAG_FILLORDER, &p.fillOrder);
        TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &p.unit);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xRes);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &p.yRes);
        p.strips = TIFFNumberOfStrips(tif);
        uint64_t *offsets = nullptr, *counts = nullptr;
        TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
        TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
        for (uint32_t s = 0; s < p.strips && offsets != nullptr && counts != nullptr; ++s) {
            p.stripOffsets.push_back(static_cast<uint32_t>(offsets[s]));
            p.stripByteCounts.push_back(static_cast<uint32_t>(counts[s]));
        }
        pages.push_back(std::move(p));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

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

class LibtiffDirectories : public image_test::ImageTest {};

TEST_F(LibtiffDirectories, OpenCountAndReportEveryPage) {
    const std::string path = write_with_libtiff();
    ASSERT_FALSE(path.empty()) << "libtiff could not write the fixture";
    const std::vector<LibtiffPage> want = read_with_libtiff(path);
    std::vector<uint8_t> bytes = read_whole(path);
    std::remove(path.c_str());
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
        const LibtiffPage &p = want[page];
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
