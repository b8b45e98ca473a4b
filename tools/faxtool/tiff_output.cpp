// tiff_output.cpp: one TIFF file for all pages through libtiff: CCITT Group 4, min-is-white (1 is
// black, as in the sink's rows), one strip per page, the page's resolution and unit kept.
#include <tiffio.h>
#include <cerrno>
#include <cstdio>

#include "tools/faxtool/page_sink.h"
#include "tools/faxtool/tiff_errors.h"

namespace faxtool {
namespace {

class TiffSink : public PageSink {
  public:
    explicit TiffSink(FILE *file) : file_(file) {}
    ~TiffSink() override {
        if (tiff_ != nullptr) TIFFClose(tiff_);
    }

    bool begin_page(const PageGeometry &page, std::string *error) override {
        if (tiff_ == nullptr && (tiff_ = open_tiff_output(file_)) == nullptr) return failed(error);
        errno = 0;
        row_ = 0;
        bool ok = TIFFSetField(tiff_, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
                  TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, page.width) &&
                  TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, page.height) &&
                  TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, 1) && TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, 1) &&
                  TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
                  TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
                  TIFFSetField(tiff_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) &&
                  TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, page.height) &&
                  TIFFSetField(tiff_, TIFFTAG_PAGENUMBER, page.index, page.count) &&
                  set_tiff_resolution(tiff_, page.resolution);
        return ok || failed(error);
    }

    bool write_row(const uint8_t *row, std::string *error) override {
        // libtiff takes a non-const row but does not change it when encoding.
        if (TIFFWriteScanline(tiff_, const_cast<uint8_t *>(row), row_++, 0) == 1) return true;
        return failed(error);
    }

    bool end_page(std::string *error) override { return TIFFWriteDirectory(tiff_) == 1 || failed(error); }

    bool finish(std::string *error) override {
        TIFF *tiff = tiff_;
        tiff_ = nullptr;
        if (tiff != nullptr) TIFFClose(tiff);
        if (!last_tiff_error().empty()) return failed(error);
        return true;
    }

  private:
    static bool failed(std::string *error) {
        *error = tiff_write_error();
        return false;
    }

    FILE *file_;
    TIFF *tiff_ = nullptr;
    uint32_t row_ = 0;
};

}  // namespace

std::unique_ptr<PageSink> make_tiff_sink(FILE *file) { return std::make_unique<TiffSink>(file); }

}  // namespace faxtool
