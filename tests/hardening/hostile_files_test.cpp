// Hostile files through the exports, one table per class: each opens with the answer it should and
// then survives the whole host sequence (no fault, no block left, the file closed).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fax/fax.h"
#include "testing/fixtures.h"
#include "testing/host_sequence.h"
#include "testing/opened_image.h"
#include "writer/mh_encoder.h"

namespace hardening {

using namespace fax_testing;
namespace {

using namespace fax_writer;

// One row of a table. The file is built by a function, not stored, so its bytes come into being
// when run_cases reaches the case and are gone before the next one.
struct FileCase {
    const char *name;
    std::function<std::vector<uint8_t>()> make;
    uint32_t open;     // result of OVDLinit_image
    uint32_t message;  // message left by a failed opening
    uint32_t pages;    // page count of an opened image
};

// Gives each case a fresh in-memory file and the full host sequence, which adds its own failures.
// What is compared here is the answer to the opening, and then either its message or the page
// count, depending on which of the two the case expects.
void run_cases(const std::vector<FileCase> &cases) {
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        fax_host::MemoryFile file(c.make());
        SequenceResult result = run_host_sequence(file);
        EXPECT_EQ(result.open_result(), c.open) << "have open " << result.open_result() << ", want " << c.open;
        // A step that succeeded stores message 0, so the message is compared just for openings
        // meant to fail. The opening is the first step, the same one open_result() reads.
        if (c.open != FAX_OK) {
            EXPECT_EQ(result.steps.front().message, c.message)
                << "have message " << result.steps.front().message << ", want " << c.message;
        } else {
            EXPECT_EQ(result.pages, c.pages) << "have " << result.pages << " pages, want " << c.pages;
        }
    }
}

// A page of 32 by 6 pixels, 4 bytes a row. Different seeds let the pages of one file differ in
// content.
Page small_page(uint32_t seed, uint32_t rowsPerStrip = 0) {
    return page_of(random_bitmap(32, 6, seed, 0.4), rowsPerStrip);
}

// The page itself stays well formed, so a failed opening can be put down to the header's offset
// alone.
std::vector<uint8_t> with_first_directory(uint32_t offset) {
    FileOptions options;
    options.firstDirectory = offset;
    return build_file({small_page(1)}, options);
}

// The first directory's entry count replaced by `count`.
std::vector<uint8_t> with_entry_count(uint16_t count) {
    // build_file reports through the layout where it put each directory, so the count can be
    // overwritten in place without shifting any other offset.
    Layout layout;
    std::vector<uint8_t> bytes = build_file({small_page(1)}, {}, &layout);
    // The count is stored low byte first: 0x1234 would go in as 0x34, then 0x12.
    bytes[layout.directoryOffsets[0]] = static_cast<uint8_t>(count);
    bytes[layout.directoryOffsets[0] + 1] = static_cast<uint8_t>(count >> 8);
    return bytes;
}

// A bad link to a further page ends the chain and keeps the pages found so far, while a bad link
// to the first directory leaves nothing to open and is a read error. In a loop each directory
// counts once, so the expected counts are the numbers of distinct pages reached: 2, 1 and 3.
TEST(HostileFiles, ChainsThatLoopOrLeaveTheFile) {
    run_cases({
        {"last page links back to the first",
         [] {
             Page last = small_page(2);
             // nextPage counts from 0, so this links the second page back to the first. Without a
             // check for directories already visited the walk would not end.
             last.nextPage = 0;
             return build_file({small_page(1), last});
         },
         FAX_OK, 0, 2},
        {"a page links to itself",
         [] {
             Page page = small_page(1);
             page.nextPage = 0;
             return build_file({page});
         },
         FAX_OK, 0, 1},
        {"third page links back to the second",
         [] {
             Page last = small_page(3);
             // The loop skips the first page: the walk goes 0, 1, 2, 1. Comparing each link with
             // just the first directory would miss it.
             last.nextPage = 1;
             return build_file({small_page(1), small_page(2), last});
         },
         FAX_OK, 0, 3},
        {"next directory past the end",
         [] {
             Page page = small_page(1);
             // This lies 16 bytes below 2^31, far past the end but still positive as a signed
             // 32-bit number. The second page is in the file, yet nothing links to it, so the
             // count is 1.
             page.nextOffset = 0x7FFFFFF0u;
             return build_file({page, small_page(2)});
         },
         FAX_OK, 0, 1},
        {"next directory at the largest offset",
         [] {
             Page page = small_page(1);
             // Adding even one byte to this offset wraps a 32-bit position round to 0, back inside
             // the file.
             page.nextOffset = 0xFFFFFFFFu;
             return build_file({page});
         },
         FAX_OK, 0, 1},
        {"first directory past the end", [] { return with_first_directory(0xFFFFFFF0u); }, FAX_RESULT_READ_ERROR,
         FAX_MSG_READ_ERROR, 0},
        // Offset 0 reads the header as a directory of 0x4646 entries, which the file does not hold.
        {"first directory offset 0", [] { return with_first_directory(0); }, FAX_RESULT_READ_ERROR, FAX_MSG_READ_ERROR,
         0},
    });
}

// A TIFF entry takes 12 bytes, so 65535 of them need 786,420. The file that merely claims them
// ends long before that and fails to open; the file that holds them opens like any other.
TEST(HostileFiles, EntryCounts) {
    run_cases({
        {"a directory without entries",
         [] {
             // An empty directory still counts as a page, so a missing tag is no reason for the
             // opening to fail.
             Page empty;
             empty.strips = {std::vector<uint8_t>(16, 0)};
             return build_file({empty});
         },
         FAX_OK, 0, 1},
        {"65535 entries claimed, a dozen there", [] { return with_entry_count(0xFFFF); }, FAX_RESULT_READ_ERROR,
         FAX_MSG_READ_ERROR, 0},
        {"65535 entries there",
         [] {
             // Fills the directory to the largest count its 16-bit field can hold. The added
             // entries all repeat one tag, so this also covers duplicates in large numbers.
             Page page = small_page(1);
             while (page.entries.size() < 0xFFFF) page.entries.push_back(short_entry(kTagNewSubfileType, 0));
             return build_file({page});
         },
         FAX_OK, 0, 1},
    });
}

// A table's size is its count times the size of a value, and in 32 bits that product can wrap to
// something small: 0x40000000 x 4 gives 0, and 0x80000001 x 2 gives 2. The strip tables must be
// refused as too large instead of being allocated at the wrapped size. A colour map that cannot be
// had does not stop the opening.
TEST(HostileFiles, TableCountsBeyond32Bits) {
    run_cases({
        {"strip offsets: count x 4 is 2^32",
         [] { return build_file({with_entry(small_page(1), raw_entry(kTagStripOffsets, LONG, 0x40000000u, 8))}); },
         FAX_RESULT_NO_MEMORY, FAX_MSG_NO_MEMORY, 0},
        {"strip byte counts: count 2^32 - 1",
         [] { return build_file({with_entry(small_page(1), raw_entry(kTagStripByteCounts, LONG, 0xFFFFFFFFu, 8))}); },
         FAX_RESULT_NO_MEMORY, FAX_MSG_NO_MEMORY, 0},
        {"strip offsets: SHORT count 2^31 + 1",
         [] { return build_file({with_entry(small_page(1), raw_entry(kTagStripOffsets, SHORT, 0x80000001u, 8))}); },
         FAX_RESULT_NO_MEMORY, FAX_MSG_NO_MEMORY, 0},
        {"colour map of 31-bit samples: no table, no failure",
         [] {
             // TIFF gives a colour map 3 x 2^bits values, which for 31 bits is 6,442,450,944 and
             // no longer fits in 32 bits.
             Page page = with_entry(small_page(1), short_entry(kTagBitsPerSample, 31));
             page.entries.push_back(raw_entry(kTagColorMap, SHORT, 0xFFFFFFFFu, 8));
             return build_file({page});
         },
         FAX_OK, 0, 1},
        {"colour map of 16-bit samples: more than the file holds",
         [] {
             // By the same rule 16-bit samples mean 196,608 SHORTs, or 393,216 bytes, although the
             // entry itself claims a single value.
             Page page = with_entry(small_page(1), short_entry(kTagBitsPerSample, 16));
             page.entries.push_back(raw_entry(kTagColorMap, SHORT, 1, 8));
             return build_file({page});
         },
         FAX_OK, 0, 1},
        {"three bits-per-sample values past the end",
         [] { return build_file({with_entry(small_page(1), raw_entry(kTagBitsPerSample, SHORT, 3, 0xFFFFFF00u))}); },
         FAX_RESULT_NO_MEMORY, FAX_MSG_NO_MEMORY, 0},
    });
}

// Damage in the strip tables is no reason to refuse a file: each case opens with its one page, and
// the host sequence then reads rows and exports raw strips from the damaged tables.
TEST(HostileFiles, StripTables) {
    // 10 rows in strips of 2: five strips.
    const Bitmap bitmap = random_bitmap(48, 10, 7, 0.3);
    // The builders capture the bitmap by reference, which holds because run_cases has called them
    // all before it returns.
    run_cases({
        {"offsets table shorter than the strip count",
         [&] {
             // Two offsets for five strips: the last three strips have no place in the table, and
             // looking one up by strip number alone would read past its end.
             return build_file({with_entry(page_of(bitmap, 2), table_entry(kTagStripOffsets, LONG, {8, 8}))});
         },
         FAX_OK, 0, 1},
        {"byte counts table shorter than the strip count",
         [&] { return build_file({with_entry(page_of(bitmap, 2), table_entry(kTagStripByteCounts, LONG, {4}))}); },
         FAX_OK, 0, 1},
        {"no offsets at all", [&] { return build_file({without_entry(page_of(bitmap, 2), kTagStripOffsets)}); }, FAX_OK,
         FAX_MSG_NONE, 1},
        {"no byte counts at all", [&] { return build_file({without_entry(page_of(bitmap, 2), kTagStripByteCounts)}); },
         FAX_OK, 0, 1},
        {"offsets of 0 entries",
         [&] { return build_file({with_entry(page_of(bitmap, 2), raw_entry(kTagStripOffsets, LONG, 0, 8))}); }, FAX_OK,
         0, 1},
        {"offsets past the end of the file",
         [&] {
             // The first three offsets lie far outside the file. The last two lie inside it, 0 on
             // the header itself, so those strips decode bytes that were not written as their
             // data.
             return build_file({with_entry(
                 page_of(bitmap, 2), table_entry(kTagStripOffsets, LONG, {0xFFFFFF00u, 0xFFFFFFFFu, 1u << 31, 9, 0}))});
         },
         FAX_OK, 0, 1},
        {"one strip that claims 4 GiB",
         [&] { return build_file({with_entry(page_of(bitmap), long_entry(kTagStripByteCounts, 0xFFFFFFFFu))}); },
         FAX_OK, 0, 1},
        {"byte counts whose sum passes 32 bits",
         [&] {
             // The five counts add up to 0x1FFFFFFE3. Kept in 32 bits that is 0xFFFFFFE3, less
             // than the first count alone, so a buffer of that size could not hold even the first
             // strip as claimed.
             return build_file({with_entry(
                 page_of(bitmap, 2), table_entry(kTagStripByteCounts, LONG, {0xFFFFFFF0u, 0xFFFFFFF0u, 1, 1, 1}))});
         },
         FAX_OK, 0, 1},
    });
}

// The two files differ in the RowsPerStrip entry, so equal steps, rows and raw data show that 0 is
// read as one strip for the whole page and is not used as a divisor.
TEST(HostileFiles, RowsPerStripZeroReadsAsOneStrip) {
    const Bitmap bitmap = random_bitmap(40, 9, 3, 0.4);
    fax_host::MemoryFile zero(build_file({with_entry(page_of(bitmap), long_entry(kTagRowsPerStrip, 0))}));
    fax_host::MemoryFile whole(build_file({page_of(bitmap)}));
    SequenceResult zeroRun = run_host_sequence(zero);
    SequenceResult wholeRun = run_host_sequence(whole);
    EXPECT_EQ(describe_steps(zeroRun), describe_steps(wholeRun));
    EXPECT_EQ(zeroRun.rows, wholeRun.rows);
    EXPECT_EQ(zeroRun.raw, wholeRun.raw);

    // Lowered to an ImageLength of 0.
    fax_host::MemoryFile empty(build_file({with_entry(page_of(bitmap), short_entry(kTagImageLength, 0))}));
    // With no rows to compare, the opening and the sequence's own checks are what is tested.
    EXPECT_EQ(run_host_sequence(empty).open_result(), static_cast<uint32_t>(FAX_OK));
}

// The widths take 1, 2 and 8192 bytes a row and leave 7, 3 and 1 spare bits in the last byte, so
// both the rounding up and the padding are covered.
TEST(HostileFiles, Widths) {
    for (uint32_t width : {1u, 13u, 65535u}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const Bitmap bitmap = random_bitmap(width, 4, width, 0.3);
        // Four rows in strips of 3 make a second strip of one row, so the read crosses from one
        // strip into the next.
        fax_host::MemoryFile file(build_file({page_of(bitmap, 3)}));
        EXPECT_EQ(read_page_rows(file, 0, 4), decoded_rows(bitmap));
        // The sequence gets a new file over the same bytes, so that it starts without the state
        // the row read left behind.
        fax_host::MemoryFile again(file.bytes());
        EXPECT_TRUE(run_host_sequence(again).opened());
    }
    // Width 0: rows of no bytes, whatever the data says.
    fax_host::MemoryFile zero(
        build_file({with_entry(page_of(random_bitmap(8, 4, 1, 0.5)), short_entry(kTagImageWidth, 0))}));
    EXPECT_TRUE(run_host_sequence(zero).opened());
}

// One coded row from runs, white first, then six EOLs.
std::vector<uint8_t> coded_runs(const std::vector<uint32_t> &runs) {
    BitWriter bits;
    for (size_t i = 0; i < runs.size(); ++i) {
        // Even positions are white, so a row that begins with black needs a white run of 0 first,
        // as in {0, 2640}. The runs may add up to more than the width, which is what the caller
        // wants.
        if (i % 2 == 0)
            bits.put_white_run(runs[i]);
        else
            bits.put_black_run(runs[i]);
    }
    // Six EOLs in a row are the signal that ends a page in T.4.
    for (int i = 0; i < 6; ++i) bits.put_eol(false);
    return bits.bytes();
}

// In the expected bytes a 1 bit is white and a 0 bit black. White 10 then black 100 on 16 pixels
// leaves 6 black pixels, hence 0xFF, 0xC0; the rest of the run must not spill into later bytes.
TEST(HostileFiles, RunsPastTheWidthAreCut) {
    const struct {
        const char *name;
        uint32_t width;
        std::vector<uint32_t> runs;
        std::vector<uint8_t> want;
    } cases[] = {
        {"white 100 on 16", 16, {100, 5}, {0xFF, 0xFF}},
        {"black 100 after white 10 on 16", 16, {10, 100}, {0xFF, 0xC0}},
        {"black 100 after white 4 on 13: the spare bits stay 1", 13, {4, 100}, {0xF0, 0x07}},
        {"make-up 2560 + 64 + 16 on 100", 100, {0, 2640}, std::vector<uint8_t>(13, 0x00)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Page page = with_entry(page_of(random_bitmap(c.width, 1, 1, 0.5)), long_entry(kTagImageWidth, c.width));
        // The random bitmap merely supplies a well-formed page of the right width; its coded data
        // is replaced by the runs.
        page.strips = {coded_runs(c.runs)};
        fax_host::MemoryFile file(build_file({page}));
        std::vector<uint8_t> want = c.want;
        // Sets the spare bits of the last byte, which are expected to be 1. A width of 100 uses 4
        // bits there, so the mask is 0x0F and the expected 0x00 becomes 0x0F.
        if (c.width % 8 != 0) want.back() |= static_cast<uint8_t>((1u << (8 - c.width % 8)) - 1);
        std::vector<std::vector<uint8_t>> rows = read_page_rows(file, 0, 1);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], want);
    }
}

TEST(HostileFiles, DataOfZeroBitsGivesBlankRows) {
    // Runs from no data at all, through less than one code word, to far more bytes than 30 rows
    // should need.
    for (uint32_t zeros : {0u, 1u, 2u, 4096u, 20000u}) {
        SCOPED_TRACE(std::to_string(zeros) + " zero bytes");
        Page page = page_of(random_bitmap(40, 30, 4, 0.5));
        page.strips = {{}};
        // The count is set before the file is measured, so that the size taken next already
        // includes this entry.
        page = with_entry(page, long_entry(kTagStripByteCounts, zeros));
        // The strip goes last, so that the file ends with it.
        page = with_entry(page, long_entry(kTagStripOffsets, static_cast<uint32_t>(build_file({page}).size())));
        // The strip offset is the size of the earlier build, so it points at the appended zeros
        // only as long as changing that value leaves the size the same.
        std::vector<uint8_t> bytes = build_file({page});
        bytes.insert(bytes.end(), zeros, 0);
        fax_host::MemoryFile file(std::move(bytes));
        // 40 pixels make 5 bytes, and 0xFF is all white.
        for (const auto &row : read_page_rows(file, 0, 30)) EXPECT_EQ(row, std::vector<uint8_t>(5, 0xFF));
    }
}

// Cuts the file at every length, from empty to complete, so each field and strip is once the place
// where the data stops. A shorter file may or may not open, so the page count is fixed for the
// full length alone; the others rely on the checks inside the sequence.
TEST(HostileFiles, EveryTruncationOfATwoPageFile) {
    const std::vector<uint8_t> whole = two_page_file();
    for (size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        fax_host::MemoryFile file(std::vector<uint8_t>(whole.begin(), whole.begin() + length));
        SequenceResult result = run_host_sequence(file);
        if (length == whole.size()) {
            EXPECT_EQ(result.pages, 2u);
        }
    }
}

}  // namespace
}  // namespace hardening
