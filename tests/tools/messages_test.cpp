// Signals, write errors, JSON names that are not UTF-8, make from PAM images, the read count of a
// long file, and the man page against every command's help.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "faxtool_run.h"

namespace faxtool_test {
namespace {

using fax_writer::Bitmap;

struct SignalCase {
    int signal;
    std::vector<std::string> args;
    const char *temporaryPrefix;  // what the job's temporary files start with
};

// Each signal stops the job, which says so and removes every temporary file: one PDF, or one PNG
// file per page written by several threads at once.
TEST(Signals, EveryInterruptLeavesNoFileBehind) {
    ScratchFolder folder;
    std::vector<Bitmap> pages(24, fax_writer::random_bitmap(1728, 2200, 1, 0.2));
    write_file(folder.file("t.tqx"), fax_file(pages));
    std::vector<SignalCase> cases = {
        {SIGINT, {"convert", "-o", "t.pdf", "t.tqx"}, ".t.pdf."},
        {SIGTERM, {"convert", "-j", "4", "t.tqx"}, ".t-0"},
        {SIGHUP, {"convert", "-j", "4", "t.tqx"}, ".t-0"},
        {SIGHUP, {"convert", "-o", "t.tiff", "t.tqx"}, ".t.tiff."},
        {SIGQUIT, {"convert", "-j", "2", "-o", "t.pdf", "t.tqx"}, ".t.pdf."},
    };
    for (const SignalCase &c : cases) {
        SCOPED_TRACE("signal " + std::to_string(c.signal) + " to " + c.args.back() + " " + c.temporaryPrefix);
        std::string errName = folder.file("../faxtool-signal-err-" + std::to_string(getpid()));
        pid_t pid = fork();
        if (pid == 0) {
            int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            if (chdir(folder.path().c_str()) != 0) _exit(126);
            std::vector<char *> argv = {const_cast<char *>(FAXTOOL_PATH)};
            for (const std::string &arg : c.args) argv.push_back(const_cast<char *>(arg.c_str()));
            argv.push_back(nullptr);
            execv(FAXTOOL_PATH, argv.data());
            _exit(127);
        }
        bool started = false;
        for (int i = 0; i < 4000 && !started; ++i) {
            for (const std::string &name : folder.entries()) started = started || name.rfind(c.temporaryPrefix, 0) == 0;
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(started);
        kill(pid, c.signal);
        int status = 0;
        waitpid(pid, &status, 0);
        std::vector<uint8_t> err = read_file(errName);
        unlink(errName.c_str());
        EXPECT_TRUE(WIFEXITED(status)) << "died of the signal instead of cleaning up";
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_EQ(std::string(err.begin(), err.end()), "faxtool: t.tqx: interrupted\n");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"t.tqx"});
    }
}

// A reader that goes away (SIGPIPE) stops the job without a trace either.
TEST(Signals, BrokenPipeLeavesNoFileBehind) {
    ScratchFolder folder;
    std::vector<Bitmap> pages(40, fax_writer::random_bitmap(1728, 1000, 2, 0.2));
    write_file(folder.file("t.tqx"), fax_file(pages));
    std::string tool = FAXTOOL_PATH;
    RunResult result = run_program(
        folder, {"sh", "-c", "'" + tool + "' convert -f pbm -o - t.tqx | head -c 10 > /dev/null; echo done"});
    EXPECT_EQ(result.out, "done\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"t.tqx"});
}

struct FullDiskCase {
    const char *name;
    std::string command;  // run by sh in the folder, with standard output on /dev/full
    std::string message;
};

// Every output names the system's reason when a write fails.
TEST(WriteErrors, NameTheReason) {
    ScratchFolder folder;
    write_file(folder.file("t.tqx"),
               fax_file({fax_writer::text_like_bitmap(300, 40, 1), fax_writer::text_like_bitmap(300, 40, 2)}));
    write_file(folder.file("t.pbm"), pbm_bytes(fax_writer::text_like_bitmap(300, 40, 3)));
    const std::string tool = "'" + std::string(FAXTOOL_PATH) + "'";
    const std::string full = "faxtool: standard output: cannot write to standard output: No space left on device\n";
    for (const FullDiskCase &c : {
             FullDiskCase{"pbm", tool + " convert -f pbm -o - t.tqx", full},
             FullDiskCase{"png", tool + " convert -p 1 -f png -o - t.tqx", full},
             FullDiskCase{"pdf", tool + " convert -f pdf -o - t.tqx", full},
             FullDiskCase{"tiff", tool + " convert -f tiff --keep-coding -o - t.tqx", full},
             FullDiskCase{"make", tool + " make -o - t.pbm", full},
             FullDiskCase{"raw", tool + " raw t.tqx", full},
         }) {
        RunResult result = run_program(folder, {"sh", "-c", c.command + " > /dev/full"});
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.err, c.message) << c.name;
    }
}

// Files that cannot grow (a file size limit stands in for a full disk): every output says why in
// one line, and leaves nothing behind.
TEST(WriteErrors, FilesThatCannotGrowNameTheReason) {
    ScratchFolder folder;
    std::vector<Bitmap> pages = {test_page(1728, 800, 1), test_page(1728, 800, 2)};
    write_file(folder.file("t.tqx"), fax_file(pages));
    write_file(folder.file("t.pbm"), pbm_bytes(pages[0]));
    const std::vector<std::string> inputs = folder.entries();
    for (const char *args : {"convert -o big.pdf t.tqx", "convert -o p%d.png t.tqx", "convert -o big.tiff t.tqx",
                             "convert --keep-coding -o k.tiff t.tqx", "convert -o p%d.pbm t.tqx", "make -o m.tqx t.pbm",
                             "raw -o r.g3 t.tqx"}) {
        // Writes past 4 KiB fail with EFBIG once SIGXFSZ is ignored.
        RunResult result = run_program(
            folder, {"sh", "-c", "ulimit -f 8; trap '' XFSZ; exec '" + std::string(FAXTOOL_PATH) + "' " + args});
        EXPECT_EQ(result.exitCode, 1) << args << ": " << result.err;
        EXPECT_NE(result.err.find("File too large"), std::string::npos) << args << ": " << result.err;
        EXPECT_EQ(line_count(result.err), 1u) << args << ": " << result.err;
        EXPECT_EQ(folder.entries(), inputs) << args;
    }
}

TEST(Json, NamesThatAreNotUtf8AreEscaped) {
    ScratchFolder folder;
    std::vector<uint8_t> fax = fax_file({fax_writer::text_like_bitmap(100, 10, 1)});
    const std::string bad = "bad\xff\xc3(.tqx", good = "caf\xc3\xa9.tqx";
    write_file(folder.file(bad), fax);
    write_file(folder.file(good), fax);
    RunResult result = run_faxtool(folder, {"info", "--json", bad, good});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(json_syntax_error(result.out), "") << result.out;
    EXPECT_NE(result.out.find("\"file\": \"bad\\udcff\\udcc3(.tqx\""), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"file\": \"" + good + "\""), std::string::npos) << "valid UTF-8 stays as it is";
}

// PAM BLACKANDWHITE: 0 is black. Made by hand, and by netpbm's pamditherbw when it is installed.
TEST(MakeFromPam, BlackAndWhiteImagesBecomePages) {
    ScratchFolder folder;
    Bitmap want = fax_writer::random_bitmap(13, 4, 5, 0.4);
    std::string pam = "P7\nWIDTH 13\nHEIGHT 4\nDEPTH 1\nMAXVAL 1\n# a comment\nTUPLTYPE BLACKANDWHITE\nENDHDR\n";
    for (uint32_t y = 0; y < want.height; ++y)
        for (uint32_t x = 0; x < want.width; ++x) pam += want.pixel(x, y) ? '\0' : '\1';
    write_file(folder.file("hand.pam"), std::vector<uint8_t>(pam.begin(), pam.end()));
    ASSERT_EQ(run_faxtool(folder, {"make", "-o", "hand.tqx", "hand.pam"}).exitCode, 0);
    RunResult back = run_faxtool(folder, {"convert", "-f", "pbm", "-o", "-", "hand.tqx"});
    std::vector<Bitmap> pages = parse_pbm(std::vector<uint8_t>(back.out.begin(), back.out.end()));
    ASSERT_EQ(pages.size(), 1u) << back.err;
    EXPECT_EQ(compare_bitmaps(pages[0], want), "");

    RunResult grey = run_program(folder, {"sh", "-c",
                                          "pgmramp -lr 300 50 | pamditherbw -threshold > dither.pam && "
                                          "pamtopnm dither.pam > dither.pbm"});
    if (grey.exitCode != 0) GTEST_SKIP() << "netpbm's pgmramp, pamditherbw or pamtopnm is missing: " << grey.err;
    ASSERT_EQ(run_faxtool(folder, {"make", "-o", "dither.tqx", "dither.pam"}).exitCode, 0);
    RunResult converted = run_faxtool(folder, {"convert", "-f", "pbm", "-o", "-", "dither.tqx"});
    EXPECT_TRUE(std::vector<uint8_t>(converted.out.begin(), converted.out.end()) ==
                read_file(folder.file("dither.pbm")))
        << "the page equals netpbm's own conversion of the PAM image";
}

// Reading a long file costs few system calls: the page switches walk cached directories.
TEST(ReadCount, InfoOnAThousandPagesMakesFewReadsAndSeeks) {
    ScratchFolder folder;
    std::vector<Bitmap> pages;
    for (uint32_t i = 0; i < 1000; ++i) pages.push_back(fax_writer::random_bitmap(64, 8, i, 0.1));
    write_file(folder.file("long.tqx"), fax_file(pages));
    // The leak checker of a sanitizer build cannot work under ptrace; it is turned off for this run.
    RunResult counted =
        run_program(folder, {"sh", "-c",
                             "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" exec strace -c -f -e "
                             "trace=read,pread64,lseek -o calls.txt '" +
                                 std::string(FAXTOOL_PATH) + "' info long.tqx"});
    if (counted.exitCode == 127 || !file_exists(folder.file("calls.txt")))
        GTEST_SKIP() << "strace is not installed or not allowed";
    ASSERT_EQ(counted.exitCode, 0) << counted.err;
    EXPECT_NE(counted.out.find("Page: 1000 of 1000"), std::string::npos);
    std::vector<uint8_t> summary = read_file(folder.file("calls.txt"));
    std::string text(summary.begin(), summary.end());
    std::smatch total;
    ASSERT_TRUE(
        std::regex_search(text, total, std::regex(R"(\n[-\s]*\n?\s*100\.00\s+\S+\s+\S+\s+(\d+)\s+(\d+\s+)?total)")))
        << text;
    EXPECT_LT(std::stoul(total[1]), 10000u) << text;
}

// Every command and every option that a command's help names is in the man page.
TEST(ManPage, NamesEveryCommandAndOption) {
    std::ifstream in(FAXTOOL_MANUAL);
    ASSERT_TRUE(in) << FAXTOOL_MANUAL;
    std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // roff writes a hyphen as \- ; the text as read has plain ones.
    manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
    ScratchFolder folder;
    RunResult top = run_faxtool(folder, {"--help"});
    ASSERT_EQ(top.exitCode, 0);
    std::vector<std::string> commands;
    std::istringstream lines(top.out.substr(top.out.find("Commands:")));
    std::string line;
    std::smatch found;
    while (std::getline(lines, line) && !line.empty())
        if (std::regex_match(line, found, std::regex(R"(  ([a-z]+)\s+.*)"))) commands.push_back(found[1]);
    ASSERT_GE(commands.size(), 5u) << top.out;
    for (const char *option : {"--help", "--version"}) EXPECT_NE(manual.find(option), std::string::npos) << option;
    for (const std::string &command : commands) {
        EXPECT_NE(manual.find(".SS " + command + "\n"), std::string::npos) << "command " << command;
        RunResult help = run_faxtool(folder, {"help", command});
        ASSERT_EQ(help.exitCode, 0) << command;
        std::istringstream helpLines(help.out);
        size_t options = 0;
        while (std::getline(helpLines, line)) {
            if (!std::regex_match(line, found, std::regex(R"(\s+(-[a-z], )?(--[a-z-]+).*)"))) continue;
            ++options;
            EXPECT_NE(manual.find(found[2].str()), std::string::npos) << command << " " << found[2];
            if (found[1].matched) {
                // The one-letter form stands on the line of its long name, as in ".BI -o ", " --output".
                std::string letter = found[1].str().substr(0, 2);
                std::istringstream manualLines(manual);
                std::string manualLine;
                bool paired = false;
                while (!paired && std::getline(manualLines, manualLine))
                    paired = manualLine.find(letter + " ") != std::string::npos &&
                             manualLine.find(found[2].str()) != std::string::npos;
                EXPECT_TRUE(paired) << command << " " << letter << " with " << found[2];
            }
        }
        EXPECT_GT(options, 0u) << command;
    }
}

}  // namespace
}  // namespace faxtool_test
