// output_names.cpp: page-name patterns are expanded here rather than by printf, so that a name from
// the command line can never be read as some other conversion.
#include "tools/faxtool/output_names.h"

namespace faxtool {
namespace {

// Derives default names from input paths and puts page numbers into name patterns.
// check_name_pattern and format_page_name scan a pattern in the same way, and both leave the
// details of a conversion to parse_conversion. A pattern must pass the check first, because
// format_page_name does not look at whether the parse succeeded.
struct Conversion {
    size_t start = 0, end = 0;  // the conversion is pattern[start, end)
    bool zeroPad = false;
    unsigned width = 0;
};

// Parses the "%..." at `start`; false when it is not a page-number conversion.
bool parse_conversion(const std::string &pattern, size_t start, Conversion *conversion) {
    size_t i = start + 1;
    conversion->start = start;
    // Only the first zero is the flag: "%03d" gives zeroPad and width 3.
    if (i < pattern.size() && pattern[i] == '0') {
        conversion->zeroPad = true;
        ++i;
    }
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
        conversion->width = conversion->width * 10 + static_cast<unsigned>(pattern[i] - '0');
        // Tested after every digit, so a long run of digits cannot overflow the width; 20 passes
        // and 21 is refused.
        if (conversion->width > 20) return false;
        ++i;
    }
    if (i >= pattern.size() || (pattern[i] != 'd' && pattern[i] != 'i' && pattern[i] != 'u')) return false;
    conversion->end = i + 1;
    return true;
}

}  // namespace

std::string file_stem(const std::string &path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // A leading dot starts no extension, so ".tqx" stays whole; "a.tar.gz" gives "a.tar".
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    // A path that ends in a slash leaves no name at all.
    return name.empty() ? "page" : name;
}

bool check_name_pattern(const std::string &pattern, int *conversions, std::string *error) {
    *conversions = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            // Skips the second %, so that "%%d" means a percent sign and a d.
            ++i;
            continue;
        }
        Conversion conversion;
        if (!parse_conversion(pattern, i, &conversion)) {
            *error = "the output name '" + pattern + "' has a % that is not a page number (%d, %03d) or %%";
            return false;
        }
        if (++*conversions > 1) {
            *error = "the output name '" + pattern + "' has more than one page number";
            return false;
        }
        // The loop's own step then lands on end: in "p%03d.png" end is 5, i becomes 4, and the
        // scan goes on at the dot.
        i = conversion.end - 1;
    }
    return true;
}

std::string format_page_name(const std::string &pattern, uint32_t page) {
    std::string name;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            name += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            name += '%';
            ++i;
            continue;
        }
        Conversion conversion;
        parse_conversion(pattern, i, &conversion);
        std::string digits = std::to_string(page);
        // The width is a minimum: with "%03d" page 7 gives "007", while page 1234 keeps its four
        // digits.
        if (digits.size() < conversion.width)
            digits.insert(0, conversion.width - digits.size(), conversion.zeroPad ? '0' : ' ');
        name += digits;
        i = conversion.end - 1;
    }
    return name;
}

}  // namespace faxtool
