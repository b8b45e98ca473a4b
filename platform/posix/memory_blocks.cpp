// memory_blocks.cpp: movable memory blocks behind 32-bit generation-checked handles.
//
// A handle is (generation << 20) | (index + 1): the low 20 bits name a slot of the table, the high
// 12 bits the slot's generation, which changes every time the slot is reused. Freed slots are reused
// oldest first, and a slot whose generation would come round again is retired, so a freed or
// made-up handle never locks, and handle 0 names nothing. Blocks never move, so "movable" only
// means that the address is valid while the block is locked.
#include "platform/platform_testing.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kMaxSlots = kIndexMask;  // index + 1 must fit the index bits
constexpr uint32_t kGenerationMask = 0xFFFu;
constexpr uint32_t kZeroInit = 0x40;

struct BlockSlot {
    void *data = nullptr;
    uint32_t size = 0;
    uint32_t generation = 1;
    uint32_t locks = 0;
    bool live = false;
};

struct BlockTable {
    std::mutex mutex;
    std::vector<BlockSlot> slots;
    std::deque<uint32_t> freeSlots;
    std::unordered_map<const void *, uint32_t> byAddress;
    uint32_t live = 0;
    uint32_t failCountdown = 0;  // 0: no failure pending
};

BlockTable &table() {
    static BlockTable instance;
    return instance;
}

uint32_t make_handle(uint32_t index, uint32_t generation) { return (generation << kIndexBits) | (index + 1); }

// The live slot a handle names, or null. Caller holds the mutex.
BlockSlot *find(BlockTable &t, uint32_t handle) {
    uint32_t index = (handle & kIndexMask);
    if (index == 0 || index > t.slots.size()) return nullptr;
    BlockSlot &slot = t.slots[index - 1];
    if (!slot.live || slot.generation != (handle >> kIndexBits)) return nullptr;
    return &slot;
}

}  // namespace

extern "C" {

uint32_t platform_block_alloc(uint32_t flags, uint32_t size) {
    BlockTable &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    if (t.failCountdown != 0 && --t.failCountdown == 0) return 0;
    if (t.freeSlots.empty() && t.slots.size() >= kMaxSlots) return 0;
    // One byte at least, so that every block has an address of its own.
    void *data = (flags & kZeroInit) ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
    if (data == nullptr) return 0;
    bool reuse = !t.freeSlots.empty();
    uint32_t index = reuse ? t.freeSlots.front() : static_cast<uint32_t>(t.slots.size());
    try {
        if (!reuse) t.slots.emplace_back();
        t.byAddress[data] = make_handle(index, t.slots[index].generation);
    } catch (const std::bad_alloc &) {
        std::free(data);
        return 0;
    }
    if (reuse) t.freeSlots.pop_front();
    BlockSlot &slot = t.slots[index];
    slot.data = data;
    slot.size = size;
    slot.locks = 0;
    slot.live = true;
    ++t.live;
    return make_handle(index, slot.generation);
}

void *platform_block_lock(uint32_t block) {
    BlockTable &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    BlockSlot *slot = find(t, block);
    if (slot == nullptr) return nullptr;
    ++slot->locks;
    return slot->data;
}

int platform_block_unlock(uint32_t block) {
    BlockTable &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    BlockSlot *slot = find(t, block);
    if (slot == nullptr || slot->locks == 0) return 0;
    return --slot->locks != 0;
}

uint32_t platform_block_free(uint32_t block) {
    BlockTable &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    BlockSlot *slot = find(t, block);
    if (slot == nullptr) return block;
    t.byAddress.erase(slot->data);
    std::free(slot->data);
    slot->data = nullptr;
    slot->live = false;
    slot->locks = 0;
    slot->generation = (slot->generation + 1) & kGenerationMask;
    // A slot that has used up its generations is retired: reusing it would revive old handles.
    if (slot->generation != 0) t.freeSlots.push_back((block & kIndexMask) - 1);
    --t.live;
    return 0;
}

uint32_t platform_block_from_address(const void *address) {
    BlockTable &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    auto found = t.byAddress.find(address);
    if (found == t.byAddress.end()) return 0;
    BlockSlot *slot = find(t, found->second);
    return (slot != nullptr && slot->locks != 0) ? found->second : 0;
}

uint32_t platform_block_size(uint32_t block) {
    BlockTable &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    BlockSlot *slot = find(t, block);
    return slot != nullptr ? slot->size : 0;
}

uint32_t platform_test_live_blocks(void) {
    BlockTable &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    return t.live;
}

void platform_test_fail_allocation(uint32_t nth) {
    BlockTable &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    t.failCountdown = nth;
}

}  // extern "C"
