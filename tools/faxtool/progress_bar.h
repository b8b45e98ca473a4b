// progress_bar.h: a one-line progress bar on standard error, fed by the module's progress callback
// from any number of threads, and the signals that interrupt a job.
#ifndef FAXTOOL_PROGRESS_BAR_H
#define FAXTOOL_PROGRESS_BAR_H

#include <cstdint>
#include <string>

#include "fax/fax.h"

namespace faxtool {

class ProgressBar {
  public:
    // Shows a bar only when `wanted` and standard error is a terminal.
    ProgressBar(bool wanted, uint32_t pageCount);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    // Fills `block` for reading the `bytes` bytes of rows of one page of the job. The callback moves
    // the bar and stops the read once an interrupt signal has arrived.
    static void prepare_block(uint64_t bytes, ProgressBlock *block);
    // Counts one more page of the job as done.
    void page_done();
    // Clears the bar's line.
    void finish();

  private:
    static uint32_t FAX_CALL on_progress(uint32_t ctx, uint32_t percent, uint32_t user);
    void draw(uint32_t percent);

    bool shown_;
    uint32_t pageCount_;
    uint32_t pagesDone_ = 0;
    std::string lastLine_;
    friend void clear_progress_line();
};

// Erases the bar's line, if one is shown, so that a message starts on a clean line; the bar comes
// back with its next step.
void clear_progress_line();

// Catches SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE so that an interrupted job can remove its
// temporary files.
void catch_interrupts();
bool interrupted();

}  // namespace faxtool

#endif
