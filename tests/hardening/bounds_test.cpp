// Bounds: whatever the file says, no call allocates more than a row, the record and tables of a
// documented size, and no call loops longer than its input justifies.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "fax/common/message_slot.h"
#include "fax/fax.h"
#include "platform/platform_testing.h"
#include "testing/fixtures.h"
#include "testing/opened_image.h"
#include "writer/fax_file.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// The memory-limited cases cap the address space of a child process, which the sanitizers' shadow
// memory cannot live with, and which needs fork.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
#define FAX_CAN_LIMIT_MEMORY 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FAX_CAN_LIMIT_MEMORY 0
#endif
#endif
#ifndef FAX_CAN_LIMIT_MEMORY
#define FAX_CAN_LIMIT_MEMORY 1
#endif

namespace hardening {

using namespace fax_testing;
namespace {

using fax_host::FileCall;
using fax_host::MemoryFile;
using namespace fax_writer;

constexpr uint32_t kMiB = 1u << 20;

struct OpenImage {
    explicit OpenImage(std::vector<uint8_t> bytes) : file(std::move(bytes)) {
        live = platform_test_live_blocks();
        result = init_image(file, &hImage);
    }
    ~OpenImage() {
        if (result == FAX_OK) {
            EXPECT_EQ(OVDLclose_image(hImage), static_cast<uint32_t>(FAX_OK));
        }
        EXPECT_EQ(platform_test_live_blocks(), live);
    }
    size_t reads() const { return file.calls_of(FileCall::read).size(); }
    MemoryFile file;
    uint32_t hImage = 0;
    uint32_t result = 0;
    uint32_t live = 0;
};

// One strip of the given claimed size on a file of about a hundred bytes.
std::vector<uint8_t> claimed_strip(uint32_t bytes) {
    return build_file({with_entry(page_of(random_bitmap(16, 2, 1, 0.5)), long_entry(kTagStripByteCounts, bytes))});
}

#if FAX_CAN_LIMIT_MEMORY
// A page whose samples make bytesPerRow about 512 MiB: 65535 pixels of 65535 one-bit samples.
std::vector<uint8_t> huge_sample_page() {
    Page page = with_entry(page_of(random_bitmap(64, 4, 1, 0.5)), short_entry(kTagImageWidth, 65535));
    return build_file({with_entry(page, short_entry(kTagSamplesPerPixel, 65535))});
}

// Runs `body` in a child whose address space may grow by `headroom` bytes only; the child's exit
// status is what the body returns.
template <typename Body>
int with_memory_limit(size_t headroom, Body body) {
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        long pages = 0;
        FILE *statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(100);
        std::fclose(statm);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + headroom;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(101);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(Bounds, RowsOfHugeSamplesNeedOnlyTheDecodedRow) {
    const std::vector<uint8_t> bytes = huge_sample_page();
    int status = with_memory_limit(64 * kMiB, [&] {
        MemoryFile file(bytes);
        uint32_t hImage = 0;
        if (init_image(file, &hImage) != FAX_OK) return 10;
        std::vector<uint8_t> rows(2 * 16);
        if (OVDLread_rows(hImage, rows.data(), 2, 16, 8, nullptr) != FAX_OK) return 11;
        if (OVDLset_row(hImage, 3) != FAX_OK) return 12;
        return 0;
    });
    EXPECT_EQ(status, 0) << "10: no opening, 11: the cut read, 12: positioning needed more than the row";
}

TEST(Bounds, TheRawExportOfAClaimed4GiBStripStaysBounded) {
    const std::vector<uint8_t> bytes = claimed_strip(0xFFFFFFF0u);
    int status = with_memory_limit(256 * kMiB, [&] {
        MemoryFile file(bytes);
        uint32_t hImage = 0;
        if (init_image(file, &hImage) != FAX_OK) return 10;
        uint32_t size = 0;
        uint32_t raw = GetRawStripData(hImage, &size);
        // Refused as memory the module will not take, or a block it could have.
        if (raw == 0) return current_message() == FAX_MSG_NO_MEMORY ? 0 : 11;
        return 0;
    });
    EXPECT_EQ(status, 0) << "10: no opening, 11: the raw block was asked of the platform and not had";
}
#endif

// The raw block and its reading loop are bounded by 64 MiB whatever the byte counts say: above it
// the export refuses, as for a total that does not fit 32 bits.
TEST(Bounds, TheRawExportRefusesTotalsAboveItsLimit) {
    for (uint32_t claimed : {64 * kMiB + 1, 0xFFFFFFF0u}) {
        SCOPED_TRACE(claimed);
        OpenImage image(claimed_strip(claimed));
        ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK));
        const size_t before = image.reads();
        uint32_t size = 0;
        EXPECT_EQ(GetRawStripData(image.hImage, &size), 0u);
        EXPECT_EQ(current_message(), static_cast<uint32_t>(FAX_MSG_NO_MEMORY));
        EXPECT_EQ(image.reads(), before);
    }
    OpenImage image(claimed_strip(64 * kMiB));
    uint32_t size = 0;
    uint32_t raw = GetRawStripData(image.hImage, &size);
    EXPECT_NE(raw, 0u);
    EXPECT_EQ(size, 64 * kMiB);
    platform_block_free(raw);
}

TEST(Bounds, PositioningFarBeyondTheDataEndsPromptly) {
    // No RowsPerStrip: every row is in the one strip, so the row number is all rows to skip.
    OpenImage image(build_file({without_entry(page_of(random_bitmap(64, 8, 2, 0.5)), kTagRowsPerStrip)}));
    ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK));
    const size_t before = image.reads();
    EXPECT_EQ(OVDLset_row(image.hImage, 0xFFFFFFF0u), static_cast<uint32_t>(FAX_OK));
    EXPECT_LE(image.reads() - before, 2u);
    std::vector<uint8_t> rows(8 * 1000, 0);
    EXPECT_EQ(OVDLread_rows(image.hImage, rows.data(), 1000, 8, 0, nullptr), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(rows, std::vector<uint8_t>(8 * 1000, 0xFF));
}

TEST(Bounds, ALoopingChainIsWalkedOnce) {
    std::vector<Page> pages;
    for (uint32_t i = 0; i < 50; ++i) pages.push_back(page_of(random_bitmap(8, 1, i, 0.5)));
    pages.back().nextPage = 10;
    OpenImage image(build_file(pages));
    ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK));
    DirectoryRecord dir;
    ASSERT_EQ(GetTiffHeader(image.hImage, &dir), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(dir.pageCount, 50u);
    // The header and page 0 (entry count, entries, tables), then two reads per counted directory.
    EXPECT_LE(image.reads(), 2u * 60 + 30);
}

TEST(Bounds, TablesUpToTheLimitAndNoFurther) {
    // A colour map of 16-bit samples is the longest table: 3 x 65536 entries.
    Page page = with_entry(page_of(random_bitmap(8, 2, 1, 0.5)), short_entry(kTagBitsPerSample, 16));
    page.entries.push_back(table_entry(kTagColorMap, SHORT, std::vector<uint32_t>(3u << 16, 0x1234)));
    {
        OpenImage image(build_file({page}));
        ASSERT_EQ(image.result, static_cast<uint32_t>(FAX_OK));
        DirectoryRecord dir;
        ASSERT_EQ(GetTiffHeader(image.hImage, &dir), static_cast<uint32_t>(FAX_OK));
        EXPECT_NE(dir.colorMap, 0u);
        EXPECT_EQ(platform_block_size(dir.colorMap), 4u * (3u << 16));
    }
    Page longer = page_of(random_bitmap(8, 2, 1, 0.5));
    longer = with_entry(longer, table_entry(kTagStripOffsets, LONG, std::vector<uint32_t>((3u << 16) + 1, 8)));
    OpenImage image(build_file({longer}));
    EXPECT_EQ(image.result, static_cast<uint32_t>(FAX_RESULT_NO_MEMORY));
    EXPECT_EQ(current_message(), static_cast<uint32_t>(FAX_MSG_NO_MEMORY));
}

}  // namespace
}  // namespace hardening
