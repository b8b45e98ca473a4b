// message_slot.cpp: errorSlot kept in the module's thread-local slot.
#include "fax/interface/message_slot.h"

#include "fax/interface/module_frame.h"
#include "platform/platform.h"

void store_message(uint32_t id) {
    if (module_slot() != PLATFORM_NO_SLOT) platform_slot_set(module_slot(), id);
}

uint32_t current_message() {
    return module_slot() != PLATFORM_NO_SLOT ? platform_slot_get(module_slot()) : 0;
}
