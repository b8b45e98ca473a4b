// module_loader.cpp: dlopen of the module and lookup of its 20 exports.
#include "host/module_loader.h"

#include <dlfcn.h>

#include "platform/posix/module_instance.h"

namespace fax_host {
namespace {

// Turns a shared library on disk into a table of typed function pointers and reads texts back from
// it. Loading opens the library, then looks up each export by name through this helper, which
// takes the pointer type from the slot it fills. The table reaches the caller only when every
// lookup succeeded. Its pointers stay valid until the library is unloaded, so calls through them
// must be over by then.
template <typename Fn>
bool bind(void *library, const char *name, Fn *slot, std::string *error) {
    void *symbol = dlsym(library, name);
    if (symbol == nullptr) {
        *error = std::string("the module has no export ") + name;
        return false;
    }
    *slot = reinterpret_cast<Fn>(symbol);
    return true;
}

}  // namespace

bool load_fax_module(const std::string &path, FaxModule *module, std::string *error) {
    // RTLD_NOW resolves the library's undefined symbols here, so an unresolved one fails the load
    // rather than a later call. RTLD_LOCAL keeps its symbols from resolving references in
    // libraries loaded afterwards.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *why = dlerror();
        *error = why != nullptr ? why : "cannot load the module";
        return false;
    }
    // Filled locally, so a failed load leaves the caller's *module untouched.
    FaxModule m;
    m.library = library;
    m.instance = platform_module_instance(library);
    // && stops at the first missing export, so the error names that one.
    bool ok =
        bind(library, "OVDLset_ext", &m.set_ext, error) && bind(library, "OVDLinit_image", &m.init_image, error) &&
        bind(library, "OVDLclose_image", &m.close_image, error) && bind(library, "OVDLopen", &m.open, error) &&
        bind(library, "OVDLclose_keep", &m.close_keep, error) && bind(library, "OVDLread_rows", &m.read_rows, error) &&
        bind(library, "OVDLset_row", &m.set_row, error) &&
        bind(library, "OVDLbuildDIBhead", &m.build_dib_head, error) && bind(library, "OVDLprint", &m.print, error) &&
        bind(library, "OVDLrender", &m.render, error) && bind(library, "OVDLerror_string", &m.error_string, error) &&
        bind(library, "OVDLget_ver", &m.get_ver, error) && bind(library, "OVDLimg_name", &m.img_name, error) &&
        bind(library, "OVDLescape", &m.escape, error) && bind(library, "OVDLset_page", &m.set_page, error) &&
        bind(library, "OVDLget_page", &m.get_page, error) && bind(library, "OVDLverify_img", &m.verify_img, error) &&
        bind(library, "GetRawStripData", &m.get_raw_strip_data, error) &&
        bind(library, "GetTiffHeader", &m.get_tiff_header, error) && bind(library, "WEP", &m.wep, error);
    if (!ok) {
        dlclose(library);
        return false;
    }
    *module = m;
    return true;
}

void unload_fax_module(FaxModule *module) {
    // Clearing the table afterwards drops the stale pointers and makes a second unload do nothing.
    if (module->library != nullptr) dlclose(module->library);
    *module = FaxModule{};
}

std::string module_string(const FaxModule &module, uint32_t id) {
    char text[512];
    platform_load_string(module.instance, id, text, sizeof text);
    return text;
}

// Calls into the module itself, so it needs a loaded one; the text is copied out of the local
// buffer into the returned string.
std::string module_message(const FaxModule &module) {
    char text[512];
    module.error_string(text, sizeof text);
    return text;
}

}  // namespace fax_host
