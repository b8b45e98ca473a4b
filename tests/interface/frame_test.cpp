// The module frame: message slot per thread, message texts, and the exports that need no image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "fax/fax.h"

namespace {

// The buffer starts full of 'x', so a call that writes no terminator shows up as trailing junk
// instead of passing by luck. The capacity must stay between 1 and 256: a larger one would let the
// export write past the array, and with 0 or less nothing is written, so building the string would
// run off the unterminated buffer.
std::string message(int32_t capacity = 256) {
    char text[256];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(OVDLerror_string(text, capacity), static_cast<uint32_t>(FAX_OK));
    return text;
}

TEST(MessageSlot, FreshThreadHasEmptyText) {
    std::string seen = "unset";
    // The join comes before the comparison, since the thread writes to a local of this test.
    std::thread([&] { seen = message(); }).join();
    EXPECT_EQ(seen, "");
}

TEST(MessageSlot, FailureOnOneThreadIsInvisibleOnAnother) {
    // This call is made for its failure: it leaves a text in this thread's slot, which the last
    // line reads back after the other thread has seen an empty one.
    EXPECT_EQ(OVDLprint(0, 0, 0, 0), static_cast<uint32_t>(FAX_RESULT_PRINT_REFUSED));
    std::string other = "unset";
    std::thread([&] { other = message(); }).join();
    EXPECT_EQ(other, "") << "a thread started after another thread's failure sees an empty text";
    EXPECT_EQ(message(), "Quenmark Internal Error: Tried to print FAX file from DLL.");
}

TEST(MessageSlot, CapacityCutsTheText) {
    EXPECT_EQ(OVDLimg_name(0, 0), static_cast<uint32_t>(FAX_RESULT_BAD_HANDLE));
    // The capacity includes the terminator: 5 leaves four characters, "Inva", and 1 leaves room
    // for the terminator alone.
    struct Case {
        int32_t capacity;
        const char *want;
    } cases[] = {{64, "Invalid image handle."}, {5, "Inva"}, {1, ""}};
    for (const Case &c : cases) EXPECT_EQ(message(c.capacity), c.want) << "capacity " << c.capacity;
}

TEST(MessageSlot, NonPositiveCapacityWritesNothing) {
    OVDLimg_name(0, 0);
    for (int32_t capacity : {0, -1}) {
        // Four letters without a terminator, so the string compared below is built with an
        // explicit length.
        char text[4] = {'a', 'b', 'c', 'd'};
        EXPECT_EQ(OVDLerror_string(text, capacity), static_cast<uint32_t>(FAX_OK));
        EXPECT_EQ(std::string(text, 4), "abcd") << "capacity " << capacity;
    }
}

TEST(MessageSlot, CallsThatStoreNothingLeaveTheTextAlone) {
    OVDLprint(0, 0, 0, 0);
    const std::string want = "Quenmark Internal Error: Tried to print FAX file from DLL.";
    EXPECT_EQ(OVDLescape(1, 2, 3, 4), static_cast<uint32_t>(FAX_RESULT_UNSUPPORTED));
    EXPECT_EQ(OVDLrender(1, 2, 3, 4), static_cast<uint32_t>(FAX_RESULT_RENDER));
    EXPECT_EQ(OVDLset_ext(3, "tqx"), static_cast<uint32_t>(FAX_OK));
    uint8_t mark[2] = {'F', 'F'};
    EXPECT_EQ(OVDLverify_img(mark, 0, 0), 1u);
    WEP(0);
    EXPECT_NE(OVDLget_ver(), nullptr);
    EXPECT_EQ(message(), want) << "reading the text does not clear it either";
    EXPECT_EQ(message(), want);
}

TEST(FrameExports, VerifyImgLooksAtTwoBytes) {
    struct Case {
        uint8_t bytes[2];
        uint32_t want;
    } cases[] = {{{'F', 'F'}, 1}, {{'I', 'I'}, 0}, {{'M', 'M'}, 0}, {{'f', 'F'}, 0}, {{'F', 'f'}, 0}, {{'F', 0}, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(OVDLverify_img(c.bytes, 0, 0), c.want) << "bytes " << c.bytes[0] << c.bytes[1];
}

TEST(FrameExports, VersionTextHasOneAddress) {
    const char *first = OVDLget_ver();
    EXPECT_STREQ(first, "FAX File Reader V1.0");
    // Compares pointers, not characters: a host may keep the first address, so a second call must
    // not hand out another buffer.
    EXPECT_EQ(OVDLget_ver(), first);
}

TEST(FrameExports, ImgNameRefusesHandlesThatNameNoRecord) {
    for (uint32_t handle : {0u, 0x12345u, 0xFFFFFFFFu}) {
        EXPECT_EQ(OVDLimg_name(handle, 0), static_cast<uint32_t>(FAX_RESULT_BAD_HANDLE)) << "handle " << handle;
        EXPECT_EQ(message(), "Invalid image handle.");
    }
}

}  // namespace
