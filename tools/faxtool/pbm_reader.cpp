// pbm_reader.cpp: a PBM parser over a whole stream in memory.
//
// A header is the magic number, then width and height as decimal numbers, separated by whitespace
// and "#" comments that run to the end of the line. A raw raster follows after exactly one whitespace
// byte, (width + 7) / 8 bytes per row; a plain raster is "0" and "1" characters, whitespace optional.
#include "tools/faxtool/pbm_reader.h"

#include <algorithm>

namespace faxtool {
namespace {

class PbmParser {
  public:
    explicit PbmParser(const std::vector<uint8_t> &data) : data_(data) {}

    bool at_end() {
        skip_space_and_comments();
        return pos_ >= data_.size();
    }

    bool read_image(fax_writer::Bitmap *image, std::string *error) {
        if (data_.size() - pos_ < 2 || data_[pos_] != 'P' || (data_[pos_ + 1] != '4' && data_[pos_ + 1] != '1')) {
            *error = "not a PBM image (PBM starts with P4 or P1)";
            return false;
        }
        bool raw = data_[pos_ + 1] == '4';
        pos_ += 2;
        uint32_t width = 0, height = 0;
        if (!read_header_number(&width) || !read_header_number(&height)) {
            *error = "bad PBM header: width and height expected";
            return false;
        }
        if (width == 0 || height == 0 || width > kMaxPageSide || height > kMaxPageSide) {
            *error = "a " + std::to_string(width) + " x " + std::to_string(height) +
                     " image cannot be a fax page (each side from 1 to " + std::to_string(kMaxPageSide) + " pixels)";
            return false;
        }
        image->width = width;
        image->height = height;
        image->bits.assign(static_cast<size_t>(image->row_bytes()) * height, 0);
        if (raw ? read_raw_raster(image) : read_plain_raster(image)) return true;
        *error = "the image data ends early (the file is truncated)";
        return false;
    }

  private:
    void skip_space_and_comments() {
        while (pos_ < data_.size()) {
            uint8_t c = data_[pos_];
            if (c == '#') {
                while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
            } else if (is_space(c)) {
                ++pos_;
            } else {
                return;
            }
        }
    }

    static bool is_space(uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    bool read_header_number(uint32_t *number) {
        skip_space_and_comments();
        uint64_t value = 0;
        size_t digits = 0;
        while (pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '9') {
            value = value * 10 + (data_[pos_] - '0');
            if (value > UINT32_MAX) return false;
            ++pos_;
            ++digits;
        }
        *number = static_cast<uint32_t>(value);
        return digits != 0;
    }

    bool read_raw_raster(fax_writer::Bitmap *image) {
        // Exactly one whitespace byte separates the height from the raster.
        if (pos_ >= data_.size() || !is_space(data_[pos_])) return false;
        ++pos_;
        size_t bytes = image->bits.size();
        if (data_.size() - pos_ < bytes) return false;
        std::copy(data_.begin() + static_cast<std::ptrdiff_t>(pos_),
                  data_.begin() + static_cast<std::ptrdiff_t>(pos_ + bytes), image->bits.begin());
        pos_ += bytes;
        clear_padding(image);
        return true;
    }

    bool read_plain_raster(fax_writer::Bitmap *image) {
        for (uint32_t y = 0; y < image->height; ++y) {
            for (uint32_t x = 0; x < image->width; ++x) {
                skip_space_and_comments();
                if (pos_ >= data_.size() || (data_[pos_] != '0' && data_[pos_] != '1')) return false;
                if (data_[pos_] == '1') image->set_pixel(x, y, true);
                ++pos_;
            }
        }
        return true;
    }

    // Bits past the width in each row's last byte carry nothing; they are made 0 so that equal images have equal bytes.
    static void clear_padding(fax_writer::Bitmap *image) {
        uint32_t spare = image->row_bytes() * 8 - image->width;
        if (spare == 0) return;
        uint8_t keep = static_cast<uint8_t>(0xFF << spare);
        for (uint32_t y = 0; y < image->height; ++y)
            image->bits[static_cast<size_t>(y) * image->row_bytes() + image->row_bytes() - 1] &= keep;
    }

    const std::vector<uint8_t> &data_;
    size_t pos_ = 0;
};

}  // namespace

bool read_pbm_images(const std::vector<uint8_t> &data, std::vector<fax_writer::Bitmap> *images, std::string *error) {
    PbmParser parser(data);
    size_t index = 0;
    do {
        fax_writer::Bitmap image;
        if (!parser.read_image(&image, error)) {
            if (index > 0) *error = "image " + std::to_string(index + 1) + ": " + *error;
            return false;
        }
        images->push_back(std::move(image));
        ++index;
    } while (!parser.at_end());
    return true;
}

}  // namespace faxtool
