// progress_bar.cpp: the module reports a percentage of each page; the bar turns it into the job's
// share. The callback's arguments are 32-bit, too narrow for a pointer, so the bar being drawn is
// found through a file-level pointer (one job runs at a time), and a mutex keeps the threads that
// decode pages at once from drawing over each other.
#include "tools/faxtool/progress_bar.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>

namespace faxtool {
namespace {

// Written by the signal handler and read by every thread: a lock-free atomic serves both.
std::atomic<int> gInterrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::mutex gBarMutex;
ProgressBar *gActiveBar = nullptr;

// Keeps errno as it was, since the signal may arrive between a failed call and its errno's use.
void on_interrupt(int) {
    int saved = errno;
    gInterrupted.store(1, std::memory_order_relaxed);
    errno = saved;
}

constexpr int kBarWidth = 30;

}  // namespace

void catch_interrupts() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(signal, on_interrupt);
}

bool interrupted() { return gInterrupted.load(std::memory_order_relaxed) != 0; }

ProgressBar::ProgressBar(bool wanted, uint32_t pageCount)
    : shown_(wanted && isatty(STDERR_FILENO)), pageCount_(std::max<uint32_t>(pageCount, 1)) {
    std::lock_guard<std::mutex> lock(gBarMutex);
    gActiveBar = this;
    draw(0);
}

ProgressBar::~ProgressBar() {
    finish();
    std::lock_guard<std::mutex> lock(gBarMutex);
    if (gActiveBar == this) gActiveBar = nullptr;
}

void ProgressBar::prepare_block(uint64_t bytes, ProgressBlock *block) {
    // The module computes done * 100 in 32 bits, so one page's bytes stand for 100 percent; a callback
    // about every percent keeps the bar moving without slowing the decoding.
    uint32_t total = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(bytes, 1), 42949672));
    *block = ProgressBlock{};
    block->callback = &ProgressBar::on_progress;
    block->total = total;
    block->step = std::max<uint32_t>(total / 100, 1);
}

void ProgressBar::page_done() {
    std::lock_guard<std::mutex> lock(gBarMutex);
    pagesDone_ = std::min(pagesDone_ + 1, pageCount_);
    draw(0);
}

void ProgressBar::finish() {
    std::lock_guard<std::mutex> lock(gBarMutex);
    if (shown_ && !lastLine_.empty()) std::fprintf(stderr, "\r%*s\r", static_cast<int>(lastLine_.size()), "");
    lastLine_.clear();
    shown_ = false;
}

void clear_progress_line() {
    std::lock_guard<std::mutex> lock(gBarMutex);
    ProgressBar *bar = gActiveBar;
    if (bar == nullptr || !bar->shown_ || bar->lastLine_.empty()) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(bar->lastLine_.size()), "");
    bar->lastLine_.clear();
}

uint32_t FAX_CALL ProgressBar::on_progress(uint32_t, uint32_t percent, uint32_t) {
    {
        std::lock_guard<std::mutex> lock(gBarMutex);
        if (gActiveBar != nullptr) gActiveBar->draw(std::min<uint32_t>(percent, 100));
    }
    return interrupted() ? 0 : 1;
}

// Called with gBarMutex held. With several pages in flight the share of the one reporting stands
// for all of them, which is close enough for a bar.
void ProgressBar::draw(uint32_t percent) {
    if (!shown_) return;
    uint32_t page = std::min(pagesDone_ + 1, pageCount_);
    uint32_t jobPercent = static_cast<uint32_t>(std::min<uint64_t>((pagesDone_ * 100ull + percent) / pageCount_, 100));
    int filled = static_cast<int>(jobPercent * kBarWidth / 100);
    std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] page " +
                       std::to_string(page) + "/" + std::to_string(pageCount_) + " " + std::to_string(jobPercent) + "%";
    if (line == lastLine_) return;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    lastLine_ = line;
}

}  // namespace faxtool
