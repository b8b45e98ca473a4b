// page_rows.h: feeds the current page of an open fax image to a sink, top row first, 1 = black.
#ifndef FAXTOOL_PAGE_ROWS_H
#define FAXTOOL_PAGE_ROWS_H

#include <string>

#include "tools/faxtool/fax_image.h"
#include "tools/faxtool/page_sink.h"

namespace faxtool {

struct PageReadOptions {
    bool blackIsZero = true;  // from the module's colour table
    bool doubleRows = false;  // write every row twice (normal-quality pages shown at their true aspect)
    bool invert = false;      // black for white and white for black
};

// Reads every row of the current page (positioned at its first row) and writes it to `sink`, whose
// page `geometry` already counts doubled rows. `progress` is passed to the module's reads.
bool copy_page_rows(FaxImage *image, const BitmapFormat &format, const PageReadOptions &options,
                    ProgressBlock *progress, PageSink *sink, std::string *error);

}  // namespace faxtool

#endif
