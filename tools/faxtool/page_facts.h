// page_facts.h: what a page's directory values mean to a person: resolution in dpi, fax quality,
// paper size, and the names of its coding options.
#ifndef FAXTOOL_PAGE_FACTS_H
#define FAXTOOL_PAGE_FACTS_H

#include <cstdint>
#include <string>

#include "fax/fax.h"

namespace faxtool {

enum class ResolutionUnit { none, inch, centimetre };

// Pixels per unit on each axis, from the directory's fractions.
struct Resolution {
    double x = 0;
    double y = 0;
    ResolutionUnit unit = ResolutionUnit::none;

    // Dots per inch; 0 when the page gives no unit or no usable value.
    double x_dpi() const;
    double y_dpi() const;
};

Resolution page_resolution(const DirectoryRecord &dir);
// "Fine" (about 196 lines per inch), "Normal" (about 98) or "other".
std::string quality_name(const Resolution &resolution);
// "A4", "B4", "Letter" or "Legal" when the page's physical size is one of those fax sizes, else "custom".
std::string paper_name(uint32_t width, uint32_t height, const Resolution &resolution);
// True for a normal-quality page: rows about twice as far apart as pixels.
bool rows_are_halved(const Resolution &resolution);

std::string compression_name(uint32_t compression);
std::string fill_order_name(uint32_t fillOrder);
std::string photometric_name(uint32_t photometric);
// The option names of a Group 3 page's T4Options ("1-D", "2-D", "fill bits", "uncompressed").
std::string group3_options_name(uint32_t options);

// True when the module decodes the page's rows as they are coded (Group 3 one-dimensional:
// Modified Huffman rows with EOLs);
// otherwise `why` says what the page holds instead.
bool rows_are_modified_huffman(const DirectoryRecord &dir, std::string *why);

// A number as text with at most one decimal: 204, 203.2.
std::string short_number(double value);

}  // namespace faxtool

#endif
