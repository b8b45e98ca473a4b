// tiff_errors.h: collects libtiff's error messages, which it reports through process-wide handlers,
// and the steps both TIFF outputs share.
#ifndef FAXTOOL_TIFF_ERRORS_H
#define FAXTOOL_TIFF_ERRORS_H

#include <tiffio.h>
#include <cstdio>
#include <string>

#include "tools/faxtool/page_facts.h"

namespace faxtool {

// Installs the handlers (warnings are dropped) and forgets earlier errors.
void capture_tiff_errors();
// The last error libtiff reported since capture_tiff_errors, or "" when none.
std::string last_tiff_error();
// "cannot write the TIFF file: " and libtiff's reason.
std::string tiff_write_error();

// Opens a TIFF writer on a duplicate of `file`'s descriptor (libtiff closes the one it is given).
TIFF *open_tiff_output(FILE *file);
// Sets the resolution fields when the page has a usable resolution.
bool set_tiff_resolution(TIFF *tiff, const Resolution &resolution);

}  // namespace faxtool

#endif
