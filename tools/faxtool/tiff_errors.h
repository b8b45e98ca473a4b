// tiff_errors.h: collects libtiff's error messages, which it reports through process-wide handlers.
#ifndef FAXTOOL_TIFF_ERRORS_H
#define FAXTOOL_TIFF_ERRORS_H

#include <string>

namespace faxtool {

// Installs the handlers (warnings are dropped) and forgets earlier errors.
void capture_tiff_errors();
// The last error libtiff reported since capture_tiff_errors, or "" when none.
std::string last_tiff_error();

}  // namespace faxtool

#endif
