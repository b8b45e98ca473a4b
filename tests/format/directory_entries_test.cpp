// Directory entries as a page switch applies them: every tag's action, store-before-test, order, tables.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fax/common/message_slot.h"
#include "fax/fax.h"
#include "testing/checks.h"
#include "testing/fixtures.h"
#include "testing/hand_image.h"
#include "testing/opened_image.h"
#include "writer/fax_file.h"

namespace {

using namespace fax_writer;
using fax_testing::FieldWant;
using fax_testing::ImageTest;
using fax_testing::Opened;

// Checks what each kind of directory entry does to the image record when a page is entered. A case
// lists the entries of page 1, which are built into a two-page file and applied by switching to
// that page from a plain page 0. The result, the message and a copy of the record are taken before
// the image is closed, then compared with the case's wanted fields and tables. The last two tests
// look at what a switch must leave alone: bytes that unlisted tags must not touch, and fields that
// carry over from page 0.
constexpr uint32_t kPastTheEnd = 0x00FFFFF0;  // a value-field offset far behind every fixture's end

// Attaches value bytes without touching the entry's type, count or value. That lets a case declare
// one thing and store another, as with the XResolution typed SHORT with count 5 whose bytes are
// two 32-bit numbers.
Entry with_bytes(Entry entry, std::vector<uint8_t> bytes) {
    entry.outOfLine = std::move(bytes);
    return entry;
}

// What one switch left behind. The view is a copy made while the image was open, so the checks can
// read it after the close.
struct Applied {
    uint32_t result;
    uint32_t message;
    fax_testing::RecordView view;
};

// Opens a file whose page 0 is plain and whose page 1 holds only `entries`, switches to page 1 and
// copies the record out.
Applied apply_as_page_1(const std::vector<Entry> &entries) {
    // Page 1 gets no default entries, so a field that a case does not set shows what the switch
    // itself leaves there, such as the ImageLength of 100 that the RowsPerStrip cases rely on.
    Page second;
    second.entries = entries;
    // Page 0 has to be sound: the entries under test sit on page 1, so a rejection shows up in the
    // switch and not in the opening.
    Opened image = fax_testing::open_bytes(build_file({fax_testing::plain_page(), second}));
    EXPECT_EQ(image.result, static_cast<uint32_t>(FAX_OK)) << "page 0 does not open";
    Applied out{};
    // Without an open image there is no handle to switch or view. The caller then gets zeroed
    // values, and the failure recorded above says why.
    if (image.result != FAX_OK) return out;
    // Clears the slot after the opening, so that a message found later comes from the switch.
    store_message(FAX_MSG_NONE);
    // The result is kept and not asserted, because many cases expect the switch to fail and still
    // check the record afterwards.
    out.result = OVDLset_page(image.hImage, 1);
    out.message = current_message();
    // Must come before the close, and runs after a failed switch too: Compression 7 is refused,
    // yet its case wants to see the 7 in the record.
    out.view = fax_testing::view(image.hImage);
    EXPECT_EQ(OVDLclose_image(image.hImage), static_cast<uint32_t>(FAX_OK));
    return out;
}

// One row of the table, filled by position. A row that checks only a later table has to write the
// members before it, which is why the ColorMap rows carry empty fields and two nullopts.
struct TagCase {
    const char *name;
    std::vector<Entry> entries;
    uint32_t wantResult;
    uint32_t wantMessage;
    std::vector<FieldWant> fields = {};
    // Entries of each table, by the length kept beside the record; nullopt: not checked.
    std::optional<std::vector<uint32_t>> stripOffsets = std::nullopt, stripByteCounts = std::nullopt,
                                         colorMap = std::nullopt;
};

// Formats a table for a failure text: 7 and 9 give "{7, 9}", and an empty table gives "{}".
std::string show(const std::vector<uint32_t> &values) {
    std::string out = "{";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
    return out + "}";
}

// Compares length and contents together. An empty wanted vector is a real check, that the table
// has no entries, while nullopt skips the comparison.
void check_table(const TagCase &c, const char *name, const std::optional<std::vector<uint32_t>> &want,
                 const std::vector<uint32_t> &have) {
    if (want && *want != have)
        ADD_FAILURE() << c.name << ": " << name << " have " << show(have) << ", want " << show(*want);
}

// Lays the values out low byte first, the order in which the file stores them: 300 becomes 2C 01
// 00 00, so {300, 2} makes the 8 bytes of a numerator and a denominator.
std::vector<uint8_t> longs(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

class DirectoryEntries : public ImageTest {};

// The derived fields follow from the stored ones. With 1 bit per sample, a width of 100 needs 13
// bytes a row (100 / 8 rounded up) and 203 needs 26; 203 with 3 samples per pixel is 609 bits, so
// 77. A width of 65536 + 100 is cut to its low 16 bits, 100, before that sum is made.
TEST_F(DirectoryEntries, EveryTagAction) {
    // A map for 1 bit per sample: 3 x 2^1 = 6 values. 0xFFFF and 0x8000 are among them because
    // they would come out wrong if the 16-bit values were sign-extended.
    const std::vector<uint32_t> sixShorts = {0xFFFF, 0, 1, 2, 0x8000, 5};
    // A map for 2 bits per sample: 3 x 2^2 = 12 values. When it comes first and sixShorts replaces
    // it, the bits are still 1, so only its first 6 values are in play.
    const std::vector<uint32_t> twelveShorts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFFFF};
    // Strip tables of a type other than SHORT or LONG are read as count x 2 bytes and not widened:
    // BYTE with count 2 takes 01 02 03 04, which is 0x04030201 in the first entry and leaves 0 in
    // the second. The count 0x40000001 is chosen because times 4 it is 0x100000004, which would
    // wrap to 4 in 32 bits. RowsPerStrip is lowered against the ImageLength known at that moment,
    // but strips are counted at the end: 150 becomes 100, then a length of 200 gives 2 strips.
    const TagCase cases[] = {
        // Single values: the low 16 bits whatever the type, and no test of type or count.
        {"ImageWidth LONG 2^16 + 100",
         {raw_entry(kTagImageWidth, LONG, 1, 65536 + 100)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(imageWidth, 100), FAX_FIELD(bytesPerRow, 13)}},
        {"ImageWidth with count 5",
         {raw_entry(kTagImageWidth, SHORT, 5, 203)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(imageWidth, 203), FAX_FIELD(bytesPerRow, 26)}},
        {"ImageLength LONG",
         {raw_entry(kTagImageLength, LONG, 1, 0x10005)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(imageLength, 5)}},
        {"SubfileType",
         {raw_entry(kTagSubfileType, LONG, 1, 0x30002)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(subfileType, 2)}},
        {"Threshholding is 16 bits",
         {raw_entry(kTagThreshholding, LONG, 1, 0x00030002)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(threshholding, 2), FieldWant{"bytes 62-63", 62, 2, 0}}},
        {"FillOrder", {raw_entry(kTagFillOrder, LONG, 1, 0x10002)}, FAX_OK, FAX_MSG_NONE, {FAX_FIELD(fillOrder, 2)}},
        {"SamplesPerPixel",
         {short_entry(kTagImageWidth, 203), short_entry(kTagSamplesPerPixel, 3)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(samplesPerPixel, 3), FAX_FIELD(bytesPerRow, 77)}},
        {"Min/MaxSampleValue",
         {raw_entry(kTagMinSampleValue, LONG, 1, 0x70001), raw_entry(kTagMaxSampleValue, LONG, 1, 0x7000F)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(minSampleValue, 1), FAX_FIELD(maxSampleValue, 15)}},
        {"T4Options and T6Options take all 32 bits",
         {raw_entry(kTagT4Options, SHORT, 1, 0xFFFF0005), raw_entry(kTagT6Options, SHORT, 1, 0x80000002)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(group3Options, 0xFFFF0005), FAX_FIELD(group4Options, 0x80000002)}},
        {"ResolutionUnit",
         {raw_entry(kTagResolutionUnit, LONG, 1, 0x20003)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(resolutionUnit, 3)}},
        {"a later entry overwrites an earlier one",
         {short_entry(kTagImageWidth, 10), short_entry(kTagImageWidth, 20)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(imageWidth, 20)}},

        // Strip offsets and byte counts.
        {"StripOffsets count 1 LONG takes 32 bits",
         {raw_entry(kTagStripOffsets, LONG, 1, 0x12345678)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(stripOffset, 0x12345678), FAX_FIELD(stripOffsets, 0)}},
        {"StripOffsets count 1 SHORT takes 16 bits",
         {raw_entry(kTagStripOffsets, SHORT, 1, 0x12345678)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(stripOffset, 0x5678), FAX_FIELD(stripOffsets, 0)}},
        {"StripByteCounts count 1 SHORT takes 32 bits",
         {raw_entry(kTagStripByteCounts, SHORT, 1, 0x12345678)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(stripByteCount, 0x12345678), FAX_FIELD(stripByteCounts, 0)}},
        {"StripOffsets SHORT table widened",
         {table_entry(kTagStripOffsets, SHORT, {100, 0xFFFF})},
         FAX_OK,
         FAX_MSG_NONE,
         {},
         std::vector<uint32_t>{100, 0xFFFF}},
        {"StripByteCounts LONG table",
         {table_entry(kTagStripByteCounts, LONG, {7, 0x80000001, 9})},
         FAX_OK,
         FAX_MSG_NONE,
         {},
         std::nullopt,
         std::vector<uint32_t>{7, 0x80000001, 9}},
        {"StripOffsets BYTE: count x 2 raw bytes",
         {with_bytes(raw_entry(kTagStripOffsets, BYTE, 2, 0), {1, 2, 3, 4, 5, 6, 7, 8})},
         FAX_OK,
         FAX_MSG_NONE,
         {},
         std::vector<uint32_t>{0x04030201, 0}},
        {"StripOffsets RATIONAL: count x 2 raw bytes",
         {with_bytes(raw_entry(kTagStripOffsets, RATIONAL, 3, 0), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
         FAX_OK,
         FAX_MSG_NONE,
         {},
         std::vector<uint32_t>{0x04030201, 0x0605, 0}},
        {"StripOffsets count 0: a table of no entries",
         {raw_entry(kTagStripOffsets, LONG, 0, 8)},
         FAX_OK,
         FAX_MSG_NONE,
         {},
         std::vector<uint32_t>{}},
        {"a second StripOffsets table replaces the first",
         {table_entry(kTagStripOffsets, LONG, {1, 2}), table_entry(kTagStripOffsets, LONG, {3, 4, 5})},
         FAX_OK,
         FAX_MSG_NONE,
         {},
         std::vector<uint32_t>{3, 4, 5}},
        {"a StripOffsets value after a table drops the table",
         {table_entry(kTagStripOffsets, LONG, {1, 2}), long_entry(kTagStripOffsets, 99)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(stripOffset, 99), FAX_FIELD(stripOffsets, 0)},
         std::vector<uint32_t>{}},
        {"a second StripByteCounts table replaces the first",
         {table_entry(kTagStripByteCounts, SHORT, {1, 2}), table_entry(kTagStripByteCounts, SHORT, {3, 4, 5})},
         FAX_OK,
         FAX_MSG_NONE,
         {},
         std::nullopt,
         std::vector<uint32_t>{3, 4, 5}},
        {"StripOffsets table past the end of the file",
         {raw_entry(kTagStripOffsets, LONG, 4, kPastTheEnd)},
         FAX_RESULT_NO_MEMORY,
         FAX_MSG_NO_MEMORY,
         {FAX_FIELD(stripOffsets, 0)}},
        {"StripOffsets count whose bytes pass 32 bits",
         {raw_entry(kTagStripOffsets, LONG, 0x40000001, 16)},
         FAX_RESULT_NO_MEMORY,
         FAX_MSG_NO_MEMORY,
         {FAX_FIELD(stripOffsets, 0)}},
        {"StripByteCounts count over the table limit",
         {raw_entry(kTagStripByteCounts, SHORT, 196609, 16)},
         FAX_RESULT_NO_MEMORY,
         FAX_MSG_NO_MEMORY,
         {FAX_FIELD(stripByteCounts, 0)}},

        // RowsPerStrip and the strip count.
        {"RowsPerStrip LONG 0xFFFFFFFF lowered to ImageLength",
         {long_entry(kTagRowsPerStrip, 0xFFFFFFFF)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(rowsPerStrip, 100), FAX_FIELD(stripsPerImage, 1)}},
        {"RowsPerStrip SHORT takes 16 bits",
         {raw_entry(kTagRowsPerStrip, SHORT, 1, 0x10020)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(rowsPerStrip, 32), FAX_FIELD(stripsPerImage, 4)}},
        {"RowsPerStrip before ImageLength sees 100",
         {short_entry(kTagRowsPerStrip, 150), short_entry(kTagImageLength, 200)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(rowsPerStrip, 100), FAX_FIELD(imageLength, 200), FAX_FIELD(stripsPerImage, 2)}},
        {"RowsPerStrip 0 is kept; one strip",
         {short_entry(kTagRowsPerStrip, 0)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(rowsPerStrip, 0), FAX_FIELD(stripsPerImage, 1)}},
        {"RowsPerStrip lowered to an ImageLength of 0",
         {short_entry(kTagImageLength, 0), short_entry(kTagRowsPerStrip, 10)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(rowsPerStrip, 0), FAX_FIELD(stripsPerImage, 1)}},

        // Resolutions: 8 bytes whatever the type and count.
        {"XResolution denominator 0 stored as 1",
         {rational_entry(kTagXResolution, 204, 0)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(xResNumerator, 204), FAX_FIELD(xResDenominator, 1)}},
        {"XResolution typed SHORT with count 5",
         {with_bytes(raw_entry(kTagXResolution, SHORT, 5, 0), longs({300, 2}))},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(xResNumerator, 300), FAX_FIELD(xResDenominator, 2)}},
        {"YResolution",
         {rational_entry(kTagYResolution, 196, 1)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(yResNumerator, 196), FAX_FIELD(yResDenominator, 1)}},
        {"XResolution past the end",
         {raw_entry(kTagXResolution, RATIONAL, 1, kPastTheEnd)},
         FAX_RESULT_NO_MEMORY,
         FAX_MSG_NO_MEMORY,
         {FAX_FIELD(xResNumerator, 300)}},
        {"YResolution past the end",
         {raw_entry(kTagYResolution, RATIONAL, 1, kPastTheEnd)},
         FAX_RESULT_NO_MEMORY,
         FAX_MSG_NO_MEMORY,
         {FAX_FIELD(yResNumerator, 300)}},

        // BitsPerSample.
        {"BitsPerSample count 0",
         {raw_entry(kTagBitsPerSample, SHORT, 0, 4)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(bitsPerSample, 4)}},
        {"BitsPerSample count 1 LONG takes 16 bits",
         {raw_entry(kTagBitsPerSample, LONG, 1, 0x10008)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(bitsPerSample, 8)}},
        {"BitsPerSample 8, 8, 8",
         {table_entry(kTagBitsPerSample, SHORT, {8, 8, 8})},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(bitsPerSample, 8)}},
        {"BitsPerSample LONG 16, 16, 16",
         {table_entry(kTagBitsPerSample, LONG, {16, 16, 16})},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(bitsPerSample, 16)}},
        {"BitsPerSample 8, 8, 16",
         {table_entry(kTagBitsPerSample, SHORT, {8, 8, 16})},
         FAX_RESULT_UNSUPPORTED,
         FAX_MSG_BITS_PER_SAMPLE,
         {FAX_FIELD(bitsPerSample, 1)}},
        {"BitsPerSample count 2",
         {table_entry(kTagBitsPerSample, SHORT, {8, 8})},
         FAX_RESULT_UNSUPPORTED,
         FAX_MSG_BITS_PER_SAMPLE},
        {"BitsPerSample table of 3 past the end",
         {raw_entry(kTagBitsPerSample, SHORT, 3, kPastTheEnd)},
         FAX_RESULT_NO_MEMORY,
         FAX_MSG_NO_MEMORY,
         {FAX_FIELD(bitsPerSample, 1)}},

        // Options stored before they are tested.
        {"Compression 7",
         {short_entry(kTagCompression, 7)},
         FAX_RESULT_UNSUPPORTED,
         FAX_MSG_COMPRESSION,
         {FAX_FIELD(compression, 7), FAX_FIELD(stripsPerImage, 1), FAX_FIELD(bytesPerRow, 1)}},
        {"Compression LONG 2^16 + 3",
         {raw_entry(kTagCompression, LONG, 1, 0x10003)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(compression, 3)}},
        {"Compression 32773",
         {short_entry(kTagCompression, 32773)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(compression, 32773)}},
        {"Photometric 3", {short_entry(kTagPhotometric, 3)}, FAX_OK, FAX_MSG_NONE, {FAX_FIELD(photometric, 3)}},
        {"Photometric 4",
         {short_entry(kTagPhotometric, 4)},
         FAX_RESULT_UNSUPPORTED,
         FAX_MSG_PHOTOMETRIC,
         {FAX_FIELD(photometric, 4)}},
        {"PlanarConfiguration 3 with 1 bit per sample is ignored",
         {short_entry(kTagPlanarConfiguration, 3)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(planarConfig, 1)}},
        {"PlanarConfiguration before BitsPerSample 8 is ignored",
         {short_entry(kTagPlanarConfiguration, 3), short_entry(kTagBitsPerSample, 8)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(planarConfig, 1), FAX_FIELD(bitsPerSample, 8)}},
        {"PlanarConfiguration 2 with 8 bits",
         {short_entry(kTagBitsPerSample, 8), short_entry(kTagPlanarConfiguration, 2)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(planarConfig, 2)}},
        {"PlanarConfiguration 3 with 8 bits",
         {short_entry(kTagBitsPerSample, 8), short_entry(kTagPlanarConfiguration, 3)},
         FAX_RESULT_UNSUPPORTED,
         FAX_MSG_PLANAR_CONFIG,
         {FAX_FIELD(planarConfig, 3)}},
        {"Predictor 2", {short_entry(kTagPredictor, 2)}, FAX_OK, FAX_MSG_NONE, {FAX_FIELD(predictor, 2)}},
        {"Predictor 3",
         {short_entry(kTagPredictor, 3)},
         FAX_RESULT_UNSUPPORTED,
         FAX_MSG_PREDICTOR,
         {FAX_FIELD(predictor, 3)}},
        {"entries after a rejected one are not applied",
         {short_entry(kTagCompression, 7), short_entry(kTagImageWidth, 77)},
         FAX_RESULT_UNSUPPORTED,
         FAX_MSG_COMPRESSION,
         {FAX_FIELD(imageWidth, 100)}},

        // ColorMap: 3 x 2^bitsPerSample SHORTs whatever the entry says; no failure when unreadable.
        {"ColorMap for 1 bit",
         {table_entry(kTagColorMap, SHORT, sixShorts)},
         FAX_OK,
         FAX_MSG_NONE,
         {},
         std::nullopt,
         std::nullopt,
         sixShorts},
        {"ColorMap for 2 bits",
         {short_entry(kTagBitsPerSample, 2), table_entry(kTagColorMap, SHORT, twelveShorts)},
         FAX_OK,
         FAX_MSG_NONE,
         {},
         std::nullopt,
         std::nullopt,
         twelveShorts},
        {"ColorMap typed LONG with count 1",
         {with_bytes(raw_entry(kTagColorMap, LONG, 1, 0), {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0})},
         FAX_OK,
         FAX_MSG_NONE,
         {},
         std::nullopt,
         std::nullopt,
         std::vector<uint32_t>{1, 2, 3, 4, 5, 6}},
        {"ColorMap before BitsPerSample uses 1 bit",
         {table_entry(kTagColorMap, SHORT, sixShorts), short_entry(kTagBitsPerSample, 2)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(bitsPerSample, 2)},
         std::nullopt,
         std::nullopt,
         sixShorts},
        {"ColorMap with 0 bits per sample",
         {short_entry(kTagBitsPerSample, 0), table_entry(kTagColorMap, SHORT, sixShorts)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(colorMap, 0)}},
        {"ColorMap with 17 bits per sample",
         {short_entry(kTagBitsPerSample, 17), table_entry(kTagColorMap, SHORT, sixShorts)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(colorMap, 0)}},
        {"ColorMap past the end",
         {raw_entry(kTagColorMap, SHORT, 6, kPastTheEnd)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(colorMap, 0)}},
        {"a second ColorMap replaces the first",
         {table_entry(kTagColorMap, SHORT, twelveShorts), table_entry(kTagColorMap, SHORT, sixShorts)},
         FAX_OK,
         FAX_MSG_NONE,
         {},
         std::nullopt,
         std::nullopt,
         sixShorts},
        {"an unreadable second ColorMap drops the first",
         {table_entry(kTagColorMap, SHORT, sixShorts), raw_entry(kTagColorMap, SHORT, 6, kPastTheEnd)},
         FAX_OK,
         FAX_MSG_NONE,
         {FAX_FIELD(colorMap, 0)}},
    };
    // Each case builds and opens its own file, so no table or field of one case can reach the
    // next.
    for (const TagCase &c : cases) {
        // For a refused entry the row's derived fields tell how far the switch got: after
        // Compression 7 bytesPerRow is 1, not the 13 that a width of 100 gives, because the sums
        // that follow the entries were not made.
        Applied applied = apply_as_page_1(c.entries);
        // Goes in front of each label, since the loop sets no trace and a bare field name would
        // not tell which case failed.
        const std::string name = c.name;
        fax_testing::expect_value(name + ": result", applied.result, c.wantResult);
        // Checked on success as well: an unreadable ColorMap is dropped without a failure, and
        // must not leave a message either.
        fax_testing::expect_value(name + ": message", applied.message, c.wantMessage);
        // Refers into the copy held by `applied`, which lives to the end of this pass of the loop.
        const DirectoryRecord &dir = applied.view.record.dir;
        // A FieldWant names a place by offset and width, so a row can also look at bytes outside a
        // field. The Threshholding row does: it wants 2 in the field and 0 in bytes 62-63, where
        // the upper half of 0x00030002 would land if 32 bits were stored.
        for (const FieldWant &f : c.fields)
            fax_testing::expect_value(name + ": " + f.name, fax_testing::field_value(dir, f), f.want);
        // Contents are compared at the length kept beside the record, so a table of 2 replaced by
        // one of 3 fails here if either the block or its length is stale.
        check_table(c, "stripOffsets", c.stripOffsets, applied.view.stripOffsets);
        check_table(c, "stripByteCounts", c.stripByteCounts, applied.view.stripByteCounts);
        // The map's size comes from the bits per sample in force when its entry is met, not from
        // the entry's count: bits set to 2 after the map still leave 6 values.
        check_table(c, "colorMap", c.colorMap, applied.view.colorMap);
    }
}

// Uses a switch to an empty page as the yardstick instead of fixed values, so the test needs no
// change when an initial value does. Both files share the same page 0, which matters because some
// of its fields survive the switch.
TEST_F(DirectoryEntries, UnlistedTagsLeaveTheRecordAlone) {
    Applied none = apply_as_page_1({});
    // The entries differ in type and count, up to a count of 7 with an offset of 9, so a reader
    // that tried to fetch values for a tag it does not list could show itself here.
    Applied unlisted = apply_as_page_1({raw_entry(kTagNewSubfileType, LONG, 1, 5), raw_entry(253, SHORT, 1, 9),
                                        raw_entry(260, SHORT, 1, 9), raw_entry(297, SHORT, 2, 0x10001),
                                        raw_entry(321, LONG, 1, 9), raw_entry(0xFFFF, LONG, 7, 9)});
    fax_testing::expect_value("result", unlisted.result, FAX_OK);
    // Read as raw bytes, so the reserved fields are compared along with the named ones.
    const auto *want = reinterpret_cast<const uint8_t *>(&none.view.record.dir);
    const auto *have = reinterpret_cast<const uint8_t *>(&unlisted.view.record.dir);
    // The index in the label is the offset in the record, which leads straight to the field that
    // changed.
    for (size_t i = 0; i < sizeof(DirectoryRecord); ++i)
        fax_testing::expect_value("record byte " + std::to_string(i), have[i], want[i]);
}

// A switch does not start from a blank record. Page 0 leaves marks that page 1 has no entry for,
// and these must still be there afterwards; code that cleared the whole record on a switch would
// fail here.
TEST_F(DirectoryEntries, PageSwitchKeepsFieldsWithoutInitialValues) {
    Page second;
    // Two offsets make this a table, so the single stripOffset is not written and still holds page
    // 0's value. With one offset it would be overwritten.
    second.entries = {table_entry(kTagStripOffsets, LONG, {40, 50})};
    // Filled by the builder, and the source of the wanted stripOffset: where page 0's strip lies
    // is the builder's choice, so it is not written here as a number.
    Layout layout;
    // Predictor 2 is set on page 0 alone, which makes it possible to tell a kept value from one
    // that page 1 supplied.
    Opened image = fax_testing::open_bytes(
        build_file({fax_testing::plain_page({short_entry(kTagPredictor, 2)}), second}, {}, &layout));
    ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK));
    ASSERT_EQ(OVDLset_page(image.hImage, 1), static_cast<uint32_t>(FAX_OK));
    // Copied by value, because the view it comes from is a temporary.
    const DirectoryRecord dir = fax_testing::view(image.hImage).record.dir;
    // stripByteCount is page 0's as well: page 1 has no StripByteCounts entry, so the 4 can only
    // have been carried over.
    const FieldWant fields[] = {
        FAX_FIELD(byteOrder, 0x4646),
        FAX_FIELD(predictor, 2),                            // page 1 has no Predictor entry
        FAX_FIELD(pageCount, 2),                            // counted once, at opening
        FAX_FIELD(stripOffset, layout.stripOffsets[0][0]),  // a table leaves the single offset alone
        FAX_FIELD(stripByteCount, 4),
        FAX_FIELD(reserved92, 0),
        FAX_FIELD(reserved96, 0),
        FAX_FIELD(reserved108, 2),
        FAX_FIELD(reserved112, 1),
        FAX_FIELD(reserved128, 2),
        FAX_FIELD(reserved140, 0),
    };
    for (const FieldWant &f : fields) fax_testing::expect_value(f.name, fax_testing::field_value(dir, f), f.want);
    EXPECT_EQ(OVDLclose_image(image.hImage), static_cast<uint32_t>(FAX_OK));
}

}  // namespace
