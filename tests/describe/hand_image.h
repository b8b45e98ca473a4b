// hand_image.h: an image record put together by hand, as opening an image would leave it, for tests.
#ifndef FAX_TESTS_DESCRIBE_HAND_IMAGE_H
#define FAX_TESTS_DESCRIBE_HAND_IMAGE_H

#include <cstdint>
#include <vector>

#include "fax/interface/image_record.h"
#include "host/memory_file.h"

namespace describe_test {

// What goes into the record: the directory (initial values and derived fields unless changed),
// the tables beside it (an empty vector: no table, handle 0) and the file it reads.
struct ImageSetup {
    ImageSetup();
    DirectoryRecord dir;
    std::vector<uint32_t> stripOffsets;
    std::vector<uint32_t> stripByteCounts;
    std::vector<uint32_t> colorMap;
    uint32_t baseOffset = 0;
    fax_host::MemoryFile *file = nullptr;
};

// Allocates the record block (4096 bytes of buffer, empty) and its tables; returns hImage.
uint32_t make_image(const ImageSetup &setup);
// Frees the tables and the record, as closing the image does.
void free_image(uint32_t hImage);
// A copy of the whole record block, buffer included.
std::vector<uint8_t> record_bytes(uint32_t hImage);
// True when nothing holds a lock on the block.
bool unlocked(uint32_t block);

}  // namespace describe_test

#endif
