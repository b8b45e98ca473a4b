// Thread slots of the POSIX stand-in: per-thread values, 0 in new threads and in reused slots.
#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"

namespace {

// Checks the slot calls from the outside: a value set in one thread stays unseen by another, a
// freed slot refuses a value and reads 0 once handed out again, and allocation ends with
// PLATFORM_NO_SLOT.
TEST(ThreadSlot, ValuesArePerThreadAndStartAtZero) {
    uint32_t slot = platform_slot_alloc();
    ASSERT_NE(slot, PLATFORM_NO_SLOT);
    EXPECT_EQ(platform_slot_get(slot), 0u);
    ASSERT_NE(platform_slot_set(slot, 7), 0);
    // 99 is neither the expected 0 nor the 7 set above, so a reading that was never stored fails
    // the check.
    uint32_t seenByOther = 99;
    std::thread other([&] {
        seenByOther = platform_slot_get(slot);
        platform_slot_set(slot, 5);
    });
    // The join must come before seenByOther is read, since the other thread writes it.
    other.join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(platform_slot_get(slot), 7u) << "another thread's value does not reach this one";
    platform_slot_free(slot);
}

TEST(ThreadSlot, ReusedSlotReadsZero) {
    uint32_t slot = platform_slot_alloc();
    platform_slot_set(slot, 42);
    platform_slot_free(slot);
    EXPECT_EQ(platform_slot_set(slot, 1), 0) << "a freed slot cannot be set";
    uint32_t again = platform_slot_alloc();
    ASSERT_EQ(again, slot) << "the lowest free slot is handed out again";
    EXPECT_EQ(platform_slot_get(again), 0u);
    platform_slot_free(again);
}

TEST(ThreadSlot, RunsOutAndSaysSo) {
    std::vector<uint32_t> taken;
    for (uint32_t slot; (slot = platform_slot_alloc()) != PLATFORM_NO_SLOT;) taken.push_back(slot);
    EXPECT_GE(taken.size(), 1u);
    for (uint32_t slot : taken) platform_slot_free(slot);
}

}  // namespace
