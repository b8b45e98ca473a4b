// disk_file.h: FileProcs over real files; the fileSpec is the file's path as a NUL-terminated text.
#ifndef FAX_HOST_DISK_FILE_H
#define FAX_HOST_DISK_FILE_H

#include <cstdint>

#include "fax/fax.h"

namespace fax_host {

const FileProcs *disk_file_procs();
// Opens `path` for reading as the module's open procedure would; 0 when it cannot be opened.
uint32_t open_disk_file(const char *path);

}  // namespace fax_host

#endif
