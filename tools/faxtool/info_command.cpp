// info_command.cpp: faxtool info: one block of "Key: value" lines per page, or one JSON document.
#include <cstdio>
#include <vector>

#include "tools/faxtool/command_line.h"
#include "tools/faxtool/commands.h"
#include "tools/faxtool/fax_image.h"
#include "tools/faxtool/fax_module.h"
#include "tools/faxtool/input_source.h"
#include "tools/faxtool/page_facts.h"
#include "tools/faxtool/report.h"
#include "tools/faxtool/strip_layout.h"

namespace faxtool {
namespace {

// Gathers the facts of every page into PageReport records and prints them as text or JSON.
// run_info checks the arguments, gets the module and hands each opened operand to describe_file,
// which walks the pages in order and fills the records. Text goes out file by file, while JSON
// grows in one string that is printed at the end. Problems are reported as they are met, and the
// highest status of any file becomes the exit status.
const char kHelp[] = R"(Usage: faxtool info [OPTIONS] FILE...

Describes every page of each fax file: its size in pixels and on paper, resolution,
quality (Fine or Normal), paper size (A4, B4, Letter, Legal or custom), coding,
strips and the number of coded bytes. A min-is-black page (photometric 1) is
marked "shown as coded": faxtool shows it like every other page, where libtiff
shows it inverted (see convert --invert). A file that is cut short is named with
its last readable page, and makes the exit status 1.

      --json      print one JSON document for all files instead of text
      --offset N  the fax header starts at byte N of each FILE (default 0)
  -h, --help      show this help

FILE - reads the fax file from standard input (at most 1024 MiB).

Example:
  faxtool info letter.tqx
)";

// Each entry gives the long name, the short letter (0 for none) and whether a value follows.
const std::vector<OptionSpec> kOptions = {{"json", 0, false}, {"offset", 0, true}, {"help", 'h', false}};

// Everything reported about one page.
struct PageReport {
    // `number` counts from 1, unlike the index given to select_page.
    uint32_t number = 0, count = 0;
    DirectoryRecord dir;
    Resolution resolution;
    StripLayout layout;
};

// These words are the JSON values of "unit". The last return covers a value outside the
// enumeration.
std::string unit_name(ResolutionUnit unit) {
    switch (unit) {
        case ResolutionUnit::inch:
            return "inch";
        case ResolutionUnit::centimetre:
            return "centimetre";
        case ResolutionUnit::none:
            return "none";
    }
    return "none";
}

// Only the centimetre form adds a converted pair in brackets, since the inch form is in dpi
// already.
std::string resolution_text(const Resolution &resolution) {
    std::string pair = short_number(resolution.x) + " x " + short_number(resolution.y);
    switch (resolution.unit) {
        case ResolutionUnit::inch:
            return pair + " dpi";
        case ResolutionUnit::centimetre:
            return pair + " pixels/cm (" + short_number(resolution.x_dpi()) + " x " + short_number(resolution.y_dpi()) +
                   " dpi)";
        case ResolutionUnit::none:
            return pair + " (no unit)";
    }
    return pair;
}

// Millimetres are pixels / dpi * 25.4: 1728 pixels at 204 dpi are about 215 mm.
std::string size_text(const PageReport &page) {
    std::string text = std::to_string(page.dir.imageWidth) + " x " + std::to_string(page.dir.imageLength) + " pixels";
    double xDpi = page.resolution.x_dpi(), yDpi = page.resolution.y_dpi();
    // Without a positive dpi in both directions there is no paper size to give, and the test also
    // prevents a division by zero.
    if (xDpi > 0 && yDpi > 0)
        text += " (" + short_number(page.dir.imageWidth / xDpi * 25.4) + " x " +
                short_number(page.dir.imageLength / yDpi * 25.4) + " mm)";
    return text;
}

std::string paper(const PageReport &page) {
    return paper_name(page.dir.imageWidth, page.dir.imageLength, page.resolution);
}

// The module shows a min-is-black page with its colours as coded, not inverted; the text says so.
std::string photometric_text(uint32_t photometric) {
    std::string text = photometric_name(photometric) + " (" + std::to_string(photometric) + ")";
    // Only the text form carries this suffix; json_page writes the plain code and name.
    return photometric == 1 ? text + ", shown as coded" : text;
}

void print_text(const PageReport &page) {
    const DirectoryRecord &dir = page.dir;
    std::printf("Page: %u of %u\n", page.number, page.count);
    std::printf("  Size: %s\n", size_text(page).c_str());
    std::printf("  Resolution: %s\n", resolution_text(page.resolution).c_str());
    std::printf("  Quality: %s\n", quality_name(page.resolution).c_str());
    std::printf("  Paper: %s\n", paper(page).c_str());
    std::printf("  Compression: %s (%u)\n", compression_name(dir.compression).c_str(), dir.compression);
    // The option bits apply to compression 3 alone, so the line is left out for other codings.
    if (dir.compression == 3)
        std::printf("  Group 3 Options: %s (%u)\n", group3_options_name(dir.group3Options).c_str(), dir.group3Options);
    std::printf("  Fill Order: %s (%u)\n", fill_order_name(dir.fillOrder).c_str(), dir.fillOrder);
    std::printf("  Photometric: %s\n", photometric_text(dir.photometric).c_str());
    std::printf("  Bits/Pixel: %u\n", dir.bitsPerSample * dir.samplesPerPixel);
    std::printf("  Strips: %u\n", page.layout.strips);
    std::printf("  Rows/Strip: %u\n", page.layout.rowsPerStrip);
    // The cast makes the argument match %llu whatever integer type the field has.
    std::printf("  Coded Bytes: %llu\n", static_cast<unsigned long long>(page.layout.codedBytes));
}

// The length of the well-formed UTF-8 sequence at text[at], or 0 when there is none (overlong
// forms, surrogates and values above U+10FFFF are not well formed).
size_t utf8_sequence(const std::string &text, size_t at) {
    // Plain char may be signed, and then a byte such as 0xC3 would be negative and fail the range
    // tests below.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // 0x80 to 0xBF can only continue a sequence, 0xC0 and 0xC1 could only start overlong forms,
    // and leads above 0xF4 would pass U+10FFFF. All of them give 0.
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    // A sequence cut off by the end of the text is refused before its missing bytes are looked at.
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Four leads narrow the range of the second byte. E0 80 and F0 80 would start overlong forms,
    // ED A0 would start the surrogate U+D800, and F4 90 would start U+110000.
    unsigned char second = length > 1 ? byte(at + 1) : 0;
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

// A JSON string. A byte that is not part of well-formed UTF-8 (a file name may hold any bytes) is
// written as the escape \udcXX of the lone surrogate U+DC00 + byte, the form that readers with
// "surrogate escapes" turn back into the very byte.
std::string json_string(const std::string &text) {
    std::string quoted = "\"";
    // The step depends on what was found, so the body advances `i` itself on each path.
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = utf8_sequence(text, i);
        // Both escapes are six characters long, which with the terminating null makes seven.
        char escape[8];
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\udc%02x", c);
            quoted += escape;
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            // Copies the whole sequence, so a character of several bytes is never split.
            quoted.append(text, i, length);
        }
        i += length;
    }
    return quoted + "\"";
}

// Six significant digits: 203.2 stays 203.2, and one third becomes 0.333333.
std::string json_number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string json_named(uint32_t code, const std::string &name) {
    return "{\"code\": " + std::to_string(code) + ", \"name\": " + json_string(name) + "}";
}

std::string json_page(const PageReport &page) {
    const DirectoryRecord &dir = page.dir;
    const Resolution &res = page.resolution;
    // "dpi" is null unless both directions are positive; "resolution" below still gives the stored
    // values and unit.
    std::string dpi = res.x_dpi() > 0 && res.y_dpi() > 0
                          ? "{\"x\": " + json_number(res.x_dpi()) + ", \"y\": " + json_number(res.y_dpi()) + "}"
                          : "null";
    std::string json = "{\"page\": " + std::to_string(page.number) + ", \"pageCount\": " + std::to_string(page.count);
    json += ", \"width\": " + std::to_string(dir.imageWidth) + ", \"height\": " + std::to_string(dir.imageLength);
    json += ", \"resolution\": {\"x\": " + json_number(res.x) + ", \"y\": " + json_number(res.y) +
            ", \"unit\": " + json_string(unit_name(res.unit)) + "}";
    json += ", \"dpi\": " + dpi;
    json += ", \"quality\": " + json_string(quality_name(res)) + ", \"paper\": " + json_string(paper(page));
    json += ", \"compression\": " + json_named(dir.compression, compression_name(dir.compression));
    // For other codings the key is absent, not null.
    if (dir.compression == 3)
        json += ", \"group3Options\": " + json_named(dir.group3Options, group3_options_name(dir.group3Options));
    json += ", \"fillOrder\": " + json_named(dir.fillOrder, fill_order_name(dir.fillOrder));
    json += ", \"photometric\": " + json_named(dir.photometric, photometric_name(dir.photometric));
    json += ", \"bitsPerPixel\": " + std::to_string(dir.bitsPerSample * dir.samplesPerPixel);
    json += ", \"strips\": " + std::to_string(page.layout.strips) +
            ", \"rowsPerStrip\": " + std::to_string(page.layout.rowsPerStrip) +
            ", \"codedBytes\": " + std::to_string(page.layout.codedBytes);
    // Added after the other keys, so a page with a strip problem still carries its full
    // description.
    if (!page.layout.problem.empty()) json += ", \"problem\": " + json_string(page.layout.problem);
    return json + "}";
}

// Reads every page of `path`. Problems with single pages are reported and make the result
// kExitFileError, but the pages that could be read are still described.
int describe_file(const fax_host::FaxModule &module, const InputSource &source, std::vector<PageReport> *pages,
                  std::string *fileError) {
    const std::string &path = source.name;
    FaxImage image(module);
    // The reason is both reported here and left in *fileError, from which run_info fills the JSON
    // "error" key.
    if (!image.open(source, fileError)) {
        report(path, *fileError);
        return kExitFileError;
    }
    int status = kExitOk;
    for (uint32_t index = 0; index < image.page_count(); ++index) {
        PageReport page;
        page.number = index + 1;
        page.count = image.page_count();
        std::string error;
        // select_page has to come first, because directory reads the current page. A failure ends
        // this file, but pages already gathered stay in *pages and are still printed.
        if (!image.select_page(index, &error) || !image.directory(&page.dir, &error)) {
            report(path + ": page " + std::to_string(page.number), error);
            return kExitFileError;
        }
        page.resolution = page_resolution(page.dir);
        page.layout = strip_layout(page.dir, image.file_size());
        // Unlike a failed read, a layout problem only marks the status; the page is kept and the
        // loop goes on.
        if (!page.layout.problem.empty()) {
            report(path + ": page " + std::to_string(page.number), page.layout.problem);
            status = kExitFileError;
        }
        pages->push_back(page);
    }
    *fileError = image.cut_short_problem();
    // The text is empty when the directory chain is complete, so a whole file ends with no file
    // error.
    if (!fileError->empty()) {
        report(path, *fileError);
        status = kExitFileError;
    }
    return status;
}

}  // namespace

int run_info(const std::vector<std::string> &args) {
    ParsedCommand parsed;
    std::string error;
    if (!parse_command(args, kOptions, &parsed, &error)) return usage_error("info", error);
    // Handled before the operands are checked, so that --help works without a file and without
    // loading the module.
    if (parsed.has("help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (parsed.operands.empty()) return usage_error("info", "no fax file given");
    uint32_t offset = 0;
    // Without --offset the parse is skipped and the offset stays 0. The same offset applies to
    // every operand.
    if (parsed.has("offset") && !parse_number(parsed.value("offset", ""), 0, UINT32_MAX, &offset))
        return usage_error("info", "--offset takes a byte position from 0 to " + std::to_string(UINT32_MAX));
    const fax_host::FaxModule *module = fax_module();
    // fax_module has already reported why loading failed.
    if (module == nullptr) return kExitFileError;

    const bool json = parsed.has("json");
    int status = kExitOk;
    // A file without pages prints no text, so the loop index cannot tell whether a blank line is
    // needed before the next heading.
    bool printedAny = false;
    std::string document = "{\"files\": [";
    for (size_t i = 0; i < parsed.operands.size(); ++i) {
        InputSource source;
        std::vector<PageReport> pages;
        std::string fileError;
        // Starts as a failure, so an operand that cannot be opened counts without further steps.
        int fileStatus = kExitFileError;
        if (open_input_source(parsed.operands[i], offset, &source, &fileError))
            fileStatus = describe_file(*module, source, &pages, &fileError);
        else
            report(source.name.empty() ? "standard input" : source.name, fileError);
        // The name may still be empty when opening failed; the operand as typed then stands in for
        // it.
        const std::string &path = source.name.empty() ? parsed.operands[i] : source.name;
        // Keeps the highest status, so a good file after a bad one does not hide the failure.
        if (fileStatus > status) status = fileStatus;
        if (json) {
            // Every operand gets an entry, even one that failed, which then has an "error" and an
            // empty page list.
            document += std::string(i == 0 ? "" : ",") + "\n  {\"file\": " + json_string(path);
            if (!fileError.empty()) document += ", \"error\": " + json_string(fileError);
            document += ", \"pages\": [";
            for (size_t k = 0; k < pages.size(); ++k)
                document += std::string(k == 0 ? "" : ",") + "\n    " + json_page(pages[k]);
            // An empty list closes on its own line as []; otherwise the bracket goes on a new line
            // below the pages.
            document += pages.empty() ? "]}" : "\n  ]}";
            continue;
        }
        if (pages.empty()) continue;
        std::printf("%sFile: %s\n", printedAny ? "\n" : "", path.c_str());
        printedAny = true;
        for (const PageReport &page : pages) print_text(page);
    }
    // Closes the "files" array and the object opened before the loop.
    if (json) std::printf("%s\n]}\n", document.c_str());
    return status;
}

}  // namespace faxtool
