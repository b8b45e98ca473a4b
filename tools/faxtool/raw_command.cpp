// raw_command.cpp: faxtool raw: writes pages' coded strip data exactly as the module hands it out,
// and with --header prints each page's directory record field by field.
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "tools/faxtool/command_line.h"
#include "tools/faxtool/commands.h"
#include "tools/faxtool/fax_image.h"
#include "tools/faxtool/fax_module.h"
#include "tools/faxtool/input_source.h"
#include "tools/faxtool/output_file.h"
#include "tools/faxtool/output_names.h"
#include "tools/faxtool/progress_bar.h"
#include "tools/faxtool/report.h"
#include "tools/faxtool/strip_layout.h"

namespace faxtool {
namespace {

// Copies the still-coded strips of the selected pages to standard output, to one file, or to a
// file per page, and can print each page's directory record. The command line is settled first, so
// a usage error is reported before the module is asked for or an input is opened. Then one loop
// takes a page at a time through selection, directory, strip check, read and write, with the
// outputs gathered in a list. They are committed after the loop, so a failure or interrupt on a
// late page leaves the earlier pages' files uncommitted too.
const char kHelp[] = R"(Usage: faxtool raw [OPTIONS] FILE

Writes the coded data of each selected page (its strips, back to back, exactly as
stored in the file: Modified Huffman rows, as the page's fill order has them).

  -o, --output NAME   where the data goes: - for standard output (the default without
                        --header); a name with a page number such as page-%d.g3 gives
                        one file per page, a plain name one file for all pages
  -p, --pages LIST    the pages to write, like 1,3-5 or 2- (default: all)
      --offset N      the fax header starts at byte N of FILE (default 0)
      --header        print each page's directory record as labelled fields on
                        standard output; the data is then written only with -o
      --force         replace existing output files
  -h, --help          show this help

FILE - reads the fax file from standard input (at most 1024 MiB).

Example:
  faxtool raw -p 1 -o page1.g3 letter.tqx && g3topbm page1.g3 > page1.pbm
)";

// Long name, short letter (0 when there is none), and whether the option takes a value.
const std::vector<OptionSpec> kOptions = {
    {"output", 'o', true}, {"pages", 'p', true}, {"offset", 0, true},
    {"header", 0, false},  {"force", 0, false},  {"help", 'h', false},
};

// The entries of a table that the directory record names by handle, for printing.
std::string table_text(uint32_t handle) {
    if (handle == 0) return "none";
    const uint32_t *entries = static_cast<const uint32_t *>(platform_block_lock(handle));
    if (entries == nullptr) return "(table not readable)";
    // Entries are 32-bit, so the block's size gives their number: a 12-byte block holding 8, 900
    // and 1800 prints as "8 900 1800 (3 entries)".
    uint32_t count = platform_block_size(handle) / 4;
    std::string text;
    for (uint32_t i = 0; i < count; ++i) text += (i == 0 ? "" : " ") + std::to_string(entries[i]);
    // Pairs with the lock above; the text already holds copies of the entries, so the pointer is
    // not needed any more.
    platform_block_unlock(handle);
    return text + " (" + std::to_string(count) + " entries)";
}

// Gives just the number of 4-byte entries, which needs no lock: a 1024-byte block reads "256
// entries".
std::string color_map_text(uint32_t handle) {
    if (handle == 0) return "none";
    return std::to_string(platform_block_size(handle) / 4) + " entries";
}

void print_header(uint32_t page, const DirectoryRecord &d) {
    std::printf("Page: %u\n", page);
    // The low byte is printed first, so the characters come out in the order a little-endian file
    // stores them.
    std::printf("  byteOrder: 0x%04x (\"%c%c\")\n", d.byteOrder, d.byteOrder & 0xFF, d.byteOrder >> 8);
    // Widening each value to 32 bits lets one %u format print fields of different widths.
    const struct {
        const char *name;
        uint32_t value;
    } numbers[] = {
        {"subfileType", d.subfileType},
        {"imageWidth", d.imageWidth},
        {"imageLength", d.imageLength},
        {"bitsPerSample", d.bitsPerSample},
        {"compression", d.compression},
        {"stripsPerImage", d.stripsPerImage},
        {"stripOffset", d.stripOffset},
        {"rowsPerStrip", d.rowsPerStrip},
        {"stripByteCount", d.stripByteCount},
        {"photometric", d.photometric},
        {"minSampleValue", d.minSampleValue},
        {"maxSampleValue", d.maxSampleValue},
        {"threshholding", d.threshholding},
        {"fillOrder", d.fillOrder},
        {"xResNumerator", d.xResNumerator},
        {"xResDenominator", d.xResDenominator},
        {"yResNumerator", d.yResNumerator},
        {"yResDenominator", d.yResDenominator},
        {"samplesPerPixel", d.samplesPerPixel},
        {"planarConfig", d.planarConfig},
        {"bytesPerRow", d.bytesPerRow},
        {"resolutionUnit", d.resolutionUnit},
        {"pageCount", d.pageCount},
        {"group3Options", d.group3Options},
        {"group4Options", d.group4Options},
        {"predictor", d.predictor},
    };
    for (const auto &field : numbers) std::printf("  %s: %u\n", field.name, field.value);
    std::printf("  stripOffsets: %s\n", table_text(d.stripOffsets).c_str());
    std::printf("  stripByteCounts: %s\n", table_text(d.stripByteCounts).c_str());
    std::printf("  colorMap: %s\n", color_map_text(d.colorMap).c_str());
}

}  // namespace

int run_raw(const std::vector<std::string> &args) {
    ParsedCommand parsed;
    std::string error;
    if (!parse_command(args, kOptions, &parsed, &error)) return usage_error("raw", error);
    // Comes before the operand check, so that --help works without a file name.
    if (parsed.has("help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    std::vector<PageRange> ranges;
    if (parsed.has("pages") && !parse_page_list(parsed.value("pages", ""), &ranges, &error))
        return usage_error("raw", error);
    if (parsed.operands.size() != 1) return usage_error("raw", "give exactly one fax file");
    uint32_t offset = 0;
    if (parsed.has("offset") && !parse_number(parsed.value("offset", ""), 0, UINT32_MAX, &offset))
        return usage_error("raw", "--offset takes a byte position from 0 to " + std::to_string(UINT32_MAX));
    const bool header = parsed.has("header");
    const bool force = parsed.has("force");
    // An empty name means that no data is written, which is the default with --header; without it
    // the data goes to standard output.
    std::string output = parsed.value("output", header ? "" : "-");
    // An explicit empty name has to be refused here, or it would pass for the "no data" case below
    // and the job would end well with nothing written.
    if (parsed.has("output") && output.empty()) return usage_error("raw", "-o needs a file name");
    // The labelled text and the binary strips would otherwise mix in one stream.
    if (header && output == "-") return usage_error("raw", "--header prints on standard output; give the data -o FILE");
    // Stays 0 for standard output; 1 means that the name has a page number, which the loop takes
    // as one file per page.
    int conversions = 0;
    if (!output.empty() && output != "-" && !check_name_pattern(output, &conversions, &error))
        return usage_error("raw", error);
    if (output == "-" && isatty(STDOUT_FILENO))
        return usage_error("raw", "the coded data is binary; give -o FILE or redirect standard output");

    const fax_host::FaxModule *module = fax_module();
    if (module == nullptr) return kExitFileError;
    // From here a signal just sets a flag, so the loop can leave by a normal return that destroys
    // the outputs. With SIGPIPE caught, a closed pipe shows up as a failed write instead of ending
    // the process.
    catch_interrupts();
    InputSource source;
    if (!open_input_source(parsed.operands[0], offset, &source, &error)) {
        report("standard input", error);
        return kExitFileError;
    }
    const std::string &input = source.name;
    FaxImage image(*module);
    if (!image.open(source, &error)) {
        report(input, error);
        return kExitFileError;
    }
    std::vector<uint32_t> pages;
    uint32_t missing = 0;
    if (!select_pages(ranges, image.page_count(), &pages, &missing)) {
        report(input, "page " + std::to_string(missing) + " does not exist (the file has " +
                          std::to_string(image.page_count()) + " pages)");
        return kExitFileError;
    }
    // One file per page when the name has a page number, else one output for everything.
    std::vector<std::unique_ptr<OutputFile>> outputs;
    for (uint32_t page : pages) {
        std::string subject = input + ": page " + std::to_string(page);
        DirectoryRecord dir;
        // Page numbers count from 1 for the user and from 0 in the image. The table handles in the
        // record hold until the page is switched, so they are used within this pass.
        if (!image.select_page(page - 1, &error) || !image.directory(&dir, &error)) {
            report(subject, error);
            return kExitFileError;
        }
        // Printed ahead of the strip check, so a page whose strips run past the end of the file
        // still shows its record.
        if (header) print_header(page, dir);
        if (output.empty()) continue;
        // Must precede the read, since the module trusts its strip tables. In a 1000-byte file, a
        // strip at 900 with 200 bytes ends at 1100 and is refused.
        StripLayout layout = strip_layout(dir, image.file_size());
        if (!layout.problem.empty()) {
            report(subject, layout.problem);
            return kExitFileError;
        }
        std::vector<uint8_t> data;
        if (!image.raw_strips(&data, &error)) {
            report(subject, error);
            return kExitFileError;
        }
        // An output is created once the page's data is in memory, so an unreadable first page
        // creates none. For pages 1 and 3, page-%d.g3 makes two outputs, while a plain name makes
        // one that the second page continues.
        if (outputs.empty() || conversions == 1) {
            std::string name = output == "-" ? output : format_page_name(output, page);
            outputs.push_back(std::make_unique<OutputFile>());
            if (!outputs.back()->create(name, force, &error)) {
                report(display_name(name), error);
                return kExitFileError;
            }
        }
        OutputFile &file = *outputs.back();
        if (std::fwrite(data.data(), 1, data.size(), file.stream()) != data.size()) {
            report(display_name(file.target()), std::string("cannot write: ") + std::strerror(errno));
            return kExitFileError;
        }
        // A per-page file gets no more data, so closing it now keeps open files from piling up in
        // a long job; a shared output stays open for the next page.
        if (conversions == 1 && !file.close(&error)) {
            report(display_name(file.target()), error);
            return kExitFileError;
        }
        // Tested after a page's data is written, so a signal lets that page finish; returning here
        // skips the commits.
        if (interrupted()) {
            report(input, "interrupted");
            return kExitInterrupted;
        }
    }
    std::fflush(stdout);
    // Fetched before the commits but reported after them: the data that could be read is kept,
    // while the exit status still tells of the cut-short input.
    std::string cut = image.cut_short_problem();
    for (auto &file : outputs) {
        // Outputs are committed in page order, and a failure here stops the rest but does not undo
        // those already committed.
        if (!file->commit(&error)) {
            report(display_name(file->target()), error);
            return kExitFileError;
        }
    }
    if (!cut.empty()) {
        report(input, cut);
        return kExitFileError;
    }
    return kExitOk;
}

}  // namespace faxtool
