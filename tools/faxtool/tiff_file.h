// tiff_file.h: what both TIFF outputs share: libtiff's error messages (reported through
// process-wide handlers), opening and closing the writer, and the fields every page has.
#ifndef FAXTOOL_TIFF_FILE_H
#define FAXTOOL_TIFF_FILE_H

#include <tiffio.h>
#include <cstdio>
#include <string>

#include "tools/faxtool/page_sink.h"

namespace faxtool {

// Installs the handlers (warnings are dropped) and forgets this thread's earlier errors.
void capture_tiff_errors();
// The last error libtiff reported on this thread since capture_tiff_errors, or "" when none.
std::string last_tiff_error();
// "cannot write the TIFF file: " and libtiff's reason.
std::string tiff_write_error();
// Puts tiff_write_error() into `error`; returns false.
bool tiff_failed(std::string *error);

// Opens a TIFF writer on a duplicate of `file`'s descriptor (libtiff closes the one it is given).
TIFF *open_tiff_output(FILE *file);
// Sets the fields of a one-bit page of `page`'s size, resolution (when usable) and number, with
// `rowsPerStrip` rows in each strip; the caller adds its compression, photometric and fill order.
bool set_tiff_page_fields(TIFF *tiff, const PageGeometry &page, uint32_t rowsPerStrip);
// Closes the writer (if open) and sets `*tiff` to null; false with the reason when libtiff failed
// at any step since it was opened.
bool close_tiff_output(TIFF **tiff, std::string *error);

}  // namespace faxtool

#endif
