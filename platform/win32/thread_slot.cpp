// thread_slot.cpp: the thread slot as a thread-local storage index of the kernel.
//
// The kernel sets a new index to 0 in every thread, and every thread that starts later reads 0 in it,
// which is what the slot promises. PLATFORM_NO_SLOT is the kernel's TLS_OUT_OF_INDEXES.
#include "platform/platform.h"

#include <windows.h>

static_assert(PLATFORM_NO_SLOT == TLS_OUT_OF_INDEXES, "no slot means what the kernel says");

extern "C" {

uint32_t platform_slot_alloc(void) { return TlsAlloc(); }

int platform_slot_set(uint32_t slot, uint32_t value) {
    return TlsSetValue(slot, reinterpret_cast<void *>(static_cast<uintptr_t>(value))) != FALSE;
}

uint32_t platform_slot_get(uint32_t slot) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(TlsGetValue(slot)));
}

void platform_slot_free(uint32_t slot) { TlsFree(slot); }

}  // extern "C"
