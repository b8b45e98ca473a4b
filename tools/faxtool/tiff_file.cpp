// tiff_file.cpp: keeps the last libtiff error text for faxtool's one-line messages, and opens
// and describes TIFF outputs.
#include "tools/faxtool/tiff_file.h"

#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace faxtool {
namespace {

// libtiff's handlers are process-wide, but each thread codes its own pages: the text is kept per
// thread, and the handlers are installed once.
thread_local char gLastError[256];

void on_tiff_error(const char *, const char *format, va_list args) {
    std::vsnprintf(gLastError, sizeof gLastError, format, args);
}

}  // namespace

void capture_tiff_errors() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        TIFFSetErrorHandler(&on_tiff_error);
        TIFFSetWarningHandler(nullptr);
    });
    gLastError[0] = '\0';
}

std::string last_tiff_error() { return gLastError; }

std::string tiff_write_error() {
    // libtiff's texts name the step that failed; the system's reason, when a call set one, says why.
    int reason = errno;
    std::string text = "cannot write the TIFF file: " + (gLastError[0] != '\0' ? last_tiff_error() : "libtiff failed");
    if (reason != 0) text += std::string(" (") + std::strerror(reason) + ")";
    return text;
}

bool tiff_failed(std::string *error) {
    *error = tiff_write_error();
    return false;
}

TIFF *open_tiff_output(FILE *file) {
    capture_tiff_errors();
    errno = 0;
    int fd = dup(fileno(file));
    if (fd < 0) return nullptr;
    TIFF *tiff = TIFFFdOpen(fd, "output", "w");
    if (tiff == nullptr) close(fd);
    return tiff;
}

namespace {

bool set_resolution(TIFF *tiff, const Resolution &resolution) {
    if (!(resolution.x > 0) || !(resolution.y > 0)) return true;
    uint16_t unit = resolution.unit == ResolutionUnit::inch         ? RESUNIT_INCH
                    : resolution.unit == ResolutionUnit::centimetre ? RESUNIT_CENTIMETER
                                                                    : RESUNIT_NONE;
    return TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(resolution.x)) &&
           TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(resolution.y)) &&
           TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, unit);
}

}  // namespace

bool set_tiff_page_fields(TIFF *tiff, const PageGeometry &page, uint32_t rowsPerStrip) {
    return TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
           TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height) &&
           TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
           TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
           TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) &&
           TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page.index, page.count) && set_resolution(tiff, page.resolution);
}

bool close_tiff_output(TIFF **tiff, std::string *error) {
    TIFF *open = *tiff;
    *tiff = nullptr;
    if (open != nullptr) TIFFClose(open);
    return last_tiff_error().empty() || tiff_failed(error);
}

}  // namespace faxtool
