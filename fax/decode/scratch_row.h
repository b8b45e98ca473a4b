// scratch_row.h: the row-sized block that one call decodes into when a row cannot go straight to its place.
#ifndef FAX_DECODE_SCRATCH_ROW_H
#define FAX_DECODE_SCRATCH_ROW_H

#include <cstddef>
#include <cstdint>

#include "fax/fax.h"

struct ScratchRow {
    uint32_t block;  // 0 while none is held
    uint8_t *bytes;
    size_t size;  // the decoded row and 3 bytes more; its bytes past the decoded row are 0
};

// Allocates a zero-filled scratch row for the page. Returns false, holding nothing, when the block
// cannot be had; the caller stores message 3 and returns 6.
bool allocate_scratch_row(const DirectoryRecord &dir, ScratchRow *scratch);
void free_scratch_row(ScratchRow *scratch);

#endif
