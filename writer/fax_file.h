// Fax-file writer: pages of directory entries, value tables and strips laid out into one file image.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "writer/bitmap.h"
#include "writer/mh_encoder.h"

namespace fax_writer {

enum FieldType : uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5 };

// Tags of the fields a fax page uses, so fixtures read by name.
constexpr uint16_t kTagNewSubfileType = 254;
constexpr uint16_t kTagSubfileType = 255;
constexpr uint16_t kTagImageWidth = 256;
constexpr uint16_t kTagImageLength = 257;
constexpr uint16_t kTagBitsPerSample = 258;
constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagPhotometric = 262;
constexpr uint16_t kTagThreshholding = 263;
constexpr uint16_t kTagFillOrder = 266;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagSamplesPerPixel = 277;
constexpr uint16_t kTagRowsPerStrip = 278;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagMinSampleValue = 280;
constexpr uint16_t kTagMaxSampleValue = 281;
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagPlanarConfiguration = 284;
constexpr uint16_t kTagT4Options = 292;
constexpr uint16_t kTagT6Options = 293;
constexpr uint16_t kTagResolutionUnit = 296;
constexpr uint16_t kTagPredictor = 317;
constexpr uint16_t kTagColorMap = 320;

// One directory entry, written exactly as given: the writer never sorts, checks or mends entries.
struct Entry {
    uint16_t tag = 0;
    uint16_t type = SHORT;
    uint32_t count = 1;
    uint32_t value = 0;
    std::vector<uint8_t> outOfLine;  // when not empty: stored in the file, value = its offset
    // When not none: count = the page's number of strips, and the value (one strip: the value itself,
    // a SHORT masked to 16 bits) or a table of the entry's type (SHORT 2 bytes each, otherwise 4) is
    // made from the page's strips. Overrides count, value and outOfLine.
    enum class Fill { none, stripOffsets, stripByteCounts } fill = Fill::none;
};

// Value fields are written as given: a short_entry value above 0xFFFF keeps its high bits in the file.
Entry short_entry(uint16_t tag, uint32_t value);                               // type SHORT, count 1
Entry long_entry(uint16_t tag, uint32_t value);                                // type LONG, count 1
Entry raw_entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value);  // exactly as given, may be malformed
// Out of line, count = values.size(); each value in the type's width: BYTE and ASCII 1 byte,
// SHORT 2, every other type 4.
Entry table_entry(uint16_t tag, uint16_t type, const std::vector<uint32_t> &values);
Entry rational_entry(uint16_t tag, uint32_t numerator, uint32_t denominator);  // RATIONAL, count 1, 8 bytes out of line
Entry strip_offsets_entry(uint16_t type = LONG);  // count = number of strips; one strip: the offset itself
Entry strip_byte_counts_entry(uint16_t type = LONG);

struct Page {
    std::vector<Entry> entries;
    std::vector<std::vector<uint8_t>> strips;  // coded bytes of each strip, placed in the file in order
    // Link the next-directory offset to page k's directory (k may be earlier: a loop); default: the
    // following page, 0 after the last. build_file throws std::out_of_range for a k that is no page.
    std::optional<int> nextPage;
    std::optional<uint32_t>
        nextOffset;  // or a raw stored next-directory offset (e.g. past the end); wins over nextPage
};

struct FileOptions {
    std::array<uint8_t, 2> mark{{'F', 'F'}};  // "II"/"MM" for refusal tests
    uint32_t baseOffset = 0;                  // the file starts this many bytes into the buffer (filled with 0xEE)
    std::optional<uint32_t> firstDirectory;   // raw first-directory offset override (0 = no pages)
};

// Where build_file put things; every offset as stored, that is counted from the header's first byte.
struct Layout {
    std::vector<uint32_t> directoryOffsets;
    std::vector<std::vector<uint32_t>> stripOffsets;
    uint32_t size = 0;                               // bytes from the header's first byte to the end of the buffer
    std::vector<std::vector<uint32_t>> valueFields;  // per page, the value field written for each entry
};

// Lays out the header, then for each page its strips, its out-of-line values (each starting on an
// even offset) and its directory (at an even offset). Throws std::length_error when a page has more
// than 65535 entries or an offset would not fit 32 bits.
std::vector<uint8_t> build_file(const std::vector<Page> &pages, const FileOptions &options = {},
                                Layout *layout = nullptr);

// A complete one-bit fax page: ImageWidth, ImageLength, BitsPerSample 1, Compression 3, Photometric 0,
// FillOrder, StripOffsets, SamplesPerPixel 1, RowsPerStrip, StripByteCounts, XResolution 204/1,
// YResolution 196/1 (fine) or 98/1 (normal), T4Options (4 when fillBits), ResolutionUnit 2; strips of
// rowsPerStrip rows (0 = one strip) each coded with encode_rows (every strip ends with RTC when
// options.rtc). A bitmap of 0 rows gets one strip holding only what encode_rows gives for no rows.
struct FaxPageOptions {
    uint32_t rowsPerStrip = 0;
    bool fine = true;
    EncodeOptions encode;
};
Page fax_page(const Bitmap &bitmap, const FaxPageOptions &options = {});

// The page with its entry of `replacement`'s tag replaced by it (appended when the page has none).
Page with_entry(Page page, const Entry &replacement);
// The page without its entries of `tag`.
Page without_entry(Page page, uint16_t tag);

}  // namespace fax_writer
