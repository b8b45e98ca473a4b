// memory_blocks.cpp: memory blocks as the kernel's global memory; a block's handle is its HGLOBAL.
//
// The test controls count the blocks that pass through platform_block_alloc and platform_block_free,
// and can make the nth allocation from now fail, so that the suite checks the module's memory use on
// this target as it does on the stand-in.
#include "platform/platform_testing.h"

#include <windows.h>

#include <atomic>

static_assert(sizeof(HGLOBAL) == sizeof(uint32_t), "block handles are 32-bit values on this target");

namespace {

std::atomic<uint32_t> gLiveBlocks{0};
std::atomic<uint32_t> gFailCountdown{0};  // 0: no failure pending

// A movable block of 0 bytes is created discarded and never locks. An empty block is therefore one
// byte, as on the stand-in, marked discardable (a flag the module asks for nowhere else), so that its
// size reads 0 wherever the block goes and whoever frees it.
constexpr UINT kEmptyBlockMark = GMEM_DISCARDABLE;

HGLOBAL global_of(uint32_t block) { return reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(block)); }
uint32_t block_of(HGLOBAL global) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(global)); }

// Counts one allocation down; true when it is the one that has to fail.
bool allocation_must_fail() {
    uint32_t pending = gFailCountdown.load();
    while (pending != 0 && !gFailCountdown.compare_exchange_weak(pending, pending - 1)) {
    }
    return pending == 1;
}

}  // namespace

extern "C" {

uint32_t platform_block_alloc(uint32_t flags, uint32_t size) {
    if (allocation_must_fail()) return 0;
    HGLOBAL global = size != 0 ? GlobalAlloc(flags, size) : GlobalAlloc(flags | kEmptyBlockMark, 1);
    if (global == nullptr) return 0;
    ++gLiveBlocks;
    return block_of(global);
}

void *platform_block_lock(uint32_t block) { return block != 0 ? GlobalLock(global_of(block)) : nullptr; }

int platform_block_unlock(uint32_t block) { return block != 0 && GlobalUnlock(global_of(block)) != FALSE; }

uint32_t platform_block_free(uint32_t block) {
    if (block == 0) return 0;
    HGLOBAL kept = GlobalFree(global_of(block));
    if (kept == nullptr) --gLiveBlocks;
    return block_of(kept);
}

uint32_t platform_block_from_address(const void *address) {
    if (address == nullptr) return 0;
    HGLOBAL global = GlobalHandle(address);
    // As on the stand-in, only a locked block is found by its address.
    if (global == nullptr || (GlobalFlags(global) & GMEM_LOCKCOUNT) == 0) return 0;
    return block_of(global);
}

uint32_t platform_block_size(uint32_t block) {
    if (block == 0) return 0;
    UINT flags = GlobalFlags(global_of(block));
    if (flags == GMEM_INVALID_HANDLE || (flags & kEmptyBlockMark) != 0) return 0;
    return static_cast<uint32_t>(GlobalSize(global_of(block)));
}

uint32_t platform_test_live_blocks(void) { return gLiveBlocks.load(); }

void platform_test_fail_allocation(uint32_t nth) { gFailCountdown.store(nth); }

}  // extern "C"
