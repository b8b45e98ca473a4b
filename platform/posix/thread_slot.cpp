// thread_slot.cpp: thread-local 32-bit slots; every thread reads 0 in a slot it has not set.
//
// Each thread keeps (generation, value) per slot; a value set under an earlier allocation of the
// slot no longer counts once the slot is freed and handed out again.
#include "platform/platform.h"

#include <atomic>
#include <cstdint>

namespace {

constexpr uint32_t kSlots = 64;

struct SlotState {
    std::atomic<bool> inUse{false};
    std::atomic<uint32_t> generation{0};
};

SlotState gSlots[kSlots];

struct ThreadValue {
    uint32_t generation;
    uint32_t value;
};

thread_local ThreadValue tValues[kSlots];

}  // namespace

extern "C" {

uint32_t platform_slot_alloc(void) {
    for (uint32_t i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (gSlots[i].inUse.compare_exchange_strong(expected, true)) {
            gSlots[i].generation.fetch_add(1);
            return i;
        }
    }
    return PLATFORM_NO_SLOT;
}

int platform_slot_set(uint32_t slot, uint32_t value) {
    if (slot >= kSlots || !gSlots[slot].inUse.load()) return 0;
    tValues[slot] = ThreadValue{gSlots[slot].generation.load(), value};
    return 1;
}

uint32_t platform_slot_get(uint32_t slot) {
    if (slot >= kSlots || !gSlots[slot].inUse.load()) return 0;
    const ThreadValue &mine = tValues[slot];
    return mine.generation == gSlots[slot].generation.load() ? mine.value : 0;
}

void platform_slot_free(uint32_t slot) {
    if (slot < kSlots) gSlots[slot].inUse.store(false);
}

}  // extern "C"
