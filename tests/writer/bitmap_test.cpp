// Bitmap pixel layout and the deterministic page generators.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "writer/bitmap.h"

namespace {

using namespace fax_writer;

// Checks the bitmap's packed pixel layout, then the random and text-like page generators by
// properties measured from their output: share of black, clear pad bits, the same image for the
// same seed, and the shape of the ink. black_share counts pixels one by one and computes the area
// in double, which avoids 32-bit overflow; it needs a bitmap with at least one pixel.
double black_share(const Bitmap &bitmap) {
    uint64_t black = 0;
    for (uint32_t y = 0; y < bitmap.height; ++y)
        for (uint32_t x = 0; x < bitmap.width; ++x) black += bitmap.pixel(x, y);
    return static_cast<double>(black) / (double{1} * bitmap.width * bitmap.height);
}

// True when every bit past the width in every row's last byte is 0.
bool pad_bits_clear(const Bitmap &bitmap) {
    if (bitmap.width % 8 == 0) return true;
    // Width 10 uses 2 bits of its last byte, so the mask is 0xFF >> 2 = 0x3F. A multiple of 8 has
    // returned above, as its mask would be 0xFF and hit real pixels.
    const uint8_t pad = static_cast<uint8_t>(0xFF >> (bitmap.width % 8));
    for (uint32_t y = 0; y < bitmap.height; ++y)
        if (bitmap.bits[(uint64_t{y} + 1) * bitmap.row_bytes() - 1] & pad) return false;
    return true;
}

TEST(Bitmap, PixelsAreMsbFirstInRowsOfWholeBytes) {
    Bitmap bitmap = blank_bitmap(10, 2);
    ASSERT_EQ(bitmap.row_bytes(), 2u);
    ASSERT_EQ(bitmap.bits.size(), 4u);
    bitmap.set_pixel(0, 0, true);
    bitmap.set_pixel(9, 1, true);
    bitmap.set_pixel(3, 1, true);
    // Row 1 starts at byte 2: x = 3 is bit 0x10 there, and x = 9 is bit 0x40 of byte 3.
    EXPECT_EQ(bitmap.bits, (std::vector<uint8_t>{0x80, 0x00, 0x10, 0x40}));
    EXPECT_TRUE(bitmap.pixel(9, 1));
    EXPECT_FALSE(bitmap.pixel(8, 1));
    bitmap.set_pixel(3, 1, false);
    EXPECT_EQ(bitmap.bits[2], 0x00);

    // x = 10 would land in a pad bit inside the buffer, so the width itself has to be checked.
    EXPECT_THROW(bitmap.pixel(10, 0), std::out_of_range);
    EXPECT_THROW(bitmap.set_pixel(0, 2, true), std::out_of_range);
    // Pixel (9, 1) is in byte 3, now cut off, though its coordinates are still in range.
    bitmap.bits.resize(3);
    EXPECT_THROW(bitmap.pixel(9, 1), std::out_of_range);
}

TEST(RandomBitmap, IsDeterministicAndHasTheAskedShareOfBlack) {
    for (const double ratio : {0.0, 0.1, 0.5, 0.9, 1.0}) {
        SCOPED_TRACE("ratio " + std::to_string(ratio));
        const Bitmap bitmap = random_bitmap(501, 200, 7, ratio);
        const double share = black_share(bitmap);
        EXPECT_NEAR(share, ratio, 0.01) << "have black share " << share << ", want " << ratio;
        EXPECT_TRUE(pad_bits_clear(bitmap));
        EXPECT_EQ(random_bitmap(501, 200, 7, ratio).bits, bitmap.bits) << "same seed, different image";
    }
    EXPECT_NE(random_bitmap(64, 64, 1, 0.5).bits, random_bitmap(64, 64, 2, 0.5).bits);
}

TEST(TextLikeBitmap, IsMostlyWhiteWithShortBlackRunsInLineBands) {
    const Bitmap page = text_like_bitmap(1729, 2200, 3);
    const double share = black_share(page);
    EXPECT_GT(share, 0.01);
    EXPECT_LT(share, 0.2);
    EXPECT_TRUE(pad_bits_clear(page));
    EXPECT_EQ(text_like_bitmap(1729, 2200, 3).bits, page.bits) << "same seed, different image";
    EXPECT_NE(text_like_bitmap(1729, 2200, 4).bits, page.bits);

    // Lines of text: bands of inked rows separated by white rows, and no black run longer than a glyph.
    int bands = 0;
    bool previousInked = false;
    uint32_t longestBlack = 0;
    for (uint32_t y = 0; y < page.height; ++y) {
        bool inked = false;
        uint32_t run = 0;
        for (uint32_t x = 0; x < page.width; ++x) {
            run = page.pixel(x, y) ? run + 1 : 0;
            longestBlack = std::max(longestBlack, run);
            inked = inked || run != 0;
        }
        // Counts a band only at the step from a white row, or the top of the page, to an inked
        // one.
        bands += inked && !previousInked;
        previousInked = inked;
    }
    EXPECT_GT(bands, 50) << "have " << bands << " text lines";
    EXPECT_LE(longestBlack, 10u) << "black run of " << longestBlack << " pixels";

    for (const auto &size : {std::pair<uint32_t, uint32_t>{0, 0}, {1, 1}, {7, 3}, {3, 500}, {9000, 20}}) {
        const Bitmap tiny = text_like_bitmap(size.first, size.second, 1);
        EXPECT_EQ(tiny.bits.size(), uint64_t{tiny.row_bytes()} * size.second);
        EXPECT_TRUE(pad_bits_clear(tiny));
    }
}

}  // namespace
