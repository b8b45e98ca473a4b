// Hostile hosts: file procedures that fail or lie at every call in turn, an open that fails, and the
// handle 0 after the file was given up. Every case gives result codes with their messages or sound
// rows, never a fault or a block left behind (the host sequence checks that on every run).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fax/common/message_slot.h"
#include "fax/fax.h"
#include "platform/platform_testing.h"
#include "testing/fixtures.h"
#include "testing/host_sequence.h"
#include "testing/opened_image.h"

namespace hardening {

using namespace fax_testing;
namespace {

using fax_host::FileCall;
using fax_host::MemoryFile;

struct ReadLie {
    const char *name;
    uint32_t (*reported)(uint32_t asked);
};

const ReadLie kReadLies[] = {
    {"error", [](uint32_t) { return 0xFFFFFFFFu; }},
    {"nothing", [](uint32_t) { return 0u; }},
    {"fewer", [](uint32_t asked) { return asked / 2; }},
    {"more", [](uint32_t asked) { return asked + 5; }},
};

TEST(HostileHosts, EveryReadInTurnFailsOrLies) {
    const std::vector<uint8_t> bytes = two_page_file();
    MemoryFile honest(bytes);
    const SequenceResult want = run_host_sequence(honest);
    ASSERT_TRUE(want.opened());
    const std::vector<FileCall> reads = honest.calls_of(FileCall::read);
    ASSERT_GT(reads.size(), 10u);

    for (const ReadLie &lie : kReadLies) {
        for (uint32_t index = 0; index < reads.size(); ++index) {
            SCOPED_TRACE(std::string("read ") + std::to_string(index) + " reports " + lie.name);
            MemoryFile file(bytes);
            file.readResult = [&lie, index](uint32_t i, uint32_t, uint32_t asked) -> std::optional<uint32_t> {
                if (i == index) return lie.reported(asked);
                return std::nullopt;
            };
            const SequenceResult have = run_host_sequence(file);
            // A read that reports more than it was asked counts as exactly what it was asked, so
            // where the honest read delivered all of it, nothing may change.
            if (std::string(lie.name) == "more" && reads[index].result == reads[index].a) {
                EXPECT_EQ(describe_steps(have), describe_steps(want));
                EXPECT_EQ(have.rows, want.rows);
                EXPECT_EQ(have.raw, want.raw);
            }
        }
    }
}

// A host that reports more than it was asked on every read claims data past the end of the file
// too; reading rows there must still end, row by row.
TEST(HostileHosts, EveryReadReportsMoreThanAsked) {
    MemoryFile file(two_page_file());
    file.readResult = [](uint32_t, uint32_t, uint32_t asked) -> std::optional<uint32_t> { return asked + 1; };
    EXPECT_TRUE(run_host_sequence(file).opened());
}

TEST(HostileHosts, EverySeekInTurnReportsGarbage) {
    const std::vector<uint8_t> bytes = two_page_file();
    MemoryFile honest(bytes);
    run_host_sequence(honest);
    const size_t seeks = honest.calls_of(FileCall::seek).size();
    for (uint32_t index = 0; index <= seeks; ++index) {
        SCOPED_TRACE("seek " + std::to_string(index) + " lies");
        MemoryFile file(bytes);
        // index == seeks: every seek lies.
        file.seekResult = [index, seeks](uint32_t i, uint32_t position) -> std::optional<uint32_t> {
            if (i == index || index == seeks) return position ^ 0xDEADBEEFu;
            return std::nullopt;
        };
        run_host_sequence(file);
    }
}

TEST(HostileHosts, AnOpenThatFails) {
    MemoryFile file(two_page_file());
    const uint32_t live = platform_test_live_blocks();
    uint32_t hImage = 0;
    ASSERT_EQ(init_image(file, &hImage), static_cast<uint32_t>(FAX_OK));
    ASSERT_EQ(OVDLclose_keep(hImage), static_cast<uint32_t>(FAX_OK));
    // The host's open fails twice (0, then a stray 2), then works.
    file.openResult = [](uint32_t index) -> uint32_t { return index == 0 ? 0 : index == 1 ? 2 : 1; };
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(OVDLopen(hImage, 0), static_cast<uint32_t>(FAX_RESULT_OPEN_FAILED));
        EXPECT_EQ(current_message(), static_cast<uint32_t>(FAX_MSG_CANNOT_OPEN));
        EXPECT_EQ(file.handle(), 0u);
    }
    EXPECT_EQ(OVDLopen(hImage, 0), static_cast<uint32_t>(FAX_OK));
    EXPECT_NE(file.handle(), 0u);
    std::vector<uint8_t> row(5);
    EXPECT_EQ(OVDLread_rows(hImage, row.data(), 1, 5, 0, nullptr), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(OVDLclose_image(hImage), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(file.handle(), 0u);
    EXPECT_EQ(platform_test_live_blocks(), live);
}

// With the file given up, every export that reads passes the handle 0 to the host, whose procedures
// fail: rows come out blank, the raw export holds zeros, a page switch cannot read the header.
TEST(HostileHosts, TheHandleZeroAfterTheFileWasGivenUp) {
    MemoryFile file(two_page_file());
    const uint32_t live = platform_test_live_blocks();
    uint32_t hImage = 0;
    ASSERT_EQ(init_image(file, &hImage), static_cast<uint32_t>(FAX_OK));
    ASSERT_EQ(OVDLclose_keep(hImage), static_cast<uint32_t>(FAX_OK));
    const int closes = file.closeCount;

    EXPECT_EQ(OVDLset_row(hImage, 3), static_cast<uint32_t>(FAX_OK));
    std::vector<uint8_t> rows(3 * 5, 0x00);
    EXPECT_EQ(OVDLread_rows(hImage, rows.data(), 3, 5, 0, nullptr), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(rows, std::vector<uint8_t>(15, 0xFF));
    std::vector<uint8_t> cut(2 * 4, 0x55);
    EXPECT_EQ(OVDLread_rows(hImage, cut.data(), 2, 4, 2, nullptr), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(cut, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0}));

    uint32_t size = 0;
    uint32_t raw = GetRawStripData(hImage, &size);
    ASSERT_NE(raw, 0u);
    const auto *bytes = static_cast<const uint8_t *>(platform_block_lock(raw));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), std::vector<uint8_t>(size, 0));
    platform_block_unlock(raw);
    platform_block_free(raw);

    EXPECT_EQ(OVDLset_page(hImage, 1), static_cast<uint32_t>(FAX_RESULT_READ_ERROR));
    EXPECT_EQ(current_message(), static_cast<uint32_t>(FAX_MSG_READ_ERROR));

    EXPECT_EQ(OVDLclose_image(hImage), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(file.closeCount, closes) << "the given-up file was closed again";
    EXPECT_EQ(platform_test_live_blocks(), live);
}

}  // namespace
}  // namespace hardening
