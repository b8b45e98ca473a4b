// faxtool raw (coded strips exactly as stored, the directory record as fields), and the command
// line itself: help, version, output names and stdin.
#include <gtest/gtest.h>

#include "faxtool_run.h"

namespace faxtool_test {
namespace {

using fax_writer::Bitmap;

// Runs the built faxtool in scratch folders and compares its output with what the test itself put
// into the input. For raw, the fixture keeps the pages, the file bytes built from them and the
// layout of that build, so strips and offsets can be checked against the source instead of a
// second decoder. The make tests go the other way: PBM images become a fax file, which convert or
// info then reads back. The command line tests check exit codes, help text and the names of the
// files left in the folder. Each test has its own folder, but runs inside one test share it, so
// later steps can read files that earlier ones wrote.
struct RawFixture {
    std::vector<fax_writer::Page> pages;
    fax_writer::Layout layout;
    std::vector<uint8_t> file;
};

// Two pages, the second in strips of 8 rows with fill order 2, so its data comes from a strip table.
RawFixture raw_fixture() {
    // Page 2 has 30 rows in strips of 8, giving strips of 8, 8, 8 and 6 rows. Page 1 keeps the
    // default options, so the two pages differ in both strip layout and fill order.
    RawFixture f;
    fax_writer::FaxPageOptions stripped;
    stripped.rowsPerStrip = 8;
    stripped.encode.fillOrder = 2;
    f.pages = {fax_writer::fax_page(fax_writer::text_like_bitmap(300, 20, 1)),
               fax_writer::fax_page(fax_writer::text_like_bitmap(250, 30, 2), stripped)};
    // build_file fills in the layout while it lays out the file, so the offsets hold only for
    // these exact bytes. Changing the pages afterwards means building again.
    f.file = fax_writer::build_file(f.pages, {}, &f.layout);
    return f;
}

// Concatenates the strips in page order with no separator, padding or bit reversal, which makes
// the result the exact byte sequence that raw has to produce.
std::vector<uint8_t> joined_strips(const fax_writer::Page &page) {
    std::vector<uint8_t> all;
    for (const auto &strip : page.strips) all.insert(all.end(), strip.begin(), strip.end());
    return all;
}

TEST(Raw, WritesEachPagesStripsAsStored) {
    ScratchFolder folder;
    RawFixture f = raw_fixture();
    write_file(folder.file("t.tqx"), f.file);
    // The strip checks below mean little unless page 2 really is split, so the test stops here if
    // the fixture no longer yields four strips.
    ASSERT_EQ(f.pages[1].strips.size(), 4u);

    RunResult perPage = run_faxtool(folder, {"raw", "-o", "p%d.g3", "t.tqx"});
    ASSERT_EQ(perPage.exitCode, 0) << perPage.err;
    EXPECT_EQ(read_file(folder.file("p1.g3")), joined_strips(f.pages[0]));
    EXPECT_EQ(read_file(folder.file("p2.g3")), joined_strips(f.pages[1])) << "unreversed, fill order 2 as stored";

    // Without -o the strips go to standard output.
    RunResult toStdout = run_faxtool(folder, {"raw", "-p", "2", "t.tqx"});
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
    std::vector<uint8_t> want = joined_strips(f.pages[1]);
    EXPECT_EQ(std::vector<uint8_t>(toStdout.out.begin(), toStdout.out.end()), want);

    // A name with no page number collects the pages in one file: page 1's strips, then page 2's,
    // with nothing in between.
    RunResult together = run_faxtool(folder, {"raw", "-o", "all.g3", "t.tqx"});
    ASSERT_EQ(together.exitCode, 0) << together.err;
    std::vector<uint8_t> both = joined_strips(f.pages[0]);
    both.insert(both.end(), want.begin(), want.end());
    EXPECT_EQ(read_file(folder.file("all.g3")), both);
}

TEST(Raw, HeaderPrintsTheDirectoryRecordFields) {
    ScratchFolder folder;
    RawFixture f = raw_fixture();
    write_file(folder.file("t.tqx"), f.file);
    RunResult result = run_faxtool(folder, {"raw", "--header", "-p", "2", "t.tqx"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string offsets;
    // Index 1 is page 2, as the layout counts from zero. The offsets are joined by single spaces,
    // with none before the first, to match the printed field.
    for (uint32_t offset : f.layout.stripOffsets[1]) offsets += (offsets.empty() ? "" : " ") + std::to_string(offset);
    // Each field is looked for on its own, so the order of the lines and any further fields are
    // not tested.
    for (std::string want :
         {std::string("Page: 2\n"), std::string("  byteOrder: 0x4646 (\"FF\")\n"), std::string("  imageWidth: 250\n"),
          std::string("  imageLength: 30\n"), std::string("  stripsPerImage: 4\n"), std::string("  rowsPerStrip: 8\n"),
          std::string("  fillOrder: 2\n"), std::string("  pageCount: 2\n"), std::string("  yResNumerator: 196\n"),
          "  stripOffsets: " + offsets + " (4 entries)\n"})
        EXPECT_NE(result.out.find(want), std::string::npos) << "want " << want << "have " << result.out;
}

// make reads standard input and writes standard output; -v says what it wrote.
TEST(Make, ReadsStandardInputAndReportsWhenAsked) {
    ScratchFolder folder;
    Bitmap page = fax_writer::text_like_bitmap(120, 40, 3);
    write_file(folder.file("in.pbm"), pbm_bytes(page));
    RunResult made = run_faxtool(folder, {"make", "-o", "-", "-"}, folder.file("in.pbm"));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The fax data is binary; copying by iterators keeps zero bytes that a C string would cut off
    // at.
    write_file(folder.file("s.tqx"), std::vector<uint8_t>(made.out.begin(), made.out.end()));
    RunResult back = run_faxtool(folder, {"convert", "-f", "pbm", "-o", "-", "s.tqx"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    std::vector<Bitmap> pages = parse_pbm(std::vector<uint8_t>(back.out.begin(), back.out.end()));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(compare_bitmaps(pages[0], page), "");

    RunResult verbose = run_faxtool(folder, {"make", "-v", "in.pbm"});
    ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_TRUE(file_exists(folder.file("in.tqx"))) << "default name: the first image's stem";
    // rfind from position 0 can match only at the very start, so this tests a prefix and leaves
    // the rest of the line open.
    EXPECT_EQ(verbose.err.rfind("faxtool: in.tqx: wrote 1 page, ", 0), 0u) << verbose.err;
}

// Page options shape the PBM files after them, so one file can hold pages of both resolutions;
// a page option after the last PBM file shapes nothing and is refused.
TEST(Make, PageOptionsApplyToTheFilesAfterThem) {
    ScratchFolder folder;
    write_file(folder.file("a.pbm"), pbm_bytes(fax_writer::blank_bitmap(1728, 40)));
    write_file(folder.file("b.pbm"), pbm_bytes(fax_writer::blank_bitmap(1728, 20)));
    // The first a.pbm comes before any option and gets the defaults. The second follows
    // --resolution fine, but the 5 rows per strip given earlier still apply to it.
    RunResult made = run_faxtool(folder, {"make", "-o", "m.tqx", "a.pbm", "--resolution", "normal", "--rows-per-strip",
                                          "5", "b.pbm", "--resolution", "fine", "a.pbm"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    RunResult info = run_faxtool(folder, {"info", "m.tqx"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    std::vector<std::string> qualities, strips;
    // Collects the values in page order. The 9 skips the label "Quality: ", and searching on from
    // at + 1 keeps the same match from being found again.
    for (size_t at = info.out.find("Quality: "); at != std::string::npos; at = info.out.find("Quality: ", at + 1))
        qualities.push_back(info.out.substr(at + 9, info.out.find('\n', at) - at - 9));
    for (size_t at = info.out.find("Strips: "); at != std::string::npos; at = info.out.find("Strips: ", at + 1))
        strips.push_back(info.out.substr(at + 8, info.out.find('\n', at) - at - 8));
    EXPECT_EQ(qualities, (std::vector<std::string>{"Fine", "Normal", "Fine"}));
    // 40 rows in one strip by default, then 20 / 5 = 4 and 40 / 5 = 8.
    EXPECT_EQ(strips, (std::vector<std::string>{"1", "4", "8"})) << "rows per strip stay in force";

    RunResult late = run_faxtool(folder, {"make", "-o", "late.tqx", "a.pbm", "--resolution", "normal"});
    EXPECT_EQ(late.exitCode, 2);
    EXPECT_EQ(late.err,
              "faxtool: --resolution comes after the last PBM file; give it before the files it is for (see "
              "'faxtool make --help')\n");
    // The refusal must come without an output file being left, even though a.pbm itself is usable.
    EXPECT_FALSE(file_exists(folder.file("late.tqx")));
}

TEST(CommandLine, HelpForEveryCommandAndVersion) {
    ScratchFolder folder;
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                          {"help"},
                                          {"info", "--help"},
                                          {"convert", "-h"},
                                          {"raw", "--help"},
                                          {"make", "--help"},
                                          {"help", "make"}}) {
        RunResult help = run_faxtool(folder, args);
        EXPECT_EQ(help.exitCode, 0) << args[0];
        EXPECT_EQ(help.out.rfind("Usage: faxtool ", 0), 0u) << args[0] << ": " << help.out;
        EXPECT_EQ(help.err, "");
    }
    RunResult version = run_faxtool(folder, {"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_NE(version.out.find("module: FAX File Reader V1.0"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("file types: Telquist Fax Images (*.tqx)"), std::string::npos) << version.out;
    // No arguments at all ends with 2, the same code as the misplaced option above, whereas asking
    // for help ends with 0.
    RunResult bare = run_faxtool(folder, {});
    EXPECT_EQ(bare.exitCode, 2);
}

// Output names: a printf-like page number ("%%" is a percent sign), and page lists in their order.
TEST(CommandLine, PagePatternAndPageList) {
    // The four heights differ, so a page can be recognised by its height after conversion.
    ScratchFolder folder;
    write_file(folder.file("t.tqx"), fax_file({fax_writer::blank_bitmap(16, 10), fax_writer::blank_bitmap(16, 20),
                                               fax_writer::blank_bitmap(16, 30), fax_writer::blank_bitmap(16, 40)}));
    // The number in a name is the page's own number in the fax file, not its place in the list:
    // page 4 comes first in the list yet becomes p04, not p01.
    RunResult result = run_faxtool(folder, {"convert", "-f", "pbm", "-p", "4,2-3", "-o", "100%%-p%02d.pbm", "t.tqx"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"100%-p02.pbm", "100%-p03.pbm", "100%-p04.pbm", "t.tqx"}));
    std::vector<Bitmap> fourth = parse_pbm(read_file(folder.file("100%-p04.pbm")));
    ASSERT_EQ(fourth.size(), 1u);
    EXPECT_EQ(fourth[0].height, 40u);

    // A range with no end runs to the last page, so "3-" of four pages gives two.
    RunResult open = run_faxtool(folder, {"convert", "-f", "pdf", "-p", "3-", "-o", "tail.pdf", "t.tqx"});
    ASSERT_EQ(open.exitCode, 0) << open.err;
    // The page count is checked only if a pdfinfo path was configured; otherwise the exit code is
    // the only check on the PDF.
    if (!std::string(PDFINFO_PATH).empty()) {
        RunResult pdfinfo = run_program(folder, {PDFINFO_PATH, "tail.pdf"});
        EXPECT_NE(pdfinfo.out.find("Pages:           2\n"), std::string::npos) << pdfinfo.out;
    }
}

}  // namespace
}  // namespace faxtool_test
