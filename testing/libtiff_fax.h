// libtiff_fax.h: libtiff as the second opinion: it codes bitmaps as Group 3 faxes in memory, decodes them and reads
// them back.
#ifndef FAX_TESTING_LIBTIFF_FAX_H
#define FAX_TESTING_LIBTIFF_FAX_H

#include <cstdint>
#include <vector>

#include "writer/bitmap.h"

typedef struct tiff TIFF;

namespace libtiff_fax {

// How libtiff codes and tags one page.
struct G3Options {
    bool fillBits = false;      // EOLs end on byte boundaries
    uint16_t fillOrder = 1;     // 2: the coded bytes are stored least significant bit first
    uint32_t rowsPerStrip = 0;  // 0: the whole page in one strip
    uint16_t photometric = 0;   // 0 white is zero, 1 black is zero
    float xRes = 204, yRes = 196;
    uint16_t unit = 2;  // of the resolutions: 2 inch, 3 centimetre
};

struct G3Page {
    fax_writer::Bitmap bitmap;
    G3Options options;
};

// The pages as a little-endian TIFF ("II"), each coded by libtiff's CCITT Group 3 one-dimensional
// encoder with an EOL before every row, and numbered (PageNumber: index, count). Empty if libtiff refused.
std::vector<uint8_t> write_g3(const std::vector<G3Page> &pages);
// The same with every page coded and tagged alike.
std::vector<uint8_t> write_g3(const std::vector<fax_writer::Bitmap> &pages, const G3Options &options);

// One directory as libtiff reads it, and its strips as the file stores them.
struct PageDirectory {
    uint32_t width = 0, length = 0, rowsPerStrip = 0, strips = 0, group3Options = 0;
    uint16_t compression = 0, photometric = 0, fillOrder = 0, unit = 0, bitsPerSample = 0, samples = 0;
    float xRes = 0, yRes = 0;
    // Classic TIFF keeps offsets and counts in 32 bits; libtiff widens them to 64.
    std::vector<uint32_t> stripOffsets, stripByteCounts;
    std::vector<uint8_t> rawStrips;  // TIFFReadRawStrip of every strip, back to back
};

// Every directory of the file, in the order of the chain; empty if libtiff cannot open it.
std::vector<PageDirectory> read_directories(const std::vector<uint8_t> &file);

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
