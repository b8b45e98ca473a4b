// page_scaler.cpp: with w <= W a source column overlaps at most two output columns, and likewise for
// rows, so each source row is spread over two gathering rows with integer weights and an output row
// is complete once a source row reaches its lower edge.
#include "integrations/gdk-pixbuf/page_scaler.h"

#include <algorithm>

namespace fax_viewer {

PageScaler::PageScaler(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height, RowOut emit)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      width_(width),
      height_(height),
      emit_(std::move(emit)),
      columnFirst_(sourceWidth),
      columnShare_(sourceWidth),
      rowBlack_(width + 1),
      current_(width + 1),
      next_(width + 1),
      grey_(width) {
    for (uint32_t x = 0; x < sourceWidth_; ++x) {
        const uint64_t start = uint64_t(x) * width_, end = start + width_;
        const uint32_t first = static_cast<uint32_t>(start / sourceWidth_);
        columnFirst_[x] = first;
        columnShare_[x] = static_cast<uint32_t>(std::min<uint64_t>(end, uint64_t(first + 1) * sourceWidth_) - start);
    }
}

void PageScaler::add_row(const uint8_t *bits, uint32_t y) {
    const uint32_t rowBytes = (sourceWidth_ + 7) / 8;
    bool black = false;
    for (uint32_t i = 0; i < rowBytes; ++i) {
        if (bits[i] == 0) continue;
        if (!black) std::fill(rowBlack_.begin(), rowBlack_.end(), 0);
        black = true;
        const uint32_t end = std::min(sourceWidth_, i * 8 + 8);
        for (uint32_t x = i * 8; x < end; ++x) {
            if (((bits[i] >> (7 - (x & 7))) & 1) == 0) continue;
            rowBlack_[columnFirst_[x]] += columnShare_[x];
            rowBlack_[columnFirst_[x] + 1] += width_ - columnShare_[x];
        }
    }
    const uint64_t start = uint64_t(y) * height_, end = start + height_;
    const uint32_t band = static_cast<uint32_t>(start / sourceHeight_);
    const uint64_t bandEnd = uint64_t(band + 1) * sourceHeight_;
    const uint64_t share = std::min(end, bandEnd) - start;
    if (black) {
        for (uint32_t ox = 0; ox < width_; ++ox) {
            current_[ox] += rowBlack_[ox] * share;
            next_[ox] += rowBlack_[ox] * (height_ - share);
        }
    }
    if (end >= bandEnd) {
        emit_row(band);
        current_.swap(next_);
        std::fill(next_.begin(), next_.end(), 0);
    }
}

void PageScaler::emit_row(uint32_t oy) {
    // An output pixel covers sourceWidth_ x sourceHeight_ units of (width_ x height_)-sized source pixels.
    const uint64_t area = uint64_t(sourceWidth_) * sourceHeight_;
    for (uint32_t ox = 0; ox < width_; ++ox)
        grey_[ox] = static_cast<uint8_t>(255 - (current_[ox] * 255 + area / 2) / area);
    emit_(oy, grey_.data());
}

}  // namespace fax_viewer
