// disk_file.h: FileProcs over real files, read through a block cache; the fileSpec is the file's path
// as a NUL-terminated text.
#ifndef FAX_HOST_DISK_FILE_H
#define FAX_HOST_DISK_FILE_H

#include <cstdint>

#include "fax/fax.h"

namespace fax_host {

// Reads and seeks answer exactly as plain read(2) and lseek(2) on the descriptor would (short reads
// at the end, seeks past the end, failing seeks on a pipe), but a seekable file is read in 4 KiB
// blocks that stay cached while it is open, so the module's repeated walks along the directory chain
// cost no system calls once the blocks are read. Reads of a whole block or more go to the file
// directly. Handles may be used on different threads, each handle on one thread at a time.
const FileProcs *disk_file_procs();
// Opens `path` for reading as the module's open procedure would; 0 when it cannot be opened (errno
// says why).
uint32_t open_disk_file(const char *path);

// System calls (reads, positioned reads and seeks) made by the disk FileProcs in this process.
uint64_t disk_file_system_calls();

}  // namespace fax_host

#endif
