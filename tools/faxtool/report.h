// report.h: faxtool's exit statuses and its one way of telling the user about a failure.
#ifndef FAXTOOL_REPORT_H
#define FAXTOOL_REPORT_H

#include <string>

namespace faxtool {

enum ExitStatus {
    kExitOk = 0,
    kExitFileError = 1,  // a file could not be read or written
    kExitUsage = 2,      // the command line asks for something that cannot be done
    kExitInterrupted = 130
};

// Prints "faxtool: SUBJECT: text" on standard error; SUBJECT is usually a file name.
void report(const std::string &subject, const std::string &text);
// Prints "faxtool: text" on standard error.
void report(const std::string &text);
// Reports a usage error with a hint at the command's help; returns kExitUsage.
int usage_error(const std::string &command, const std::string &text);

}  // namespace faxtool

#endif
