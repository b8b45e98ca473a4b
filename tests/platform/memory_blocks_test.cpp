// Memory blocks of the POSIX stand-in: handles, generations, zero fill, locks and failure injection.
#include <gtest/gtest.h>

#include <cstring>

#include "fax/fax.h"
#include "platform/platform_testing.h"

namespace {

// Follows one block through its whole life. Unlocking returns 0 once no lock is left, and freeing
// returns 0 on success.
TEST(MemoryBlocks, ZeroFilledBlockLocksToItsBytes) {
    uint32_t live = platform_test_live_blocks();
    uint32_t block = platform_block_alloc(FAX_MEM_MOVABLE | FAX_MEM_ZEROINIT, 100);
    ASSERT_NE(block, 0u);
    // Counts are compared with the value at the start, so blocks held elsewhere in the process do
    // not matter.
    EXPECT_EQ(platform_test_live_blocks(), live + 1);
    EXPECT_EQ(platform_block_size(block), 100u);
    auto *bytes = static_cast<uint8_t *>(platform_block_lock(block));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_EQ(platform_block_from_address(bytes), block);
    EXPECT_EQ(platform_block_unlock(block), 0);
    EXPECT_EQ(platform_block_from_address(bytes), 0u) << "an unlocked block has no address to find";
    EXPECT_EQ(platform_block_free(block), 0u);
    EXPECT_EQ(platform_test_live_blocks(), live);
}

// Two locks need two unlocks: the first returns non-zero because one lock remains, the second
// returns 0. A further unlock also returns 0, so the count does not drop below zero.
TEST(MemoryBlocks, LockCountsNest) {
    uint32_t block = platform_block_alloc(FAX_MEM_MOVABLE, 8);
    ASSERT_NE(platform_block_lock(block), nullptr);
    ASSERT_NE(platform_block_lock(block), nullptr);
    EXPECT_NE(platform_block_unlock(block), 0) << "still locked once";
    EXPECT_EQ(platform_block_unlock(block), 0);
    EXPECT_EQ(platform_block_unlock(block), 0) << "unlocking an unlocked block changes nothing";
    platform_block_free(block);
}

TEST(MemoryBlocks, StaleAndMadeUpHandlesNeverLock) {
    uint32_t block = platform_block_alloc(FAX_MEM_MOVABLE, 16);
    ASSERT_EQ(platform_block_free(block), 0u);
    // The freed slot is reused with a new generation: the old handle must not reach the new block.
    uint32_t reused = platform_block_alloc(FAX_MEM_MOVABLE, 16);
    EXPECT_NE(reused, block);
    // The handles tried are null, the freed one, all bits set, the live handle plus one, and the
    // live handle with a single bit flipped.
    for (uint32_t handle : {0u, block, 0xFFFFFFFFu, reused + 1, reused ^ 0x00100000u}) {
        EXPECT_EQ(platform_block_lock(handle), nullptr) << "handle " << std::hex << handle;
        EXPECT_EQ(platform_block_size(handle), 0u);
        // A failed free hands back the handle it was given, while success gives 0. For handle 0
        // the two results look alike.
        EXPECT_EQ(platform_block_free(handle), handle);
    }
    // The live block still locks, so none of the refused frees above released it by mistake.
    EXPECT_NE(platform_block_lock(reused), nullptr);
    platform_block_unlock(reused);
    platform_block_free(reused);
}

// Handle 0 and a null address both signal failure, so a block of zero bytes must still return
// something else for each.
TEST(MemoryBlocks, EmptyBlockHasAHandleAndAnAddress) {
    uint32_t block = platform_block_alloc(FAX_MEM_MOVABLE | FAX_MEM_ZEROINIT, 0);
    ASSERT_NE(block, 0u);
    EXPECT_NE(platform_block_lock(block), nullptr);
    platform_block_unlock(block);
    platform_block_free(block);
}

TEST(MemoryBlocks, NthAllocationFails) {
    uint32_t live = platform_test_live_blocks();
    // The count starts at this call: with 2, the first allocation passes, the second returns 0 and
    // the third passes again.
    platform_test_fail_allocation(2);
    uint32_t first = platform_block_alloc(FAX_MEM_MOVABLE, 4);
    uint32_t second = platform_block_alloc(FAX_MEM_MOVABLE, 4);
    uint32_t third = platform_block_alloc(FAX_MEM_MOVABLE, 4);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(second, 0u);
    EXPECT_NE(third, 0u) << "only the one allocation fails";
    platform_block_free(first);
    platform_block_free(third);
    // Arming with 1 would fail the very next allocation, so the success below shows that 0
    // disarmed it.
    platform_test_fail_allocation(1);
    platform_test_fail_allocation(0);
    uint32_t after = platform_block_alloc(FAX_MEM_MOVABLE, 4);
    EXPECT_NE(after, 0u) << "0 cancels a pending failure";
    platform_block_free(after);
    // The failed second allocation was never freed, yet the count is back at its start: a failure
    // leaves no live block.
    EXPECT_EQ(platform_test_live_blocks(), live);
}

TEST(MemoryBlocks, AFreedHandleStaysDeadThroughManyReuses) {
    uint32_t first = platform_block_alloc(FAX_MEM_MOVABLE, 4);
    platform_block_free(first);
    // Far more reuses than a slot has generations: the handle must never come back to life.
    for (int i = 0; i < 10000; ++i) {
        // Each round frees its block before the next allocation, so slots can be reused over and
        // over.
        uint32_t block = platform_block_alloc(FAX_MEM_MOVABLE, 4);
        ASSERT_NE(block, first) << "after " << i << " reuses";
        platform_block_free(block);
    }
    // Besides never being handed out again, the old handle must still refuse to lock after all the
    // rounds.
    EXPECT_EQ(platform_block_lock(first), nullptr);
}

}  // namespace
