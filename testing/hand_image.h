// hand_image.h: image records put together by hand, as opening an image would leave them, and views into a record.
#ifndef FAX_TESTING_HAND_IMAGE_H
#define FAX_TESTING_HAND_IMAGE_H

#include <cstdint>
#include <vector>

#include "fax/interface/image_record.h"
#include "host/memory_file.h"

namespace fax_testing {

// What goes into a record: the directory (initial values and derived fields unless changed), the
// tables beside it (an empty vector: no table, handle 0), the file it reads and its buffer's size.
struct ImageSetup {
    ImageSetup();
    DirectoryRecord dir;
    std::vector<uint32_t> stripOffsets;
    std::vector<uint32_t> stripByteCounts;
    std::vector<uint32_t> colorMap;
    uint32_t baseOffset = 0;
    int32_t bufSize = 4096;
    fax_host::MemoryFile *file = nullptr;
};

// Allocates the record block (its buffer empty, the bit reader clear) and its tables; returns hImage.
uint32_t make_image(const ImageSetup &setup);
// Frees the tables and the record, as closing the image does.
void free_image(uint32_t hImage);

// A record by hand over coded data in memory, for calling the decoder directly.
class HandRecord {
  public:
    HandRecord(std::vector<uint8_t> data, uint32_t width, uint32_t photometric = 0, uint32_t fillOrder = 1,
               int32_t bufSize = 4096);
    ~HandRecord();
    HandRecord(const HandRecord &) = delete;
    HandRecord &operator=(const HandRecord &) = delete;

    // Decodes the next row into a buffer with guard bytes after it; a test failure if they changed.
    std::vector<uint8_t> next_row();

    fax_host::MemoryFile file;
    uint32_t block = 0;
    ImageRecord *record = nullptr;  // locked for the fixture's lifetime
};

// A copy of the record's fixed fields and of its tables' entries, as many as the record keeps
// beside it. Fails the test when a table block is not exactly that long.
struct RecordView {
    ImageRecord record{};
    std::vector<uint32_t> stripOffsets, stripByteCounts, colorMap;
};
RecordView view(uint32_t hImage);

// The record's fields written as decoding would leave them, to see what an operation resets.
void set_row_state(uint32_t hImage, uint32_t curRow, uint32_t lCodes, int32_t bitCount, int32_t bufPos);

}  // namespace fax_testing

#endif
