// row_delivery.cpp: OVDLread_rows: the next rows of the page into the host's buffer, bottom-up, with strip changes and
// progress.
#include <cstring>

#include "fax/common/message_slot.h"
#include "fax/common/trace.h"
#include "fax/decode/row_decoder.h"
#include "fax/decode/scratch_row.h"
#include "fax/decode/strip_seek.h"
#include "fax/fax.h"
#include "fax/format/directory_record.h"
#include "fax/interface/image_record.h"

namespace {

// Decodes one row into its place: straight there when xOffset is 0, otherwise through the scratch
// row, of which `stride` bytes from xOffset are copied. Bytes the copy would take from beyond the
// scratch row are delivered as zeros. Decoding never fails, so neither does this.
void read_row(ImageRecord *record, uint8_t *place, const ScratchRow &scratch, uint32_t xOffset, uint32_t stride,
              MarkLine &line) {
    if (xOffset == 0) {
        decode_row_with(record, place, line);
        return;
    }
    decode_row_with(record, scratch.bytes, line);
    const size_t available = xOffset < scratch.size ? scratch.size - xOffset : 0;
    const size_t copied = stride < available ? stride : available;
    if (copied != 0) std::memcpy(place, scratch.bytes + xOffset, copied);
    std::memset(place + copied, 0, stride - copied);
}

// After a row: when curRow has reached the end of a strip, moves reading to the next strip.
void change_strip_if_due(ImageRecord *record) {
    const DirectoryRecord &dir = record->dir;
    const uint32_t rowsPerStrip = strip_rows(&dir);
    if (dir.stripsPerImage > 1 && record->curRow % rowsPerStrip == 0)
        move_to_strip(record, record->curRow / rowsPerStrip);
}

// The host's progress block over one call: counts delivered rows and calls the host back once
// more than `step` bytes have built up. Between callbacks the pending count is kept here and only
// written to the block before a callback and when the call ends, so that a row costs an addition;
// the host sees the block as it would have been after every row whenever it can look: in its
// callback and after the call. What the callback changes in the block counts from then on.
class ProgressReport {
  public:
    explicit ProgressReport(ProgressBlock *block) : block_(block) { take_block(); }
    ProgressReport(const ProgressReport &) = delete;
    ProgressReport &operator=(const ProgressReport &) = delete;

    // Leaves the pending count in the block, when the call ends. Called, not left to a destructor:
    // a local object with one pulls the C++ unwinder into the 32-bit DLL, which then no longer
    // loads when every thread slot is taken.
    void finish() {
        if (block_ != nullptr) block_->pending = pending_;
    }

    // Counts a row of `bytes`. Returns false when the callback asks to cancel. A step of 0 calls
    // back after every row; a total of 0 reports 100 percent.
    bool count(uint32_t bytes) {
        pending_ += bytes;
        if (callback_ == nullptr || (step_ != 0 && step_ >= pending_)) return true;
        return call_back();
    }

  private:
    void take_block() {
        if (block_ == nullptr) return;
        callback_ = block_->callback;
        step_ = block_->step;
        pending_ = block_->pending;
    }

    bool call_back() {
        ProgressBlock *const progress = block_;
        progress->pending = pending_;
        progress->done += progress->pending;
        if (progress->done > progress->total) progress->done = progress->total;
        // done x 100 wraps at 32 bits, as the host's percentage always has.
        const uint32_t percent = progress->total != 0 ? (progress->done * 100u) / progress->total : 100u;
        if (progress->callback(progress->ctx, percent, progress->user) == 0) {
            take_block();
            return false;
        }
        progress->pending = progress->step != 0 ? progress->pending % progress->step : 0;
        take_block();
        return true;
    }

    ProgressBlock *const block_;
    FaxProgressProc callback_ = nullptr;  // null without a block
    uint32_t step_ = 0, pending_ = 0;
};

// Pointers are traced as their high and low 16-bit halves.
uint32_t high_half(const void *pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer) >> 16) & 0xFFFFu;
}
uint32_t low_half(const void *pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)) & 0xFFFFu; }

}  // namespace

extern "C" FAX_EXPORT uint32_t FAX_CALL OVDLread_rows(uint32_t hImage, uint8_t *dest, uint32_t rows, uint32_t stride,
                                                      uint32_t xOffset, ProgressBlock *progress) {
    trace(kTraceEntry, "\t%s-->%s(%d, %x:%x, %u, %u, %u, %x:%x)", kSourceName, "read_rows", hImage, high_half(dest),
          low_half(dest), rows, stride, xOffset, high_half(progress), low_half(progress));
    ImageRecord *record = lock_image(hImage);
    if (record == nullptr) return FAX_RESULT_BAD_HANDLE;
    ScratchRow scratch{0, nullptr, 0};
    if (xOffset != 0 && !allocate_scratch_row(record->dir, &scratch)) {
        unlock_image(hImage);
        return fail(FAX_MSG_NO_MEMORY, FAX_RESULT_NO_MEMORY);
    }

    // A call that begins a strip lets EOL searches run their whole length again; the strip changes
    // inside the call do not (see fill_ran_on).
    if (at_strip_start(record)) let_zero_runs_run(record);
    MarkLine line;
    prepare_mark_line(line, record->dir.imageWidth);
    uint32_t result = FAX_OK;
    ProgressReport report(progress);
    // The first row decoded lands at the end of the buffer, the last at dest.
    for (uint32_t i = 0; i < rows; ++i) {
        uint32_t remaining = rows - 1 - i;
        trace(kTraceDebug, &remaining, 0);
        trace(kTraceEntry, "\t%sRows = %d, lCodes = %lx", kSourceName, remaining,
              static_cast<unsigned long>(record->lCodes));
        uint8_t *place = dest + static_cast<size_t>(remaining) * stride;
        read_row(record, place, scratch, xOffset, stride, line);
        record->curRow += 1;
        change_strip_if_due(record);
        if (!report.count(stride)) {
            result = FAX_RESULT_CANCELLED;
            break;
        }
    }

    report.finish();
    free_scratch_row(&scratch);
    unlock_image(hImage);
    return result;
}
