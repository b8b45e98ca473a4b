// page_facts.cpp: the naming follows the usual TIFF tools, so that faxtool's reports read the same
// as theirs; the fax sizes are those of ITU-T T.4 (scan widths 215 mm for A4, 255 mm for B4).
#include "tools/faxtool/page_facts.h"

#include <cmath>
#include <cstdio>

namespace faxtool {
namespace {

// Turns the numeric fields of a page's directory record into the words and measures shown to
// users. page_resolution builds a Resolution, whose x_dpi and y_dpi convert it to dots per inch
// with 0 for "not known"; the quality and paper names rest on these two. rows_are_halved compares
// the raw values instead, and rows_are_modified_huffman decides whether a page can be decoded and
// says why not.
constexpr double kMillimetresPerInch = 25.4;

double per_inch(double value, ResolutionUnit unit) {
    // Zero, negative, infinite and NaN values all become 0, the one value that callers have to
    // test for.
    if (!(value > 0) || !std::isfinite(value)) return 0;
    switch (unit) {
        case ResolutionUnit::inch:
            return value;
        case ResolutionUnit::centimetre:
            // For example, 77 per centimetre gives 195.58 per inch, which quality_name accepts as
            // Fine.
            return value * 2.54;
        case ResolutionUnit::none:
            return 0;
    }
    return 0;
}

// The tolerance is a fraction of the nominal value: 196 with 0.08 accepts 180.32 to 211.68.
bool near(double value, double nominal, double tolerance) { return std::fabs(value - nominal) <= nominal * tolerance; }

}  // namespace

double Resolution::x_dpi() const { return per_inch(x, unit); }
double Resolution::y_dpi() const { return per_inch(y, unit); }

Resolution page_resolution(const DirectoryRecord &dir) {
    Resolution resolution;
    // The module never lets a denominator be 0.
    resolution.x = static_cast<double>(dir.xResNumerator) / dir.xResDenominator;
    // The cast comes before the division, so the fraction is kept: 1961 over 10 gives 196.1.
    resolution.y = static_cast<double>(dir.yResNumerator) / dir.yResDenominator;
    // Any other unit code becomes none, which makes both dpi values 0.
    resolution.unit = dir.resolutionUnit == 2   ? ResolutionUnit::inch
                      : dir.resolutionUnit == 3 ? ResolutionUnit::centimetre
                                                : ResolutionUnit::none;
    return resolution;
}

std::string quality_name(const Resolution &resolution) {
    double y = resolution.y_dpi();
    // This range and the one around 98, which ends at 105.84, do not meet, so the order of the two
    // tests does not matter. An unknown resolution arrives as 0 and gives "other".
    if (near(y, 196, 0.08)) return "Fine";
    if (near(y, 98, 0.08)) return "Normal";
    return "other";
}

std::string paper_name(uint32_t width, uint32_t height, const Resolution &resolution) {
    double xDpi = resolution.x_dpi(), yDpi = resolution.y_dpi();
    // Also keeps the divisions below from dividing by 0.
    if (xDpi == 0 || yDpi == 0) return "custom";
    // 1728 pixels at 204 dpi give about 215.2 mm, and 2292 rows at 196 dpi about 297 mm, so such a
    // page is A4.
    double widthMm = width / xDpi * kMillimetresPerInch;
    double lengthMm = height / yDpi * kMillimetresPerInch;
    // Fax pages share one scan width per paper family and differ in length.
    struct Size {
        const char *name;
        double scanWidthMm, lengthMm;
    };
    static const Size kSizes[] = {
        {"A4", 215, 297},
        {"Letter", 215, 279.4},
        {"Legal", 215, 355.6},
        {"B4", 255, 364},
    };
    // At 3 percent A4 starts at 288.09 mm and Letter ends at 287.78 mm, so no page fits both.
    // Legal and B4 overlap in length and are told apart by width. A new size or a wider tolerance
    // may make the table's order count.
    for (const Size &size : kSizes)
        if (near(widthMm, size.scanWidthMm, 0.03) && near(lengthMm, size.lengthMm, 0.03)) return size.name;
    return "custom";
}

bool rows_are_halved(const Resolution &resolution) {
    // Written with ! so that NaN is refused as well.
    if (!(resolution.x > 0) || !(resolution.y > 0)) return false;
    double ratio = resolution.y / resolution.x;
    // The unit cancels out, so a page without one can be judged too. 98 over 204 is 0.48 and
    // counts as halved; 196 over 204 is 0.96 and does not.
    return ratio > 0.4 && ratio < 0.6;
}

std::string compression_name(uint32_t compression) {
    switch (compression) {
        case 1:
            return "None";
        case 2:
            return "CCITT modified Huffman RLE";
        case 3:
            return "CCITT Group 3";
        case 4:
            return "CCITT Group 4";
        case 5:
            return "LZW";
        case 32773:
            return "PackBits";
    }
    return "unknown";
}

std::string fill_order_name(uint32_t fillOrder) {
    switch (fillOrder) {
        case 1:
            return "msb-to-lsb";
        case 2:
            return "lsb-to-msb";
    }
    return "unknown";
}

std::string photometric_name(uint32_t photometric) {
    switch (photometric) {
        case 0:
            return "min-is-white";
        case 1:
            return "min-is-black";
        case 2:
            return "RGB color";
        case 3:
            return "palette color";
    }
    return "unknown";
}

std::string group3_options_name(uint32_t options) {
    // The bits are tested independently: options 5 gives "2-D, fill bits".
    std::string name = (options & 1) != 0 ? "2-D" : "1-D";
    if ((options & 2) != 0) name += ", uncompressed";
    if ((options & 4) != 0) name += ", fill bits";
    return name;
}

bool rows_are_modified_huffman(const DirectoryRecord &dir, std::string *why) {
    // The product covers both ways of having more than one bit: 8 bits in each of 3 samples give
    // 24.
    if (dir.bitsPerSample * dir.samplesPerPixel != 1) {
        *why = "the page has " + std::to_string(dir.bitsPerSample * dir.samplesPerPixel) +
               " bits per pixel; only two-level pages can be decoded";
        return false;
    }
    // Rows of compression 2 are padded to whole bytes without EOLs, which the module's row decoder
    // does not skip; only Group 3 one-dimensional rows come out as coded.
    if (dir.compression == 3 && (dir.group3Options & 1) == 0) return true;
    std::string coding = compression_name(dir.compression);
    // Group 3 gets this far only with the 2-D bit set, since its 1-D pages have already returned.
    if (dir.compression == 3) coding += " 2-D";
    *why = "the page is coded as " + coding + " (" + std::to_string(dir.compression) +
           "); only Group 3 1-D (Modified Huffman) pages can be decoded";
    return false;
}

std::string short_number(double value) {
    char text[32];
    // Rounding first lets 203.96 print as "204" instead of "204.0", while 7.72 still gives "7.7".
    double rounded = std::round(value * 10) / 10;
    if (rounded == std::floor(rounded))
        std::snprintf(text, sizeof text, "%.0f", rounded);
    else
        std::snprintf(text, sizeof text, "%.1f", rounded);
    return text;
}

}  // namespace faxtool
