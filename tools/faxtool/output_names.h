// output_names.h: names of output files: the default name made from an input's name, and printf-like
// patterns with one page-number conversion.
#ifndef FAXTOOL_OUTPUT_NAMES_H
#define FAXTOOL_OUTPUT_NAMES_H

#include <cstdint>
#include <string>

namespace faxtool {

// The input's file name without its folder and its last extension: "in/letter.tqx" gives "letter".
std::string file_stem(const std::string &path);

// Checks that `pattern` holds only "%%" and at most one "%d", "%i" or "%u" conversion with an
// optional 0 flag and width ("%03d"); `conversions` receives how many it has (0 or 1).
bool check_name_pattern(const std::string &pattern, int *conversions, std::string *error);
// The name for page `page` (counted from 1) of a checked pattern.
std::string format_page_name(const std::string &pattern, uint32_t page);

}  // namespace faxtool

#endif
