// pbm_reader.h: reads PBM images (raw "P4" and plain "P1", one or more images per stream) as bitmaps.
#ifndef FAXTOOL_PBM_READER_H
#define FAXTOOL_PBM_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "writer/bitmap.h"

namespace faxtool {

// Largest width or height a fax page can have: the module reads both as 16-bit values.
constexpr uint32_t kMaxPageSide = 65535;

// Appends every image in `data` to `images`, each 1 = black as in PBM. Fails on anything that is not
// a well-formed PBM image, on a truncated raster, and on a side of 0 or above kMaxPageSide; `error`
// then says what and, for a stream of several images, which one.
bool read_pbm_images(const std::vector<uint8_t> &data, std::vector<fax_writer::Bitmap> *images, std::string *error);

}  // namespace faxtool

#endif
