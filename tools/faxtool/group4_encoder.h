// group4_encoder.h: codes a two-level image as one CCITT Group 4 stream with libtiff's encoder, for
// containers other than TIFF.
#ifndef FAXTOOL_GROUP4_ENCODER_H
#define FAXTOOL_GROUP4_ENCODER_H

#include <cstdint>
#include <string>
#include <vector>

namespace faxtool {

// `rows` holds `height` rows of (width + 7) / 8 bytes, 1 = black. The stream ends with EOFB.
bool encode_group4(const std::vector<uint8_t> &rows, uint32_t width, uint32_t height, std::vector<uint8_t> *coded,
                   std::string *error);

}  // namespace faxtool

#endif
