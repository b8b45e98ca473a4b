// image_test_support.h: opening fax files built by the writer through the exports, and looking into the record.
#ifndef FAX_TESTS_INTERFACE_IMAGE_TEST_SUPPORT_H
#define FAX_TESTS_INTERFACE_IMAGE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fax/interface/image_record.h"
#include "host/memory_file.h"
#include "writer/fax_file.h"

namespace image_test {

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

// A page the reader accepts: 16 x 4 pixels, Group 3, one strip of 4 bytes, plus `extra` entries.
fax_writer::Page plain_page(std::vector<fax_writer::Entry> extra = {});

// A copy of the record's fixed fields and of its tables' entries, as many as the record keeps
// beside it. Fails the test when a table block is not exactly that long.
struct RecordView {
    ImageRecord record{};
    std::vector<uint32_t> stripOffsets, stripByteCounts, colorMap;
};
RecordView view(uint32_t hImage);

// The record's fields written as decoding would leave them, to see what an operation resets.
void set_row_state(uint32_t hImage, uint32_t curRow, uint32_t lCodes, int32_t bitCount, int32_t bufPos);

// One field of a DirectoryRecord by offset and width, for tables of expected values.
struct FieldWant {
    const char *name;
    size_t offset;
    size_t width;
    uint32_t want;
};
#define FAX_FIELD(field, value) \
    ::image_test::FieldWant { #field, offsetof(DirectoryRecord, field), sizeof(DirectoryRecord::field), value }
uint32_t field_value(const DirectoryRecord &dir, const FieldWant &field);

// A failure "what: have X, want Y" when the two differ.
void expect_value(const std::string &what, uint64_t have, uint64_t want);

}  // namespace image_test

#endif
