// pbm_reader.h: reads two-level images one at a time from a stream: PBM (raw "P4" and plain "P1")
// and PAM of tuple type BLACKANDWHITE ("P7"), any number of them back to back.
#ifndef FAXTOOL_PBM_READER_H
#define FAXTOOL_PBM_READER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "writer/bitmap.h"

namespace faxtool {

// Largest width or height a fax page can have: the module reads both as 16-bit values.
constexpr uint32_t kMaxPageSide = 65535;

class ImageStreamReader {
  public:
    explicit ImageStreamReader(FILE *file) : file_(file) {}

    // Reads the next image, 1 = black as in PBM. Returns false at the end of the stream (with `error`
    // empty; a stream must hold at least one image) or on anything that is not a well-formed image,
    // a truncated raster, or a side of 0 or above kMaxPageSide; `error` then says what and, after
    // the first image, which one.
    bool next(fax_writer::Bitmap *image, std::string *error);

  private:
    bool read_image(fax_writer::Bitmap *image, std::string *error);
    bool read_pam_header(uint32_t *width, uint32_t *height, std::string *error);
    bool read_raw_raster(fax_writer::Bitmap *image);
    bool read_plain_raster(fax_writer::Bitmap *image);
    bool read_pam_raster(fax_writer::Bitmap *image);
    void skip_space_and_comments();
    bool read_number(uint32_t *number);
    std::string read_word();

    FILE *file_;
    size_t images_ = 0;
};

}  // namespace faxtool

#endif
