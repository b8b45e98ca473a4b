// module_frame.cpp: the load, thread-start and unload steps that both targets' entry points run.
#include "fax/interface/module_frame.h"

#include "fax/common/message_slot.h"

namespace {
// Written only while the module is loaded or unloaded, so no lock guards it.
const void *gInstance = nullptr;
}  // namespace

bool module_attach(const void *instance) {
    gInstance = instance;
    return reserve_message_slot();
}

void module_thread_start() { clear_thread_message(); }

void module_detach() { release_message_slot(); }

const void *module_instance() { return gInstance; }
