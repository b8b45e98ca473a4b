// module_frame.h: the module's load, thread-start and unload steps, and the instance kept from load.
#ifndef FAX_INTERFACE_MODULE_FRAME_H
#define FAX_INTERFACE_MODULE_FRAME_H

// Load step: keeps the instance, reserves the message slot and sets it to 0 for the loading thread.
// Returns false when the load must be refused (no slot, or the slot cannot be set).
bool module_attach(const void *instance);
// Thread-start step: the new thread's message id is 0.
void module_thread_start();
// Unload step: releases the slot.
void module_detach();

// The instance the load step kept: where the module's string table is found.
const void *module_instance();

#endif
