// What faxtool does when it cannot do its job: the exit status (1 for a file that cannot be read
// or written, 2 for a usage error), one message line naming the file, and no output left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "faxtool_run.h"

namespace faxtool_test {
namespace {

using fax_writer::Bitmap;

// Runs faxtool on missing, damaged and misused inputs and checks its exit status, its message and
// what is left in the folder. Most situations are rows of one table: the fixture writes the same
// inputs for each row and notes the folder listing, and the shared test body runs the row's
// arguments and compares the listing again. The separate tests at the end build their own folders
// for what a row cannot express, such as a fault on the last page, a second run with another
// option, or a folder without write permission.
struct FailureCase {
    // gtest appends this to the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    // The words after the program name, command first; run_faxtool puts the path of the program in
    // front.
    std::vector<std::string> args;
    int exitCode;
    // Written without the final newline, which the test body adds. The word GOOD_SIZE stands for
    // the byte count of good.tqx and is filled in there too.
    std::string message;  // the whole of standard error is this one line
};

// Every case runs in a folder holding good.tqx (2 pages) plus the inputs below; afterwards the
// folder must hold exactly these inputs: no output, no temporary file.
class Failures : public testing::TestWithParam<FailureCase> {
  protected:
    void SetUp() override {
        // Two pages are needed: the rows about page 3, one name for two pages and PNG on standard
        // output all rely on that count.
        write_file(folder_.file("good.tqx"),
                   fax_file({fax_writer::text_like_bitmap(200, 30, 1), fax_writer::text_like_bitmap(200, 30, 2)}));
        // Serves two rows: as an input that is no fax file, and as an output name that is already
        // taken.
        write_file(folder_.file("picture.pbm"), pbm_bytes(fax_writer::blank_bitmap(8, 2)));
        std::vector<uint8_t> tiff = read_file(folder_.file("good.tqx"));
        // Only the two mark bytes change and the rest stays a complete fax, so the mark alone can
        // be the reason for the refusal.
        tiff[0] = tiff[1] = 'I';
        write_file(folder_.file("tiff.tif"), tiff);
        // Cut inside the only page: its directory, stored after the strips, is gone.
        std::vector<uint8_t> one = fax_file({fax_writer::text_like_bitmap(200, 30, 3)});
        // The half is rounded down: of 1001 bytes the first 500 would stay. The mark at the start
        // survives, so the expected message is a read error and not the one about the mark.
        write_file(folder_.file("cut.tqx"), std::vector<uint8_t>(one.begin(), one.begin() + one.size() / 2));
        // Page 2's strip runs past the end of the file: its byte count is larger than what the
        // file holds, as in a file cut short whose directory comes before the data.
        std::vector<fax_writer::Page> pages = {fax_writer::fax_page(fax_writer::text_like_bitmap(200, 30, 4)),
                                               fax_writer::fax_page(fax_writer::text_like_bitmap(200, 30, 5))};
        // The entry is replaced where it stands, so the number and order of the entries stay as
        // the writer made them. Page 1 is left alone, which is why the message must name page 2.
        for (fax_writer::Entry &entry : pages[1].entries)
            if (entry.tag == fax_writer::kTagStripByteCounts)
                entry = fax_writer::long_entry(fax_writer::kTagStripByteCounts, 100000);
        write_file(folder_.file("short.tqx"), fax_writer::build_file(pages));
        // A plain file used as if it were a folder: writing to not-a-folder/p1.png has to fail
        // with "Not a directory".
        write_file(folder_.file("not-a-folder"), {'x'});
        // Must stay the last step, or an input written later would look like something faxtool
        // left behind.
        inputs_ = folder_.entries();
    }

    // gtest builds a new fixture object for each row, so each row starts with a fresh folder and
    // cannot see what another one wrote.
    ScratchFolder folder_;
    std::vector<std::string> inputs_;
};

// The inputs already exist when this body runs, because SetUp comes first. The checks do not stop
// at the first failure, so one run shows a wrong status, a wrong message and a stray file
// together.
TEST_P(Failures, ExitStatusOneLineMessageAndNoOutput) {
    const FailureCase &c = GetParam();
    RunResult result = run_faxtool(folder_, c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    std::string message = c.message;
    size_t size = message.find("GOOD_SIZE");
    // The table is built before any input exists, so the size can only be filled in here. 9 is the
    // length of GOOD_SIZE: for a file of 1234 bytes "(GOOD_SIZE bytes)" becomes "(1234 bytes)".
    if (size != std::string::npos) message.replace(size, 9, std::to_string(read_file(folder_.file("good.tqx")).size()));
    EXPECT_EQ(result.err, message + "\n");
    // Also guards the table: an expected message with a newline inside could pass the comparison
    // above, but not this one.
    EXPECT_EQ(line_count(result.err), 1u);
    EXPECT_EQ(result.out, "");
    // entries() lists hidden names too and sorts them, so a forgotten temporary file shows up and
    // the two lists compare directly.
    EXPECT_EQ(folder_.entries(), inputs_) << "the folder holds only the inputs";
}

// File names in the rows are relative, since faxtool is started inside the scratch folder. The
// rows with status 2 expect a closing hint at --help, the rows with status 1 do not; a new row
// should keep to that. The function at the end turns the row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Convert, Failures,
    testing::Values(
        FailureCase{"missing_file", {"convert", "missing.tqx"}, 1, "faxtool: missing.tqx: No such file or directory"},
        FailureCase{"folder_as_input", {"convert", "."}, 1, "faxtool: .: Is a directory"},
        FailureCase{"not_a_fax_file",
                    {"convert", "picture.pbm"},
                    1,
                    "faxtool: picture.pbm: not a fax file (it does not start with the mark \"FF\")"},
        FailureCase{"tiff_mark",
                    {"info", "tiff.tif"},
                    1,
                    "faxtool: tiff.tif: not a fax file (it does not start with the mark \"FF\")"},
        FailureCase{
            "directory_cut_off", {"convert", "-f", "pdf", "cut.tqx"}, 1, "faxtool: cut.tqx: Error reading from file."},
        FailureCase{"strip_past_the_end",
                    {"convert", "short.tqx"},
                    1,
                    "faxtool: short.tqx: page 2: the coded data runs past the end of the file (the file is truncated)"},
        FailureCase{"strip_past_the_end_raw",
                    {"raw", "-o", "x.g3", "short.tqx"},
                    1,
                    "faxtool: short.tqx: page 2: the coded data runs past the end of the file (the file is truncated)"},
        FailureCase{"page_out_of_range",
                    {"convert", "-p", "1,3", "good.tqx"},
                    1,
                    "faxtool: good.tqx: page 3 does not exist (the file has 2 pages)"},
        FailureCase{"missing_output_folder",
                    {"convert", "-f", "pdf", "-o", "no/such/out.pdf", "good.tqx"},
                    1,
                    "faxtool: no/such/out.pdf: cannot write in no/such: No such file or directory"},
        FailureCase{"output_folder_is_a_file",
                    {"convert", "-o", "not-a-folder/p%d.png", "good.tqx"},
                    1,
                    "faxtool: not-a-folder/p1.png: cannot write in not-a-folder: Not a directory"},
        FailureCase{"existing_output",
                    {"convert", "-f", "pbm", "-o", "picture.pbm", "-p", "1", "good.tqx"},
                    1,
                    "faxtool: picture.pbm: already exists; use --force to replace it"},
        FailureCase{"make_from_a_fax_file",
                    {"make", "-o", "m.tqx", "good.tqx"},
                    1,
                    "faxtool: good.tqx: not a PBM image (PBM starts with P4 or P1, PAM with P7)"},
        FailureCase{"unknown_option",
                    {"convert", "--colour", "good.tqx"},
                    2,
                    "faxtool: unknown option --colour (see 'faxtool convert --help')"},
        FailureCase{
            "bad_page_list",
            {"convert", "-p", "3-1", "good.tqx"},
            2,
            "faxtool: bad page list '3-1': give page numbers from 1, like 1,3-5 or 2- (see 'faxtool convert --help')"},
        FailureCase{"one_name_for_two_pages",
                    {"convert", "-o", "page.png", "good.tqx"},
                    2,
                    "faxtool: -o page.png names one file, but 2 pages were selected; put %d in the name or choose one "
                    "page with -p (see 'faxtool convert --help')"},
        FailureCase{"format_contradicts_name",
                    {"convert", "-f", "png", "-o", "out.pdf", "good.tqx"},
                    2,
                    "faxtool: -f png does not agree with the name 'out.pdf', which ends in .pdf (see 'faxtool convert "
                    "--help')"},
        FailureCase{"format_not_in_name",
                    {"convert", "-o", "out.jpg", "good.tqx"},
                    2,
                    "faxtool: cannot tell the format from the name 'out.jpg' (it does not end in .png, .pbm, .tif, "
                    ".tiff or .pdf); give -f (see 'faxtool convert --help')"},
        FailureCase{"two_png_pages_to_stdout",
                    {"convert", "-o", "-", "good.tqx"},
                    2,
                    "faxtool: a PNG file holds one page, but 2 pages were selected for standard output; choose one "
                    "with -p, or write PBM (-f pbm) (see 'faxtool convert --help')"},
        FailureCase{"keep_coding_needs_tiff",
                    {"convert", "--keep-coding", "-o", "x.pdf", "good.tqx"},
                    2,
                    "faxtool: --keep-coding needs TIFF output (-f tiff) (see 'faxtool convert --help')"},
        FailureCase{"offset_past_the_end",
                    {"info", "--offset", "999999", "good.tqx"},
                    1,
                    "faxtool: good.tqx: --offset 999999 is at or past its end (GOOD_SIZE bytes)"},
        FailureCase{"offset_without_header",
                    {"raw", "--offset", "3", "-o", "x.g3", "good.tqx"},
                    1,
                    "faxtool: good.tqx: no fax file at byte 3 (the mark \"FF\" is not there)"},
        FailureCase{"bad_name_pattern",
                    {"convert", "-o", "p%s.png", "good.tqx"},
                    2,
                    "faxtool: the output name 'p%s.png' has a % that is not a page number (%d, %03d) or %% (see "
                    "'faxtool convert --help')"},
        FailureCase{"unknown_format",
                    {"convert", "-f", "gif", "good.tqx"},
                    2,
                    "faxtool: unknown format 'gif': use png, pbm, tiff or pdf (see 'faxtool convert --help')"},
        FailureCase{
            "unknown_command", {"show", "good.tqx"}, 2, "faxtool: unknown command 'show' (see 'faxtool --help')"}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// A page that fails after other pages were written takes those pages with it: nothing appears.
TEST(FailureMidJob, EarlierPagesAreNotLeftBehind) {
    ScratchFolder folder;
    // Only the third page gets a fault, so two good pages come before it and could already have
    // been written.
    std::vector<fax_writer::Page> pages = {fax_writer::fax_page(fax_writer::text_like_bitmap(300, 40, 6)),
                                           fax_writer::fax_page(fax_writer::text_like_bitmap(300, 40, 7)),
                                           fax_writer::fax_page(fax_writer::text_like_bitmap(300, 40, 8))};
    // 1u << 30 is 1073741824, far more than this small file holds, and it still fits a 32-bit
    // count.
    for (fax_writer::Entry &entry : pages[2].entries)
        if (entry.tag == fax_writer::kTagStripByteCounts)
            entry = fax_writer::long_entry(fax_writer::kTagStripByteCounts, 1u << 30);
    write_file(folder.file("t.tqx"), fax_writer::build_file(pages));
    // The way pages are stored matters here: PNG output is a file per page, while PDF gathers the
    // pages in one file. A failure must leave nothing in either case.
    for (const char *format : {"png", "pbm", "tiff", "pdf"}) {
        RunResult result = run_faxtool(folder, {"convert", "-f", format, "t.tqx"});
        EXPECT_EQ(result.exitCode, 1) << format;
        // All formats share the folder, so something left by one format would also fail the checks
        // of the formats after it.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"t.tqx"}) << format;
    }
}

// --force replaces an existing output; without it the old content stays.
TEST(FailureExistingOutput, ForceReplacesTheFile) {
    ScratchFolder folder;
    write_file(folder.file("t.tqx"), fax_file({fax_writer::blank_bitmap(64, 32)}));
    // t.pdf is the name faxtool picks for t.tqx when no -o is given, so the run below meets this
    // file without naming it.
    write_file(folder.file("t.pdf"), {'o', 'l', 'd'});
    EXPECT_EQ(run_faxtool(folder, {"convert", "-f", "pdf", "t.tqx"}).exitCode, 1);
    // The status alone would not show whether the old file was emptied before the refusal, so its
    // bytes are compared as well.
    EXPECT_EQ(read_file(folder.file("t.pdf")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    RunResult forced = run_faxtool(folder, {"convert", "-f", "pdf", "--force", "t.tqx"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    std::vector<uint8_t> pdf = read_file(folder.file("t.pdf"));
    // A PDF starts with these five characters, which is enough to tell the new content from the
    // old three bytes.
    EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
    // Nothing besides input and output may remain, so a temporary or backup copy made while
    // replacing would fail here.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"t.pdf", "t.tqx"}));
}

// A folder without write permission; root writes anywhere, so the case needs another user.
TEST(FailureReadOnlyFolder, NothingIsWritten) {
    // The effective user id is the one the system checks for file access, hence geteuid and not
    // getuid.
    if (geteuid() == 0) GTEST_SKIP() << "running as root, which may write into any folder";
    ScratchFolder folder;
    write_file(folder.file("t.tqx"), fax_file({fax_writer::blank_bitmap(16, 4)}));
    // Mode 0500 lets the owner list and enter the folder but not create files in it. It stays
    // empty, so its mode does not hinder the clean-up of the scratch folder around it.
    ASSERT_EQ(mkdir(folder.file("locked").c_str(), 0500), 0);
    RunResult result = run_faxtool(folder, {"convert", "-o", "locked/p%d.png", "t.tqx"});
    EXPECT_EQ(result.exitCode, 1);
    // The message names the output after the pattern is filled in: %d becomes 1 for the first
    // page.
    EXPECT_EQ(result.err, "faxtool: locked/p1.png: cannot write in locked: Permission denied\n");
}

// Several inputs: a bad one is reported and the good ones are still converted; the status is 1.
TEST(FailureSeveralInputs, GoodFilesAreStillConverted) {
    ScratchFolder folder;
    write_file(folder.file("a.tqx"), fax_file({fax_writer::blank_bitmap(16, 4)}));
    // The missing file comes first, so a run that stopped at the first error would never reach
    // a.tqx.
    RunResult result = run_faxtool(folder, {"convert", "-f", "pbm", "missing.tqx", "a.tqx"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "faxtool: missing.tqx: No such file or directory\n");
    // The page number is part of the default name even though this file has a single page.
    EXPECT_TRUE(file_exists(folder.file("a-001.pbm")));
}

}  // namespace
}  // namespace faxtool_test
