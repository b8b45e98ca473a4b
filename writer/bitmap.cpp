// Pixel access of Bitmap.
#include "writer/bitmap.h"

#include <cstddef>
#include <stdexcept>

namespace fax_writer {

namespace {

// Index in `bits` of the byte holding pixel (x, y), after checking that it exists.
size_t byte_index(const Bitmap &bitmap, uint32_t x, uint32_t y) {
    if (x >= bitmap.width || y >= bitmap.height) throw std::out_of_range("pixel outside the bitmap");
    const uint64_t index = uint64_t{y} * bitmap.row_bytes() + x / 8;
    if (index >= bitmap.bits.size()) throw std::out_of_range("bitmap bits shorter than its size");
    return static_cast<size_t>(index);
}

}  // namespace

uint32_t Bitmap::row_bytes() const { return static_cast<uint32_t>((uint64_t{width} + 7) / 8); }

bool Bitmap::pixel(uint32_t x, uint32_t y) const { return (bits[byte_index(*this, x, y)] & (0x80u >> (x % 8))) != 0; }

void Bitmap::set_pixel(uint32_t x, uint32_t y, bool black) {
    uint8_t &byte = bits[byte_index(*this, x, y)];
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (x % 8));
    byte = static_cast<uint8_t>(black ? (byte | mask) : (byte & ~mask));
}

}  // namespace fax_writer
