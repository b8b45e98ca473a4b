// Handles of blocks that are not live image records, passed as hImage: every export refuses them with
// message 4 and result 8 (GetRawStripData: 0) and changes nothing, neither the block nor the host's file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fax/common/message_slot.h"
#include "fax/fax.h"
#include "host/memory_file.h"
#include "platform/platform.h"
#include "platform/platform_testing.h"
#include "testing/fixtures.h"
#include "testing/opened_image.h"
#include "writer/bitmap.h"
#include "writer/fax_file.h"

namespace {

using namespace fax_writer;
using fax_testing::ImageTest;
using fax_testing::Opened;

class ForeignHandle : public ImageTest {};

// A page of 80 one-row strips: its strip tables hold 80 entries, more than a record's fixed fields.
std::vector<uint8_t> eighty_strip_file() {
    FaxPageOptions options;
    options.rowsPerStrip = 1;
    return build_file({fax_page(random_bitmap(64, 80, 11, 0.3), options)});
}

// A page of 8-bit samples with a colour map: a 3072-byte map, and a 1064-byte bitmap header.
std::vector<uint8_t> colour_map_file() {
    std::vector<uint32_t> map(3 * 256);
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint32_t>((i * 257) & 0xFFFF);
    Page page = fax_testing::plain_page(
        {short_entry(kTagBitsPerSample, 8), short_entry(kTagPhotometric, 3), table_entry(kTagColorMap, SHORT, map)});
    return build_file({page});
}

std::vector<uint8_t> block_bytes(uint32_t handle) {
    std::vector<uint8_t> bytes(platform_block_size(handle));
    const void *data = platform_block_lock(handle);
    if (data == nullptr) return {};
    std::memcpy(bytes.data(), data, bytes.size());
    platform_block_unlock(handle);
    return bytes;
}

// The directory of an opened image, through the export a host would use to find its table handles.
DirectoryRecord opened_directory(const Opened &image) {
    DirectoryRecord dir{};
    EXPECT_EQ(image.result, FAX_OK);
    EXPECT_EQ(GetTiffHeader(image.hImage, &dir), FAX_OK);
    return dir;
}

uint32_t gProgressCalls = 0;
uint32_t FAX_CALL count_progress(uint32_t, uint32_t, uint32_t) {
    ++gProgressCalls;
    return 1;
}

// Calls `call` with a pattern-filled T for the export to write into, and expects the pattern intact.
template <typename T, typename Call>
uint32_t expect_unwritten(const char *what, Call call) {
    T out;
    std::memset(&out, 0xA5, sizeof out);
    const T before = out;
    uint32_t result = call(&out);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << what << " written";
    return result;
}

// Every export that takes hImage, with what each may write filled with a pattern beforehand, so
// that a write shows. Each returns the export's result.
struct ExportCall {
    const char *name;
    std::function<uint32_t(uint32_t hImage)> call;
    uint32_t refused;  // the result for a handle that names no record
};

std::vector<ExportCall> every_image_export() {
    return {
        {"OVDLimg_name", [](uint32_t h) { return OVDLimg_name(h, 0); }, FAX_RESULT_BAD_HANDLE},
        {"OVDLopen", [](uint32_t h) { return OVDLopen(h, 0); }, FAX_RESULT_BAD_HANDLE},
        {"OVDLclose_keep", [](uint32_t h) { return OVDLclose_keep(h); }, FAX_RESULT_BAD_HANDLE},
        {"OVDLset_page", [](uint32_t h) { return OVDLset_page(h, 0); }, FAX_RESULT_BAD_HANDLE},
        {"OVDLget_page",
         [](uint32_t h) {
             return expect_unwritten<uint32_t>("page", [h](uint32_t *page) { return OVDLget_page(h, page); });
         },
         FAX_RESULT_BAD_HANDLE},
        {"OVDLread_rows",
         [](uint32_t h) {
             std::vector<uint8_t> rows(64, 0xA5);
             gProgressCalls = 0;
             ProgressBlock progress{};
             progress.callback = count_progress;
             progress.total = 8;
             uint32_t result = OVDLread_rows(h, rows.data(), 8, 8, 0, &progress);
             EXPECT_EQ(rows, std::vector<uint8_t>(64, 0xA5)) << "rows written";
             EXPECT_EQ(gProgressCalls, 0u) << "progress called";
             EXPECT_EQ(progress.done, 0u) << "progress counted";
             return result;
         },
         FAX_RESULT_BAD_HANDLE},
        {"OVDLset_row", [](uint32_t h) { return OVDLset_row(h, 5); }, FAX_RESULT_BAD_HANDLE},
        {"OVDLbuildDIBhead",
         [](uint32_t h) {
             return expect_unwritten<DibInfo>("DibInfo", [h](DibInfo *info) { return OVDLbuildDIBhead(h, info); });
         },
         FAX_RESULT_BAD_HANDLE},
        {"GetTiffHeader",
         [](uint32_t h) {
             return expect_unwritten<DirectoryRecord>("copy",
                                                      [h](DirectoryRecord *copy) { return GetTiffHeader(h, copy); });
         },
         FAX_RESULT_BAD_HANDLE},
        {"GetRawStripData",
         [](uint32_t h) {
             return expect_unwritten<uint32_t>("size", [h](uint32_t *size) { return GetRawStripData(h, size); });
         },
         0},
        // Last, since on a live block it would free it.
        {"OVDLclose_image", [](uint32_t h) { return OVDLclose_image(h); }, FAX_RESULT_BAD_HANDLE},
    };
}

// Passes `foreign` to every export; each must refuse it with message 4 and leave the block's bytes,
// the live blocks and the host's file exactly as they were.
void expect_refused_everywhere(const std::string &what, uint32_t foreign, const fax_host::MemoryFile &file) {
    const std::vector<uint8_t> bytes = block_bytes(foreign);
    const uint32_t live = platform_test_live_blocks();
    const size_t fileCalls = file.calls.size();
    for (const ExportCall &e : every_image_export()) {
        SCOPED_TRACE(what + " passed to " + e.name);
        store_message(FAX_MSG_NONE);
        EXPECT_EQ(e.call(foreign), e.refused);
        EXPECT_EQ(current_message(), FAX_MSG_BAD_HANDLE);
        EXPECT_EQ(block_bytes(foreign), bytes) << "the block changed";
        EXPECT_EQ(platform_test_live_blocks(), live) << "a block was made or freed";
        EXPECT_EQ(file.calls.size(), fileCalls) << "the host's file was used";
    }
}

// The reported crash: a strip table of 80 entries passed the size guess of the old lock check, so
// get_page answered from it and close_keep called the host's close through whatever it held.
TEST_F(ForeignHandle, StripByteCountsTableOfEightyStripsIsNoImage) {
    Opened image = fax_testing::open_bytes(eighty_strip_file());
    const DirectoryRecord dir = opened_directory(image);
    ASSERT_NE(dir.stripByteCounts, 0u);
    const std::vector<uint8_t> table = block_bytes(dir.stripByteCounts);
    ASSERT_EQ(table.size(), 80u * 4);

    uint32_t page = 0xA5A5A5A5;
    EXPECT_EQ(OVDLget_page(dir.stripByteCounts, &page), FAX_RESULT_BAD_HANDLE);
    EXPECT_EQ(current_message(), FAX_MSG_BAD_HANDLE);
    EXPECT_EQ(page, 0xA5A5A5A5u);
    store_message(FAX_MSG_NONE);
    EXPECT_EQ(OVDLclose_keep(dir.stripByteCounts), FAX_RESULT_BAD_HANDLE);
    EXPECT_EQ(current_message(), FAX_MSG_BAD_HANDLE);
    EXPECT_EQ(image.file->closeCount, 0);
    EXPECT_EQ(block_bytes(dir.stripByteCounts), table);

    // The image itself is untouched and still reads.
    EXPECT_EQ(OVDLclose_keep(image.hImage), FAX_OK);
    EXPECT_EQ(image.file->closeCount, 1);
    EXPECT_EQ(OVDLclose_image(image.hImage), FAX_OK);
}

TEST_F(ForeignHandle, StripTablesAndRawBlockAreRefusedByEveryExport) {
    Opened image = fax_testing::open_bytes(eighty_strip_file());
    const DirectoryRecord dir = opened_directory(image);
    uint32_t size = 0;
    uint32_t raw = GetRawStripData(image.hImage, &size);
    ASSERT_NE(raw, 0u);

    expect_refused_everywhere("the strip offsets", dir.stripOffsets, *image.file);
    expect_refused_everywhere("the strip byte counts", dir.stripByteCounts, *image.file);
    expect_refused_everywhere("the raw strips", raw, *image.file);

    EXPECT_EQ(platform_block_free(raw), 0u);
    std::vector<uint8_t> row(8);
    ProgressBlock progress{};
    EXPECT_EQ(OVDLset_row(image.hImage, 0), FAX_OK);
    EXPECT_EQ(OVDLread_rows(image.hImage, row.data(), 1, 8, 0, &progress), FAX_OK);
    EXPECT_EQ(OVDLclose_image(image.hImage), FAX_OK);
}

TEST_F(ForeignHandle, ColourMapAndBitmapBlockAreRefusedByEveryExport) {
    Opened image = fax_testing::open_bytes(colour_map_file());
    const DirectoryRecord dir = opened_directory(image);
    ASSERT_NE(dir.colorMap, 0u);
    DibInfo info{};
    ASSERT_EQ(OVDLbuildDIBhead(image.hImage, &info), FAX_OK);
    uint32_t bitmap = platform_block_from_address(info.bitmap);
    ASSERT_NE(bitmap, 0u);
    ASSERT_EQ(platform_block_size(bitmap), 40u + 4 * 256);

    expect_refused_everywhere("the colour map", dir.colorMap, *image.file);
    platform_block_unlock(bitmap);  // the host's block, unlocked as a host would before passing it on
    expect_refused_everywhere("the bitmap block", bitmap, *image.file);

    EXPECT_EQ(platform_block_free(bitmap), 0u);
    EXPECT_EQ(OVDLclose_image(image.hImage), FAX_OK);
}

TEST_F(ForeignHandle, FreedRecordIsRefusedByEveryExport) {
    Opened kept = fax_testing::open_bytes(eighty_strip_file());
    Opened freed = fax_testing::open_bytes(eighty_strip_file());
    ASSERT_EQ(kept.result, FAX_OK);
    ASSERT_EQ(freed.result, FAX_OK);
    ASSERT_EQ(OVDLclose_image(freed.hImage), FAX_OK);

    expect_refused_everywhere("a freed record", freed.hImage, *freed.file);
    EXPECT_EQ(kept.file->closeCount, 0);
    EXPECT_EQ(OVDLclose_image(kept.hImage), FAX_OK);
}

}  // namespace
