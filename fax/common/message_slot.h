// message_slot.h: the calling thread's errorSlot: the message id of its last failure, 0 for none.
#ifndef FAX_COMMON_MESSAGE_SLOT_H
#define FAX_COMMON_MESSAGE_SLOT_H

#include <cstdint>

// Stores the id of a failure for the calling thread. Only failing steps call it; success never does.
void store_message(uint32_t id);
// Reads the calling thread's id without clearing it.
uint32_t current_message();

// Stores `id` and returns `result`, for the step that detects a failure: `return fail(3, 6);`.
inline uint32_t fail(uint32_t id, uint32_t result) {
    store_message(id);
    return result;
}

// The thread slot that holds the ids, reserved by the module's load step and set to 0 for the
// loading thread. False when no slot can be had or set; ids are then not stored at all.
bool reserve_message_slot();
// A new thread's id starts at 0.
void clear_thread_message();
// The unload step gives the slot back.
void release_message_slot();

#endif
