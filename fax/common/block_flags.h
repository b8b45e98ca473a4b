// block_flags.h: the flags of every memory block the module allocates.
#ifndef FAX_COMMON_BLOCK_FLAGS_H
#define FAX_COMMON_BLOCK_FLAGS_H

#include <cstdint>

#include "fax/fax.h"

// Blocks the module keeps for an open image: the record with its buffer, the value tables, the
// decoder's scratch row and the page counter's visited set. Zero-filled, movable, shareable.
constexpr uint32_t kImageBlockFlags = FAX_MEM_ZEROINIT | FAX_MEM_MOVABLE | FAX_MEM_SHARE;  // 0x2042
// Blocks the module hands to the host (the bitmap header, the raw strips) and the raw export's
// piece buffer, which lives only for one call. Zero-filled, movable.
constexpr uint32_t kPlainBlockFlags = FAX_MEM_ZEROINIT | FAX_MEM_MOVABLE;  // 0x0042

#endif
