// progress_bar.h: a one-line progress bar on standard error, fed by the module's progress callback.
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

    // Starts page `index` (from 0) of the job and fills `block` for reading its `bytes` bytes of rows.
    // The callback also stops the read once an interrupt signal has arrived.
    void start_page(uint32_t index, uint64_t bytes, ProgressBlock *block);
    // Clears the bar's line.
    void finish();

private:
    static uint32_t FAX_CALL on_progress(uint32_t ctx, uint32_t percent, uint32_t user);
    void draw(uint32_t percent);

    bool shown_;
    uint32_t pageCount_;
    uint32_t page_ = 0;
    std::string lastLine_;
};

// Catches SIGINT and SIGTERM so that an interrupted job can remove its temporary files.
void catch_interrupts();
bool interrupted();

}  // namespace faxtool

#endif
