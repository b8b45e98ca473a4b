// main.cpp: faxtool's entry point: picks the subcommand, and answers --help and --version.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/faxtool/commands.h"
#include "tools/faxtool/report.h"

namespace {

// Holds the general help text and hands the arguments after the first to the subcommand that the
// first one names. What the subcommand returns becomes the exit status. A request for a
// subcommand's help is first rewritten as that subcommand with --help, so its text stays with the
// subcommand.
const char kHelp[] = R"(Usage: faxtool COMMAND [OPTIONS] FILE...

Looks into fax files (.tqx) and turns their pages into images that any viewer opens.

Commands:
  info      describe each page: size, resolution, quality, paper size, coding
  convert   write pages as PNG or PBM files (one per page, or a PBM stream), or as
              one TIFF or PDF file
  raw       write a page's coded data exactly as stored in the file
  make      make a fax file from PBM images
  help      show the help of a command: faxtool help convert

Options:
  -h, --help     show this help
      --version  show the versions of faxtool and of the fax module it uses

Examples:
  faxtool info letter.tqx
  faxtool convert letter.tqx                         letter-001.png, letter-002.png, ...
  faxtool convert -o letter.pdf letter.tqx           one PDF, pages at their true size
  faxtool make -o letter.tqx page1.pbm page2.pbm

faxtool prints nothing unless asked, never prompts, and never replaces a file
without --force. Errors read "faxtool: FILE: what went wrong" on standard error.
Exit status: 0 success, 1 a file could not be read or written or is cut short,
2 a usage error, 130 interrupted. 'man faxtool' tells the whole story.

faxtool reads fax files through the fax module, libfax.so.1 in the library folder
beside the faxtool program (../lib); set FAXTOOL_MODULE to use another.
)";

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // A bare call is a usage error, so the hint goes to standard error; help that was asked for
    // goes to standard output with a success status.
    if (args.empty()) {
        std::fputs("Usage: faxtool COMMAND [OPTIONS] FILE... (see 'faxtool --help')\n", stderr);
        return faxtool::kExitUsage;
    }
    std::string command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "help") {
        // Both "help" and "help help" end at the general help.
        if (rest.empty() || rest[0] == "help")
            command = "--help";
        else {
            // "help convert" continues as "convert --help", and words after the command name are
            // dropped. This must come before the comparisons below, which then also catch an
            // unknown name, as in "help foo".
            command = rest[0];
            rest = {"--help"};
        }
    }
    if (command == "-h" || command == "--help") {
        std::fputs(kHelp, stdout);
        return faxtool::kExitOk;
    }
    // Recognised only as the first argument: "info --version" goes to run_info.
    if (command == "--version") return faxtool::run_version();
    if (command == "info") return faxtool::run_info(rest);
    if (command == "convert") return faxtool::run_convert(rest);
    if (command == "raw") return faxtool::run_raw(rest);
    if (command == "make") return faxtool::run_make(rest);
    return faxtool::usage_error("", "unknown command '" + command + "'");
}
