// module_frame.cpp: the load, thread-start and unload steps.
#include "fax/interface/module_frame.h"

#include "platform/platform.h"

namespace {
// Written only while the module is loaded or unloaded, so no lock guards them.
const void *gInstance = nullptr;
uint32_t gSlot = PLATFORM_NO_SLOT;
}  // namespace

bool module_attach(const void *instance) {
    gInstance = instance;
    gSlot = platform_slot_alloc();
    if (gSlot == PLATFORM_NO_SLOT) return false;
    if (!platform_slot_set(gSlot, 0)) {
        platform_slot_free(gSlot);
        gSlot = PLATFORM_NO_SLOT;
        return false;
    }
    return true;
}

void module_thread_start() {
    if (gSlot != PLATFORM_NO_SLOT) platform_slot_set(gSlot, 0);
}

void module_detach() {
    if (gSlot != PLATFORM_NO_SLOT) platform_slot_free(gSlot);
    gSlot = PLATFORM_NO_SLOT;
}

const void *module_instance() { return gInstance; }
uint32_t module_slot() { return gSlot; }
