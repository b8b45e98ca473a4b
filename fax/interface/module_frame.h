// module_frame.h: module-wide state kept from load to unload: the instance and the message slot.
#ifndef FAX_INTERFACE_MODULE_FRAME_H
#define FAX_INTERFACE_MODULE_FRAME_H

#include <cstdint>

// Load step: keeps the instance, reserves the thread slot and sets it to 0 for the loading thread.
// Returns false when the load must be refused (no slot, or the slot cannot be set).
bool module_attach(const void *instance);
// Thread-start step: the new thread's slot value is 0.
void module_thread_start();
// Unload step: releases the slot.
void module_detach();

const void *module_instance();
uint32_t module_slot();

#endif
