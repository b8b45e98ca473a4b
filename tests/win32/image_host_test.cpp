// A multi-page fax file on disk, opened, described and read through fax.dll with FileProcs over a
// Windows file handle, as a host on this platform does it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "fax/fax.h"
#include "tests/win32/fax_dll.h"
#include "tests/win32/windows_file.h"
#include "writer/bitmap.h"
#include "writer/fax_file.h"

namespace win32_host {
namespace {

// The exports the test drives, each through the pointer type the header declares.
struct Exports {
    explicit Exports(const FaxDll &dll)
        : init_image(dll.get<decltype(&OVDLinit_image)>("OVDLinit_image")),
          close_image(dll.get<decltype(&OVDLclose_image)>("OVDLclose_image")),
          open(dll.get<decltype(&OVDLopen)>("OVDLopen")),
          close_keep(dll.get<decltype(&OVDLclose_keep)>("OVDLclose_keep")),
          read_rows(dll.get<decltype(&OVDLread_rows)>("OVDLread_rows")),
          set_row(dll.get<decltype(&OVDLset_row)>("OVDLset_row")),
          build_dib_head(dll.get<decltype(&OVDLbuildDIBhead)>("OVDLbuildDIBhead")),
          set_page(dll.get<decltype(&OVDLset_page)>("OVDLset_page")),
          get_page(dll.get<decltype(&OVDLget_page)>("OVDLget_page")),
          verify_img(dll.get<decltype(&OVDLverify_img)>("OVDLverify_img")),
          get_raw_strip_data(dll.get<decltype(&GetRawStripData)>("GetRawStripData")),
          get_tiff_header(dll.get<decltype(&GetTiffHeader)>("GetTiffHeader")) {}

    decltype(&OVDLinit_image) init_image;
    decltype(&OVDLclose_image) close_image;
    decltype(&OVDLopen) open;
    decltype(&OVDLclose_keep) close_keep;
    decltype(&OVDLread_rows) read_rows;
    decltype(&OVDLset_row) set_row;
    decltype(&OVDLbuildDIBhead) build_dib_head;
    decltype(&OVDLset_page) set_page;
    decltype(&OVDLget_page) get_page;
    decltype(&OVDLverify_img) verify_img;
    decltype(&GetRawStripData) get_raw_strip_data;
    decltype(&GetTiffHeader) get_tiff_header;
};

// Two pages of different sizes; the first in strips of 16 rows, so reading it changes strips.
struct Fixture {
    std::vector<fax_writer::Bitmap> bitmaps;
    std::vector<fax_writer::Page> pages;
    std::vector<uint8_t> bytes;
};

Fixture two_page_file() {
    Fixture f;
    f.bitmaps = {fax_writer::text_like_bitmap(200, 40, 7), fax_writer::random_bitmap(72, 9, 3, 0.3)};
    fax_writer::FaxPageOptions stripped;
    stripped.rowsPerStrip = 16;
    f.pages = {fax_writer::fax_page(f.bitmaps[0], stripped), fax_writer::fax_page(f.bitmaps[1])};
    f.bytes = fax_writer::build_file(f.pages);
    return f;
}

// Rows come bottom-up, one bit per pixel, white as 1 bits. Returns "" when every pixel of `bitmap`'s
// rows [first, first + count) is where it belongs in `delivered`, else where the first one differs.
std::string compare_rows(const fax_writer::Bitmap &bitmap, uint32_t first, uint32_t count,
                         const std::vector<uint8_t> &delivered, uint32_t stride) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *place = delivered.data() + (count - 1 - i) * stride;
        for (uint32_t x = 0; x < bitmap.width; ++x) {
            bool white = (place[x / 8] >> (7 - x % 8)) & 1;
            if (white == bitmap.pixel(x, first + i))
                return "row " + std::to_string(first + i) + " pixel " + std::to_string(x) + ": have " +
                       (white ? "white" : "black") + ", want " + (white ? "black" : "white");
        }
    }
    return "";
}

std::vector<uint8_t> read_rows(const Exports &fax, uint32_t hImage, uint32_t count, uint32_t stride,
                               ProgressBlock *progress, uint32_t *result) {
    std::vector<uint8_t> rows(count * stride);
    *result = fax.read_rows(hImage, rows.data(), count, stride, 0, progress);
    return rows;
}

// Counts its calls; the module calls it with the exports' convention.
uint32_t FAX_CALL count_progress(uint32_t ctx, uint32_t percent, uint32_t user) {
    auto *calls = reinterpret_cast<std::vector<uint32_t> *>(static_cast<uintptr_t>(ctx));
    calls->push_back(percent);
    return user;  // nonzero: go on
}

TEST(FaxDllImage, MultiPageFileIsOpenedDescribedAndReadThroughWindowsFileHandles) {
    FaxDll dll;
    ASSERT_NE(dll.module(), nullptr);
    Exports fax(dll);
    Fixture f = two_page_file();
    TemporaryFile onDisk(f.bytes);
    ASSERT_FALSE(onDisk.path().empty());
    EXPECT_EQ(fax.verify_img(f.bytes.data(), 0, 0), 1u);

    WindowsFileCounts before = windows_file_counts();
    uint32_t file = open_windows_file(onDisk.path());
    ASSERT_NE(file, 0u);
    uint32_t hImage = 0;
    ASSERT_EQ(fax.init_image(onDisk.path().c_str(), &hImage, file, 0, 0, windows_file_procs()), FAX_OK);

    DibInfo info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(fax.build_dib_head(hImage, &info), FAX_OK);
    EXPECT_EQ(info.width, 200u);
    EXPECT_EQ(info.height, 40u);
    EXPECT_EQ(info.pageCount, 2u);
    ASSERT_NE(info.bitmap, nullptr);
    EXPECT_EQ(info.bitmap->bmiHeader.biBitCount, 1);
    EXPECT_EQ(info.bitmap->bmiHeader.biClrUsed, 2u);
    // The bitmap block is the host's: a real global-memory block, locked once.
    HGLOBAL bitmapBlock = GlobalHandle(info.bitmap);
    ASSERT_NE(bitmapBlock, nullptr);
    EXPECT_EQ(GlobalSize(bitmapBlock), 48u);
    EXPECT_EQ(GlobalUnlock(bitmapBlock), FALSE);
    EXPECT_EQ(GlobalFree(bitmapBlock), nullptr);

    // Page 0 in two calls across its strip boundaries, the second with progress.
    const uint32_t stride = 25;
    uint32_t result = 0;
    std::vector<uint8_t> top = read_rows(fax, hImage, 20, stride, nullptr, &result);
    ASSERT_EQ(result, FAX_OK);
    EXPECT_EQ(compare_rows(f.bitmaps[0], 0, 20, top, stride), "");
    std::vector<uint32_t> percents;
    ProgressBlock progress{
        count_progress, 100, 20 * stride, 0, 0, 1, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&percents))};
    std::vector<uint8_t> bottom = read_rows(fax, hImage, 20, stride, &progress, &result);
    ASSERT_EQ(result, FAX_OK);
    EXPECT_EQ(compare_rows(f.bitmaps[0], 20, 20, bottom, stride), "");
    EXPECT_EQ(percents, (std::vector<uint32_t>{25, 50, 75, 100})) << "a call each time more than 100 bytes are pending";
    EXPECT_EQ(progress.done, 500u);

    // Page 1, positioned with set_row after the switch.
    ASSERT_EQ(fax.set_page(hImage, 1), FAX_OK);
    uint32_t page = 99;
    ASSERT_EQ(fax.get_page(hImage, &page), FAX_OK);
    EXPECT_EQ(page, 1u);
    DirectoryRecord record;
    ASSERT_EQ(fax.get_tiff_header(hImage, &record), FAX_OK);
    EXPECT_EQ(record.imageWidth, 72u);
    EXPECT_EQ(record.imageLength, 9u);
    ASSERT_EQ(fax.set_row(hImage, 0), FAX_OK);
    std::vector<uint8_t> second = read_rows(fax, hImage, 9, 9, nullptr, &result);
    ASSERT_EQ(result, FAX_OK);
    EXPECT_EQ(compare_rows(f.bitmaps[1], 0, 9, second, 9), "");

    // The coded strip, byte for byte, in a block the host frees with the kernel.
    uint32_t size = 0;
    HGLOBAL raw = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(fax.get_raw_strip_data(hImage, &size)));
    ASSERT_NE(raw, nullptr);
    ASSERT_EQ(size, f.pages[1].strips[0].size());
    auto *bytes = static_cast<const uint8_t *>(GlobalLock(raw));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), f.pages[1].strips[0]);
    GlobalUnlock(raw);
    EXPECT_EQ(GlobalFree(raw), nullptr);

    // Idle: the file is closed, then reopened through the fileSpec.
    ASSERT_EQ(fax.close_keep(hImage), FAX_OK);
    ASSERT_EQ(fax.open(hImage, 0), FAX_OK);
    ASSERT_EQ(fax.set_row(hImage, 0), FAX_OK);
    std::vector<uint8_t> again = read_rows(fax, hImage, 9, 9, nullptr, &result);
    ASSERT_EQ(result, FAX_OK);
    EXPECT_EQ(compare_rows(f.bitmaps[1], 0, 9, again, 9), "");

    ASSERT_EQ(fax.close_image(hImage), FAX_OK);
    const WindowsFileCounts &after = windows_file_counts();
    EXPECT_EQ(after.opens - before.opens, 1) << "one reopen";
    EXPECT_EQ(after.closes - before.closes, 2) << "closed at close_keep and at close_image";
    EXPECT_GT(after.reads, before.reads);
}

TEST(FaxDllImage, ReopenFailsWhenTheFileIsGone) {
    FaxDll dll;
    ASSERT_NE(dll.module(), nullptr);
    Exports fax(dll);
    Fixture f = two_page_file();
    uint32_t hImage = 0;
    std::string path;  // the fileSpec: it outlives the file
    {
        TemporaryFile onDisk(f.bytes);
        path = onDisk.path();
        uint32_t file = open_windows_file(path);
        ASSERT_NE(file, 0u);
        ASSERT_EQ(fax.init_image(path.c_str(), &hImage, file, 0, 0, windows_file_procs()), FAX_OK);
        ASSERT_EQ(fax.close_keep(hImage), FAX_OK);
    }
    EXPECT_EQ(fax.open(hImage, 0), FAX_RESULT_OPEN_FAILED);
    char text[64];
    dll.get<decltype(&OVDLerror_string)>("OVDLerror_string")(text, sizeof text);
    EXPECT_STREQ(text, "Cannot open file.");
    EXPECT_EQ(fax.close_image(hImage), FAX_OK);
}

}  // namespace
}  // namespace win32_host
