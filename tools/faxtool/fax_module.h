// fax_module.h: finds and loads the fax module that faxtool hosts, once per run.
#ifndef FAXTOOL_FAX_MODULE_H
#define FAXTOOL_FAX_MODULE_H

#include <string>

#include "host/module_loader.h"

namespace faxtool {

// Where the module is looked for: $FAXTOOL_MODULE, else ../lib/libfax.so.1 beside the executable.
std::string module_path();
// The loaded module; null after reporting why it could not be loaded.
const fax_host::FaxModule *fax_module();

}  // namespace faxtool

#endif
