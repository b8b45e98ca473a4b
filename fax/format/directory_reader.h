// directory_reader.h: finding a page's directory in the chain, reading it into a record, counting pages.
#ifndef FAX_FORMAT_DIRECTORY_READER_H
#define FAX_FORMAT_DIRECTORY_READER_H

#include <cstdint>

#include "fax/common/limits.h"
#include "fax/fax.h"
#include "fax/format/directory_record.h"

// Every offset stored in the file counts from baseOffset, the file position of the header's first
// byte. Each operation returns 1 or a result code with its message stored.

// Reads the 8-byte header at baseOffset, stores its first two bytes in *mark (when not null) before
// testing them for "FF", and walks the chain to page `page`, leaving the file at the first byte of
// its directory. A chain that ends early leaves the file at baseOffset, where its last link (0)
// points. Returns 1, 2 or 3.
uint32_t locate_page(uint32_t file, const FileProcs *procs, uint32_t baseOffset, uint32_t page, uint16_t *mark);

// Applies the initial values and then every entry of the directory at the file's current position
// to `dir`, keeping the entry counts of the tables it reads in `lengths`, and sets the derived
// fields. Expects dir's tables to be released already. On failure the record holds what was applied
// before the failing entry (a rejected value included) and the tables read so far. Returns 1, 3, 6
// or 9.
uint32_t read_directory(uint32_t file, const FileProcs *procs, DirectoryRecord *dir, TableLengths *lengths,
                        uint32_t baseOffset);

// Counts the directories of the chain into *pageCount. A chain ends at a next-directory offset of 0
// (that directory counted), at a link the file ends inside of (counted), at a directory whose entry
// count cannot be read (not counted), at the first directory already visited (a loop: the distinct
// ones are counted) and at kMaxPages. Only a read that reports an error fails: message 2, result 3;
// memory for the visited set that cannot be had gives message 3, result 6.
uint32_t count_pages(uint32_t file, const FileProcs *procs, uint32_t baseOffset, uint32_t *pageCount);

#endif
