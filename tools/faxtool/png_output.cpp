// png_output.cpp: PNG through libpng: 1-bit greyscale (PNG's 0 is black, so rows are inverted on the
// way out) with the page's resolution in pHYs.
//
// libpng reports errors by longjmp, so every method that calls it sets its own jump point and keeps
// no object with a destructor in that frame.
#include <png.h>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "tools/faxtool/page_sink.h"

namespace faxtool {
namespace {

class PngSink : public PageSink {
  public:
    explicit PngSink(FILE *file) : file_(file) {}
    ~PngSink() override { release(); }

    bool begin_page(const PageGeometry &page, std::string *error) override {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &PngSink::on_error, &PngSink::on_warning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
        if (info_ == nullptr) {
            *error = "not enough memory for the PNG writer";
            return false;
        }
        errno = 0;
        if (setjmp(png_jmpbuf(png_))) return failed(error);
        png_init_io(png_, file_);
        png_set_IHDR(png_, info_, page.width, page.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        set_resolution(page.resolution);
        png_write_info(png_, info_);
        png_set_invert_mono(png_);
        return true;
    }

    bool write_row(const uint8_t *row, std::string *error) override {
        if (setjmp(png_jmpbuf(png_))) return failed(error);
        // libpng copies the row before it inverts it, so the caller's row stays as it was.
        png_write_row(png_, row);
        return true;
    }

    bool end_page(std::string *error) override {
        if (setjmp(png_jmpbuf(png_))) return failed(error);
        png_write_end(png_, info_);
        release();
        return true;
    }

    bool finish(std::string *error) override {
        if (std::fflush(file_) == 0) return true;
        *error = std::string("cannot write the PNG file: ") + std::strerror(errno);
        return false;
    }

  private:
    // pHYs holds pixels per metre, or with an unknown unit just the aspect.
    void set_resolution(const Resolution &resolution) {
        double x = resolution.x_dpi() / 0.0254, y = resolution.y_dpi() / 0.0254;
        int unit = PNG_RESOLUTION_METER;
        if (x == 0 || y == 0) {
            if (!(resolution.x > 0) || !(resolution.y > 0)) return;
            x = resolution.x;
            y = resolution.y;
            unit = PNG_RESOLUTION_UNKNOWN;
        }
        if (x > 0xFFFFFFFFu || y > 0xFFFFFFFFu) return;
        png_set_pHYs(png_, info_, static_cast<png_uint_32>(std::lround(x)), static_cast<png_uint_32>(std::lround(y)),
                     unit);
    }

    bool failed(std::string *error) {
        // libpng's own text names the step; a failed write of the file also has the system's reason.
        int reason = errno;
        *error = std::string("cannot write the PNG file: ") + message_;
        if (reason != 0) *error += std::string(" (") + std::strerror(reason) + ")";
        release();
        return false;
    }

    void release() {
        if (png_ != nullptr) png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
        png_ = nullptr;
        info_ = nullptr;
    }

    static void on_error(png_structp png, png_const_charp message) {
        PngSink *self = static_cast<PngSink *>(png_get_error_ptr(png));
        std::snprintf(self->message_, sizeof self->message_, "%s", message);
        png_longjmp(png, 1);
    }
    static void on_warning(png_structp, png_const_charp) {}

    FILE *file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    char message_[256] = "";
};

}  // namespace

std::unique_ptr<PageSink> make_png_sink(FILE *file) { return std::make_unique<PngSink>(file); }

}  // namespace faxtool
