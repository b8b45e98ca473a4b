// report.cpp: messages on standard error, one line each, in the form the classic fax tools use.
#include "tools/faxtool/report.h"

#include <cstdio>

#include "tools/faxtool/progress_bar.h"

namespace faxtool {

void report(const std::string &subject, const std::string &text) {
    clear_progress_line();
    std::fprintf(stderr, "faxtool: %s: %s\n", subject.c_str(), text.c_str());
}

void report(const std::string &text) {
    clear_progress_line();
    std::fprintf(stderr, "faxtool: %s\n", text.c_str());
}

int usage_error(const std::string &command, const std::string &text) {
    clear_progress_line();
    std::string help = command.empty() ? "faxtool --help" : "faxtool " + command + " --help";
    std::fprintf(stderr, "faxtool: %s (see '%s')\n", text.c_str(), help.c_str());
    return kExitUsage;
}

}  // namespace faxtool
