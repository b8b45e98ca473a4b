// The progress bar on a terminal, driven by the module's progress callback, and an interrupt in
// the middle of a job, which must leave no file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <thread>

#include "faxtool_run.h"

namespace faxtool_test {
namespace {

// Runs faxtool with its standard error on a pseudo-terminal and returns what appeared there.
std::string stderr_on_terminal(const ScratchFolder &folder, const std::vector<std::string> &args, int *exitCode) {
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // In the child the terminal is standard input, output and error; output goes to /dev/null.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        if (chdir(folder.path().c_str()) != 0) _exit(126);
        std::vector<char *> argv = {const_cast<char *>(FAXTOOL_PATH)};
        for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(FAXTOOL_PATH, argv.data());
        _exit(127);
    }
    std::string seen;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        seen.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(terminal);
    return seen;
}

TEST(ProgressBar, ShownOnATerminalForLongerJobsAndClearedAfter) {
    ScratchFolder folder;
    std::vector<fax_writer::Bitmap> pages;
    for (uint32_t i = 0; i < 4; ++i) pages.push_back(fax_writer::text_like_bitmap(1728, 400, i));
    write_file(folder.file("t.tqx"), fax_file(pages));

    int exitCode = -1;
    std::string bar = stderr_on_terminal(folder, {"convert", "-f", "pbm", "t.tqx"}, &exitCode);
    EXPECT_EQ(exitCode, 0) << bar;
    EXPECT_NE(bar.find("page 1/4 0%"), std::string::npos) << bar;
    // Half way through page 1 is 12% of the job: only the module's callback reports that.
    EXPECT_NE(bar.find("page 1/4 12%"), std::string::npos) << "percentages of the job inside a page: " << bar;
    EXPECT_NE(bar.find("page 4/4 100%"), std::string::npos) << bar;
    EXPECT_EQ(bar.find('\n'), std::string::npos) << "the bar stays on one line and is cleared: " << bar;

    std::string quiet = stderr_on_terminal(folder, {"convert", "-q", "--force", "-f", "pbm", "t.tqx"}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(quiet, "") << "-q turns the bar off";
    std::string short_job =
        stderr_on_terminal(folder, {"convert", "--force", "-p", "1-2", "-f", "pbm", "t.tqx"}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(short_job, "") << "no bar for a page or two";
}

// A message in the middle of a job starts on a cleared line, not over the bar.
TEST(ProgressBar, IsClearedBeforeAMessage) {
    ScratchFolder folder;
    std::vector<fax_writer::Page> pages;
    for (uint32_t i = 0; i < 4; ++i) pages.push_back(fax_writer::fax_page(fax_writer::text_like_bitmap(1728, 400, i)));
    // Page 3's strip runs past the end of the file.
    pages[2] = fax_writer::with_entry(pages[2], fax_writer::long_entry(fax_writer::kTagStripByteCounts, 10000000));
    write_file(folder.file("t.tqx"), fax_writer::build_file(pages));

    int exitCode = -1;
    std::string seen = stderr_on_terminal(folder, {"convert", "-j", "1", "-f", "pbm", "t.tqx"}, &exitCode);
    EXPECT_EQ(exitCode, 1) << seen;
    size_t message = seen.find("faxtool: t.tqx: page 3: ");
    ASSERT_NE(message, std::string::npos) << seen;
    ASSERT_NE(seen.find("page 2/4"), std::string::npos) << "the bar was shown: " << seen;
    // The bar's last line is overwritten with spaces and the cursor sent back before the message.
    size_t lastBar = seen.rfind('[', message);
    ASSERT_NE(lastBar, std::string::npos);
    std::string between = seen.substr(lastBar, message - lastBar);
    size_t clear = between.find('\r');
    ASSERT_NE(clear, std::string::npos) << between;
    EXPECT_EQ(between.back(), '\r') << "the message starts at the line's start: " << between;
    EXPECT_EQ(between.substr(clear + 1, between.size() - clear - 2), std::string(between.size() - clear - 2, ' '))
        << "the bar's text is blanked out: " << between;
}

// SIGINT while pages are being written: faxtool stops, says so, and removes its temporary file.
TEST(Interrupt, LeavesNoFileBehind) {
    ScratchFolder folder;
    std::vector<fax_writer::Bitmap> pages(16, fax_writer::random_bitmap(1728, 2200, 1, 0.2));
    write_file(folder.file("t.tqx"), fax_file(pages));
    std::string errName = folder.file("../faxtool-interrupt-err-" + std::to_string(getpid()));
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        if (chdir(folder.path().c_str()) != 0) _exit(126);
        execl(FAXTOOL_PATH, FAXTOOL_PATH, "convert", "-f", "pdf", "t.tqx", static_cast<char *>(nullptr));
        _exit(127);
    }
    // Wait until the job has started writing (its temporary file exists), then interrupt it.
    bool started = false;
    for (int i = 0; i < 2000 && !started; ++i) {
        for (const std::string &name : folder.entries()) started = started || name.rfind(".t.pdf.", 0) == 0;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(started);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<uint8_t> err = read_file(errName);
    unlink(errName.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(std::string(err.begin(), err.end()), "faxtool: t.tqx: interrupted\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"t.tqx"});
}

}  // namespace
}  // namespace faxtool_test
