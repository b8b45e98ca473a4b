// tiff_errors.cpp: keeps the last libtiff error text for faxtool's one-line messages.
#include "tools/faxtool/tiff_errors.h"

#include <cstdarg>
#include <cstdio>
#include <tiffio.h>

namespace faxtool {
namespace {

char gLastError[256];

void on_tiff_error(const char *, const char *format, va_list args) {
    std::vsnprintf(gLastError, sizeof gLastError, format, args);
}

}  // namespace

void capture_tiff_errors() {
    gLastError[0] = '\0';
    TIFFSetErrorHandler(&on_tiff_error);
    TIFFSetWarningHandler(nullptr);
}

std::string last_tiff_error() { return gLastError; }

}  // namespace faxtool
