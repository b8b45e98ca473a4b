// make_command.cpp: faxtool make: turns PBM images into a fax file, one page per image, each
// coded as Modified Huffman rows with EOLs by the project's writer. Images are read, coded and
// written one at a time, so memory holds one page whatever the number of pages.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/faxtool/command_line.h"
#include "tools/faxtool/commands.h"
#include "tools/faxtool/fax_stream_writer.h"
#include "tools/faxtool/output_file.h"
#include "tools/faxtool/output_names.h"
#include "tools/faxtool/pbm_reader.h"
#include "tools/faxtool/progress_bar.h"
#include "tools/faxtool/report.h"
#include "writer/fax_file.h"

namespace faxtool {
namespace {

// Parses the whole command line first, then walks its items in order, so that page options shape
// the images after them. Each image goes from an ImageStreamReader through fax_page to the
// FaxStreamWriter, which writes into the temporary file held by an OutputFile. Only the commit at
// the end gives that file its real name. Every earlier return leaves the work to the OutputFile's
// destructor, which removes it.
const char kHelp[] = R"(Usage: faxtool make [OPTIONS] PBM...

Makes a fax file from PBM images (raw or plain) or PAM images of tuple type
BLACKANDWHITE (as pamditherbw writes them); a file holding several images gives
several pages; - reads standard input. Every image becomes one page, its rows coded
as Modified Huffman with an EOL before each row (CCITT Group 3, 1-D), at 204 dpi across.
Pages are written as they are read, so any number of them fits in little memory.

  -o, --output FILE        the fax file to write (default: STEM.tqx in the current
                             folder, STEM being the first PBM's name); - for standard output
      --force              replace an existing output file
  -v, --verbose            say what was written
  -h, --help               show this help

These shape the pages of the PBM files given after them (so a file can mix them):
      --resolution RES     fine (196 rows per inch, the default) or normal (98 rows
                             per inch: give images with half as many rows)
      --rows-per-strip N   rows in each strip of coded data (default: the whole page)
      --fill-order ORDER   1: first pixel in the high bit of each byte (default);
                           2: in the low bit
      --fill-bits          pad before each EOL so that every EOL ends on a byte boundary

Examples:
  pbmtext "Hello" | faxtool make -o hello.tqx -
  faxtool make -o mixed.tqx cover.pbm --resolution normal body.pbm
)";

const std::vector<OptionSpec> kOptions = {
    {"output", 'o', true},   {"resolution", 0, true}, {"rows-per-strip", 0, true}, {"fill-order", 0, true},
    {"fill-bits", 0, false}, {"force", 0, false},     {"verbose", 'v', false},     {"help", 'h', false},
};

}  // namespace

int run_make(const std::vector<std::string> &args) {
    ParsedCommand parsed;
    std::string error;
    if (!parse_command(args, kOptions, &parsed, &error)) return usage_error("make", error);
    if (parsed.has("help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    // The code below reads operands[0] and relies on this check.
    if (parsed.operands.empty()) return usage_error("make", "no PBM image given");
    std::string output = parsed.value("output", "");
    // An empty name has to be refused here, because from the next line on an empty string means
    // that no -o was given.
    if (parsed.has("output") && output.empty()) return usage_error("make", "-o needs a file name");
    if (output.empty()) {
        if (parsed.operands[0] == "-")
            return usage_error("make", "give -o FILE when the images come from standard input");
        // The input's folder is dropped: "scans/cover.pbm" gives "cover.tqx" in the current
        // folder.
        output = file_stem(parsed.operands[0]) + ".tqx";
    }

    // An early answer, before any image is read. create tests again, and commit has the last word
    // should the target appear while pages are being coded. For "-" output_exists is false, so
    // standard output is never refused.
    if (!parsed.has("force") && output_exists(output)) {
        report(display_name(output), "already exists; use --force to replace it");
        return kExitFileError;
    }
    // A page option after the last PBM file would shape no page; saying so beats ignoring it.
    for (auto item = parsed.inOrder.rbegin(); item != parsed.inOrder.rend() && !item->option.empty(); ++item)
        if (item->option == "resolution" || item->option == "rows-per-strip" || item->option == "fill-order" ||
            item->option == "fill-bits")
            return usage_error(
                "make", "--" + item->option + " comes after the last PBM file; give it before the files it is for");

    catch_interrupts();
    // Declared before the loop so that its destructor covers each return below: unless commit has
    // succeeded, the temporary file is removed.
    OutputFile out;
    if (!out.create(output, parsed.has("force"), &error)) {
        report(display_name(output), error);
        return kExitFileError;
    }
    // The stream exists only once create has succeeded, so the writer cannot be made earlier.
    FaxStreamWriter writer(out.stream());
    // Page options take effect for the PBM files that follow them.
    fax_writer::FaxPageOptions pageOptions;
    // This and the next setting hold for every page; no option in the loop changes them.
    pageOptions.encode.eolBeforeEachRow = true;
    pageOptions.encode.rtc = true;
    // pageOptions is never reset between files: in "cover.pbm --resolution normal body.pbm" the
    // cover gets the default and the body, like all files after it, gets normal. A value is
    // checked only when the loop reaches it, so a bad one may end the run after pages have been
    // coded; these are then dropped with the temporary file.
    for (const ParsedCommand::Item &item : parsed.inOrder) {
        if (item.option == "resolution") {
            if (item.value != "fine" && item.value != "normal")
                return usage_error("make", "--resolution takes fine or normal, not '" + item.value + "'");
            pageOptions.fine = item.value == "fine";
        } else if (item.option == "rows-per-strip") {
            if (!parse_number(item.value, 1, kMaxPageSide, &pageOptions.rowsPerStrip))
                return usage_error("make",
                                   "--rows-per-strip takes a number of rows from 1 to " + std::to_string(kMaxPageSide));
        } else if (item.option == "fill-order") {
            if (item.value != "1" && item.value != "2") return usage_error("make", "--fill-order takes 1 or 2");
            pageOptions.encode.fillOrder = item.value == "1" ? 1 : 2;
        } else if (item.option == "fill-bits") {
            // No option turns this off again, so it holds for all the files that follow.
            pageOptions.encode.fillBits = true;
        } else if (item.option.empty()) {
            // An item without an option name is an image file. Options such as --force and
            // --verbose match no branch and are passed over, as they are looked up through
            // parsed.has.
            const std::string name = item.value == "-" ? "standard input" : item.value;
            FILE *file = item.value == "-" ? stdin : std::fopen(item.value.c_str(), "rb");
            if (file == nullptr) {
                report(name, std::strerror(errno));
                return kExitFileError;
            }
            ImageStreamReader reader(file);
            fax_writer::Bitmap image;
            bool written = true;
            // The order of the tests matters: after a failed write or an interrupt no further
            // image is read. An interrupt during a page lets that page finish first.
            while (written && !interrupted() && reader.next(&image, &error)) {
                written = writer.add_page(fax_writer::fax_page(image, pageOptions), &error);
                if (!written) report(display_name(output), error);
            }
            // Closed before the outcome is examined, so that each return below has already
            // released the file. Standard input was not opened here and stays open.
            if (file != stdin) std::fclose(file);
            if (!written) return kExitFileError;
            // Tested before error, so that a read cut short by the signal is reported as an
            // interruption and gets that exit status.
            if (interrupted()) {
                report(name, "interrupted");
                return kExitInterrupted;
            }
            // The reader's next returns false both at the end of the images and on failure; only a
            // text in error tells the two apart.
            if (!error.empty()) {
                report(name, error);
                return kExitFileError;
            }
        }
    }
    // Reached only when every file has been read and coded; until now nothing stands under the
    // output's name.
    if (!out.commit(&error)) {
        report(display_name(output), error);
        return kExitFileError;
    }
    if (parsed.has("verbose"))
        report(display_name(output), "wrote " + std::to_string(writer.pages()) + " page" +
                                         (writer.pages() == 1 ? "" : "s") + ", " + std::to_string(writer.bytes()) +
                                         " bytes");
    return kExitOk;
}

}  // namespace faxtool
