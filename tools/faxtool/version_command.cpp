// version_command.cpp: faxtool --version: faxtool's own version, the module's version text and the
// file-type filter string from the module's string table ("description~pattern~").
#include <cstdio>

#include "tools/faxtool/commands.h"
#include "tools/faxtool/fax_module.h"
#include "tools/faxtool/report.h"

namespace faxtool {

int run_version() {
    std::printf("faxtool %s\n", FAXTOOL_VERSION);
    const fax_host::FaxModule *module = fax_module();
    if (module == nullptr) return kExitFileError;
    std::string filter = fax_host::module_string(*module, FAX_STRING_FILE_FILTER);
    // The filter holds description and pattern pairs, each part ended by '~'.
    std::string types;
    size_t start = 0;
    while (start < filter.size()) {
        size_t descriptionEnd = filter.find('~', start);
        if (descriptionEnd == std::string::npos) break;
        size_t patternEnd = filter.find('~', descriptionEnd + 1);
        if (patternEnd == std::string::npos) patternEnd = filter.size();
        if (!types.empty()) types += ", ";
        types += filter.substr(start, descriptionEnd - start) + " (" +
                 filter.substr(descriptionEnd + 1, patternEnd - descriptionEnd - 1) + ")";
        start = patternEnd + 1;
    }
    std::printf("module: %s (%s)\n", module->get_ver(), module_path().c_str());
    std::printf("file types: %s\n", types.empty() ? filter.c_str() : types.c_str());
    return kExitOk;
}

}  // namespace faxtool
