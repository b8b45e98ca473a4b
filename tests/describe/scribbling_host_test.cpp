// A host whose read reports a short count but leaves its own bytes in the rest of the buffer, as hosts
// that read through scratch memory do: the module keeps only the bytes the host reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fax/fax.h"
#include "fax/format/reader_io.h"
#include "host/memory_file.h"
#include "platform/platform.h"
#include "platform/platform_testing.h"
#include "writer/fax_file.h"

namespace {

using namespace fax_writer;
using fax_host::MemoryFile;

constexpr uint8_t kScribble = 0x5C;

// The memory file's read, then the host's scratch bytes over everything past the count it reports.
uint32_t FAX_FILECALL scribbling_read(uint32_t handle, void *dest, uint32_t count) {
    uint32_t reported = MemoryFile::read_proc(handle, dest, count);
    uint32_t kept = reported == 0xFFFFFFFFu ? 0 : (reported < count ? reported : count);
    std::memset(static_cast<uint8_t *>(dest) + kept, kScribble, count - kept);
    return reported;
}

const FileProcs *scribbling_procs() {
    static const FileProcs procs = {MemoryFile::procs()->open, MemoryFile::procs()->close, scribbling_read,
                                    MemoryFile::procs()->unused, MemoryFile::procs()->seek};
    return &procs;
}

// Strip bytes with no zero and no scribble byte among them, so that both show where they land.
std::vector<uint8_t> strip_bytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(1 + (i * 7 + (i >> 9)) % 91);
    return bytes;
}

std::vector<uint8_t> slice(const std::vector<uint8_t> &bytes, size_t from, size_t length) {
    return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + length);
}

// The raw export reads a 10000-byte strip in pieces of 4096, 4096 and 1808. The second read reports
// `reported`; the memory file delivers that much and moves on by it, so the third piece starts there.
struct ShortPiece {
    const char *what;
    uint32_t reported;
    uint32_t delivered;
};

TEST(ScribblingHost, RawExportKeepsOnlyTheBytesTheHostReports) {
    const ShortPiece cases[] = {
        {"a short count", 1000, 1000},
        {"a count of 0", 0, 0},
        {"a failed read", 0xFFFFFFFFu, 0},
        {"one byte short", 4095, 4095},
    };
    const std::vector<uint8_t> strip = strip_bytes(10000);
    Page page;
    page.strips = {strip};
    page.entries = {short_entry(kTagImageWidth, 1728), short_entry(kTagImageLength, 1), short_entry(kTagCompression, 3),
                    strip_offsets_entry(), strip_byte_counts_entry()};
    Layout layout;
    const std::vector<uint8_t> bytes = build_file({page}, {}, &layout);
    const uint32_t stripStart = layout.stripOffsets[0][0];

    for (const ShortPiece &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t live = platform_test_live_blocks();
        MemoryFile file(bytes);
        bool shortened = false;  // only the second piece's read, not a later one from the same place
        file.readResult = [&](uint32_t, uint32_t position, uint32_t) -> std::optional<uint32_t> {
            if (shortened || position != stripStart + 4096) return std::nullopt;
            shortened = true;
            return c.reported;
        };
        uint32_t hImage = 0;
        ASSERT_EQ(OVDLinit_image(file.file_spec(), &hImage, file.handle(), 0, 0, scribbling_procs()), FAX_OK);
        uint32_t size = 0;
        uint32_t raw = GetRawStripData(hImage, &size);
        ASSERT_NE(raw, 0u);
        ASSERT_EQ(size, 10000u);

        std::vector<uint8_t> want = slice(strip, 0, 4096 + c.delivered);
        want.resize(8192, 0);
        const std::vector<uint8_t> third = slice(strip, 4096 + c.delivered, 1808);
        want.insert(want.end(), third.begin(), third.end());
        const auto *have = static_cast<const uint8_t *>(platform_block_lock(raw));
        ASSERT_NE(have, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(have, have + size), want);
        platform_block_unlock(raw);

        std::vector<uint32_t> reads;
        for (const auto &call : file.calls_of(fax_host::FileCall::read)) reads.push_back(call.a);
        EXPECT_EQ(std::vector<uint32_t>(reads.end() - 3, reads.end()), (std::vector<uint32_t>{4096, 4096, 1808}))
            << "the pieces asked are those of an honest host";
        EXPECT_EQ(platform_block_free(raw), 0u);
        EXPECT_EQ(OVDLclose_image(hImage), FAX_OK);
        EXPECT_EQ(platform_test_live_blocks(), live);
    }
}

// The directory reader's reads: a short or failed read is not complete, and keeps only what was
// reported; a read that reports more than asked is complete with what was asked.
TEST(ScribblingHost, ReaderKeepsOnlyTheBytesTheHostReports) {
    struct Case {
        const char *what;
        uint32_t reported;
        ReadOutcome outcome;
        size_t delivered;
    } const cases[] = {
        {"complete", 8, ReadOutcome::complete, 8},      {"more than asked", 12, ReadOutcome::complete, 8},
        {"short", 3, ReadOutcome::short_read, 3},       {"nothing", 0, ReadOutcome::short_read, 0},
        {"failed", 0xFFFFFFFFu, ReadOutcome::error, 0},
    };
    const std::vector<uint8_t> bytes = strip_bytes(64);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFile file(bytes);
        file.readResult = [&](uint32_t, uint32_t, uint32_t) -> std::optional<uint32_t> { return c.reported; };
        uint8_t dest[8];
        std::memset(dest, 0xEE, sizeof dest);
        EXPECT_EQ(read_exactly(file.handle(), scribbling_procs(), dest, sizeof dest), c.outcome);
        std::vector<uint8_t> want = slice(bytes, 0, c.delivered);
        want.resize(sizeof dest, 0);
        EXPECT_EQ(std::vector<uint8_t>(dest, dest + sizeof dest), want);
    }
}

}  // namespace
