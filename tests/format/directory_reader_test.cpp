// The reader's own steps over memory files: header and chain walk, value tables, widening, page counts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "fax/common/message_slot.h"
#include "fax/format/directory_reader.h"
#include "fax/format/value_table.h"
#include "host/memory_file.h"
#include "platform/platform_testing.h"
#include "testing/checks.h"
#include "testing/fixtures.h"
#include "testing/hand_image.h"
#include "testing/opened_image.h"
#include "writer/fax_file.h"

namespace {

using namespace fax_writer;
using fax_host::FileCall;
using fax_host::MemoryFile;
using fax_testing::expect_value;

// Calls the reader's steps one at a time on files held in memory, without opening an image until
// the last test. The memory file records its calls and its position and can be told to misreport a
// read, and the platform can be told to fail an allocation, so the tests check which reads were
// made and what was left behind as well as the results. The steps covered are finding a page along
// the chain of directories, reading and widening a value table, and counting pages. The last test
// opens a whole image to check the budget that spans a directory's tables.
class Reader : public fax_testing::ImageTest {};

const FileProcs *procs() { return MemoryFile::procs(); }

Page empty_page() { return Page{}; }

// Pages without entries are enough where only the links between directories matter, and keep files
// of many pages small.
std::vector<Page> pages(size_t count) { return std::vector<Page>(count, empty_page()); }

// The mark is stored before it is tested, so a refused file still reports what it held. The first
// byte is the low one: 'f' (0x66) then 'F' (0x46) gives 0x4666.
TEST_F(Reader, HeaderMarks) {
    struct Case {
        const char *name;
        std::array<uint8_t, 2> mark;
        uint32_t wantResult, wantMessage;
        uint16_t wantMark;
    } cases[] = {
        {"FF", {{'F', 'F'}}, FAX_OK, FAX_MSG_NONE, 0x4646},
        {"II", {{'I', 'I'}}, FAX_RESULT_BAD_MARK, FAX_MSG_BAD_BYTE_ORDER, 0x4949},
        {"MM", {{'M', 'M'}}, FAX_RESULT_BAD_MARK, FAX_MSG_BAD_BYTE_ORDER, 0x4D4D},
        {"fF", {{'f', 'F'}}, FAX_RESULT_BAD_MARK, FAX_MSG_BAD_BYTE_ORDER, 0x4666},
    };
    for (const Case &c : cases) {
        FileOptions options;
        options.mark = c.mark;
        MemoryFile file(build_file({fax_testing::plain_page()}, options));
        store_message(FAX_MSG_NONE);
        // Starts at 0, which none of the cases wants, so a mark that was not stored is noticed.
        uint16_t mark = 0;
        const std::string name = c.name;
        expect_value(name + ": result", locate_page(file.handle(), procs(), 0, 0, &mark), c.wantResult);
        expect_value(name + ": message", current_message(), c.wantMessage);
        expect_value(name + ": stored mark", mark, c.wantMark);
    }
}

// Also covers a caller that does not want the mark and passes a null pointer for it.
TEST_F(Reader, HeaderBytes2And3AreNotExamined) {
    Layout layout;
    std::vector<uint8_t> bytes = build_file({fax_testing::plain_page()}, {}, &layout);
    bytes[2] = 0xAB;
    bytes[3] = 0xCD;
    MemoryFile file(bytes);
    EXPECT_EQ(locate_page(file.handle(), procs(), 0, 0, nullptr), 1u);
    // The position is part of the result: the file is left at the start of the directory, ready
    // for its entry count to be read.
    EXPECT_EQ(file.position(), layout.directoryOffsets[0]);
}

// Offsets in the file count from the base, so page 1 is found at 512 plus its directory offset.
// The reads are 1 + 2 x hops: page 2 takes 1 + 2 x 2 = 5. A page past the end still returns FAX_OK
// and leaves the position at the base (512 + 0), so the result alone does not tell a caller that
// the page exists.
TEST_F(Reader, LocateWalksTheChainFromBaseOffset) {
    FileOptions options;
    options.baseOffset = 512;
    Layout layout;
    const std::vector<uint8_t> bytes =
        build_file({fax_testing::plain_page(), fax_testing::plain_page(), fax_testing::plain_page()}, options, &layout);
    struct Case {
        uint32_t page;
        uint32_t wantPosition;
        size_t wantReads;  // the header, then an entry count and a link per hop
    } cases[] = {
        {0, 512 + layout.directoryOffsets[0], 1},
        {1, 512 + layout.directoryOffsets[1], 3},
        {2, 512 + layout.directoryOffsets[2], 5},
        {3, 512, 7},  // past the chain's end: the walk stops at the link of 0
    };
    for (const Case &c : cases) {
        // A new file for each page, so that the recorded reads are those of one walk.
        MemoryFile file(bytes);
        uint16_t mark = 0;
        const std::string name = "page " + std::to_string(c.page);
        expect_value(name + ": result", locate_page(file.handle(), procs(), 512, c.page, &mark), FAX_OK);
        expect_value(name + ": position", file.position(), c.wantPosition);
        const std::vector<FileCall> reads = file.calls_of(FileCall::read);
        expect_value(name + ": reads", reads.size(), c.wantReads);
        expect_value(name + ": header read at", reads.at(0).position, 512);
        expect_value(name + ": header bytes", reads.at(0).a, 8);
    }
}

// Walking to page 2 makes five reads: 0 is the header, 1 and 3 are entry counts, 2 and 4 are
// links. The cases break the first, second, third and last of them, and a short read counts as a
// failure just as an error does.
TEST_F(Reader, LocateFailsOnAnIncompleteRead) {
    const std::vector<uint8_t> bytes = build_file(pages(3));
    struct Case {
        const char *name;
        size_t fileSize;
        uint32_t failingRead, reported;  // the read (0-based) that reports `reported`; none when reported is 0
    } cases[] = {
        {"header cut short", 7, 0, 0},
        {"header read error", bytes.size(), 0, 0xFFFFFFFF},
        {"entry count short", bytes.size(), 1, 1},
        {"link read error", bytes.size(), 2, 0xFFFFFFFF},
        {"link short", bytes.size(), 4, 3},
    };
    for (const Case &c : cases) {
        // Only the first case really shortens the file, to 7 of the header's 8 bytes; the others
        // keep it whole and misreport one read.
        MemoryFile file(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.fileSize));
        if (c.reported != 0) file.fail_read_at_call(c.failingRead, c.reported);
        store_message(FAX_MSG_NONE);
        const std::string name = c.name;
        expect_value(name + ": result", locate_page(file.handle(), procs(), 0, 2, nullptr), FAX_RESULT_READ_ERROR);
        expect_value(name + ": message", current_message(), FAX_MSG_READ_ERROR);
    }
}

// A file of `bytes` with the position parked at 100, for table reads.
struct TableFile {
    explicit TableFile(std::vector<uint8_t> bytes) : file(std::move(bytes)) {
        // Away from 0 and from the tables' own offsets, so a position that was put back can be
        // told from one that was merely reset or left at the table.
        MemoryFile::seek_proc(file.handle(), 100, 0);
        // Drops the seek just made, so the list holds only what the code under test does.
        file.calls.clear();
    }
    MemoryFile file;
};

// Copies the entries out and leaves the block to the caller, who still has to free it. A block
// that cannot be locked gives an empty vector, which fails the comparison when entries were
// wanted.
std::vector<uint32_t> table_contents(uint32_t table, uint32_t count) {
    std::vector<uint32_t> entries(count);
    const void *data = platform_block_lock(table);
    if (data == nullptr) return {};
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (count != 0) std::memcpy(entries.data(), data, count * 4);
    platform_block_unlock(table);
    return entries;
}

// The same bytes at offset 20 read in different ways: as SHORTs 01 00, FF FF, 07 00 give 1,
// 0xFFFF, 7, and as LONGs 01 00 FF FF gives 0xFFFF0001. BYTE with count 3 takes 6 bytes unwidened,
// so the second entry is 07 00 filled up with zeros and the third is 0.
TEST_F(Reader, ReadTableTypes) {
    std::vector<uint8_t> bytes(200, 0);
    const uint8_t values[] = {1, 0, 0xFF, 0xFF, 7, 0, 0x78, 0x56, 0x34, 0x12, 9, 9};
    std::memcpy(bytes.data() + 20, values, sizeof values);
    struct Case {
        const char *name;
        uint32_t count, type;
        std::vector<uint32_t> want;
    } cases[] = {
        {"SHORT widened", 3, SHORT, {1, 0xFFFF, 7}},
        {"LONG", 2, LONG, {0xFFFF0001, 0x56780007}},
        {"BYTE: count x 2 raw bytes", 3, BYTE, {0xFFFF0001, 0x00000007, 0}},
        {"type 0: count x 2 raw bytes", 1, 0, {0x0001}},
        {"count 0", 0, SHORT, {}},
    };
    for (const Case &c : cases) {
        TableFile at(bytes);
        const std::string name = c.name;
        uint32_t table = read_table(at.file.handle(), procs(), 20, c.count, c.type);
        ASSERT_NE(table, 0u) << name;
        // The block has 4 bytes an entry even when 2 are read, which is the room that widening in
        // place needs.
        expect_value(name + ": block bytes", platform_block_size(table), c.count * 4);
        EXPECT_EQ(table_contents(table, c.count), c.want) << name;
        expect_value(name + ": position put back", at.file.position(), 100);
        const std::vector<FileCall> reads = at.file.calls_of(FileCall::read);
        // A count of 0 is no exception: it makes one read of 0 bytes and returns a block that must
        // be freed.
        ASSERT_EQ(reads.size(), 1u) << name;
        expect_value(name + ": bytes asked", reads[0].a, c.count * (c.type == LONG ? 4 : 2));
        expect_value(name + ": read at", reads[0].position, 20);
        platform_block_free(table);
    }
}

// A refusal returns 0, leaves no block behind and stores no message, so choosing the message is up
// to the caller. Counts, ranges and the allocation are settled before the file is touched. The
// range case needs 5 x 4 = 20 bytes from 0xFFFFFFF0, which ends at 0x100000004, past what 32 bits
// can hold.
TEST_F(Reader, ReadTableRefusals) {
    const std::vector<uint8_t> bytes(200, 0x11);
    struct Case {
        const char *name;
        uint32_t position, count, type;
        uint32_t failAllocation;  // 1: the table's block cannot be had
        uint32_t reported;        // what the read reports; 0: an honest read
        bool wantFileCalls;
    } cases[] = {
        {"values past the end of the file", 190, 8, LONG, 0, 0, true},
        {"read error", 20, 2, SHORT, 0, 0xFFFFFFFF, true},
        {"short read", 20, 2, SHORT, 0, 3, true},
        {"block cannot be had", 20, 2, SHORT, 1, 0, false},
        {"count over the table limit", 0, kMaxTableEntries + 1, SHORT, 0, 0, false},
        {"count x 4 passes 32 bits", 0, 0x40000001, LONG, 0, 0, false},
        {"values would run past 4 GiB", 0xFFFFFFF0, 5, LONG, 0, 0, false},
    };
    for (const Case &c : cases) {
        TableFile at(bytes);
        if (c.reported != 0) at.file.fail_read_at_call(0, c.reported);
        platform_test_fail_allocation(c.failAllocation);
        store_message(FAX_MSG_NONE);
        const uint32_t live = platform_test_live_blocks();
        const std::string name = c.name;
        expect_value(name + ": table", read_table(at.file.handle(), procs(), c.position, c.count, c.type), 0);
        // Switched off again at once, so an armed failure that was not used cannot hit a later
        // case.
        platform_test_fail_allocation(0);
        expect_value(name + ": live blocks", platform_test_live_blocks(), live);
        expect_value(name + ": message", current_message(), FAX_MSG_NONE);
        expect_value(name + ": file calls", !at.file.calls.empty(), c.wantFileCalls);
    }
}

TEST_F(Reader, ReadTableAtItsLimitAndWithAnOverReportingHost) {
    std::vector<uint8_t> bytes(2 * kMaxTableEntries + 4, 0);
    // The last SHORT of the table, low byte first, so it reads 0x1234. It is the only nonzero
    // value, and finding it in the last entry shows that the whole length was read and widened.
    bytes[4 + 2 * (kMaxTableEntries - 1)] = 0x34;
    bytes[5 + 2 * (kMaxTableEntries - 1)] = 0x12;
    TableFile at(bytes);
    uint32_t table = read_table(at.file.handle(), procs(), 4, kMaxTableEntries, SHORT);
    ASSERT_NE(table, 0u);
    expect_value("last entry", table_contents(table, kMaxTableEntries).back(), 0x1234);
    platform_block_free(table);

    // Two SHORTs need 4 bytes while the host claims 1000; the entries must come out as 0x0202
    // each.
    TableFile over(std::vector<uint8_t>(64, 2));
    over.file.fail_read_at_call(0, 1000);  // reports more than asked: taken as exactly what was asked
    table = read_table(over.file.handle(), procs(), 0, 2, SHORT);
    ASSERT_NE(table, 0u);
    EXPECT_EQ(table_contents(table, 2), (std::vector<uint32_t>{0x0202, 0x0202}));
    platform_block_free(table);
}

// Short i sits at byte 2i and its entry goes to byte 4i of the same block. From the front, writing
// entry 0 over bytes 0-3 would destroy short 1 at bytes 2-3 before it was read; from the back,
// each short is read before its place is overwritten.
TEST_F(Reader, WidenShortsWorksFromTheLast) {
    struct Case {
        std::vector<uint16_t> shorts;
    } cases[] = {{{}}, {{0xFFFF}}, {{1, 0x8000, 3, 0xFFFF, 5}}};
    for (const Case &c : cases) {
        // The 4 bytes beyond the entries are a guard, and they give the count of 0 a buffer to
        // point at.
        std::vector<uint8_t> block(c.shorts.size() * 4 + 4, 0xAA);
        for (size_t i = 0; i < c.shorts.size(); ++i) {
            block[2 * i] = static_cast<uint8_t>(c.shorts[i]);
            block[2 * i + 1] = static_cast<uint8_t>(c.shorts[i] >> 8);
        }
        std::vector<uint8_t> before = block;
        widen_shorts(block.data(), static_cast<uint32_t>(c.shorts.size()));
        const std::string name = "count " + std::to_string(c.shorts.size());
        for (size_t i = 0; i < c.shorts.size(); ++i) {
            uint32_t have;
            std::memcpy(&have, block.data() + 4 * i, 4);
            expect_value(name + ": entry " + std::to_string(i), have, c.shorts[i]);
        }
        // Bytes behind the last entry must be as they were, so a loop that starts one entry too
        // far is caught.
        for (size_t i = c.shorts.size() * 4; i < block.size(); ++i)
            expect_value(name + ": byte past the entries " + std::to_string(i), block[i], before[i]);
    }
}

struct Counted {
    uint32_t result, message, count;
};

Counted count_in(const std::vector<uint8_t> &bytes, uint32_t baseOffset = 0) {
    MemoryFile file(bytes);
    store_message(FAX_MSG_NONE);
    Counted out{};
    // A value no case wants, so a count of 0 has to have been written by count_pages.
    out.count = 0xFFFFFFFF;
    out.result = count_pages(file.handle(), procs(), baseOffset, &out.count);
    out.message = current_message();
    return out;
}

// An empty chain and one longer than the cap both succeed without a message: the count simply
// stops at kMaxPages, and a caller cannot tell a cut chain from one of exactly that length.
TEST_F(Reader, CountPagesBoundsAndEmptyChains) {
    FileOptions noPages;
    noPages.firstDirectory = 0;
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        uint32_t wantCount;
    } cases[] = {
        {"first-directory offset 0", build_file(pages(2), noPages), 0},
        {"past a growth of the visited set", build_file(pages(100)), 100},
        {"a chain longer than the cap", build_file(pages(kMaxPages + 2)), kMaxPages},
    };
    for (const Case &c : cases) {
        Counted counted = count_in(c.bytes);
        const std::string name = c.name;
        expect_value(name + ": result", counted.result, FAX_OK);
        expect_value(name + ": count", counted.count, c.wantCount);
        expect_value(name + ": message", counted.message, FAX_MSG_NONE);
    }
}

TEST_F(Reader, CountPagesWithoutMemoryForTheVisitedSet) {
    // 100 pages: the set starts at 64 slots and grows twice; each of those allocations may fail.
    const std::vector<uint8_t> bytes = build_file(pages(100));
    // Failure 1 hits the first allocation of the set, 2 and 3 hit its two growths, where part of
    // the chain has already been walked.
    for (uint32_t nth = 1; nth <= 3; ++nth) {
        platform_test_fail_allocation(nth);
        Counted counted = count_in(bytes);
        platform_test_fail_allocation(0);
        const std::string name = "allocation " + std::to_string(nth);
        expect_value(name + ": result", counted.result, FAX_RESULT_NO_MEMORY);
        expect_value(name + ": message", counted.message, FAX_MSG_NO_MEMORY);
    }
}

// A directory whose entries all name one large strip table reads it only until the directory's
// table budget is spent; after that the next table entry is refused like an unreadable table.
TEST_F(Reader, RepeatedLargeTablesStopAtTheBudget) {
    const uint32_t entries = 196608;  // the longest table kept
    std::vector<Entry> extra = {table_entry(kTagStripOffsets, LONG, std::vector<uint32_t>(entries, 8))};
    Layout layout;
    // Built only for its layout; the file itself is thrown away. The table's offset found here is
    // used in the second build, so the test relies on the added entries not moving the table.
    build_file({fax_testing::plain_page(extra)}, {}, &layout);
    // The same page again, with the table named by 40 further entries: 41 x 768 KiB in all.
    const uint32_t tableAt = layout.valueFields[0].back();
    // Raw entries carry just the offset, so the file stores the 768 KiB once however often it is
    // named.
    for (int i = 0; i < 40; ++i) extra.push_back(raw_entry(kTagStripOffsets, LONG, entries, tableAt));
    std::vector<uint8_t> bytes = build_file({fax_testing::plain_page(extra)});

    fax_testing::Opened image = fax_testing::open_bytes(bytes);
    expect_value("result", image.result, FAX_RESULT_NO_MEMORY);
    expect_value("message", image.message, FAX_MSG_NO_MEMORY);
    uint32_t tableReads = 0;
    // Table reads are told from the others by the size asked, 196608 x 4 = 786432 bytes.
    for (const FileCall &call : image.file->calls_of(FileCall::read)) tableReads += call.a == entries * 4;
    // 8 MiB holds 10 whole tables of 768 KiB with some room left over, so the bounds accept 10 or
    // 11 reads.
    EXPECT_LT(tableReads, 12u) << "the table is read about 8 MiB / 768 KiB times, not 41";
    EXPECT_GT(tableReads, 9u);
}

}  // namespace
