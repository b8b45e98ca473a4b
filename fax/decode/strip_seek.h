// strip_seek.h: moving reading to the start of a strip of the current page.
#ifndef FAX_DECODE_STRIP_SEEK_H
#define FAX_DECODE_STRIP_SEEK_H

#include <cstdint>

#include "fax/interface/image_record.h"

// Seeks the file to the strip's stored position and clears the bit reader (accumulator empty,
// buffer empty), so that the next word comes from the new position. The seek's result is ignored.
void move_to_strip(ImageRecord *record, uint32_t strip);

#endif
