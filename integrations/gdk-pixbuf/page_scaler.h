// page_scaler.h: shrinks a two-level page to grey rows while its rows arrive, so a thumbnail of a large
// page never needs the whole page in memory.
#ifndef FAX_VIEWER_PAGE_SCALER_H
#define FAX_VIEWER_PAGE_SCALER_H

#include <cstdint>
#include <functional>
#include <vector>

namespace fax_viewer {

// Each output pixel is the share of black in the part of the page it covers, weighted by exact
// overlap (an area filter): white 255, black 0. At the same size every pixel is exactly 0 or 255.
class PageScaler {
  public:
    // Output rows go to `emit(oy, grey)`, top first, each exactly once. Needs 0 < w <= W, 0 < h <= H.
    using RowOut = std::function<void(uint32_t oy, const uint8_t *grey)>;
    PageScaler(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height, RowOut emit);

    // Source row `y` (rows arrive in order from 0): (W + 7) / 8 bytes, msb first, 1 = black.
    void add_row(const uint8_t *bits, uint32_t y);

  private:
    void emit_row(uint32_t oy);

    uint32_t sourceWidth_, sourceHeight_, width_, height_;
    RowOut emit_;
    // In units where a source column is `width_` wide and an output column `sourceWidth_` wide, source
    // column x puts columnShare_[x] into output column columnFirst_[x] and the rest into the next one.
    std::vector<uint32_t> columnFirst_, columnShare_;
    std::vector<uint64_t> rowBlack_;        // this source row's black, per output column (one spare)
    std::vector<uint64_t> current_, next_;  // black gathered for the output row under way and the next
    std::vector<uint8_t> grey_;
};

}  // namespace fax_viewer

#endif
