// module_entry.cpp: runs the module's load and unload steps from its constructor and destructor.
#include "fax/interface/module_frame.h"

#include <dlfcn.h>

namespace {

// The instance is the module's load address, as a Windows instance handle is. A constructor cannot
// refuse the load; without a thread slot the module still runs, and stores no message ids.
__attribute__((constructor)) void on_load() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&on_load), &info) != 0) module_attach(info.dli_fbase);
}

__attribute__((destructor)) void on_unload() { module_detach(); }

}  // namespace
