// module_loader.h: loads the fax module at run time and finds its exports by name.
#ifndef FAX_HOST_MODULE_LOADER_H
#define FAX_HOST_MODULE_LOADER_H

#include <string>

#include "fax/fax.h"

namespace fax_host {

// The module's exports as a host reaches them.
struct FaxModule {
    void *library = nullptr;
    const void *instance = nullptr;  // for reading the module's string table
    decltype(&OVDLset_ext) set_ext = nullptr;
    decltype(&OVDLinit_image) init_image = nullptr;
    decltype(&OVDLclose_image) close_image = nullptr;
    decltype(&OVDLopen) open = nullptr;
    decltype(&OVDLclose_keep) close_keep = nullptr;
    decltype(&OVDLread_rows) read_rows = nullptr;
    decltype(&OVDLset_row) set_row = nullptr;
    decltype(&OVDLbuildDIBhead) build_dib_head = nullptr;
    decltype(&OVDLprint) print = nullptr;
    decltype(&OVDLrender) render = nullptr;
    decltype(&OVDLerror_string) error_string = nullptr;
    decltype(&OVDLget_ver) get_ver = nullptr;
    decltype(&OVDLimg_name) img_name = nullptr;
    decltype(&OVDLescape) escape = nullptr;
    decltype(&OVDLset_page) set_page = nullptr;
    decltype(&OVDLget_page) get_page = nullptr;
    decltype(&OVDLverify_img) verify_img = nullptr;
    decltype(&GetRawStripData) get_raw_strip_data = nullptr;
    decltype(&GetTiffHeader) get_tiff_header = nullptr;
    decltype(&WEP) wep = nullptr;
};

// Loads the module at `path`. On failure returns false and says why in `error`.
bool load_fax_module(const std::string &path, FaxModule *module, std::string *error);
void unload_fax_module(FaxModule *module);
// The text with `id` from the module's string table ("" when it has none).
std::string module_string(const FaxModule &module, uint32_t id);
// The module's current message text on this thread.
std::string module_message(const FaxModule &module);

}  // namespace fax_host

#endif
