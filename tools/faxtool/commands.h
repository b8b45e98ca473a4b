// commands.h: the subcommands of faxtool; each takes the arguments after its name and returns the
// exit status.
#ifndef FAXTOOL_COMMANDS_H
#define FAXTOOL_COMMANDS_H

#include <string>
#include <vector>

namespace faxtool {

int run_info(const std::vector<std::string> &args);
int run_convert(const std::vector<std::string> &args);
int run_raw(const std::vector<std::string> &args);
int run_make(const std::vector<std::string> &args);
int run_version();

}  // namespace faxtool

#endif
