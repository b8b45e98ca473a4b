// output_formats.cpp: the table of output formats and their properties.
#include "tools/faxtool/page_sink.h"

#include <cctype>

namespace faxtool {

// Ties each output format to its names, its file extension, its defaults and the sink that writes
// it. format_from_name lowers the case of a file name's extension and passes it to
// parse_output_format, so both accept the same spellings. A new format needs a place in each of
// these functions.
bool PageSink::write_group4_page(const PageGeometry &, const std::vector<uint8_t> &, std::string *error) {
    *error = "this output does not take coded pages";
    return false;
}

bool parse_output_format(const std::string &name, OutputFormat *format) {
    if (name == "png")
        *format = OutputFormat::png;
    else if (name == "pbm")
        *format = OutputFormat::pbm;
    else if (name == "tiff" || name == "tif")
        *format = OutputFormat::tiff;
    else if (name == "pdf")
        *format = OutputFormat::pdf;
    else
        return false;
    // Reached only on a match; for an unknown name the caller's format is left as it was.
    return true;
}

bool format_from_name(const std::string &name, OutputFormat *format) {
    size_t dot = name.rfind('.');
    // A slash after the last dot means that the dot belongs to a folder: "out.d/page" has no
    // extension.
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
    std::string extension = name.substr(dot + 1);
    // The cast is needed because tolower is undefined for negative char values, which non-ASCII
    // bytes can give.
    for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return parse_output_format(extension, format);
}

const char *format_extension(OutputFormat format) {
    switch (format) {
        case OutputFormat::png:
            return "png";
        case OutputFormat::pbm:
            return "pbm";
        case OutputFormat::tiff:
            return "tiff";
        case OutputFormat::pdf:
            return "pdf";
    }
    return "";
}

bool format_is_one_page_per_file(OutputFormat format) {
    return format == OutputFormat::png || format == OutputFormat::pbm;
}

bool format_stretches_by_default(OutputFormat format) { return format != OutputFormat::pdf; }

std::unique_ptr<PageSink> make_page_sink(OutputFormat format, FILE *file) {
    switch (format) {
        case OutputFormat::png:
            return make_png_sink(file);
        case OutputFormat::pbm:
            return make_pbm_sink(file);
        case OutputFormat::tiff:
            return make_tiff_sink(file);
        case OutputFormat::pdf:
            return make_pdf_sink(file);
    }
    // Reached only by a value that is none of the four enumerators.
    return nullptr;
}

}  // namespace faxtool
