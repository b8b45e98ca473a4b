// value_table.h: a directory's out-of-line value tables: reading them into blocks, widening, release.
#ifndef FAX_FORMAT_VALUE_TABLE_H
#define FAX_FORMAT_VALUE_TABLE_H

#include <cstdint>

#include "fax/common/limits.h"
#include "fax/fax.h"
#include "fax/format/directory_record.h"

// A table longer than kMaxTableEntries is refused like a table that cannot be read.

// Reads `count` values of field type `type` at file position `position` into a new block of `count`
// 32-bit entries (zero-filled, movable, shareable). LONG values are taken as they are, SHORT values
// are widened, and any other type fills the first count x 2 bytes with the raw bytes. On success the
// file is put back where it stood. Returns the block's handle, or 0 when the count is over
// kMaxTableEntries, the values would run past the 4 GiB a file position can reach, the block cannot
// be had, or the values cannot be read in full (the file position is then left where the read left
// it). Stores no message: the callers decide what a missing table means.
uint32_t read_table(uint32_t file, const FileProcs *procs, uint32_t position, uint32_t count, uint32_t type);

// Rewrites the first `count` little-endian 16-bit values at `entries` as `count` 32-bit values in
// place, from the last to the first so that none is overwritten before it moved. `entries` holds at
// least count x 4 bytes.
void widen_shorts(uint8_t *entries, uint32_t count);

// Frees the table `*handle` if there is one, and sets the handle and its entry count to 0.
void release_table(uint32_t *handle, uint32_t *entries);

// Releases all three tables of a directory: strip offsets, strip byte counts and colour map.
void release_tables(DirectoryRecord *dir, TableLengths *lengths);

#endif
