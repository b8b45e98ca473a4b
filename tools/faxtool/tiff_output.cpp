// tiff_output.cpp: one TIFF file for all pages through libtiff: CCITT Group 4, min-is-white (1 is
// black, as in the sink's rows), one strip per page, the page's resolution and unit kept.
#include <tiffio.h>
#include <cerrno>
#include <cstdio>

#include "tools/faxtool/page_sink.h"
#include "tools/faxtool/tiff_file.h"

namespace faxtool {
namespace {

class TiffSink : public PageSink {
  public:
    explicit TiffSink(FILE *file) : file_(file) {}
    ~TiffSink() override {
        if (tiff_ != nullptr) TIFFClose(tiff_);
    }

    bool begin_page(const PageGeometry &page, std::string *error) override {
        if (tiff_ == nullptr && (tiff_ = open_tiff_output(file_)) == nullptr) return tiff_failed(error);
        errno = 0;
        row_ = 0;
        bool ok = set_tiff_page_fields(tiff_, page, page.height) &&
                  TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
                  TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
                  TIFFSetField(tiff_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        return ok || tiff_failed(error);
    }

    bool write_row(const uint8_t *row, std::string *error) override {
        // libtiff takes a non-const row but does not change it when encoding.
        if (TIFFWriteScanline(tiff_, const_cast<uint8_t *>(row), row_++, 0) == 1) return true;
        return tiff_failed(error);
    }

    bool end_page(std::string *error) override { return TIFFWriteDirectory(tiff_) == 1 || tiff_failed(error); }

    bool finish(std::string *error) override { return close_tiff_output(&tiff_, error); }

  private:
    FILE *file_;
    TIFF *tiff_ = nullptr;
    uint32_t row_ = 0;
};

}  // namespace

std::unique_ptr<PageSink> make_tiff_sink(FILE *file) { return std::make_unique<TiffSink>(file); }

}  // namespace faxtool
