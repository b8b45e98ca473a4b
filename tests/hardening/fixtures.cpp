// fixtures.cpp: small fax files for the hardening tests, and reading a page's rows the plain way.
#include "tests/hardening/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fax/fax.h"
#include "platform/platform_testing.h"

namespace hardening {

using namespace fax_writer;

Page page_of(const Bitmap &bitmap, uint32_t rowsPerStrip) {
    FaxPageOptions options;
    options.rowsPerStrip = rowsPerStrip;
    return fax_page(bitmap, options);
}

// The second page's 5 rows make strips of 2, 2 and 1, so reading it crosses strip borders and ends
// in a short strip. Both widths fill whole bytes, 5 and 3 per row.
std::vector<uint8_t> two_page_file() {
    return build_file({page_of(random_bitmap(40, 6, 1, 0.4)), page_of(random_bitmap(24, 5, 2, 0.4), 2)});
}

std::vector<std::vector<uint8_t>> read_rows_top_down(fax_host::MemoryFile &file, uint32_t page, uint32_t rows) {
    // Taken before the opening, so the comparison at the end covers each block the image needed.
    const uint32_t live = platform_test_live_blocks();
    std::vector<std::vector<uint8_t>> out;
    uint32_t hImage = 0;
    EXPECT_EQ(OVDLinit_image(file.spec(), &hImage, file.handle(), 0, 0, fax_host::MemoryFile::procs()),
              static_cast<uint32_t>(FAX_OK));
    // The checks here do not stop the function, so without this return the calls below would run
    // on a handle that was never given.
    if (hImage == 0) return out;
    EXPECT_EQ(OVDLset_page(hImage, static_cast<int32_t>(page)), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(OVDLset_row(hImage, 0), static_cast<uint32_t>(FAX_OK));
    DirectoryRecord dir;
    EXPECT_EQ(GetTiffHeader(hImage, &dir), static_cast<uint32_t>(FAX_OK));
    // Rounds up to whole bytes; widening first keeps the addition from wrapping for a huge width.
    const size_t bytes = (size_t{dir.imageWidth} + 7) / 8;
    std::vector<uint8_t> dest(bytes * rows);
    if (rows != 0) {
        EXPECT_EQ(OVDLread_rows(hImage, dest.data(), rows, static_cast<uint32_t>(bytes), 0, nullptr),
                  static_cast<uint32_t>(FAX_OK));
    }
    // The first decoded row lies last in the buffer, so the copy walks backwards: 3 rows are taken
    // as 2, 1, 0. Testing before the decrement ends the loop at 0 although r is unsigned.
    for (uint32_t r = rows; r-- > 0;) out.emplace_back(dest.begin() + r * bytes, dest.begin() + (r + 1) * bytes);
    EXPECT_EQ(OVDLclose_image(hImage), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(platform_test_live_blocks(), live);
    return out;
}

std::vector<std::vector<uint8_t>> expected_rows(const Bitmap &bitmap) {
    std::vector<std::vector<uint8_t>> rows;
    const uint32_t bytes = bitmap.row_bytes();
    // The outer remainder turns 8 into 0 for widths that fill their last byte: width 40 leaves 0
    // spare bits, width 13 leaves 3 and the mask 0x07.
    const uint32_t spare = (8 - bitmap.width % 8) % 8;
    for (uint32_t y = 0; y < bitmap.height; ++y) {
        std::vector<uint8_t> row(bitmap.bits.begin() + y * bytes, bitmap.bits.begin() + (y + 1) * bytes);
        // The bitmap stores black as 1 and the module delivers it as 0, so each byte is inverted.
        for (uint8_t &byte : row) byte = static_cast<uint8_t>(~byte);
        // Bits past the width are never painted.
        if (spare != 0 && bytes != 0) row.back() |= static_cast<uint8_t>((1u << spare) - 1);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace hardening
