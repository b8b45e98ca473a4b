// fax_image.h: one fax file opened through the module's exports: its pages, their directory values,
// their rows and their coded data.
#ifndef FAXTOOL_FAX_IMAGE_H
#define FAXTOOL_FAX_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "fax/fax.h"
#include "host/module_loader.h"

namespace faxtool {

// What the module's bitmap header says about the current page.
struct BitmapFormat {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitCount = 0;
    bool blackIsZero = true;  // the colour table shows bit value 0 as black
};

class FaxImage {
public:
    explicit FaxImage(const fax_host::FaxModule &module) : module_(module) {}
    ~FaxImage();
    FaxImage(const FaxImage &) = delete;
    FaxImage &operator=(const FaxImage &) = delete;

    // Opens `path`: checks the file's mark and opens it through the module. On failure `error` holds
    // the reason, in the module's words when the module refused the file.
    bool open(const std::string &path, std::string *error);
    const std::string &path() const { return path_; }
    uint32_t page_count() const { return pageCount_; }
    // Bytes of the file; every strip must lie within them.
    uint64_t file_size() const { return fileSize_; }

    // Makes `page` (counted from 0) the current page and positions reading at its first row.
    bool select_page(uint32_t page, std::string *error);
    // The current page's directory values, as the module holds them.
    bool directory(DirectoryRecord *record, std::string *error) const;
    bool bitmap_format(BitmapFormat *format, std::string *error) const;
    // Delivers the next `rows` rows of the current page bottom-up into `dest` (the module's order:
    // the first row read lands at the end). Fails with the module's text, or "interrupted" when the
    // progress callback stopped the read.
    bool read_rows(uint8_t *dest, uint32_t rows, uint32_t stride, ProgressBlock *progress, std::string *error);
    // The current page's coded strips, back to back, exactly as stored.
    bool raw_strips(std::vector<uint8_t> *data, std::string *error) const;

private:
    std::string module_text(const char *fallback) const;

    const fax_host::FaxModule &module_;
    std::string path_;  // the fileSpec the module hands back to the open procedure; lives as long as the image
    uint32_t image_ = 0;
    uint32_t pageCount_ = 0;
    uint64_t fileSize_ = 0;
};

}  // namespace faxtool

#endif
