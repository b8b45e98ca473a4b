// pbm_reader.cpp: a PBM and PAM parser that reads from the stream only what the current image needs.
//
// A PBM header is the magic number, then width and height as decimal numbers, separated by
// whitespace and "#" comments that run to the end of the line. A raw raster follows after exactly
// one whitespace byte, (width + 7) / 8 bytes per row; a plain raster is "0" and "1" characters,
// whitespace optional. A PAM header is lines of "KEYWORD value" up to "ENDHDR"; a BLACKANDWHITE
// raster has one byte per pixel, 0 for black and 1 for white.
#include "tools/faxtool/pbm_reader.h"

#include <cctype>
#include <vector>

namespace faxtool {
namespace {

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Bits past the width in each row's last byte carry nothing; they are made 0 so that equal images
// have equal bytes.
void clear_padding(fax_writer::Bitmap *image) {
    uint32_t spare = image->row_bytes() * 8 - image->width;
    if (spare == 0) return;
    uint8_t keep = static_cast<uint8_t>(0xFF << spare);
    for (uint32_t y = 0; y < image->height; ++y)
        image->bits[static_cast<size_t>(y) * image->row_bytes() + image->row_bytes() - 1] &= keep;
}

}  // namespace

void ImageStreamReader::skip_space_and_comments() {
    for (int c = std::getc(file_); c != EOF; c = std::getc(file_)) {
        if (c == '#') {
            while (c != EOF && c != '\n' && c != '\r') c = std::getc(file_);
        } else if (!is_space(c)) {
            std::ungetc(c, file_);
            return;
        }
    }
}

bool ImageStreamReader::read_number(uint32_t *number) {
    skip_space_and_comments();
    uint64_t value = 0;
    size_t digits = 0;
    int c;
    while ((c = std::getc(file_)) != EOF && c >= '0' && c <= '9') {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX) return false;
        ++digits;
    }
    if (c != EOF) std::ungetc(c, file_);
    *number = static_cast<uint32_t>(value);
    return digits != 0;
}

std::string ImageStreamReader::read_word() {
    skip_space_and_comments();
    std::string word;
    int c;
    while ((c = std::getc(file_)) != EOF && !is_space(c) && word.size() < 64) word += static_cast<char>(c);
    if (c != EOF) std::ungetc(c, file_);
    return word;
}

bool ImageStreamReader::next(fax_writer::Bitmap *image, std::string *error) {
    error->clear();
    skip_space_and_comments();
    int c = std::getc(file_);
    if (c == EOF) {
        if (std::ferror(file_))
            *error = "cannot read the image";
        else if (images_ == 0)
            *error = "no image in it";
        return false;
    }
    std::ungetc(c, file_);
    if (read_image(image, error)) {
        ++images_;
        return true;
    }
    if (images_ > 0) *error = "image " + std::to_string(images_ + 1) + ": " + *error;
    return false;
}

bool ImageStreamReader::read_image(fax_writer::Bitmap *image, std::string *error) {
    int p = std::getc(file_), kind = std::getc(file_);
    if (p != 'P' || (kind != '4' && kind != '1' && kind != '7')) {
        *error = "not a PBM image (PBM starts with P4 or P1, PAM with P7)";
        return false;
    }
    uint32_t width = 0, height = 0;
    if (kind == '7') {
        if (!read_pam_header(&width, &height, error)) return false;
    } else if (!read_number(&width) || !read_number(&height)) {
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
    bool read = kind == '4' ? read_raw_raster(image) : kind == '1' ? read_plain_raster(image) : read_pam_raster(image);
    if (read) return true;
    *error = "the image data ends early (the file is truncated)";
    return false;
}

bool ImageStreamReader::read_pam_header(uint32_t *width, uint32_t *height, std::string *error) {
    uint32_t depth = 0, maxval = 0;
    std::string tupleType;
    for (;;) {
        std::string keyword = read_word();
        bool ok = true;
        if (keyword == "ENDHDR") break;
        if (keyword == "WIDTH")
            ok = read_number(width);
        else if (keyword == "HEIGHT")
            ok = read_number(height);
        else if (keyword == "DEPTH")
            ok = read_number(&depth);
        else if (keyword == "MAXVAL")
            ok = read_number(&maxval);
        else if (keyword == "TUPLTYPE")
            tupleType = read_word();
        else
            ok = false;
        if (!ok) {
            *error = "bad PAM header" + (keyword.empty() ? std::string(": ENDHDR expected") : " at '" + keyword + "'");
            return false;
        }
    }
    // The raster begins after the end of the ENDHDR line.
    int c = std::getc(file_);
    if (c != '\n') {
        *error = "bad PAM header: ENDHDR must end its line";
        return false;
    }
    if (depth != 1 || maxval != 1 || (!tupleType.empty() && tupleType != "BLACKANDWHITE")) {
        *error = "a PAM image must be BLACKANDWHITE (depth 1, maxval 1) to be a fax page; this one is " +
                 (tupleType.empty() ? std::string("of no tuple type") : tupleType) + ", depth " +
                 std::to_string(depth) + ", maxval " + std::to_string(maxval);
        return false;
    }
    return true;
}

bool ImageStreamReader::read_raw_raster(fax_writer::Bitmap *image) {
    // Exactly one whitespace byte separates the height from the raster.
    if (!is_space(std::getc(file_))) return false;
    if (std::fread(image->bits.data(), 1, image->bits.size(), file_) != image->bits.size()) return false;
    clear_padding(image);
    return true;
}

bool ImageStreamReader::read_plain_raster(fax_writer::Bitmap *image) {
    for (uint32_t y = 0; y < image->height; ++y) {
        for (uint32_t x = 0; x < image->width; ++x) {
            skip_space_and_comments();
            int c = std::getc(file_);
            if (c != '0' && c != '1') return false;
            if (c == '1') image->set_pixel(x, y, true);
        }
    }
    return true;
}

bool ImageStreamReader::read_pam_raster(fax_writer::Bitmap *image) {
    std::vector<uint8_t> row(image->width);
    for (uint32_t y = 0; y < image->height; ++y) {
        if (std::fread(row.data(), 1, row.size(), file_) != row.size()) return false;
        for (uint32_t x = 0; x < image->width; ++x)
            if (row[x] == 0) image->set_pixel(x, y, true);
    }
    return true;
}

}  // namespace faxtool
