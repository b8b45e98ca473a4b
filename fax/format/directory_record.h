// directory_record.h: initial values, derived fields and the strip-offset lookup of a DirectoryRecord.
#ifndef FAX_FORMAT_DIRECTORY_RECORD_H
#define FAX_FORMAT_DIRECTORY_RECORD_H

#include <cstdint>

#include "fax/fax.h"

// The header's mark "FF" read as a little-endian u16: byteOrder of every page read successfully.
constexpr uint16_t kFaxMark = 0x4646;

// Field types of directory entries that the reader tells apart; every other type reads as SHORT-sized.
constexpr uint32_t kTypeShort = 3;
constexpr uint32_t kTypeLong = 4;

// How many entries each of a DirectoryRecord's three tables holds, kept beside the 160-byte record
// (which has no room for them), so that no lookup reads past a table. 0 where the record's handle
// is 0. The record's fields of the same names are the tables' handles.
struct TableLengths {
    uint32_t stripOffsetEntries;
    uint32_t stripByteCountEntries;
    uint32_t colorMapEntries;
};

// Writes exactly the initial values, each into its own field and width; nothing else is touched.
void set_defaults(DirectoryRecord *dir);

// bytesPerRow and stripsPerImage from the applied entries, in 32-bit arithmetic that wraps.
// A rowsPerStrip of 0 makes the page one strip.
void set_derived_fields(DirectoryRecord *dir);

// rowsPerStrip for dividing rows into strips: a stored 0 counts as "all rows in one strip".
inline uint32_t strip_rows(const DirectoryRecord *dir) {
    return dir->rowsPerStrip != 0 ? dir->rowsPerStrip : 0xFFFFFFFFu;
}

// File position of strip `strip` of the page: baseOffset plus its stored offset. A strip at or past
// the strip count, or past the table's real length, gives entry 0; a missing or empty table gives
// stripOffset. Wraps at 32 bits, as file positions do.
uint32_t strip_offset(const DirectoryRecord *dir, const TableLengths *lengths, uint32_t baseOffset, uint32_t strip);

#endif
