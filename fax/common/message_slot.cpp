// message_slot.cpp: errorSlot kept in a thread-local slot of the platform.
#include "fax/common/message_slot.h"

#include "platform/platform.h"

namespace {
// Written only while the module is loaded or unloaded, so no lock guards it.
uint32_t gSlot = PLATFORM_NO_SLOT;
}  // namespace

void store_message(uint32_t id) {
    if (gSlot != PLATFORM_NO_SLOT) platform_slot_set(gSlot, id);
}

uint32_t current_message() { return gSlot != PLATFORM_NO_SLOT ? platform_slot_get(gSlot) : 0; }

bool reserve_message_slot() {
    gSlot = platform_slot_alloc();
    if (gSlot == PLATFORM_NO_SLOT) return false;
    if (!platform_slot_set(gSlot, 0)) {
        platform_slot_free(gSlot);
        gSlot = PLATFORM_NO_SLOT;
        return false;
    }
    return true;
}

void clear_thread_message() {
    if (gSlot != PLATFORM_NO_SLOT) platform_slot_set(gSlot, 0);
}

void release_message_slot() {
    if (gSlot != PLATFORM_NO_SLOT) platform_slot_free(gSlot);
    gSlot = PLATFORM_NO_SLOT;
}
