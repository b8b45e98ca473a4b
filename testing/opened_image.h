// opened_image.h: fax files opened through the exports over FileProcs in memory, as a host opens them.
#ifndef FAX_TESTING_OPENED_IMAGE_H
#define FAX_TESTING_OPENED_IMAGE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "fax/interface/image_record.h"
#include "host/memory_file.h"

namespace fax_testing {

// What the host's handle variable holds before OVDLinit_image, to see whether it was written.
constexpr uint32_t kUntouched = 0xDEADBEEF;

// Every test starts with an empty message slot and ends with as many live blocks as it began with.
class ImageTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

  private:
    uint32_t liveAtStart_ = 0;
};

// OVDLinit_image on the file, at baseOffset, through its FileProcs.
uint32_t init_image(fax_host::MemoryFile &file, uint32_t *hImage, uint32_t baseOffset = 0);

// An opening and what it answered; the test closes the image itself.
struct Opened {
    std::unique_ptr<fax_host::MemoryFile> file;
    uint32_t hImage = kUntouched;
    uint32_t result = 0;
    uint32_t message = 0;
};
// Puts `bytes` in a memory file and opens it with OVDLinit_image at baseOffset.
Opened open_bytes(std::vector<uint8_t> bytes, uint32_t baseOffset = 0);
// Runs OVDLinit_image again on an existing file (for hooks set before opening).
void open_file(Opened &image, uint32_t baseOffset = 0);

// `rows` rows read with OVDLread_rows (stride = decoded row, xOffset 0, no progress) from where
// reading stands, in decoding order: top-down.
std::vector<std::vector<uint8_t>> read_top_down(uint32_t hImage, uint32_t rows);

// An opening that must succeed, closed by the destructor, which also checks that the live-block
// count is back where it was before the opening.
class OpenedImage {
  public:
    explicit OpenedImage(std::vector<uint8_t> bytes, uint32_t baseOffset = 0);
    ~OpenedImage();
    OpenedImage(const OpenedImage &) = delete;
    OpenedImage &operator=(const OpenedImage &) = delete;

    std::vector<std::vector<uint8_t>> read(uint32_t rows) { return read_top_down(hImage, rows); }
    // The record behind the handle, for looking at its state.
    ImageRecord peek();

    fax_host::MemoryFile file;
    uint32_t hImage = 0;
    uint32_t openResult = 0;

  private:
    uint32_t liveBefore_;
};

// Opens the image on `file`, positions at row 0 of `page`, reads `rows` rows top-down in one call,
// closes the image and checks that no block is left.
std::vector<std::vector<uint8_t>> read_page_rows(fax_host::MemoryFile &file, uint32_t page, uint32_t rows);

}  // namespace fax_testing

#endif
