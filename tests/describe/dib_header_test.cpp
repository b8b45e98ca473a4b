// OVDLbuildDIBhead: header fields, resolutions and colour tables as exact bytes, DibInfo, failures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fax/common/message_slot.h"
#include "fax/fax.h"
#include "platform/platform_testing.h"
#include "testing/checks.h"
#include "testing/hand_image.h"

namespace describe_test {
namespace {

using namespace fax_testing;

// Checks every byte that OVDLbuildDIBhead produces for hand-made image records. A Page describes
// the record, make_page_image builds it, and expected_block writes the header and colour table
// that a Want calls for. The DibInfo under test starts as a known pattern, so fields that must
// stay untouched are compared too. Bitmap blocks come back locked; take_bitmap_block copies and
// frees them, and each test frees its image as well.
constexpr uint8_t kFill = 0xA5;  // bytes of DibInfo the module must not write

struct Rgb {
    uint8_t red, green, blue;
};

// Writes low byte first, into a vector that must already be large enough.
void put16(std::vector<uint8_t> &bytes, size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t> &bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A colour map whose every entry differs from its neighbours and carries noise in its low byte,
// so that a table built from the wrong entry or the wrong byte shows.
uint8_t map_red(uint32_t i) { return static_cast<uint8_t>(3 * i + 1); }
uint8_t map_green(uint32_t i) { return static_cast<uint8_t>(5 * i + 2); }
// The three factors differ, so swapped colours show as well. Values wrap at 8 bits: red for entry
// 255 is 766, kept as 254.
uint8_t map_blue(uint32_t i) { return static_cast<uint8_t>(7 * i + 3); }

// The map holds all reds, then all greens, then all blues, each a 16-bit value with the colour in
// its high byte. With perColour 4, entry 0 has its red at index 0 (0x015A), its green at index 4
// (0x02A5) and its blue at index 8 (0x0333).
std::vector<uint32_t> colour_map(uint32_t perColour) {
    std::vector<uint32_t> map(3 * perColour);
    for (uint32_t i = 0; i < perColour; ++i) {
        map[i] = map_red(i) << 8 | 0x5A;
        map[perColour + i] = map_green(i) << 8 | 0xA5;
        map[2 * perColour + i] = map_blue(i) << 8 | 0x33;
    }
    return map;
}

using Palette = std::function<Rgb(uint32_t)>;
const Palette kBlackWhite = [](uint32_t i) { return i == 0 ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; };
// Steps of 16, so the brightest of the 16 entries is 240, not 255.
const Palette kGrey16 = [](uint32_t i) {
    auto g = static_cast<uint8_t>(16 * i);
    return Rgb{g, g, g};
};
const Palette kGrey256 = [](uint32_t i) {
    auto g = static_cast<uint8_t>(i);
    return Rgb{g, g, g};
};
const Palette kBlack = [](uint32_t) { return Rgb{0, 0, 0}; };
// The map's colours for the entries it holds (perColour of them), black for the rest.
Palette from_map(uint32_t perColour) {
    // perColour is captured by value, since the returned function is used long after from_map has
    // ended.
    return [perColour](uint32_t i) {
        return i < perColour ? Rgb{map_red(i), map_green(i), map_blue(i)} : Rgb{0, 0, 0};
    };
}

// Cases fill this by position, so the order of the fields matters. The defaults describe a 100 by
// 100 page of 1 bit at 300 per inch.
struct Page {
    uint32_t width = 100, length = 100;
    uint32_t bits = 1, samples = 1, photometric = 0;
    uint32_t unit = 2;
    uint32_t xNum = 300, xDen = 1, yNum = 300, yDen = 1;
    std::vector<uint32_t> map;
};

// The values expected in the header. The palette is asked for entries 0 to colours - 1, so it is
// not called at all when colours is 0.
struct Want {
    uint16_t depth;
    uint32_t colours;
    uint32_t rowBytes;
    uint32_t sizeImage;
    int32_t xPels, yPels;
    Palette palette;
};

struct Case {
    std::string what;
    Page page;
    Want want;
};

// Builds the image record directly, with no file behind it. The caller owns the handle and must
// release it with free_image.
uint32_t make_page_image(const Page &page) {
    ImageSetup setup;
    setup.dir.imageWidth = page.width;
    setup.dir.imageLength = page.length;
    setup.dir.bitsPerSample = page.bits;
    setup.dir.samplesPerPixel = page.samples;
    setup.dir.photometric = page.photometric;
    setup.dir.resolutionUnit = page.unit;
    setup.dir.xResNumerator = page.xNum;
    setup.dir.xResDenominator = page.xDen;
    setup.dir.yResNumerator = page.yNum;
    setup.dir.yResDenominator = page.yDen;
    setup.dir.pageCount = 3;
    setup.colorMap = page.map;
    return make_image(setup);
}

// The 40-byte header is followed by 4 bytes per colour, 40 + 4 * 256 = 1064 bytes at depth 8.
// Starting from zeros covers the fourth byte of each colour entry, which is not set below.
std::vector<uint8_t> expected_block(const Page &page, const Want &want) {
    std::vector<uint8_t> bytes(40 + 4 * want.colours, 0);
    put32(bytes, 0, 40);
    put32(bytes, 4, page.width);
    put32(bytes, 8, page.length);
    put16(bytes, 12, 1);
    put16(bytes, 14, want.depth);
    put32(bytes, 16, 0);
    put32(bytes, 20, want.sizeImage);
    put32(bytes, 24, static_cast<uint32_t>(want.xPels));
    put32(bytes, 28, static_cast<uint32_t>(want.yPels));
    put32(bytes, 32, want.colours);
    put32(bytes, 36, 0);
    for (uint32_t i = 0; i < want.colours; ++i) {
        Rgb c = want.palette(i);
        // Colour entries are stored blue first, the reverse of the order in Rgb.
        bytes[40 + 4 * i] = c.blue;
        bytes[41 + 4 * i] = c.green;
        bytes[42 + 4 * i] = c.red;
    }
    return bytes;
}

// The value depends on the position (0xA5, 0xA4, 0xA7, ...), so bytes moved from one place to
// another show up as well as bytes overwritten.
std::vector<uint8_t> fill_pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(kFill ^ i);
    return bytes;
}

// Takes the bitmap block back from DibInfo the way a host does: it must be locked exactly once.
std::vector<uint8_t> take_bitmap_block(const DibInfo &info) {
    uint32_t block = platform_block_from_address(info.bitmap);
    EXPECT_NE(block, 0u) << "the bitmap block is handed over locked";
    if (block == 0) return {};
    const auto *bytes = reinterpret_cast<const uint8_t *>(info.bitmap);
    // The copy must come before the unlock and the free, after which the address may no longer be
    // used.
    std::vector<uint8_t> copy(bytes, bytes + platform_block_size(block));
    // An unlock result of 0 means no lock is left, so the block was handed over with exactly one.
    EXPECT_EQ(platform_block_unlock(block), 0) << "locked once";
    EXPECT_EQ(platform_block_free(block), 0u);
    return copy;
}

TEST(BuildDibHead, HeaderAndColourTableBytes) {
    // Depth is bits times samples, rounded up to 4 or 8 where needed: 3 bits give 4, 5 bits give
    // 8. Rows are padded to 4 bytes: 101 pixels of 24 bits take 303, stored as 304. Resolutions
    // wrap before they are divided: 50000000 * 100 leaves 705032704 in 32 bits, and a denominator
    // of 2 makes that 352516352. The image size wraps too: 196608 * 30000 becomes 1603272704. At
    // depth 4 a map counts only with photometric 3; at depth 8 it is used with photometric 0 as
    // well.
    const Case cases[] = {
        {"fine fax page", {1728, 2200, 1, 1, 0, 2, 204, 1, 196, 1, {}}, {1, 2, 216, 475200, 8031, 7716, kBlackWhite}},
        {"no dimensions or resolutions", {}, {1, 2, 16, 1600, 11811, 11811, kBlackWhite}},
        {"200 and 100 per inch", {100, 100, 1, 1, 0, 2, 200, 1, 100, 1, {}}, {1, 2, 16, 1600, 7873, 3936, kBlackWhite}},
        {"98 per inch, truncated before the division",
         {100, 100, 1, 1, 0, 2, 98, 1, 2040, 10, {}},
         {1, 2, 16, 1600, 3858, 8031, kBlackWhite}},
        {"per centimetre", {100, 100, 1, 1, 0, 3, 80, 1, 160, 3, {}}, {1, 2, 16, 1600, 8000, 5333, kBlackWhite}},
        {"unit 1 and an unknown unit", {100, 100, 1, 1, 0, 1, 8, 1, 8, 3, {}}, {1, 2, 16, 1600, 800, 266, kBlackWhite}},
        {"x 100 wraps at 32 bits",
         {100, 100, 1, 1, 0, 3, 50000000, 1, 50000000, 2, {}},
         {1, 2, 16, 1600, 705032704, 352516352, kBlackWhite}},
        {"inch product cut to 32 bits",
         {100, 100, 1, 1, 0, 2, 4294967295u, 1, 4294967295u, 4, {}},
         {1, 2, 16, 1600, 1589137860, 397284465, kBlackWhite}},
        {"a denominator of 0 counts as 1",
         {100, 100, 1, 1, 0, 3, 80, 0, 300, 0, {}},
         {1, 2, 16, 1600, 8000, 30000, kBlackWhite}},
        {"width 1", {1, 3, 1, 1, 0, 2, 300, 1, 300, 1, {}}, {1, 2, 4, 12, 11811, 11811, kBlackWhite}},
        {"4 bits, no map", {100, 10, 4, 1, 0, 2, 300, 1, 300, 1, {}}, {4, 16, 52, 520, 11811, 11811, kGrey16}},
        {"4 bits, map, photometric 0: map ignored",
         {100, 10, 4, 1, 0, 2, 300, 1, 300, 1, colour_map(16)},
         {4, 16, 52, 520, 11811, 11811, kGrey16}},
        {"4 bits, map, photometric 3",
         {100, 10, 4, 1, 3, 2, 300, 1, 300, 1, colour_map(16)},
         {4, 16, 52, 520, 11811, 11811, from_map(16)}},
        {"4 bits, photometric 3, no map",
         {100, 10, 4, 1, 3, 2, 300, 1, 300, 1, {}},
         {4, 16, 52, 520, 11811, 11811, kGrey16}},
        {"2 bits: depth 4, map of 4 per colour",
         {100, 10, 2, 1, 3, 2, 300, 1, 300, 1, colour_map(4)},
         {4, 16, 52, 520, 11811, 11811, from_map(4)}},
        {"3 bits: depth 4, grey", {100, 10, 3, 1, 0, 2, 300, 1, 300, 1, {}}, {4, 16, 52, 520, 11811, 11811, kGrey16}},
        {"8 bits, no map", {100, 10, 8, 1, 0, 2, 300, 1, 300, 1, {}}, {8, 256, 100, 1000, 11811, 11811, kGrey256}},
        {"8 bits, map, photometric 0",
         {100, 10, 8, 1, 0, 2, 300, 1, 300, 1, colour_map(256)},
         {8, 256, 100, 1000, 11811, 11811, from_map(256)}},
        {"5 bits: depth 8, map of 32 per colour",
         {100, 10, 5, 1, 0, 2, 300, 1, 300, 1, colour_map(32)},
         {8, 256, 100, 1000, 11811, 11811, from_map(32)}},
        {"7 bits: depth 8", {100, 10, 7, 1, 0, 2, 300, 1, 300, 1, {}}, {8, 256, 100, 1000, 11811, 11811, kGrey256}},
        {"2 samples of 2 bits: depth 4",
         {100, 10, 2, 2, 0, 2, 300, 1, 300, 1, {}},
         {4, 16, 52, 520, 11811, 11811, kGrey16}},
        {"24 bits", {101, 10, 8, 3, 2, 2, 300, 1, 300, 1, {}}, {24, 0, 304, 3040, 11811, 11811, kBlack}},
        {"no samples: depth 0, one black entry",
         {100, 10, 1, 0, 0, 2, 300, 1, 300, 1, {}},
         {0, 1, 0, 0, 11811, 11811, kBlack}},
        {"size image wraps at 32 bits",
         {65536, 30000, 8, 3, 2, 2, 300, 1, 300, 1, {}},
         {24, 0, 196608, 1603272704, 11811, 11811, kBlack}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the image exists, so the check at the end covers both the image's blocks
        // and the bitmap block.
        uint32_t live = platform_test_live_blocks();
        uint32_t hImage = make_page_image(c.page);
        std::vector<uint8_t> recordBefore = block_bytes(hImage);
        // Plants a message that a successful call has no reason to store, so that clearing or
        // replacing it would be noticed.
        store_message(FAX_MSG_READ_ERROR);

        // A plain byte buffer stands behind the DibInfo, which lets the comparison cover all of
        // its bytes, including those that belong to no field checked here.
        std::vector<uint8_t> info = fill_pattern(sizeof(DibInfo));
        DibInfo *dib = reinterpret_cast<DibInfo *>(info.data());
        ASSERT_EQ(OVDLbuildDIBhead(hImage, dib), static_cast<uint32_t>(FAX_OK));
        EXPECT_EQ(current_message(), uint32_t{FAX_MSG_READ_ERROR}) << "success leaves the message alone";

        std::vector<uint8_t> wantInfo = fill_pattern(sizeof(DibInfo));
        DibInfo *want = reinterpret_cast<DibInfo *>(wantInfo.data());
        // The address cannot be predicted, so it is taken from the result; take_bitmap_block
        // checks below that it belongs to a locked block.
        want->bitmap = dib->bitmap;
        want->cleared = 0;
        want->width = c.page.width;
        want->height = c.page.length;
        want->pageCount = 3;
        EXPECT_EQ(first_difference(info, wantInfo), "") << "DibInfo";

        // This also frees the bitmap block, which the count of live blocks at the end relies on.
        EXPECT_EQ(first_difference(take_bitmap_block(*dib), expected_block(c.page, c.want)), "") << "bitmap block";
        EXPECT_TRUE(unlocked(hImage)) << "the image record is left unlocked";
        EXPECT_EQ(first_difference(block_bytes(hImage), recordBefore), "") << "the record is unchanged";
        free_image(hImage);
        EXPECT_EQ(platform_test_live_blocks(), live);
    }
}

// A map shorter than its 3 x 2^bitsPerSample entries is read only as far as it goes.
TEST(BuildDibHead, TruncatedColourMapIsNotReadPastItsEnd) {
    Page page;
    page.bits = 4;
    page.photometric = 3;
    std::vector<uint32_t> full = colour_map(16);
    // 20 of the 48 values: 16 reds and 4 greens. Entry 3 therefore expects red 10, green 17 and
    // blue 0, while entry 4 keeps its red of 13 and has no green.
    page.map.assign(full.begin(), full.begin() + 20);  // all reds, greens 0 to 3, no blues
    Want want{4,
              16,
              52,
              5200,
              11811,
              11811,
              [](uint32_t i) {
                  return Rgb{map_red(i), i < 4 ? map_green(i) : uint8_t{0}, 0}; }};
    uint32_t hImage = make_page_image(page);
    DibInfo info{};
    ASSERT_EQ(OVDLbuildDIBhead(hImage, &info), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(first_difference(take_bitmap_block(info), expected_block(page, want)), "");
    free_image(hImage);
}

TEST(BuildDibHead, EachCallMakesANewBlock) {
    uint32_t hImage = make_page_image(Page{});
    DibInfo first{}, second{};
    ASSERT_EQ(OVDLbuildDIBhead(hImage, &first), static_cast<uint32_t>(FAX_OK));
    ASSERT_EQ(OVDLbuildDIBhead(hImage, &second), static_cast<uint32_t>(FAX_OK));
    // Both blocks are still held here, so the second cannot simply be the first one's handle used
    // again.
    EXPECT_NE(platform_block_from_address(first.bitmap), platform_block_from_address(second.bitmap));
    EXPECT_EQ(first_difference(take_bitmap_block(first), take_bitmap_block(second)), "");
    free_image(hImage);
}

TEST(BuildDibHead, HandleThatCannotBeLockedLeavesDibInfoUntouched) {
    uint32_t freed = make_page_image(Page{});
    // Leaves a handle that was valid once, to be tried next to 0, which never was.
    free_image(freed);
    for (uint32_t hImage : {0u, freed}) {
        uint32_t live = platform_test_live_blocks();
        // Clears the slot in each round, so that the message from handle 0 cannot satisfy the
        // check for the freed one.
        store_message(FAX_MSG_NONE);
        std::vector<uint8_t> info = fill_pattern(sizeof(DibInfo));
        EXPECT_EQ(OVDLbuildDIBhead(hImage, reinterpret_cast<DibInfo *>(info.data())),
                  static_cast<uint32_t>(FAX_RESULT_BAD_HANDLE))
            << "handle " << hImage;
        EXPECT_EQ(current_message(), uint32_t{FAX_MSG_BAD_HANDLE});
        EXPECT_EQ(first_difference(info, fill_pattern(sizeof(DibInfo))), "");
        EXPECT_EQ(platform_test_live_blocks(), live);
    }
}

TEST(BuildDibHead, AllocationFailureWritesAllButTheBitmapAddress) {
    Page page;
    page.width = 1728;
    page.length = 2200;
    uint32_t hImage = make_page_image(page);
    uint32_t live = platform_test_live_blocks();
    std::vector<uint8_t> info = fill_pattern(sizeof(DibInfo));

    // Armed only after the image is built; any earlier and the failure would hit the test's own
    // record instead of the bitmap block.
    platform_test_fail_allocation(1);
    EXPECT_EQ(OVDLbuildDIBhead(hImage, reinterpret_cast<DibInfo *>(info.data())),
              static_cast<uint32_t>(FAX_RESULT_NO_MEMORY));
    EXPECT_EQ(current_message(), uint32_t{FAX_MSG_NO_MEMORY});
    EXPECT_EQ(platform_test_live_blocks(), live) << "no block left behind";
    EXPECT_TRUE(unlocked(hImage));

    // The bitmap field is left at its pattern on purpose: the other fields are written although
    // the call fails, so a caller must go by the result before using the address.
    std::vector<uint8_t> wantInfo = fill_pattern(sizeof(DibInfo));
    DibInfo *want = reinterpret_cast<DibInfo *>(wantInfo.data());
    want->cleared = 0;
    want->width = 1728;
    want->height = 2200;
    want->pageCount = 3;
    EXPECT_EQ(first_difference(info, wantInfo), "") << "offset of the bitmap address untouched";
    free_image(hImage);
}

}  // namespace
}  // namespace describe_test
