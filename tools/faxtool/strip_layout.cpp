// strip_layout.cpp: the module trusts its strip tables; a host that is about to read a page checks
// them first, so that a truncated file is reported instead of decoded as whatever lies past its end.
#include "tools/faxtool/strip_layout.h"

#include <algorithm>
#include <vector>

#include "platform/platform.h"

namespace faxtool {
namespace {

// The entries of a table block, or none for handle 0. Each entry is a 32-bit value.
std::vector<uint32_t> table_entries(uint32_t handle) {
    std::vector<uint32_t> entries;
    if (handle == 0) return entries;
    const void *table = platform_block_lock(handle);
    if (table == nullptr) return entries;
    entries.resize(platform_block_size(handle) / 4);
    std::copy_n(static_cast<const uint32_t *>(table), entries.size(), entries.begin());
    platform_block_unlock(handle);
    return entries;
}

}  // namespace

std::vector<uint32_t> strip_byte_counts(const DirectoryRecord &dir) {
    if (dir.stripsPerImage <= 1) return {dir.stripByteCount};
    std::vector<uint32_t> counts = table_entries(dir.stripByteCounts);
    counts.resize(dir.stripsPerImage);
    return counts;
}

StripLayout strip_layout(const DirectoryRecord &dir, uint64_t fileSize) {
    StripLayout layout;
    layout.strips = std::max<uint32_t>(dir.stripsPerImage, 1);
    layout.rowsPerStrip = std::min(dir.rowsPerStrip, dir.imageLength);
    std::vector<uint32_t> offsets, counts;
    if (layout.strips == 1) {
        offsets.push_back(dir.stripOffset);
        counts.push_back(dir.stripByteCount);
    } else {
        offsets = table_entries(dir.stripOffsets);
        counts = table_entries(dir.stripByteCounts);
        if (offsets.size() < layout.strips || counts.size() < layout.strips) {
            layout.problem =
                "the strip tables hold fewer entries than the page's " + std::to_string(layout.strips) + " strips";
            return layout;
        }
    }
    for (uint32_t strip = 0; strip < layout.strips; ++strip) {
        layout.codedBytes += counts[strip];
        uint64_t end = static_cast<uint64_t>(offsets[strip]) + counts[strip];
        if (layout.problem.empty() && (offsets[strip] >= fileSize || end > fileSize)) {
            layout.problem = "the coded data runs past the end of the file (the file is truncated)";
            if (layout.strips > 1) layout.problem = "strip " + std::to_string(strip + 1) + ": " + layout.problem;
        }
    }
    return layout;
}

}  // namespace faxtool
