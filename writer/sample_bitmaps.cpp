// Deterministic test pages: blank, random noise and typed-text look-alikes.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <random>
#include <stdexcept>

#include "writer/bitmap.h"

namespace fax_writer {

namespace {

// std::mt19937's output sequence is fixed by the C++ standard; the standard distributions are not,
// so every draw below works on the raw 32-bit outputs to give the same pages on every platform.
using Random = std::mt19937;

// Glyphs are 5 × 7 dots, each dot `dot` pixels square, in cells 6 dots wide; lines are 14 dots apart.
constexpr uint32_t kGlyphColumns = 5;
constexpr uint32_t kGlyphRows = 7;
constexpr uint32_t kCellColumns = 6;
constexpr uint32_t kLinePitchRows = 14;
constexpr uint32_t kInkPercent = 40;  // share of a glyph's dots that are black

void fill_block(Bitmap &page, uint64_t left, uint64_t top, uint32_t size) {
    for (uint64_t y = top; y < top + size && y < page.height; ++y)
        for (uint64_t x = left; x < left + size && x < page.width; ++x)
            page.set_pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y), true);
}

void draw_glyph(Bitmap &page, uint64_t left, uint64_t top, uint32_t dot, Random &random) {
    for (uint32_t row = 0; row < kGlyphRows; ++row)
        for (uint32_t column = 0; column < kGlyphColumns; ++column)
            if (random() % 100 < kInkPercent) fill_block(page, left + column * dot, top + row * dot, dot);
}

}  // namespace

Bitmap blank_bitmap(uint32_t width, uint32_t height) {
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    const uint64_t size = uint64_t{bitmap.row_bytes()} * height;
    if (size > std::numeric_limits<size_t>::max()) throw std::length_error("bitmap too large");
    bitmap.bits.assign(static_cast<size_t>(size), 0);
    return bitmap;
}

Bitmap random_bitmap(uint32_t width, uint32_t height, uint32_t seed, double blackRatio) {
    Bitmap bitmap = blank_bitmap(width, height);
    // A pixel is black when a 32-bit draw falls below ratio × 2^32; NaN counts as 0.
    const double ratio = blackRatio > 0 ? std::min(blackRatio, 1.0) : 0.0;
    const uint64_t threshold = static_cast<uint64_t>(ratio * 4294967296.0);
    Random random(seed);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (random() < threshold) bitmap.set_pixel(x, y, true);
    return bitmap;
}

Bitmap text_like_bitmap(uint32_t width, uint32_t height, uint32_t seed) {
    Bitmap page = blank_bitmap(width, height);
    Random random(seed);
    // A 1728-pixel fax row gets dots 2 pixels wide, about the look of typed text at fine resolution.
    const uint32_t dot = std::max<uint32_t>(1, width / 864);
    const uint64_t cell = uint64_t{kCellColumns} * dot;
    const uint64_t inkRows = uint64_t{kGlyphRows} * dot;
    const uint64_t margin = width / 10;
    const uint64_t bottom = height - height / 20;
    for (uint64_t top = height / 20; top + inkRows <= bottom; top += uint64_t{kLinePitchRows} * dot) {
        if (random() % 8 == 0) continue;                                     // an empty line between paragraphs
        const uint64_t right = width - margin - random() % (width / 4 + 1);  // ragged right edge
        uint64_t x = margin + (random() % 4 == 0 ? 4 * cell : 0);            // some lines indented
        while (x + cell <= right) {
            const uint32_t letters = 1 + random() % 8;
            for (uint32_t i = 0; i < letters && x + cell <= right; ++i, x += cell)
                draw_glyph(page, x, top, dot, random);
            x += cell;  // the space between words
        }
    }
    return page;
}

}  // namespace fax_writer
