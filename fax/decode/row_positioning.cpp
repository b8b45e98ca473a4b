// row_positioning.cpp: OVDLset_row: moving reading to any row of the current page.
#include "fax/common/message_slot.h"
#include "fax/common/trace.h"
#include "fax/decode/row_decoder.h"
#include "fax/decode/scratch_row.h"
#include "fax/decode/strip_seek.h"
#include "fax/fax.h"
#include "fax/format/directory_record.h"
#include "fax/interface/image_record.h"

extern "C" FAX_EXPORT uint32_t FAX_CALL OVDLset_row(uint32_t hImage, uint32_t row) {
    trace(kTraceEntry, "\t%s-->set_row(%d,%d)", kSourceName, hImage, row);
    ImageRecord *record = lock_image(hImage);
    if (record == nullptr) return FAX_RESULT_BAD_HANDLE;
    const DirectoryRecord &dir = record->dir;
    const uint32_t rowsPerStrip = strip_rows(&dir);

    move_to_strip(record, dir.stripsPerImage > 1 ? row / rowsPerStrip : 0);
    const uint32_t skipped = row % rowsPerStrip;
    if (dir.compression == 1) {
        // Uncoded rows have a fixed size, so one seek skips them; the product wraps at 32 bits.
        record->procs->seek(record->file, dir.bytesPerRow * skipped, 1);
    } else {
        ScratchRow scratch;
        if (!allocate_scratch_row(dir, &scratch)) {
            unlock_image(hImage);
            return fail(FAX_MSG_NO_MEMORY, FAX_RESULT_NO_MEMORY);
        }
        // Once the data has run out, or yields nothing but zeros, the remaining rows would decode to
        // nothing: skipping them would only spend time that the file does not justify.
        let_zero_runs_run(record);
        MarkLine line;
        prepare_mark_line(line, dir.imageWidth);
        for (uint32_t i = 0; i < skipped && !decoding_stalled(record) && !fill_ran_on(record); ++i)
            decode_row_with(record, scratch.bytes, line);
        free_scratch_row(&scratch);
    }
    record->curRow = row;
    unlock_image(hImage);
    return FAX_OK;
}
