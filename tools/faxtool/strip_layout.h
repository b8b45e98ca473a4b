// strip_layout.h: where a page's coded strips lie, from its directory values and strip tables, and
// whether they all lie within the file.
#ifndef FAXTOOL_STRIP_LAYOUT_H
#define FAXTOOL_STRIP_LAYOUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "fax/fax.h"

namespace faxtool {

struct StripLayout {
    uint32_t strips = 0;
    uint32_t rowsPerStrip = 0;  // at most the page's length
    uint64_t codedBytes = 0;    // the sum of the strips' byte counts
    std::string problem;        // empty when every strip lies within the file
};

// Reads the strip tables through their handles in `dir` (valid until the page is switched).
// `fileSize` counts from the fax header's first byte.
StripLayout strip_layout(const DirectoryRecord &dir, uint64_t fileSize);
// The byte count of each strip, from the same tables (call after strip_layout found no problem).
std::vector<uint32_t> strip_byte_counts(const DirectoryRecord &dir);

}  // namespace faxtool

#endif
