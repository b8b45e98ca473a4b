// coded_tiff_output.h: a TIFF file whose pages hold fax pages' coded strips unchanged: CCITT Group 3
// one-dimensional, with the pages' own options, fill order and resolution.
#ifndef FAXTOOL_CODED_TIFF_OUTPUT_H
#define FAXTOOL_CODED_TIFF_OUTPUT_H

#include <cstdio>
#include <memory>
#include <string>

#include "tools/faxtool/page_sink.h"
#include "tools/faxtool/page_task.h"

namespace faxtool {

class CodedTiffWriter {
  public:
    virtual ~CodedTiffWriter() = default;
    // Adds a page of `width` x `height` pixels at `resolution`, page `index` of `count`.
    virtual bool write_page(const CodedPage &page, const PageGeometry &geometry, std::string *error) = 0;
    virtual bool finish(std::string *error) = 0;
};

// Writes into `file`, which must be seekable.
std::unique_ptr<CodedTiffWriter> make_coded_tiff_writer(FILE *file);

}  // namespace faxtool

#endif
