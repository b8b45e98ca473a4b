// image_lifecycle.cpp: opening an image, giving up and retaking its file, switching pages, closing.
#include "fax/common/limits.h"
#include "fax/common/message_slot.h"
#include "fax/common/trace.h"
#include "fax/fax.h"
#include "fax/format/directory_reader.h"
#include "fax/format/directory_record.h"
#include "fax/format/directory_tags.h"
#include "fax/format/value_table.h"
#include "fax/interface/image_record.h"
#include "platform/platform.h"

namespace {

// The read buffer: 4096 bytes, or for run-length packed pages wider than 2048 pixels twice the width
// rounded up to a multiple of 4. imageWidth comes from 16 bits, so the size stays far below 2^31.
int32_t choose_buf_size(const DirectoryRecord &dir) {
    uint64_t width = dir.imageWidth & 0x7FFFFFFFu;
    if (dir.compression != kCompressionPackBits || width <= 2048) return kDefaultBufSize;
    // Width 2049 gives 4098, rounded up to 4100.
    return static_cast<int32_t>((2 * width + 3) & ~uint64_t{3});
}

void seek_first_strip(const ImageRecord *record) {
    record->procs->seek(record->file, strip_offset(&record->dir, &record->tables, record->baseOffset, 0), 0);
}

// The buffer is empty and the decoder starts a row afresh.
void reset_row_state(ImageRecord *record) {
    record->curRow = 0;
    record->lCodes = 0;
    record->bitCount = 0;
    record->bufPos = record->bufSize;
}

}  // namespace

extern "C" {

// Reads page 0 into local variables first, because the block's size depends on that page's
// compression and width. On success the record holds the open file and the tables; every failure
// closes the file and releases the tables.
FAX_EXPORT uint32_t FAX_CALL OVDLinit_image(const void *fileSpec, uint32_t *hImage, uint32_t file, uint32_t baseOffset,
                                            uint32_t, const FileProcs *procs) {
    DirectoryRecord dir{};
    TableLengths lengths{};
    uint32_t result = locate_page(file, procs, baseOffset, 0, &dir.byteOrder);
    if (result == FAX_OK) result = read_directory(file, procs, &dir, &lengths, baseOffset);
    if (result != FAX_OK) {
        // A directory that fails midway may already have tables; after a failed locate_page the
        // handles are still 0 and nothing is freed.
        release_tables(&dir, &lengths);
        procs->close(file);
        return result;
    }

    int32_t bufSize = choose_buf_size(dir);
    // One block holds the record and bufSize bytes more, so both are freed together.
    uint32_t block = platform_block_alloc(kImageBlockFlags, static_cast<uint32_t>(sizeof(ImageRecord) + bufSize));
    *hImage = block;
    auto *record = block != 0 ? static_cast<ImageRecord *>(platform_block_lock(block)) : nullptr;
    if (record == nullptr) {
        // The block may exist but not lock, so it is freed here; the tables are still held by the
        // locals.
        if (block != 0) platform_block_free(block);
        *hImage = 0;
        release_tables(&dir, &lengths);
        procs->close(file);
        return fail(FAX_MSG_NO_MEMORY, FAX_RESULT_NO_MEMORY);
    }
    mark_record_live(record, block);
    record->fileSpec = fileSpec;
    record->file = file;
    record->procs = procs;
    record->baseOffset = baseOffset;
    // Copies the table handles too, so from here on they are released through the record and no
    // longer through the locals.
    record->dir = dir;
    record->tables = lengths;
    record->bufSize = bufSize;
    reset_row_state(record);

    result = count_pages(file, procs, baseOffset, &record->dir.pageCount);
    if (result != FAX_OK) {
        procs->close(file);
        // Needs the record's memory, so it comes before the unlock and free.
        release_tables(&record->dir, &record->tables);
        mark_record_dead(record);
        platform_block_unlock(block);
        platform_block_free(block);
        *hImage = 0;  // the handle names no record any more
        return result;
    }
    // Counting pages moved the file along the chain, so it is put at the pixel data only now.
    seek_first_strip(record);
    platform_block_unlock(block);
    return FAX_OK;
}

// Reopens the file if it was given up; an image that still has its file is only moved back to
// strip 0 of its current page.
FAX_EXPORT uint32_t FAX_CALL OVDLopen(uint32_t hImage, uint32_t) {
    ImageRecord *record = lock_image(hImage);
    if (record == nullptr) return FAX_RESULT_BAD_HANDLE;
    if (record->file == 0) {
        // The host writes the new handle into a variable of ours, so a failed open changes nothing.
        uint32_t file = 0;
        // Only an answer of 1 counts as opened.
        if (record->procs->open(record->fileSpec, 0, &file) != 1) {
            unlock_image(hImage);
            return fail(FAX_MSG_CANNOT_OPEN, FAX_RESULT_OPEN_FAILED);
        }
        record->file = file;
    }
    seek_first_strip(record);
    record->bufPos = record->bufSize;
    unlock_image(hImage);
    return FAX_OK;
}

FAX_EXPORT uint32_t FAX_CALL OVDLclose_keep(uint32_t hImage) {
    trace(kTraceEntry, "\t%s-->close_keep(%d)", kSourceName, hImage);
    ImageRecord *record = lock_image(hImage);
    if (record == nullptr) return FAX_RESULT_BAD_HANDLE;
    if (record->file != 0) {
        record->procs->close(record->file);
        // A file of 0 means given up: it keeps a later close from closing the handle twice and
        // tells OVDLopen to open the file again.
        record->file = 0;
    }
    unlock_image(hImage);
    return FAX_OK;
}

FAX_EXPORT uint32_t FAX_CALL OVDLclose_image(uint32_t hImage) {
    trace(kTraceEntry, "\t%s-->close_image(%d)", kSourceName, hImage);
    ImageRecord *record = lock_image(hImage);
    if (record == nullptr) return FAX_RESULT_BAD_HANDLE;
    // Skipped after OVDLclose_keep, which has already closed the file.
    if (record->file != 0) record->procs->close(record->file);
    // The table handles live in the record, so they go while it is still locked; the block itself
    // is freed last.
    release_tables(&record->dir, &record->tables);
    mark_record_dead(record);
    unlock_image(hImage);
    platform_block_free(hImage);
    return FAX_OK;
}

FAX_EXPORT uint32_t FAX_CALL OVDLset_page(uint32_t hImage, int32_t page) {
    ImageRecord *record = lock_image(hImage);
    if (record == nullptr) return FAX_RESULT_BAD_HANDLE;
    uint32_t result;
    // The sign is tested before the cast. With 3 pages, 0 to 2 pass and 3 is refused, leaving the
    // current page as it was.
    if (page < 0 || static_cast<uint32_t>(page) >= record->dir.pageCount) {
        result = fail(FAX_MSG_NO_SUCH_PAGE, FAX_RESULT_NO_SUCH_PAGE);
    } else {
        // curPage names the requested page even when reading it fails.
        record->curPage = static_cast<uint32_t>(page);
        result = locate_page(record->file, record->procs, record->baseOffset, record->curPage, &record->dir.byteOrder);
        if (result == FAX_OK) {
            // read_directory expects released tables, or the old handles would be overwritten and
            // their blocks lost. Waiting until the page is located keeps the former tables when
            // the walk fails.
            release_tables(&record->dir, &record->tables);
            // Initial values are applied again before the entries, so nothing they cover carries
            // over from the former page. pageCount is not among them and keeps the count made at
            // opening.
            result = read_directory(record->file, record->procs, &record->dir, &record->tables, record->baseOffset);
        }
        // Runs after a failed read too, so rows buffered from the former page are not used for the
        // new one.
        reset_row_state(record);
    }
    unlock_image(hImage);
    return result;
}

// After OVDLset_page this gives the last page number that passed its range test, even if that page
// could not be read.
FAX_EXPORT uint32_t FAX_CALL OVDLget_page(uint32_t hImage, uint32_t *page) {
    ImageRecord *record = lock_image(hImage);
    if (record == nullptr) return FAX_RESULT_BAD_HANDLE;
    *page = record->curPage;
    unlock_image(hImage);
    return FAX_OK;
}

}  // extern "C"
