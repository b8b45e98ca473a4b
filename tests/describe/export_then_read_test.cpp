// Row reading after a raw export, through the exports: the export does not reposition reading.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fax/fax.h"
#include "host/memory_file.h"
#include "platform/platform_testing.h"
#include "writer/fax_file.h"

namespace {

using fax_host::FileCall;
using fax_host::MemoryFile;

std::vector<uint8_t> read_one_row(uint32_t hImage, uint32_t rowBytes) {
    std::vector<uint8_t> row(rowBytes, 0xEE);
    EXPECT_EQ(OVDLread_rows(hImage, row.data(), 1, rowBytes, 0, nullptr), static_cast<uint32_t>(FAX_OK));
    return row;
}

// A row as the module delivers it: black pixels are 0 bits (palette entry 0), white ones 1 bits.
// The width is a multiple of 8, so no padding bits are involved.
std::vector<uint8_t> delivered_row(const fax_writer::Bitmap &bitmap, uint32_t row) {
    auto first = bitmap.bits.begin() + row * bitmap.row_bytes();
    std::vector<uint8_t> bytes(first, first + bitmap.row_bytes());
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(~b);
    return bytes;
}

// One strip much longer than the 4096-byte read buffer. Reading goes on from the buffer after the
// export, then refills from where the export left the file (the strip's end), until positioned again.
TEST(ExportThenRead, ReadingGoesOnFromWhereTheExportLeftTheFile) {
    fax_writer::Bitmap bitmap = fax_writer::random_bitmap(1728, 200, 7, 0.05);
    fax_writer::Page page = fax_writer::fax_page(bitmap);
    fax_writer::Layout layout;
    std::vector<uint8_t> bytes = fax_writer::build_file({page}, {}, &layout);
    const auto stripBytes = static_cast<uint32_t>(page.strips[0].size());
    ASSERT_GT(stripBytes, 3u * 4096) << "the strip must outlast the read buffer";

    uint32_t live = platform_test_live_blocks();
    MemoryFile file(bytes);
    uint32_t hImage = 0;
    ASSERT_EQ(OVDLinit_image(file.file_spec(), &hImage, file.handle(), 0, 0, MemoryFile::procs()),
              static_cast<uint32_t>(FAX_OK));
    const uint32_t rowBytes = bitmap.row_bytes();
    EXPECT_EQ(read_one_row(hImage, rowBytes), delivered_row(bitmap, 0));

    uint32_t size = 0;
    uint32_t block = GetRawStripData(hImage, &size);
    ASSERT_NE(block, 0u);
    platform_block_free(block);
    EXPECT_EQ(size, stripBytes);
    const uint32_t exportEnd = file.position();
    EXPECT_EQ(exportEnd, layout.stripOffsets[0][0] + stripBytes);
    const size_t callsAfterExport = file.calls.size();

    // Rows that lie wholly in the buffer already read decode as before the export.
    EXPECT_EQ(read_one_row(hImage, rowBytes), delivered_row(bitmap, 1));
    uint32_t row = 2;
    while (file.calls.size() == callsAfterExport && row < bitmap.height) {
        read_one_row(hImage, rowBytes);
        ++row;
    }
    ASSERT_GT(file.calls.size(), callsAfterExport) << "reading must come to a refill";
    const FileCall &refill = file.calls[callsAfterExport];
    EXPECT_EQ(refill.proc, FileCall::read);
    EXPECT_EQ(refill.position, exportEnd) << "the refill reads from where the export left the file";

    // Positioning again brings back the page's own rows.
    ASSERT_EQ(OVDLset_row(hImage, 0), static_cast<uint32_t>(FAX_OK));
    for (uint32_t r = 0; r < bitmap.height; ++r)
        ASSERT_EQ(read_one_row(hImage, rowBytes), delivered_row(bitmap, r)) << "row " << r;

    EXPECT_EQ(OVDLclose_image(hImage), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(platform_test_live_blocks(), live);
}

}  // namespace
