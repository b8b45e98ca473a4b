// page_sink.h: the interface every output format implements: pages arrive one at a time, row by row
// from the top, 1 bit per pixel with 1 = black.
#ifndef FAXTOOL_PAGE_SINK_H
#define FAXTOOL_PAGE_SINK_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/faxtool/page_facts.h"

namespace faxtool {

struct PageGeometry {
    uint32_t width = 0;
    uint32_t height = 0;
    Resolution resolution;  // of the rows as they are written (doubled when rows are doubled)
    uint32_t index = 0;     // of this page among the pages of the output, from 0
    uint32_t count = 0;     // pages in the output
};

class PageSink {
  public:
    virtual ~PageSink() = default;
    virtual bool begin_page(const PageGeometry &page, std::string *error) = 0;
    // One row of (width + 7) / 8 bytes; bits past the width are 0.
    virtual bool write_row(const uint8_t *row, std::string *error) = 0;
    virtual bool end_page(std::string *error) = 0;
    // Completes the output after its last page.
    virtual bool finish(std::string *error) = 0;

    // A sink that stores pages coded as Group 4 can take them coded, so that the coding runs on the
    // thread that decoded the page: then write_group4_page stands for begin_page, the rows and end_page.
    virtual bool takes_group4() const { return false; }
    virtual bool write_group4_page(const PageGeometry &page, const std::vector<uint8_t> &coded, std::string *error);
};

enum class OutputFormat { png, pbm, tiff, pdf };

// Parses "png", "pbm", "tiff" (or "tif") and "pdf".
bool parse_output_format(const std::string &name, OutputFormat *format);
// The format an output name's extension names (.png, .pbm, .tif, .tiff, .pdf, in any case).
bool format_from_name(const std::string &name, OutputFormat *format);
const char *format_extension(OutputFormat format);
// PNG and PBM hold one page per file; TIFF and PDF hold all pages in one file.
bool format_is_one_page_per_file(OutputFormat format);
// Whether --stretch auto is the format's default: a PDF page's size carries the aspect by itself.
bool format_stretches_by_default(OutputFormat format);

// A sink writing `format` into `file`, which must be seekable for TIFF.
std::unique_ptr<PageSink> make_page_sink(OutputFormat format, FILE *file);

std::unique_ptr<PageSink> make_png_sink(FILE *file);
std::unique_ptr<PageSink> make_pbm_sink(FILE *file);
std::unique_ptr<PageSink> make_tiff_sink(FILE *file);
std::unique_ptr<PageSink> make_pdf_sink(FILE *file);

}  // namespace faxtool

#endif
