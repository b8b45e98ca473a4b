// libtiff as a second opinion: it decodes pages made by fax_page and build_file, once their mark is "II".
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "writer/fax_file.h"

namespace {

using namespace fax_writer;

// Writes each sample bitmap to a temporary file, has libtiff read it back and compares size and
// pixels row by row. libtiff reports through global handlers, so collect appends its messages to
// this shared string; the test empties it before each case and expects it to be still empty
// afterwards.
std::string libtiffMessages;  // every error and warning libtiff reports during a case

void collect(const char *module, const char *format, va_list args) {
    // vsnprintf cuts a longer message to 511 characters and still ends it with a zero.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // The module name may be null, and building a std::string from a null pointer is undefined.
    libtiffMessages += std::string(module ? module : "") + ": " + text + "\n";
}

// Row i: white i, black i + 1, then white to the end; so every white and black run length from 1 to
// 2700 (and white 0) occurs, and the closing white runs cover long runs past 2560.
Bitmap run_ladder() {
    // The last row, 2700, has white 2700 and black 2701, ending at 5401; width 5410 leaves 9 white
    // pixels to close it.
    const uint32_t rows = 2701, width = 2 * rows + 8;
    Bitmap bitmap = blank_bitmap(width, rows);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = y; x < 2 * y + 1; ++x) bitmap.set_pixel(x, y, true);
    return bitmap;
}

TEST(LibtiffInterop, DecodesPagesMadeByTheWriter) {
    struct Case {
        const char *name;
        Bitmap bitmap;
        FaxPageOptions options;
    };
    FaxPageOptions reversedStrips;
    // 600 rows make nine strips of 64 and a short last one of 24.
    reversedStrips.rowsPerStrip = 64;
    reversedStrips.encode.fillBits = true;
    reversedStrips.encode.fillOrder = 2;
    FaxPageOptions normal;
    normal.fine = false;
    const Case cases[] = {
        {"every run length up to 2700", run_ladder(), {}},
        {"typed page in strips of 64 rows, fill bits, fill order 2", text_like_bitmap(1728, 600, 9), reversedStrips},
        {"noise of odd width, normal resolution", random_bitmap(1001, 120, 4, 0.5), normal},
    };
    TIFFSetErrorHandler(collect);
    TIFFSetWarningHandler(collect);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        libtiffMessages.clear();
        FileOptions options;
        options.mark = {{'I', 'I'}};
        const std::vector<uint8_t> file = build_file({fax_page(c.bitmap, c.options)}, options);
        const std::string path = testing::TempDir() + "writer_interop.tif";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before libtiff opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));

        TIFF *tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr) << libtiffMessages;
        uint32_t width = 0, length = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length);
        EXPECT_EQ(width, c.bitmap.width);
        EXPECT_EQ(length, c.bitmap.height);
        // Has to stop the test on a mismatch: libtiff writes a scanline of its own size into row,
        // which holds only row_bytes() bytes.
        ASSERT_EQ(static_cast<uint64_t>(TIFFScanlineSize(tiff)), c.bitmap.row_bytes());

        const uint32_t rowBytes = c.bitmap.row_bytes();
        // Keeps only the real pixels of the last byte: width 1001 leaves 1 pixel there, and 0xFF
        // << 7 cut to 8 bits is 0x80.
        const uint8_t lastByteMask = static_cast<uint8_t>(c.bitmap.width % 8 ? 0xFF << (8 - c.bitmap.width % 8) : 0xFF);
        std::vector<uint8_t> row(rowBytes);
        uint32_t wrongRows = 0;
        for (uint32_t y = 0; y < c.bitmap.height; ++y) {
            ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y), 1) << "row " << y << "\n" << libtiffMessages;
            const uint8_t *want = c.bitmap.bits.data() + uint64_t{y} * rowBytes;
            row[rowBytes - 1] &= lastByteMask;
            // The count rises for each differing row, but only the first three are named, so a
            // broken page doesn't flood the log.
            if (!std::equal(row.begin(), row.end(), want) && ++wrongRows <= 3)
                ADD_FAILURE() << "row " << y << " differs";
        }
        EXPECT_EQ(wrongRows, 0u);
        TIFFClose(tiff);
        std::remove(path.c_str());
        // Warnings fail the case too, even when all pixels match.
        EXPECT_EQ(libtiffMessages, "");
    }
    // The handlers are global to the process; with null handlers libtiff prints nothing.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
}

}  // namespace
