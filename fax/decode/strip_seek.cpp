// strip_seek.cpp: moving reading to the start of a strip.
#include "fax/decode/strip_seek.h"

#include "fax/format/directory_record.h"

void move_to_strip(ImageRecord *record, uint32_t strip) {
    record->bitCount = 0;
    record->lCodes = 0;
    record->procs->seek(record->file, strip_offset(&record->dir, &record->tables, record->baseOffset, strip), 0);
    record->bufPos = record->bufSize;
}
