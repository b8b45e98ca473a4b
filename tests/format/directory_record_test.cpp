// DirectoryRecord: initial values as a byte image, derived fields, and the strip-offset lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fax/format/directory_record.h"
#include "platform/platform.h"

namespace {

// Writes v in the machine's own byte order. memcpy lets the target be any byte address, with no
// demand on alignment.
void put32(uint8_t *at, uint32_t v) { std::memcpy(at, &v, 4); }

TEST(DirectoryRecord, DefaultsAsAByteImage) {
    DirectoryRecord dir;
    // Filling the record with a known byte makes each write by set_defaults visible, and also
    // shows which fields it leaves alone.
    std::memset(&dir, 0xAB, sizeof dir);
    set_defaults(&dir);

    // Bytes are compared by index over 160 bytes, so moving a field, changing its width or giving
    // it another initial value all show up here, with the byte number in the message.
    uint8_t want[160];
    std::memset(want, 0xAB, sizeof want);  // fields without an initial value keep their bytes
    struct Field {
        int offset;
        uint32_t value;
    } fields[] = {{4, 1},   {8, 100}, {12, 100}, {16, 1},  {20, 1},   {24, 1},  {36, 0xFFFFFFFF},
                  {48, 0},  {52, 0},  {56, 1},   {72, 1},  {76, 300}, {80, 1},  {84, 300},
                  {88, 1},  {92, 0},  {96, 0},   {100, 0}, {108, 2},  {112, 1}, {116, 1},
                  {120, 1}, {128, 2}, {132, 1},  {136, 2}, {140, 0},  {148, 0}, {152, 0}};
    // Offsets missing from the list, such as 0 or 32, stay 0xAB in the expected image, so a newly
    // added initial value fails until it is listed.
    for (const Field &f : fields) put32(want + f.offset, f.value);
    want[60] = 1;  // threshholding is 16 bits: bytes 62-63 are not touched
    want[61] = 0;

    const auto *have = reinterpret_cast<const uint8_t *>(&dir);
    for (int i = 0; i < 160; ++i) EXPECT_EQ(have[i], want[i]) << "byte " << i;
}

TEST(DirectoryRecord, DerivedFields) {
    struct Case {
        uint32_t width, samples, bits, length, rowsPerStrip;
        uint32_t wantBytesPerRow, wantStrips;
    } cases[] = {
        {100, 1, 1, 100, 0xFFFFFFFF, 13, 1},
        {203, 1, 1, 100, 0xFFFFFFFF, 26, 1},
        {203, 3, 8, 100, 0xFFFFFFFF, 609, 1},
        {100, 1, 1, 1000, 64, 13, 16},
        {100, 1, 1, 0, 0xFFFFFFFF, 13, 1},
        {100, 1, 1, 1000, 0, 13, 1},  // rowsPerStrip 0: one strip, no division
        {100, 1, 1, 1000, 1000, 13, 1},
        {100, 1, 1, 1001, 1000, 13, 2},
        {0x10000000, 16, 1, 100, 0xFFFFFFFF, 0, 1},  // the product wraps to 0: (0 + 7) / 8
        {100, 0, 1, 100, 0xFFFFFFFF, 0, 1},
        {100, 1, 1, 0xFFFFFFFF, 2, 13, 1},  // the sum wraps to 0 before the division
        {100, 1, 1, 0, 5, 13, 1},           // 0 strips become 1
    };
    // Row bytes are width x samples x bits rounded up to whole bytes: 203 x 3 x 8 = 4872 bits give
    // 609. Strips are the length divided by rowsPerStrip, rounded up: 1000 rows in strips of 64
    // give (1000 + 63) / 64 = 16, and 1001 rows in strips of 1000 give 2.
    for (const Case &c : cases) {
        DirectoryRecord dir{};
        set_defaults(&dir);
        dir.imageWidth = c.width;
        dir.samplesPerPixel = c.samples;
        dir.bitsPerSample = c.bits;
        dir.imageLength = c.length;
        dir.rowsPerStrip = c.rowsPerStrip;
        // Must follow the assignments above, since it computes from the fields as they stand at
        // the call.
        set_derived_fields(&dir);
        EXPECT_EQ(dir.bytesPerRow, c.wantBytesPerRow) << "width " << c.width << " samples " << c.samples;
        EXPECT_EQ(dir.stripsPerImage, c.wantStrips) << "length " << c.length << " rows/strip " << c.rowsPerStrip;
    }
}

// Packs the entries as consecutive 32-bit values in a platform block, the form in which the record
// refers to its tables. The block is returned unlocked and belongs to the caller, who has to free
// it.
uint32_t make_table(const std::vector<uint32_t> &entries) {
    uint32_t block = platform_block_alloc(0x2042, static_cast<uint32_t>(entries.size() * 4));
    std::memcpy(platform_block_lock(block), entries.data(), entries.size() * 4);
    platform_block_unlock(block);
    return block;
}

TEST(DirectoryRecord, StripOffsetLookup) {
    uint32_t four = make_table({100, 200, 300, 400});
    uint32_t twelve = make_table({10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
    uint32_t two = make_table({7000, 8000});
    struct Case {
        const char *what;
        uint32_t strips, planar, table, tableLength, strip, base, want;
    } cases[] = {
        {"one strip uses stripOffset", 1, 1, 0, 0, 0, 512, 520},
        {"one strip ignores the strip number", 1, 1, 0, 0, 7, 512, 520},
        {"stripsPerImage 0 counts as one", 0, 1, four, 4, 2, 0, 8},
        {"table entry", 4, 1, four, 4, 3, 0, 400},
        {"past the count gives entry 0", 4, 1, four, 4, 4, 0, 100},
        {"planar 2 triples the count", 4, 2, twelve, 12, 11, 0, 21},
        {"planar 2 past the count", 4, 2, twelve, 12, 12, 0, 10},
        {"planar 2 with one strip uses the table", 1, 2, twelve, 12, 2, 0, 12},
        {"past the table's real length gives entry 0", 4, 1, two, 2, 3, 1000, 8000},
        {"missing table gives stripOffset", 4, 1, 0, 0, 3, 1000, 1008},
        {"empty table gives stripOffset", 4, 1, two, 0, 1, 0, 8},
        {"base offset wraps at 32 bits", 4, 1, four, 4, 1, 0xFFFFFFF0u, 184},
    };
    // With planar 2 the limit is three times stripsPerImage: 4 strips allow numbers 0 to 11, so
    // strip 11 reads 21 while strip 12 falls back to entry 0, which is 10. The base is added to
    // table entries too: 0xFFFFFFF0 + 200 wraps to 184.
    for (const Case &c : cases) {
        DirectoryRecord dir{};
        set_defaults(&dir);
        // Results that come from this field are easy to tell from table entries: 512 + 8 = 520,
        // 1000 + 8 = 1008.
        dir.stripOffset = 8;
        dir.stripsPerImage = c.strips;
        dir.planarConfig = c.planar;
        dir.stripOffsets = c.table;
        // The length is passed apart from the block, in entries, so one case can claim 0 entries
        // for a block that really holds two.
        TableLengths tables{c.tableLength, 0, 0};
        EXPECT_EQ(strip_offset(&dir, &tables, c.base, c.strip), c.want) << c.what;
    }
    // The cases share these blocks, so they are freed only after the last lookup.
    for (uint32_t block : {four, twelve, two}) platform_block_free(block);
}

}  // namespace
