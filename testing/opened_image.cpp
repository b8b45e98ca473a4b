// opened_image.cpp: openings through the exports, and reading their rows top-down.
#include "testing/opened_image.h"

#include "fax/common/message_slot.h"
#include "fax/fax.h"
#include "platform/platform.h"
#include "platform/platform_testing.h"

namespace fax_testing {

void ImageTest::SetUp() {
    store_message(FAX_MSG_NONE);
    liveAtStart_ = platform_test_live_blocks();
}

void ImageTest::TearDown() {
    platform_test_fail_allocation(0);
    EXPECT_EQ(platform_test_live_blocks(), liveAtStart_) << "have live blocks left behind";
}

uint32_t init_image(fax_host::MemoryFile &file, uint32_t *hImage, uint32_t baseOffset) {
    return OVDLinit_image(file.file_spec(), hImage, file.handle(), baseOffset, 0, fax_host::MemoryFile::procs());
}

// Clears the message slot and resets the handle first, so that the message and handle recorded
// come from this opening and not from an earlier one.
void open_file(Opened &image, uint32_t baseOffset) {
    store_message(FAX_MSG_NONE);
    image.hImage = kUntouched;
    image.result = init_image(*image.file, &image.hImage, baseOffset);
    image.message = current_message();
}

Opened open_bytes(std::vector<uint8_t> bytes, uint32_t baseOffset) {
    Opened image;
    // Held on the heap, so the memory file keeps its address when the Opened is moved.
    image.file = std::make_unique<fax_host::MemoryFile>(std::move(bytes));
    open_file(image, baseOffset);
    return image;
}

std::vector<std::vector<uint8_t>> read_top_down(uint32_t hImage, uint32_t rows) {
    DirectoryRecord dir{};
    EXPECT_EQ(GetTiffHeader(hImage, &dir), static_cast<uint32_t>(FAX_OK));
    // Used as the stride too, so rows lie without gaps: 1728 pixels give 216 bytes.
    const size_t rowBytes = (uint64_t{dir.imageWidth} + 7) / 8;
    std::vector<uint8_t> dest(rows * rowBytes);
    if (rows != 0) {
        EXPECT_EQ(OVDLread_rows(hImage, dest.data(), rows, static_cast<uint32_t>(rowBytes), 0, nullptr),
                  static_cast<uint32_t>(FAX_OK));
    }
    // The first row decoded lands at the bottom of the buffer.
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t i = 0; i < rows; ++i) {
        // Undoes the bottom-up order: of 3 rows, the first decoded starts at 2 * rowBytes.
        const uint8_t *place = dest.data() + (rows - 1 - i) * rowBytes;
        out.emplace_back(place, place + rowBytes);
    }
    return out;
}

// The file member is built before the count is taken, so blocks it may hold belong to the
// baseline. The destructor compares while the file still exists.
OpenedImage::OpenedImage(std::vector<uint8_t> bytes, uint32_t baseOffset)
    : file(std::move(bytes)), liveBefore_(platform_test_live_blocks()) {
    openResult = init_image(file, &hImage, baseOffset);
    EXPECT_EQ(openResult, static_cast<uint32_t>(FAX_OK)) << "OVDLinit_image";
}

OpenedImage::~OpenedImage() {
    // After a failed opening there is no image to close, but the block count is still checked.
    if (openResult == FAX_OK) {
        EXPECT_EQ(OVDLclose_image(hImage), static_cast<uint32_t>(FAX_OK));
    }
    EXPECT_EQ(platform_test_live_blocks(), liveBefore_) << "blocks left alive after closing the image";
}

// Locks the block just long enough to copy it. The result is a snapshot: later reads do not show
// in it.
ImageRecord OpenedImage::peek() {
    const auto *record = static_cast<const ImageRecord *>(platform_block_lock(hImage));
    ImageRecord copy = *record;
    platform_block_unlock(hImage);
    return copy;
}

std::vector<std::vector<uint8_t>> read_page_rows(fax_host::MemoryFile &file, uint32_t page, uint32_t rows) {
    const uint32_t live = platform_test_live_blocks();
    uint32_t hImage = 0;
    EXPECT_EQ(init_image(file, &hImage), static_cast<uint32_t>(FAX_OK));
    // EXPECT_EQ does not stop the function, so a missing handle must end it here.
    if (hImage == 0) return {};
    // Page first, then row: read_top_down takes rows from wherever reading stands.
    EXPECT_EQ(OVDLset_page(hImage, static_cast<int32_t>(page)), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(OVDLset_row(hImage, 0), static_cast<uint32_t>(FAX_OK));
    std::vector<std::vector<uint8_t>> out = read_top_down(hImage, rows);
    EXPECT_EQ(OVDLclose_image(hImage), static_cast<uint32_t>(FAX_OK));
    EXPECT_EQ(platform_test_live_blocks(), live);
    return out;
}

}  // namespace fax_testing
