// build_file and fax_page, read back with the tests' own parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "file_parser.h"
#include "writer/fax_file.h"

namespace {

using namespace fax_writer;
using writer_test::parse_file;
using writer_test::ParsedDirectory;
using writer_test::ParsedFile;
using writer_test::read_bytes;
using writer_test::read_le;
using writer_test::read_values;

// What an entry reads back as: its fields and either its value field or the table it points to.
struct WantEntry {
    uint16_t tag, type;
    uint32_t count;
    std::optional<uint32_t> value;  // inline value; when absent, the value field is the offset of `table`
    // Its length is independent of count: a RATIONAL entry has count 1 but two 4-byte values,
    // numerator and denominator.
    std::vector<uint32_t> table = {};
    int width = 4;  // bytes per table value
};

// Used for failure messages only. Anything beyond the opening brace means a value came before, so
// 8 and 11 give "{8,11}" and an empty list gives "{}".
std::string text(const std::vector<uint32_t> &values) {
    std::string result = "{";
    for (const uint32_t value : values) result += (result.size() > 1 ? "," : "") + std::to_string(value);
    return result + "}";
}

// Compares entries by position, so want has to follow the order in which the page lists its
// entries, which need not be tag order. An inline entry is checked through its value field alone;
// otherwise the field is followed to the table, relative to base.
void expect_entries(const std::vector<uint8_t> &file, uint32_t base, const ParsedDirectory &directory,
                    const std::vector<WantEntry> &want) {
    ASSERT_EQ(directory.entries.size(), want.size()) << "entry count";
    for (size_t i = 0; i < want.size(); ++i) {
        const writer_test::ParsedEntry &have = directory.entries[i];
        const WantEntry &w = want[i];
        SCOPED_TRACE("entry " + std::to_string(i) + ", tag " + std::to_string(w.tag));
        EXPECT_EQ(have.tag, w.tag) << "have tag " << have.tag << ", want " << w.tag;
        EXPECT_EQ(have.type, w.type) << "have type " << have.type << ", want " << w.type;
        EXPECT_EQ(have.count, w.count) << "have count " << have.count << ", want " << w.count;
        if (w.value) {
            EXPECT_EQ(have.value, *w.value) << "have value " << have.value << ", want " << *w.value;
        } else {
            // A table may start only at an even offset, even when the data before it has an odd
            // length.
            EXPECT_EQ(have.value % 2, 0u) << "table at odd offset " << have.value;
            const std::vector<uint32_t> table =
                read_values(file, base, have.value, static_cast<uint32_t>(w.table.size()), w.width);
            EXPECT_EQ(table, w.table) << "have table " << text(table) << ", want " << text(w.table);
        }
    }
}

// Lengths 3 and 5 place the second strip at the odd offset 11, and the data ends at 16, already
// even, so the first table follows without a gap.
const std::vector<uint8_t> kStripA = {1, 2, 3}, kStripB = {4, 5, 6, 7, 8}, kStripC = {9, 9};

// Page 0: every kind of entry, in no tag order and with a duplicate tag; page 1: one strip.
std::vector<Page> two_pages() {
    Page first;
    first.strips = {kStripA, kStripB};
    // The table sizes give the offsets the test expects: 6 bytes of bits per sample and 8 of
    // colour map lead from 16 to 30; from 34 on, 8 for the rational, 8 for the strip offsets and 4
    // for the byte counts lead to the directory at 54.
    first.entries = {
        short_entry(kTagImageLength, 70000),  // written as given, high bits and all
        long_entry(kTagImageWidth, 40),
        raw_entry(999, 9, 5, 0xDEADBEEF),
        table_entry(kTagBitsPerSample, SHORT, {1, 1, 1}),
        table_entry(kTagColorMap, LONG, {7, 0x10000}),
        table_entry(270, BYTE, {1, 2, 3}),
        rational_entry(kTagXResolution, 204, 1),
        strip_offsets_entry(),
        strip_byte_counts_entry(SHORT),
        long_entry(kTagImageWidth, 41),
    };
    Page second;
    second.strips = {kStripC};
    // A single strip needs no table, so both strip entries hold their value inline: the size 2 as
    // LONG and the offset 180 as SHORT.
    second.entries = {strip_byte_counts_entry(), strip_offsets_entry(SHORT), long_entry(kTagImageWidth, 7)};
    return {first, second};
}

// Checks the same file from two sides, through the parser and through the Layout that build_file
// fills in, and pins absolute offsets. One more inline entry in page 0 would leave that directory
// at 54 but move what follows it by 12 bytes.
TEST(BuildFile, TwoPagesReadBackWithEntriesTablesStripsAndOffsets) {
    Layout layout;
    const std::vector<uint8_t> file = build_file(two_pages(), {}, &layout);
    const ParsedFile parsed = parse_file(file, 0);

    EXPECT_EQ(file[0], 'F');
    EXPECT_EQ(file[1], 'F');
    EXPECT_EQ(read_le(file, 2, 2), 42u);
    // Header, then page 0's strips (8 and 11), its tables from 16 on (the 3-byte BYTE table at 30
    // pushes the rational to 34), its directory at 54 (2 + 10 × 12 + 4 bytes), page 1's strip at 180,
    // its directory at 182.
    ASSERT_EQ(parsed.directories.size(), 2u);
    EXPECT_EQ(parsed.firstDirectory, 54u);
    EXPECT_EQ(parsed.directories[1].offset, 182u);
    EXPECT_EQ(parsed.directories[1].next, 0u);
    EXPECT_EQ(layout.directoryOffsets, (std::vector<uint32_t>{54, 182}));
    EXPECT_EQ(layout.stripOffsets, (std::vector<std::vector<uint32_t>>{{8, 11}, {180}}));
    EXPECT_EQ(layout.size, file.size());
    // Page 1's directory is a 2-byte count, three 12-byte entries and a 4-byte next offset, 42
    // bytes that end the file at 224.
    EXPECT_EQ(file.size(), 182u + 2 + 3 * 12 + 4);

    // The SHORT entry keeps all 32 bits of 70000 because its value is written as given, unlike a
    // SHORT strip entry, which keeps the low 16.
    expect_entries(file, 0, parsed.directories[0],
                   {
                       {kTagImageLength, SHORT, 1, 70000},
                       {kTagImageWidth, LONG, 1, 40},
                       {999, 9, 5, 0xDEADBEEF},
                       {kTagBitsPerSample, SHORT, 3, std::nullopt, {1, 1, 1}, 2},
                       {kTagColorMap, LONG, 2, std::nullopt, {7, 0x10000}, 4},
                       {270, BYTE, 3, std::nullopt, {1, 2, 3}, 1},
                       {kTagXResolution, RATIONAL, 1, std::nullopt, {204, 1}, 4},
                       {kTagStripOffsets, LONG, 2, std::nullopt, {8, 11}, 4},
                       {kTagStripByteCounts, SHORT, 2, std::nullopt, {3, 5}, 2},
                       {kTagImageWidth, LONG, 1, 41},
                   });
    expect_entries(file, 0, parsed.directories[1],
                   {
                       {kTagStripByteCounts, LONG, 1, 2},
                       {kTagStripOffsets, SHORT, 1, 180},
                       {kTagImageWidth, LONG, 1, 7},
                   });

    EXPECT_EQ(read_bytes(file, 0, 8, kStripA.size()), kStripA);
    EXPECT_EQ(read_bytes(file, 0, 11, kStripB.size()), kStripB);
    EXPECT_EQ(read_bytes(file, 0, 180, kStripC.size()), kStripC);
    for (size_t page = 0; page < 2; ++page) {
        const ParsedDirectory &directory = parsed.directories[page];
        ASSERT_EQ(layout.valueFields[page].size(), directory.entries.size());
        for (size_t i = 0; i < directory.entries.size(); ++i)
            EXPECT_EQ(layout.valueFields[page][i], directory.entries[i].value) << "page " << page << " entry " << i;
    }
}

TEST(BuildFile, BaseOffsetPutsTheHeaderThereAndOffsetsCountFromIt) {
    Layout atZero, at512;
    const std::vector<uint8_t> plain = build_file(two_pages(), {}, &atZero);
    FileOptions options;
    options.baseOffset = 512;
    const std::vector<uint8_t> shifted = build_file(two_pages(), options, &at512);

    // Has to hold before the comparison below, which reads plain.size() bytes from position 512
    // on.
    ASSERT_EQ(shifted.size(), 512 + plain.size());
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(shifted[i], 0xEE) << "byte " << i << " before the header";
    // Offsets count from the header, so the file itself is the same bytes wherever it stands.
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), shifted.begin() + 512)) << "file at 512 differs from file at 0";
    EXPECT_EQ(at512.directoryOffsets, atZero.directoryOffsets);
    EXPECT_EQ(at512.stripOffsets, atZero.stripOffsets);
    EXPECT_EQ(at512.size, plain.size());

    const ParsedFile parsed = parse_file(shifted, 512);
    ASSERT_EQ(parsed.directories.size(), 2u);
    // The base is added when reading: strip offset 180 is byte 692 of this file.
    EXPECT_EQ(read_bytes(shifted, 512, at512.stripOffsets[1][0], kStripC.size()), kStripC);
}

TEST(BuildFile, MarkAndFirstDirectoryAreWrittenAsAsked) {
    struct Case {
        const char *name;
        std::array<uint8_t, 2> mark;
        // Absent leaves the computed offset in place; 0 is a real override and gives a header that
        // points at no directory.
        std::optional<uint32_t> firstDirectory;
        size_t pages;
        uint32_t wantFirst;
    };
    const Case cases[] = {
        {"II mark", {{'I', 'I'}}, std::nullopt, 1, 12},  // a 3-byte strip at 8, the directory at the next even offset
        {"MM mark", {{'M', 'M'}}, std::nullopt, 1, 12},
        {"first directory 0 hides the pages", {{'F', 'F'}}, 0, 1, 0},
        {"first directory past the end", {{'F', 'F'}}, 0xFFFFFFF0, 1, 0xFFFFFFF0},
        {"no pages", {{'F', 'F'}}, std::nullopt, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.strips = {kStripA};
        page.entries = {strip_offsets_entry()};
        FileOptions options;
        options.mark = c.mark;
        options.firstDirectory = c.firstDirectory;
        const std::vector<uint8_t> file = build_file(std::vector<Page>(c.pages, page), options);
        ASSERT_GE(file.size(), 8u);
        EXPECT_EQ(file[0], c.mark[0]);
        EXPECT_EQ(file[1], c.mark[1]);
        // Read low byte first even for the 'MM' mark, where 12 is expected as well: the mark is
        // written as asked and does not switch the byte order of the fields.
        const uint32_t first = read_le(file, 4, 4);
        EXPECT_EQ(first, c.wantFirst) << "have first directory " << first << ", want " << c.wantFirst;
        if (c.pages == 0) {
            EXPECT_EQ(file.size(), 8u);
        }
    }
}

TEST(BuildFile, NextDirectoryOffsetsFollowLinksLoopsAndRawValues) {
    struct Link {
        std::optional<int> nextPage;
        std::optional<uint32_t> nextOffset;
    };
    struct Case {
        const char *name;
        std::vector<Link> links;
        std::vector<int> wantNextPage;  // page index whose directory is linked, -1: the raw value below, -2: 0
        uint32_t raw = 0;
    };
    // In the third case page 1 points at itself, so no link leads to page 2, while page 0 keeps
    // its default link to page 1. In the last, page 0 asks for both page 1 and offset 5000, and
    // 5000 has to be the one written.
    const Case cases[] = {
        {"default chain", {{}, {}, {}}, {1, 2, -2}},
        {"last page loops to the first", {{}, {}, {0, std::nullopt}}, {1, 2, 0}},
        {"page loops to itself", {{}, {1, std::nullopt}, {}}, {1, 1, -2}},
        {"skip forward, raw offset past the end",
         {{2, std::nullopt}, {std::nullopt, 0x7FFFFFFF}, {}},
         {2, -1, -2},
         0x7FFFFFFF},
        {"raw offset wins over a link", {{1, 5000}, {}, {}}, {-1, 2, -2}, 5000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Page> pages(c.links.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            pages[i].entries = {short_entry(kTagImageWidth, static_cast<uint32_t>(i))};
            pages[i].nextPage = c.links[i].nextPage;
            pages[i].nextOffset = c.links[i].nextOffset;
        }
        Layout layout;
        const std::vector<uint8_t> file = build_file(pages, {}, &layout);
        ASSERT_EQ(layout.directoryOffsets.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            // Each page has one entry, so the next offset follows the 2-byte count and one 12-byte
            // entry, 14 bytes into the directory. It is read straight from the bytes, so a chain
            // that loops is not followed here.
            const uint32_t next = read_le(file, layout.directoryOffsets[i] + 2 + 12, 4);
            const int w = c.wantNextPage[i];
            // A link is looked up in layout.directoryOffsets, so the expectation does not repeat
            // directory sizes; -1 takes the raw value and -2 means 0, the end of the chain.
            const uint32_t want = w >= 0 ? layout.directoryOffsets[static_cast<size_t>(w)] : w == -1 ? c.raw : 0;
            EXPECT_EQ(next, want) << "page " << i << ": have next " << next << ", want " << want;
        }
    }
    // The nearest indexes outside the valid 0 to 2; a bad link throws instead of being written.
    for (const int bad : {-1, 3}) {
        std::vector<Page> pages(3);
        pages[1].nextPage = bad;
        EXPECT_THROW(build_file(pages), std::out_of_range) << "nextPage " << bad;
    }
}

TEST(BuildFile, StripEntriesTakeTheirCountFromTheStrips) {
    struct Case {
        const char *name;
        std::vector<size_t> stripSizes;
        Entry entry;
        WantEntry want;
    };
    // Strips start at 8 and follow each other without padding: sizes 1, 2 and 3 give 8, 9 and 11.
    // A SHORT count of 70000 is cut to 70000 - 65536 = 4464. With one strip the value is inline;
    // with none or several there is a table, even for two SHORTs, whose 4 bytes would fit the
    // value field.
    const Case cases[] = {
        {"no strips: a table of none", {}, strip_offsets_entry(), {kTagStripOffsets, LONG, 0, std::nullopt, {}}},
        {"one strip, LONG count inline", {70000}, strip_byte_counts_entry(), {kTagStripByteCounts, LONG, 1, 70000}},
        {"one strip, SHORT count keeps the low 16 bits",
         {70000},
         strip_byte_counts_entry(SHORT),
         {kTagStripByteCounts, SHORT, 1, 70000 & 0xFFFF}},
        {"one strip, SHORT offset inline", {5}, strip_offsets_entry(SHORT), {kTagStripOffsets, SHORT, 1, 8}},
        {"three strips, LONG offsets table",
         {1, 2, 3},
         strip_offsets_entry(),
         {kTagStripOffsets, LONG, 3, std::nullopt, {8, 9, 11}, 4}},
        {"the entry's own count and value are replaced",
         {2, 2},
         [] {
             // Sets values that contradict the two strips; neither 9 nor 1234 may show up in the
             // file.
             Entry e = strip_byte_counts_entry(SHORT);
             e.count = 9;
             e.value = 1234;
             return e;
         }(),
         {kTagStripByteCounts, SHORT, 2, std::nullopt, {2, 2}, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        for (const size_t size : c.stripSizes) page.strips.push_back(std::vector<uint8_t>(size, 0x5A));
        page.entries = {c.entry};
        const std::vector<uint8_t> file = build_file({page});
        const ParsedFile parsed = parse_file(file, 0);
        ASSERT_EQ(parsed.directories.size(), 1u);
        expect_entries(file, 0, parsed.directories[0], {c.want});
    }
}

// The bits of a byte stream as text, with the zero padding after the last 1 bit dropped.
std::string bits_up_to_last_one(const std::vector<uint8_t> &bytes) {
    std::string bits;
    for (const uint8_t byte : bytes)
        for (int i = 7; i >= 0; --i) bits += ((byte >> i) & 1) ? '1' : '0';
    // Without a 1 bit, find_last_of returns npos, and npos + 1 wraps to 0, which gives an empty
    // string.
    return bits.substr(0, bits.find_last_of('1') + 1);
}

// Checks how fax_page divides and describes a page, not the encoding itself: each strip is
// compared with what encode_rows gives for the same rows and options. The entries are then read
// back from a built file, because strip offsets exist only once the file is laid out.
TEST(FaxPage, EntriesDescribeThePageAndStripsHoldItsRows) {
    const Bitmap bitmap = random_bitmap(30, 7, 11, 0.3);
    struct Case {
        const char *name;
        FaxPageOptions options;
        std::vector<uint32_t> wantStripRows;
    };
    FaxPageOptions split;
    split.rowsPerStrip = 3;
    split.fine = false;
    split.encode.fillBits = true;
    split.encode.fillOrder = 2;
    FaxPageOptions tall;
    tall.rowsPerStrip = 100;
    const Case cases[] = {
        {"defaults: one strip", {}, {7}},
        {"strips of 3 rows, normal resolution, fill bits, fill order 2", split, {3, 3, 1}},
        {"rows per strip above the height: one strip", tall, {7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = fax_page(bitmap, c.options);
        ASSERT_EQ(page.strips.size(), c.wantStripRows.size());
        uint32_t first = 0;
        for (size_t s = 0; s < page.strips.size(); ++s) {
            EXPECT_EQ(page.strips[s], encode_rows(bitmap, first, c.wantStripRows[s], c.options.encode))
                << "strip " << s;
            first += c.wantStripRows[s];
        }

        Layout layout;
        const std::vector<uint8_t> file = build_file({page}, {}, &layout);
        const ParsedFile parsed = parse_file(file, 0);
        ASSERT_EQ(parsed.directories.size(), 1u);
        const uint32_t strips = static_cast<uint32_t>(page.strips.size());
        std::vector<uint32_t> sizes;
        for (const auto &strip : page.strips) sizes.push_back(static_cast<uint32_t>(strip.size()));
        const auto stripEntry = [&](uint16_t tag, const std::vector<uint32_t> &values) {
            return strips == 1 ? WantEntry{tag, LONG, 1, values[0]}
                               : WantEntry{tag, LONG, strips, std::nullopt, values};
        };
        // 0 in the options stands for the whole page, so the entry has the height 7. A value above
        // the height is written unchanged: 100 stays 100 though the only strip has 7 rows.
        const uint32_t rowsPerStrip = c.options.rowsPerStrip != 0 ? c.options.rowsPerStrip : bitmap.height;
        // The options show up in three more entries: fill order as given, vertical resolution 196
        // or 98 by fine, and T4 options 4 or 0 by fillBits. Position counts, as expect_entries
        // goes by index.
        expect_entries(file, 0, parsed.directories[0],
                       {
                           {kTagImageWidth, LONG, 1, 30},
                           {kTagImageLength, LONG, 1, 7},
                           {kTagBitsPerSample, SHORT, 1, 1},
                           {kTagCompression, SHORT, 1, 3},
                           {kTagPhotometric, SHORT, 1, 0},
                           {kTagFillOrder, SHORT, 1, static_cast<uint32_t>(c.options.encode.fillOrder)},
                           stripEntry(kTagStripOffsets, layout.stripOffsets[0]),
                           {kTagSamplesPerPixel, SHORT, 1, 1},
                           {kTagRowsPerStrip, LONG, 1, rowsPerStrip},
                           stripEntry(kTagStripByteCounts, sizes),
                           {kTagXResolution, RATIONAL, 1, std::nullopt, {204, 1}},
                           {kTagYResolution, RATIONAL, 1, std::nullopt, {c.options.fine ? 196u : 98u, 1}},
                           {kTagT4Options, LONG, 1, c.options.encode.fillBits ? 4u : 0u},
                           {kTagResolutionUnit, SHORT, 1, 2},
                       });
    }
}

TEST(FaxPage, EveryStripEndsWithRtcAndAnEmptyPageGetsOneStrip) {
    const std::string eol = "000000000001";
    std::string rtc;
    for (int i = 0; i < 6; ++i) rtc += eol;
    FaxPageOptions options;
    options.rowsPerStrip = 2;
    const Page page = fax_page(text_like_bitmap(64, 5, 3), options);
    ASSERT_EQ(page.strips.size(), 3u);
    for (const auto &strip : page.strips) {
        // The sequence ends in a 1 bit, so dropping trailing zeros removes only the padding and
        // leaves the sequence at the very end.
        const std::string bits = bits_up_to_last_one(strip);
        ASSERT_GE(bits.size(), rtc.size());
        EXPECT_EQ(bits.substr(bits.size() - rtc.size()), rtc) << "strip does not end with six EOLs";
    }

    // Zero rows still give a strip, holding the six EOLs and no row data: 6 x 12 = 72 bits are
    // exactly 9 bytes.
    const Page empty = fax_page(blank_bitmap(16, 0));
    ASSERT_EQ(empty.strips.size(), 1u);
    EXPECT_EQ(bits_up_to_last_one(empty.strips[0]), rtc);
    EXPECT_EQ(empty.strips[0].size(), 9u);
}

}  // namespace
