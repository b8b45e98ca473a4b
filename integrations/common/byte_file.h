// byte_file.h: read-only FileProcs over bytes a viewer already holds, so the module reads them in place.
#ifndef FAX_VIEWER_BYTE_FILE_H
#define FAX_VIEWER_BYTE_FILE_H

#include <cstddef>
#include <cstdint>

#include "fax/fax.h"

namespace fax_viewer {

// The fileSpec the module passes back to `open`: the bytes it names must outlive every image opened on
// it. Reads past the end deliver what is there and report the short count, as a file would.
struct ByteSpan {
    const uint8_t *data = nullptr;
    size_t size = 0;
};

const FileProcs *byte_file_procs();
// Opens `span` as the open procedure would: a handle not in use, never 0.
uint32_t open_byte_file(const ByteSpan *span);

}  // namespace fax_viewer

#endif
