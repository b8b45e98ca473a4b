// GetTiffHeader and GetRawStripData on hand-built records: pieces, seeks, content, failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fax/common/message_slot.h"
#include "fax/fax.h"
#include "platform/platform_testing.h"
#include "testing/checks.h"
#include "testing/hand_image.h"

namespace describe_test {
namespace {

using namespace fax_testing;

using fax_host::FileCall;
using fax_host::MemoryFile;

// File bytes that do not repeat with a period of 4096, so a piece from the wrong place shows.
std::vector<uint8_t> file_bytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    // The product alone repeats every 256 bytes, so the shifted terms tell the blocks apart. Byte
    // 8 is 56, while byte 4104, one piece later, is 56 ^ 16 = 40.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8) ^ (i >> 13));
    return bytes;
}

struct Range {
    uint32_t position, length;  // file bytes; position 0xFFFFFFFF: that many zeros
};
constexpr uint32_t kZeros = 0xFFFFFFFFu;

// Joins the ranges in the order given, which is strip order and not file order. Ranges other than
// zeros must lie inside the file bytes.
std::vector<uint8_t> expected_content(const std::vector<uint8_t> &file, const std::vector<Range> &ranges) {
    std::vector<uint8_t> out;
    for (const Range &r : ranges) {
        // Tested first, since the marker is no real position and would take the iterator far past
        // the end of the file bytes.
        if (r.position == kZeros)
            out.insert(out.end(), r.length, 0);
        else
            out.insert(out.end(), file.begin() + r.position, file.begin() + r.position + r.length);
    }
    return out;
}

// The file calls as text, "seek 520, read 4096, ...", for comparing with what a case wants.
std::string call_log(const MemoryFile &file) {
    std::string log;
    for (const FileCall &c : file.calls) {
        if (!log.empty()) log += ", ";
        switch (c.proc) {
            case FileCall::seek:
                // The origin is printed when it is not 0, so the wanted logs, which name none,
                // also require that each seek counts from the start of the file.
                log += "seek " + std::to_string(c.a) + (c.b == 0 ? "" : " origin " + std::to_string(c.b));
                break;
            case FileCall::read:
                log += "read " + std::to_string(c.a);
                break;
            case FileCall::open:
                log += "open";
                break;
            case FileCall::close:
                log += "close";
                break;
        }
    }
    return log;
}

// With stripsPerImage 1 the one-strip fields describe the data, even when tables are present; with
// more strips the tables do. wantLog fixes the exact order and size of the file calls, wantContent
// the bytes that end up in the block.
struct StripCase {
    std::string what;
    uint32_t stripsPerImage;
    uint32_t stripOffset, stripByteCount;  // the one-strip fields
    std::vector<uint32_t> offsets, byteCounts;
    uint32_t baseOffset;
    uint32_t fillOrder, planarConfig;
    std::string wantLog;
    std::vector<Range> wantContent;
};

TEST(RawStripData, PiecesSeeksAndContent) {
    // Each strip gets one seek and then reads of at most 4096 bytes: 10000 is 4096 + 4096 + 1808,
    // and 5000 is 4096 + 904. A strip of 0 bytes is still sought but not read. With several
    // strips, the count used is the smallest of stripsPerImage and the two table lengths, so a
    // missing table leaves no strips and no file calls at all.
    const StripCase cases[] = {
        {"one strip of 10000", 1, 8, 10000, {}, {}, 0, 1, 1, "seek 8, read 4096, read 4096, read 1808", {{8, 10000}}},
        {"5000, 0 and 300 bytes",
         3,
         0,
         0,
         {100, 6000, 7000},
         {5000, 0, 300},
         0,
         1,
         1,
         "seek 100, read 4096, read 904, seek 6000, seek 7000, read 300",
         {{100, 5000}, {7000, 300}}},
        {"strips out of file order",
         2,
         0,
         0,
         {3000, 40},
         {100, 50},
         0,
         1,
         1,
         "seek 3000, read 100, seek 40, read 50",
         {{3000, 100}, {40, 50}}},
        {"baseOffset 512", 1, 8, 300, {}, {}, 512, 1, 1, "seek 520, read 300", {{520, 300}}},
        {"baseOffset 512, table offsets",
         2,
         0,
         0,
         {8, 1000},
         {10, 20},
         512,
         1,
         1,
         "seek 520, read 10, seek 1512, read 20",
         {{520, 10}, {1512, 20}}},
        {"total 0", 1, 8, 0, {}, {}, 0, 1, 1, "seek 8", {}},
        {"fill order 2 is not applied", 1, 16, 64, {}, {}, 0, 2, 1, "seek 16, read 64", {{16, 64}}},
        {"planar configuration 2 plays no part",
         1,
         16,
         64,
         {10, 20, 30},
         {1, 1, 1},
         0,
         1,
         2,
         "seek 16, read 64",
         {{16, 64}}},
        {"tables beyond stripsPerImage are not used",
         2,
         0,
         0,
         {10, 20, 30},
         {1, 2, 3},
         0,
         1,
         1,
         "seek 10, read 1, seek 20, read 2",
         {{10, 1}, {20, 2}}},
        {"offsets shorter than stripsPerImage",
         4,
         0,
         0,
         {10, 20, 30},
         {1, 2, 3, 4},
         0,
         1,
         1,
         "seek 10, read 1, seek 20, read 2, seek 30, read 3",
         {{10, 1}, {20, 2}, {30, 3}}},
        {"byte counts shorter than stripsPerImage", 3, 0, 0, {10, 20, 30}, {5}, 0, 1, 1, "seek 10, read 5", {{10, 5}}},
        {"no byte-count table", 2, 8, 100, {10, 20}, {}, 0, 1, 1, "", {}},
        {"no offset table", 2, 8, 100, {}, {10, 20}, 0, 1, 1, "", {}},
        {"strip past the end of the file reads zeros",
         1,
         20000,
         100,
         {},
         {},
         0,
         1,
         1,
         "seek 20000, read 100",
         {{kZeros, 100}}},
    };
    // Long enough for every case except the strip at 20000, which is meant to lie past the end.
    std::vector<uint8_t> bytes = file_bytes(12000);
    for (const StripCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Counted before the record and its tables exist, so the check at the end of the case
        // covers these as well as the export's own blocks.
        uint32_t live = platform_test_live_blocks();
        MemoryFile file(bytes);
        ImageSetup setup;
        setup.file = &file;
        setup.baseOffset = c.baseOffset;
        setup.dir.stripsPerImage = c.stripsPerImage;
        setup.dir.stripOffset = c.stripOffset;
        setup.dir.stripByteCount = c.stripByteCount;
        setup.dir.fillOrder = c.fillOrder;
        setup.dir.planarConfig = c.planarConfig;
        setup.stripOffsets = c.offsets;
        setup.stripByteCounts = c.byteCounts;
        uint32_t hImage = make_image(setup);
        // Taken after make_image and before the export, so the later comparison shows any change
        // to the directory, the buffer or its position.
        std::vector<uint8_t> recordBefore = block_bytes(hImage);
        // A message is set beforehand so that a successful export which cleared or replaced it
        // would be noticed.
        store_message(FAX_MSG_READ_ERROR);

        // A value no case expects, so a size left unwritten shows, also where the wanted size is
        // 0.
        uint32_t size = 0xDEADBEEF;
        uint32_t block = GetRawStripData(hImage, &size);
        ASSERT_NE(block, 0u) << "an empty page gives an empty block, not 0";
        std::vector<uint8_t> want = expected_content(bytes, c.wantContent);
        EXPECT_EQ(size, want.size()) << "have " << size << ", want " << want.size();
        EXPECT_EQ(call_log(file), c.wantLog);
        EXPECT_TRUE(unlocked(block)) << "the raw block is returned unlocked";
        EXPECT_EQ(first_difference(block_bytes(block), want), "");
        EXPECT_EQ(current_message(), uint32_t{FAX_MSG_READ_ERROR}) << "success leaves the message alone";
        EXPECT_TRUE(unlocked(hImage));
        EXPECT_EQ(first_difference(block_bytes(hImage), recordBefore), "")
            << "the record, buffer and row state untouched";

        EXPECT_EQ(platform_block_free(block), 0u);
        free_image(hImage);
        EXPECT_EQ(platform_test_live_blocks(), live) << "only the returned block was left";
    }
}

// Strips are taken in table order, so the one at 100 comes last although it lies first in the
// file. Its 4200 bytes are read as 4096 + 104 and end at 100 + 4200 = 4300; the strip at 5000
// would have ended at 5010.
TEST(RawStripData, LeavesTheFileWhereTheLastReadEnded) {
    MemoryFile file(file_bytes(12000));
    ImageSetup setup;
    setup.file = &file;
    setup.dir.stripsPerImage = 2;
    setup.stripOffsets = {5000, 100};
    setup.stripByteCounts = {10, 4200};
    uint32_t hImage = make_image(setup);
    uint32_t size = 0;
    uint32_t block = GetRawStripData(hImage, &size);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(file.position(), 4300u);
    platform_block_free(block);
    free_image(hImage);
}

// Reads that deliver less than asked: the undelivered part of each piece holds zeros, not the bytes
// of an earlier piece left in the scratch block; the next piece reads on from where the file stands.
TEST(RawStripData, ShortReadsLeaveZeros) {
    std::vector<uint8_t> bytes = file_bytes(12000);
    struct Case {
        std::string what;
        uint32_t readIndex, reported;
        std::vector<Range> want;
    } cases[] = {
        {"second read delivers 100", 1, 100, {{8, 4096}, {4104, 100}, {kZeros, 3996}, {4204, 1808}}},
        {"second read fails", 1, 0xFFFFFFFFu, {{8, 4096}, {kZeros, 4096}, {4104, 1808}}},
        {"last read delivers nothing", 2, 0, {{8, 8192}, {kZeros, 1808}}},
    };
    // The one strip is read in pieces from 8, 4104 and 8200. If the second read delivers 100
    // bytes, the file stands at 4204: the block gets those 100 bytes, 3996 zeros, and then 1808
    // bytes from 4204 on. A failed read counts as nothing delivered and leaves the file at 4104,
    // where the last piece then starts. The size is 10000 in each case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFile file(bytes);
        // The index counts reads from 0, so 1 is the second piece and 2 the last.
        file.fail_read_at_call(c.readIndex, c.reported);
        ImageSetup setup;
        setup.file = &file;
        setup.dir.stripOffset = 8;
        setup.dir.stripByteCount = 10000;
        uint32_t hImage = make_image(setup);
        uint32_t size = 0;
        uint32_t block = GetRawStripData(hImage, &size);
        ASSERT_NE(block, 0u) << "a short read does not fail the export";
        EXPECT_EQ(size, 10000u);
        EXPECT_EQ(first_difference(block_bytes(block), expected_content(bytes, c.want)), "");
        platform_block_free(block);
        free_image(hImage);
    }
}

// The first call leaves the file at 9000, the end of the second strip. The second call still gives
// the same bytes, because it seeks to each strip before reading and does not depend on where the
// file stands.
TEST(RawStripData, TwoCallsGiveTwoBlocksWithEqualBytes) {
    MemoryFile file(file_bytes(12000));
    ImageSetup setup;
    setup.file = &file;
    setup.dir.stripsPerImage = 2;
    setup.stripOffsets = {8, 6000};
    setup.stripByteCounts = {5000, 3000};
    uint32_t hImage = make_image(setup);
    uint32_t size1 = 0, size2 = 0;
    uint32_t first = GetRawStripData(hImage, &size1);
    uint32_t second = GetRawStripData(hImage, &size2);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(size1, 8000u);
    EXPECT_EQ(size2, 8000u);
    EXPECT_EQ(first_difference(block_bytes(first), block_bytes(second)), "");
    platform_block_free(first);
    platform_block_free(second);
    free_image(hImage);
}

// Every way the export can fail: result 0, the stated message and size variable, no file access
// after the failure is found, and no block left behind.
TEST(RawStripData, FailuresLeaveNoBlock) {
    // wantSize shows how far the export came. The size variable is written once the total is known
    // and before the raw block is allocated, so both allocation failures report 10000, while a bad
    // handle or an overflowing total leaves it as it was. The overflow case adds 0xFFFFFFFF and 1,
    // which would wrap to 0 in 32 bits.
    struct Case {
        std::string what;
        bool badHandle;
        uint32_t failAllocation;           // 1: the raw block, 2: the scratch block
        std::vector<uint32_t> byteCounts;  // two strips when not empty
        uint32_t wantMessage;
        uint32_t wantSize;
    } cases[] = {
        {"handle cannot be locked", true, 0, {}, FAX_MSG_BAD_HANDLE, 0xDEADBEEF},
        {"no memory for the raw block: message kept", false, 1, {}, FAX_MSG_BAD_HEADER, 10000},
        {"no memory for the scratch block", false, 2, {}, FAX_MSG_NO_MEMORY, 10000},
        {"total does not fit 32 bits", false, 0, {0xFFFFFFFFu, 1}, FAX_MSG_NO_MEMORY, 0xDEADBEEF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFile file(file_bytes(12000));
        ImageSetup setup;
        setup.file = &file;
        setup.dir.stripOffset = 8;
        setup.dir.stripByteCount = 10000;
        // Without byte counts the case keeps the single strip of 10000 bytes set above.
        if (!c.byteCounts.empty()) {
            setup.dir.stripsPerImage = 2;
            setup.stripOffsets = {8, 16};
            setup.stripByteCounts = c.byteCounts;
        }
        uint32_t hImage = make_image(setup);
        // Freed before the live blocks are counted, so the count compared after the call does not
        // include this record.
        if (c.badHandle) free_image(hImage);  // a freed handle never locks again
        uint32_t live = platform_test_live_blocks();
        // Differs from the messages the other failures store, so the raw-block case can show that
        // the earlier message is kept.
        store_message(FAX_MSG_BAD_HEADER);
        // Set after make_image, whose own allocations would otherwise be counted. The cases that
        // need no allocation failure pass 0.
        platform_test_fail_allocation(c.failAllocation);

        uint32_t size = 0xDEADBEEF;
        EXPECT_EQ(GetRawStripData(hImage, &size), 0u);
        // Switched off at once so that the setting cannot reach allocations made later in this
        // case or the next.
        platform_test_fail_allocation(0);
        EXPECT_EQ(current_message(), c.wantMessage);
        EXPECT_EQ(size, c.wantSize) << "have " << size << ", want " << c.wantSize;
        // An empty log means that both blocks are obtained before the first seek; even an export
        // of 0 bytes that succeeds logs a seek.
        EXPECT_EQ(call_log(file), "");
        EXPECT_EQ(platform_test_live_blocks(), live);
        // The bad-handle case has already freed its record, so freeing it here would be a second
        // time.
        if (!c.badHandle) {
            EXPECT_TRUE(unlocked(hImage));
            free_image(hImage);
        }
    }
}

TEST(TiffHeader, CopiesTheRecordByteForByte) {
    ImageSetup setup;
    setup.dir.imageWidth = 1728;
    setup.dir.photometric = 1;
    setup.dir.predictor = 2;
    setup.dir.pageCount = 7;
    setup.dir.reserved2[0] = 0x11;  // bytes no step writes are copied as they stand
    setup.dir.reserved62[9] = 0x22;
    // Gives the directory a table handle that is not 0. The copy carries the handle's value, not
    // the table's entries, and the table still belongs to the record.
    setup.stripOffsets = {1, 2};
    uint32_t hImage = make_image(setup);
    std::vector<uint8_t> record = block_bytes(hImage);

    // The 8 extra bytes act as a guard: filled with 0xEE, they show a copy that runs past the
    // directory.
    uint8_t copy[sizeof(DirectoryRecord) + 8];
    std::memset(copy, 0xEE, sizeof copy);
    store_message(FAX_MSG_READ_ERROR);
    EXPECT_EQ(GetTiffHeader(hImage, reinterpret_cast<DirectoryRecord *>(copy)), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(current_message(), uint32_t{FAX_MSG_READ_ERROR});
    // Taken from the record block and not from setup.dir, because make_image replaces the table
    // handles in the record's directory.
    std::vector<uint8_t> want(record.begin() + offsetof(ImageRecord, dir),
                              record.begin() + offsetof(ImageRecord, dir) + sizeof(DirectoryRecord));
    want.insert(want.end(), 8, 0xEE);  // nothing written past the 160 bytes
    EXPECT_EQ(first_difference(std::vector<uint8_t>(copy, copy + sizeof copy), want), "");
    EXPECT_TRUE(unlocked(hImage));
    free_image(hImage);
}

// Covers handle 0 and a handle that was valid once. Both must give the bad-handle result and
// message and leave the caller's buffer unwritten.
TEST(TiffHeader, HandleThatCannotBeLocked) {
    uint32_t freed = make_image(ImageSetup{});
    free_image(freed);
    for (uint32_t hImage : {0u, freed}) {
        // Reset for each handle, so the message checked below comes from this call and not from
        // the previous round.
        store_message(FAX_MSG_NONE);
        uint8_t copy[sizeof(DirectoryRecord)];
        std::memset(copy, 0xEE, sizeof copy);
        EXPECT_EQ(GetTiffHeader(hImage, reinterpret_cast<DirectoryRecord *>(copy)),
                  static_cast<uint32_t>(FAX_RESULT_BAD_HANDLE));
        EXPECT_EQ(current_message(), uint32_t{FAX_MSG_BAD_HANDLE});
        for (uint8_t b : copy) ASSERT_EQ(b, 0xEE) << "the buffer is untouched";
    }
}

}  // namespace
}  // namespace describe_test
