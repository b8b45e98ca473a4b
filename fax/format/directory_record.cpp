// directory_record.cpp: initial values, derived fields and the strip-offset lookup.
#include "fax/format/directory_record.h"

#include "platform/platform.h"

// Gives a directory record its starting values, works out row size and strip count, and turns a
// strip number into a file position. The starting values go in first because directory entries
// overwrite them. The derived fields need the final width, length and sample values, and the strip
// lookup relies on the strip count they leave.
void set_defaults(DirectoryRecord *dir) {
    dir->subfileType = 1;
    dir->imageWidth = 100;
    dir->imageLength = 100;
    dir->bitsPerSample = 1;
    dir->compression = 1;
    dir->stripsPerImage = 1;
    dir->rowsPerStrip = 0xFFFFFFFFu;
    dir->photometric = 0;
    dir->minSampleValue = 0;
    dir->maxSampleValue = 1;
    dir->threshholding = 1;
    dir->fillOrder = 1;
    dir->xResNumerator = 300;
    dir->xResDenominator = 1;
    dir->yResNumerator = 300;
    dir->yResDenominator = 1;
    dir->reserved92 = 0;
    dir->reserved96 = 0;
    dir->colorMap = 0;
    dir->reserved108 = 2;
    dir->reserved112 = 1;
    dir->samplesPerPixel = 1;
    dir->planarConfig = 1;
    dir->reserved128 = 2;
    dir->bytesPerRow = 1;
    dir->resolutionUnit = 2;
    dir->reserved140 = 0;
    dir->group3Options = 0;
    dir->group4Options = 0;
}

void set_derived_fields(DirectoryRecord *dir) {
    // Rounds up to whole bytes: width 1729 with one 1-bit sample gives 1736 / 8 = 217.
    dir->bytesPerRow = (dir->imageWidth * dir->samplesPerPixel * dir->bitsPerSample + 7) / 8;
    if (dir->rowsPerStrip == 0) {
        dir->stripsPerImage = 1;
        return;
    }
    // With the initial rowsPerStrip of 0xFFFFFFFF the sum wraps: length 100 gives 98, which
    // divides to 0 and becomes 1 below.
    uint32_t strips = (dir->imageLength + dir->rowsPerStrip - 1) / dir->rowsPerStrip;
    dir->stripsPerImage = strips != 0 ? strips : 1;
}

uint32_t strip_offset(const DirectoryRecord *dir, const TableLengths *lengths, uint32_t baseOffset, uint32_t strip) {
    uint64_t n = dir->stripsPerImage > 1 ? dir->stripsPerImage : 1;
    // Three planes triple the valid range: 4 strips per image accept 0 to 11.
    if (dir->planarConfig == 2) n *= 3;
    if (n <= 1 || dir->stripOffsets == 0 || lengths->stripOffsetEntries == 0) return baseOffset + dir->stripOffset;
    uint32_t index = strip < n ? strip : 0;
    if (index >= lengths->stripOffsetEntries) index = 0;
    const auto *entries = static_cast<const uint32_t *>(platform_block_lock(dir->stripOffsets));
    if (entries == nullptr) return baseOffset + dir->stripOffset;
    uint32_t offset = entries[index];
    platform_block_unlock(dir->stripOffsets);
    return baseOffset + offset;
}
