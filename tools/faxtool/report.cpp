// report.cpp: messages on standard error, one line each, in the form the classic fax tools use.
#include "tools/faxtool/report.h"

#include <cstdio>

namespace faxtool {

void report(const std::string &subject, const std::string &text) {
    std::fprintf(stderr, "faxtool: %s: %s\n", subject.c_str(), text.c_str());
}

void report(const std::string &text) { std::fprintf(stderr, "faxtool: %s\n", text.c_str()); }

int usage_error(const std::string &command, const std::string &text) {
    std::string help = command.empty() ? "faxtool --help" : "faxtool " + command + " --help";
    std::fprintf(stderr, "faxtool: %s (see '%s')\n", text.c_str(), help.c_str());
    return kExitUsage;
}

}  // namespace faxtool
