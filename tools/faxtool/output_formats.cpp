// output_formats.cpp: the table of output formats and their properties.
#include "tools/faxtool/page_sink.h"

namespace faxtool {

bool parse_output_format(const std::string &name, OutputFormat *format) {
    if (name == "png") *format = OutputFormat::png;
    else if (name == "pbm") *format = OutputFormat::pbm;
    else if (name == "tiff" || name == "tif") *format = OutputFormat::tiff;
    else if (name == "pdf") *format = OutputFormat::pdf;
    else return false;
    return true;
}

const char *format_extension(OutputFormat format) {
    switch (format) {
    case OutputFormat::png: return "png";
    case OutputFormat::pbm: return "pbm";
    case OutputFormat::tiff: return "tiff";
    case OutputFormat::pdf: return "pdf";
    }
    return "";
}

bool format_is_one_page_per_file(OutputFormat format) {
    return format == OutputFormat::png || format == OutputFormat::pbm;
}

bool format_stretches_by_default(OutputFormat format) { return format != OutputFormat::pdf; }

std::unique_ptr<PageSink> make_page_sink(OutputFormat format, FILE *file) {
    switch (format) {
    case OutputFormat::png: return make_png_sink(file);
    case OutputFormat::pbm: return make_pbm_sink(file);
    case OutputFormat::tiff: return make_tiff_sink(file);
    case OutputFormat::pdf: return make_pdf_sink(file);
    }
    return nullptr;
}

}  // namespace faxtool
