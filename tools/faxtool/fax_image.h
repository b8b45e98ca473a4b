// fax_image.h: one fax file opened through the module's exports: its pages, their directory values,
// their rows and their coded data.
#ifndef FAXTOOL_FAX_IMAGE_H
#define FAXTOOL_FAX_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "fax/fax.h"
#include "host/module_loader.h"
#include "tools/faxtool/input_source.h"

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

    // Opens `source`: checks that it can seek, checks the mark at its offset and opens it through
    // the module. On failure `error` holds the reason, in the module's words when the module refused
    // the file.
    bool open(const InputSource &source, std::string *error);
    const InputSource &source() const { return source_; }
    uint32_t page_count() const { return pageCount_; }
    // Bytes of the file from the fax header on; every strip must lie within them.
    uint64_t file_size() const { return fileSize_; }
    // When the directory chain goes on past the end of the file after the last counted page, says
    // so and names that page; else "".
    std::string cut_short_problem() const;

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
    InputSource source_;  // its path is the fileSpec the module hands back to the open procedure
    uint32_t image_ = 0;
    uint32_t pageCount_ = 0;
    uint64_t fileSize_ = 0;
};

}  // namespace faxtool

#endif
