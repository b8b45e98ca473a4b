// libtiff_fax.h: libtiff as the second opinion: it codes bitmaps as Group 3 faxes in memory and decodes them again.
#ifndef FAX_TESTS_DECODE_LIBTIFF_FAX_H
#define FAX_TESTS_DECODE_LIBTIFF_FAX_H

#include <cstdint>
#include <vector>

#include "writer/bitmap.h"

typedef struct tiff TIFF;

namespace libtiff_fax {

struct G3Options {
    bool fillBits = false;    // EOLs end on byte boundaries
    uint16_t fillOrder = 1;   // 2: the coded bytes are stored least significant bit first
    uint32_t rowsPerStrip = 0;  // 0: the whole page in one strip
    uint16_t photometric = 0;   // 0 white is zero, 1 black is zero
};

// The pages as a little-endian TIFF ("II"), each coded by libtiff's CCITT Group 3 one-dimensional
// encoder with an EOL before every row. Empty if libtiff refused.
std::vector<uint8_t> write_g3(const std::vector<fax_writer::Bitmap> &pages, const G3Options &options);

// A TIFF read by libtiff straight from memory (mapped, as libtiff reads files fastest).
class MemoryTiff {
public:
    explicit MemoryTiff(const std::vector<uint8_t> &bytes);
    ~MemoryTiff();
    MemoryTiff(const MemoryTiff &) = delete;
    MemoryTiff &operator=(const MemoryTiff &) = delete;

    TIFF *tiff() const { return tiff_; }
    // Page `page` as libtiff decodes it, strip by strip with TIFFReadEncodedStrip: 1 = a pixel of
    // the code's black runs. Width and height 0 on failure.
    fax_writer::Bitmap decode_page(uint16_t page);

    const std::vector<uint8_t> &bytes;
    uint64_t position = 0;

private:
    TIFF *tiff_ = nullptr;
};

}  // namespace libtiff_fax

#endif
