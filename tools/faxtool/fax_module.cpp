// fax_module.cpp: the module is found relative to the running executable, so that a build tree and
// an installed tree both work without configuration.
#include "tools/faxtool/fax_module.h"

#include <unistd.h>
#include <climits>
#include <cstdlib>

#include "tools/faxtool/report.h"

namespace faxtool {

std::string module_path() {
    const char *chosen = std::getenv("FAXTOOL_MODULE");
    if (chosen != nullptr && *chosen != '\0') return chosen;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "libfax.so.1";
    std::string exe(self, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    const std::string prefix = exe.substr(0, slash == std::string::npos ? 0 : slash) + "/../";
    // Installed, the module lies in the prefix's library folder (lib/<multiarch> for /usr on Debian);
    // in a build tree it lies in lib/.
    const std::string installed = prefix + FAXTOOL_INSTALL_LIBDIR "/libfax.so.1";
    if (access(installed.c_str(), F_OK) == 0) return installed;
    return prefix + "lib/libfax.so.1";
}

const fax_host::FaxModule *fax_module() {
    static fax_host::FaxModule module;
    static bool tried = false;
    static bool loaded = false;
    if (!tried) {
        tried = true;
        std::string error;
        loaded = fax_host::load_fax_module(module_path(), &module, &error);
        if (!loaded)
            report(module_path(), "cannot load the fax module: " + error + " (set FAXTOOL_MODULE to its path)");
    }
    return loaded ? &module : nullptr;
}

}  // namespace faxtool
