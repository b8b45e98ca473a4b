// image_record.h: the ImageRecord behind an image handle, and locking it for one export call.
#ifndef FAX_INTERFACE_IMAGE_RECORD_H
#define FAX_INTERFACE_IMAGE_RECORD_H

#include <cstdint>

#include "fax/common/block_flags.h"
#include "fax/fax.h"
#include "fax/format/directory_record.h"

// One open image. The record and its read buffer are one movable block: these fixed fields first,
// then bufSize bytes of buffer (image_buffer). Allocated zero-filled, so unset fields start at 0.
// The first two fields say that the block is a live record, so that a handle of any other block
// (a value table, a bitmap or raw block the host was given, a freed record) is refused.
struct ImageRecord {
    uint32_t signature;      // kImageSignature while the record is live, 0 once it is freed
    uint32_t self;           // the block's own handle, written when the record is made
    const void *fileSpec;    // the host's name of the file, handed back only to `open`
    uint32_t file;           // the host's file handle; 0 while the file is closed
    const FileProcs *procs;  // the host's file procedures
    uint32_t baseOffset;     // file position of the fax header; every stored offset counts from it
    DirectoryRecord dir;     // the current page's values; dir.pageCount counted at opening
    uint32_t curRow;         // rows delivered or skipped since the page was selected or positioned
    uint32_t curPage;        // index of the current page, from 0
    uint32_t lCodes;         // bit accumulator of the row decoder, first bit in bit 31
    int32_t bitCount;        // valid bits in lCodes, 0 to 31
    int32_t bufPos;          // next byte of the buffer to take; >= bufSize: the buffer is empty
    int32_t bufSize;         // capacity of the buffer and the size of every read request
    TableLengths tables;     // entry counts of dir's tables, kept beside the 160-byte record
    int32_t bufEnd;          // bytes of the buffer that hold file data; < bufSize once the data ended
    uint32_t fillRanOn;      // 1 once an EOL search gave up in a run of zeros too long for fill; later searches
                             // give up at once until positioning or a read from a strip start clears it
};

inline uint8_t *image_buffer(ImageRecord *record) { return reinterpret_cast<uint8_t *>(record) + sizeof(ImageRecord); }

// Marks the locked block hImage as a live record; from then on lock_image accepts its handle.
void mark_record_live(ImageRecord *record, uint32_t hImage);
// Clears the mark just before the block is freed, so that its memory never passes as a record again.
void mark_record_dead(ImageRecord *record);

// Locks the record behind hImage. A handle that does not lock (0, freed, made up) or names a block
// other than a live record (too small, not marked, marked for another handle, or with a buffer the
// block cannot hold) stores message 4 and gives null, leaving the block as it was; the caller then
// returns 8 (GetRawStripData: 0).
ImageRecord *lock_image(uint32_t hImage);
void unlock_image(uint32_t hImage);

#endif
