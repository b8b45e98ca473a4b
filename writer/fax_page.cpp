// fax_page: a complete one-bit page, its directory entries and its strips coded from a bitmap.
#include <algorithm>

#include "writer/fax_file.h"

namespace fax_writer {

namespace {

// Builds the description of an ordinary fax page and makes small edits to such descriptions.
// fax_page fills in the entries and codes the bitmap strip by strip, while the offsets and byte
// counts of the strips stay open until build_file places them. with_entry and without_entry work
// on their own copy of the page and return it, so calls can be nested.
constexpr uint32_t kCompressionGroup3 = 3;
constexpr uint32_t kPhotometricWhiteIsZero = 0;
constexpr uint32_t kT4FillBits = 4;
constexpr uint32_t kResolutionUnitInch = 2;
constexpr uint32_t kXResolution = 204;  // pixels per inch across the page
constexpr uint32_t kYResolutionFine = 196;
constexpr uint32_t kYResolutionNormal = 98;

}  // namespace

Page fax_page(const Bitmap &bitmap, const FaxPageOptions &options) {
    const uint32_t rowsPerStrip = options.rowsPerStrip != 0 ? options.rowsPerStrip : bitmap.height;
    Page page;
    // Listed in ascending tag order, 256 to 296, since build_file writes entries in the order
    // given and does not sort them.
    page.entries = {
        long_entry(kTagImageWidth, bitmap.width),
        long_entry(kTagImageLength, bitmap.height),
        short_entry(kTagBitsPerSample, 1),
        short_entry(kTagCompression, kCompressionGroup3),
        short_entry(kTagPhotometric, kPhotometricWhiteIsZero),
        short_entry(kTagFillOrder, static_cast<uint32_t>(options.encode.fillOrder)),
        strip_offsets_entry(),
        short_entry(kTagSamplesPerPixel, 1),
        long_entry(kTagRowsPerStrip, rowsPerStrip),
        strip_byte_counts_entry(),
        rational_entry(kTagXResolution, kXResolution, 1),
        rational_entry(kTagYResolution, options.fine ? kYResolutionFine : kYResolutionNormal, 1),
        long_entry(kTagT4Options, options.encode.fillBits ? kT4FillBits : 0),
        short_entry(kTagResolutionUnit, kResolutionUnitInch),
    };
    // Computed in 64 bits: first + rowsPerStrip can pass 2^32 on the last strip.
    uint64_t first = 0;
    // Runs at least once, so a bitmap without rows still gets a strip. 2500 rows at 1000 a strip
    // give strips of 1000, 1000 and 500. rowsPerStrip can be 0 only when the height is 0, so the
    // loop cannot stall.
    do {
        const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(rowsPerStrip, bitmap.height - first));
        page.strips.push_back(encode_rows(bitmap, static_cast<uint32_t>(first), rows, options.encode));
        first += rows;
    } while (first < bitmap.height);
    return page;
}

Page with_entry(Page page, const Entry &replacement) {
    for (Entry &entry : page.entries)
        if (entry.tag == replacement.tag) {
            // The whole entry is replaced in its place, fill and outOfLine included. Only the
            // first match changes; later entries with the same tag stay.
            entry = replacement;
            return page;
        }
    page.entries.push_back(replacement);
    return page;
}

Page without_entry(Page page, uint16_t tag) {
    // The remaining entries keep their order, and a tag the page does not have leaves it
    // unchanged.
    page.entries.erase(std::remove_if(page.entries.begin(), page.entries.end(),
                                      [tag](const Entry &entry) { return entry.tag == tag; }),
                       page.entries.end());
    return page;
}

}  // namespace fax_writer
