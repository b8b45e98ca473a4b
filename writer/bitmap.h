// Two-level images for fixtures: the Bitmap type and generators of deterministic test pages.
#pragma once

#include <cstdint>
#include <vector>

namespace fax_writer {

// A two-level image: rows of (width + 7) / 8 bytes, leftmost pixel in the most significant bit,
// 1 = black. Bits past the width in a row's last byte are not part of the image; the generators
// below leave them 0, and the encoder ignores them.
struct Bitmap {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bits;

    uint32_t row_bytes() const;
    // Both throw std::out_of_range for a pixel outside the image or beyond the end of `bits`.
    bool pixel(uint32_t x, uint32_t y) const;
    void set_pixel(uint32_t x, uint32_t y, bool black);
};

// An all-white image of the given size.
Bitmap blank_bitmap(uint32_t width, uint32_t height);
// Each pixel black with probability blackRatio (clamped to 0..1); the same arguments give the same
// image on every platform.
Bitmap random_bitmap(uint32_t width, uint32_t height, uint32_t seed, double blackRatio);
// Mostly white, short black runs in text-line bands, like a typed page; deterministic.
Bitmap text_like_bitmap(uint32_t width, uint32_t height, uint32_t seed);

}  // namespace fax_writer
