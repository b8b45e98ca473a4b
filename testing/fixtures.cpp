// fixtures.cpp: writer-made pages and files, and the rows they decode to.
#include "testing/fixtures.h"

#include "writer/mh_encoder.h"

namespace fax_testing {

using namespace fax_writer;

// Makes fax pages from bitmaps with the writer, alters them for particular tests, and works out
// the rows a decoder should deliver for the same bitmap. make_page encodes first and rewrites the
// entries afterwards, so an entry can disagree with the coded strips. The file builders hand
// finished pages to build_file.
Page make_page(const Bitmap &bitmap, const PageSpec &spec) {
    FaxPageOptions options;
    options.rowsPerStrip = spec.rowsPerStrip;
    options.encode = spec.encode;
    Page page = fax_page(bitmap, options);
    std::vector<Entry> entries;
    for (Entry entry : page.entries) {
        if (entry.tag == kTagCompression) entry.value = spec.compression;
        // An unset outer optional keeps the writer's entry, a set one with an empty inner value
        // drops it, and an inner value replaces it.
        if (entry.tag == kTagRowsPerStrip && spec.storedRowsPerStrip) {
            if (!*spec.storedRowsPerStrip) continue;
            entry.value = **spec.storedRowsPerStrip;
        }
        entries.push_back(entry);
    }
    page.entries = entries;
    return page;
}

Page page_of(const Bitmap &bitmap, uint32_t rowsPerStrip) {
    PageSpec spec;
    spec.rowsPerStrip = rowsPerStrip;
    return make_page(bitmap, spec);
}

std::vector<uint8_t> two_page_file() {
    return build_file({page_of(random_bitmap(40, 6, 1, 0.4)), page_of(random_bitmap(24, 5, 2, 0.4), 2)});
}

Page plain_page(std::vector<Entry> extra) {
    Page page;
    page.strips = {{0x00, 0x01, 0x02, 0x03}};
    page.entries = {short_entry(kTagImageWidth, 16), short_entry(kTagImageLength, 4), short_entry(kTagCompression, 3),
                    strip_offsets_entry(), strip_byte_counts_entry()};
    page.entries.insert(page.entries.end(), extra.begin(), extra.end());
    return page;
}

Page page_with_zero_run(const Bitmap &bitmap, uint32_t at, size_t zeros) {
    EncodeOptions options;
    options.fillBits = true;  // every EOL ends a byte, so the zeros are whole bytes of fill
    // The return-to-control code ends a page, so only the second piece may carry it.
    options.rtc = false;
    std::vector<uint8_t> strip = encode_rows(bitmap, 0, at, options);
    options.rtc = true;
    strip.insert(strip.end(), zeros, 0);
    const std::vector<uint8_t> rest = encode_rows(bitmap, at, bitmap.height - at, options);
    strip.insert(strip.end(), rest.begin(), rest.end());
    // With one strip per page, the entries from page_of suit the single strip that replaces its
    // data.
    Page page = page_of(bitmap);
    page.strips = {strip};
    return page;
}

std::vector<uint8_t> zero_run_file(uint32_t zeros) { return build_file({page_with_zero_run(text_like_bitmap(64, 10, 7), 3, zeros)}); }

std::vector<uint8_t> decoded_row(const Bitmap &bitmap, uint32_t y, bool paintBlack) {
    const uint32_t bytes = bitmap.row_bytes();
    std::vector<uint8_t> row(bytes);
    for (uint32_t i = 0; i < bytes; ++i) {
        const uint8_t black = bitmap.bits[uint64_t{y} * bytes + i];
        row[i] = paintBlack ? static_cast<uint8_t>(~black) : black;
    }
    // Sets the bits past the width: for 20 pixels, 0xFF >> 4 = 0x0F fills the low half of the
    // third byte. Without the condition, a width divisible by 8 would turn its whole last byte to
    // 1.
    if (bitmap.width % 8 != 0) row[bytes - 1] |= static_cast<uint8_t>(0xFF >> (bitmap.width % 8));
    return row;
}

std::vector<std::vector<uint8_t>> decoded_rows(const Bitmap &bitmap) {
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t y = 0; y < bitmap.height; ++y) rows.push_back(decoded_row(bitmap, y));
    return rows;
}

}  // namespace fax_testing
