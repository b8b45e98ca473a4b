// dib_header.cpp: OVDLbuildDIBhead: the bitmap header and colour table of the current page.
#include "fax/common/message_slot.h"
#include "fax/common/trace.h"
#include "fax/fax.h"
#include "fax/interface/image_record.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kHeaderBytes = 40;
constexpr uint32_t kUnitInch = 2;
// Pixels per metre from pixels per inch: the double nearest 39.37, not 1 / 0.0254 (39.3700787...);
// 200 per inch gives 7873, since the product lies just below 7874.
constexpr double kInchesPerMetre = 39.37;

// Bits per pixel of the bitmap: the sample bits rounded up to a depth the bitmap format has.
uint32_t bitmap_depth(uint32_t sampleBits) {
    if (sampleBits > 8) return 24;
    if (sampleBits >= 5) return 8;
    if (sampleBits >= 2) return 4;
    return sampleBits;
}

// Resolution n / d per resolutionUnit in pixels per metre, in unsigned 32-bit arithmetic.
uint32_t pels_per_metre(uint32_t numerator, uint32_t denominator, uint32_t unit) {
    // The directory reader stores a denominator of 0 as 1; the same here keeps a damaged record
    // from dividing by zero.
    if (denominator == 0) denominator = 1;
    if (unit == kUnitInch) {
        // At most 4294967295 x 39.37, far inside 64 bits; truncated, then cut to 32 bits.
        auto whole = static_cast<uint64_t>(static_cast<double>(numerator) * kInchesPerMetre);
        return static_cast<uint32_t>(whole) / denominator;
    }
    return numerator * 100u / denominator;
}

void set_colour(RgbQuad *entry, uint8_t red, uint8_t green, uint8_t blue) {
    entry->rgbRed = red;
    entry->rgbGreen = green;
    entry->rgbBlue = blue;
}

// Colours from the page's colour map: all reds first, then greens, then blues, 2^bitsPerSample of
// each, 16-bit intensities of which the high byte is taken. Table entries past 2^bitsPerSample, and
// map entries the block does not hold (mapEntries bounds every read), stay black.
void copy_colour_map(const DirectoryRecord &dir, uint32_t mapEntries, RgbQuad *table, uint32_t colours) {
    const auto *map = static_cast<const uint32_t *>(platform_block_lock(dir.colorMap));
    if (map == nullptr) return;
    // A bitsPerSample of 32 or more gives more entries per colour than any table can hold.
    uint64_t perColour = dir.bitsPerSample < 32 ? (uint64_t{1} << dir.bitsPerSample) : (uint64_t{1} << 32);
    uint64_t held = perColour < colours ? perColour : colours;
    auto high_byte = [&](uint64_t index) -> uint8_t {
        return index < mapEntries ? static_cast<uint8_t>(map[index] >> 8) : 0;
    };
    for (uint32_t i = 0; i < held; ++i)
        set_colour(&table[i], high_byte(i), high_byte(perColour + i), high_byte(2 * perColour + i));
    platform_block_unlock(dir.colorMap);
}

void fill_colour_table(const DirectoryRecord &dir, const TableLengths &lengths, RgbQuad *table, uint32_t colours) {
    bool hasMap = dir.colorMap != 0;
    switch (colours) {
        case 2:
            set_colour(&table[1], 255, 255, 255);  // entry 0 is black from the zero fill
            break;
        case 16:
            if (hasMap && dir.photometric == 3) {
                copy_colour_map(dir, lengths.colorMapEntries, table, colours);
                break;
            }
            for (uint32_t i = 0; i < colours; ++i) {
                auto grey = static_cast<uint8_t>(16 * i);
                set_colour(&table[i], grey, grey, grey);
            }
            break;
        case 256:
            if (hasMap) {
                copy_colour_map(dir, lengths.colorMapEntries, table, colours);
                break;
            }
            for (uint32_t i = 0; i < colours; ++i) {
                auto grey = static_cast<uint8_t>(i);
                set_colour(&table[i], grey, grey, grey);
            }
            break;
        default:
            break;  // 0 or 1 entries: nothing to write; depth 0's single entry stays black
    }
}

}  // namespace

extern "C" FAX_EXPORT uint32_t FAX_CALL OVDLbuildDIBhead(uint32_t hImage, DibInfo *info) {
    trace(kTraceEntry, "\t%s-->buildDIBhead(%d)", kSourceName, hImage);
    ImageRecord *record = lock_image(hImage);
    if (record == nullptr) return FAX_RESULT_BAD_HANDLE;
    const DirectoryRecord &dir = record->dir;

    uint32_t depth = bitmap_depth(dir.samplesPerPixel * dir.bitsPerSample);
    uint32_t colours = (1u << depth) & 0x1FF;
    uint32_t rowBytes = ((dir.imageWidth * depth + 31) / 32) * 4;

    info->width = dir.imageWidth;
    info->height = dir.imageLength;
    info->cleared = 0;
    info->pageCount = dir.pageCount;

    uint32_t block = platform_block_alloc(kPlainBlockFlags, kHeaderBytes + 4 * colours);
    auto *bitmap = static_cast<BitmapInfo *>(block != 0 ? platform_block_lock(block) : nullptr);
    if (bitmap == nullptr) {
        if (block != 0) platform_block_free(block);
        unlock_image(hImage);
        return fail(FAX_MSG_NO_MEMORY, FAX_RESULT_NO_MEMORY);
    }

    BitmapInfoHeader &header = bitmap->bmiHeader;
    header.biSize = kHeaderBytes;
    header.biWidth = static_cast<int32_t>(dir.imageWidth);
    header.biHeight = static_cast<int32_t>(dir.imageLength);
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(depth);
    header.biCompression = 0;
    header.biSizeImage = rowBytes * dir.imageLength;
    header.biXPelsPerMeter =
        static_cast<int32_t>(pels_per_metre(dir.xResNumerator, dir.xResDenominator, dir.resolutionUnit));
    header.biYPelsPerMeter =
        static_cast<int32_t>(pels_per_metre(dir.yResNumerator, dir.yResDenominator, dir.resolutionUnit));
    header.biClrUsed = colours;
    header.biClrImportant = 0;
    fill_colour_table(dir, record->tables, bitmap->bmiColors, colours);

    info->bitmap = bitmap;  // the block stays locked: the host unlocks and frees it
    unlock_image(hImage);
    return FAX_OK;
}
