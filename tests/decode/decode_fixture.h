// decode_fixture.h: records and images for the decode tests, and the rows a bitmap should decode to.
#ifndef FAX_TESTS_DECODE_DECODE_FIXTURE_H
#define FAX_TESTS_DECODE_DECODE_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "fax/interface/image_record.h"
#include "host/memory_file.h"
#include "writer/bitmap.h"
#include "writer/fax_file.h"

namespace decode_test {

// An image record put together by hand over coded data in memory, as opening leaves it: the buffer
// empty and the bit reader clear. For calling the decoder directly.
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

// An image opened through OVDLinit_image over a file in memory; closed by the destructor, which
// also checks that the live-block count is back where it was before the opening.
class OpenedImage {
  public:
    explicit OpenedImage(std::vector<uint8_t> bytes, uint32_t baseOffset = 0,
                         const FileProcs *procs = fax_host::MemoryFile::procs());
    ~OpenedImage();
    OpenedImage(const OpenedImage &) = delete;
    OpenedImage &operator=(const OpenedImage &) = delete;

    // Delivers `rows` rows with OVDLread_rows (stride = decoded row, xOffset 0, no progress) and
    // returns them in decoding order.
    std::vector<std::vector<uint8_t>> read(uint32_t rows);
    // The record behind the handle, for looking at its state; unlocks on destruction of the view.
    ImageRecord peek();

    fax_host::MemoryFile file;
    uint32_t hImage = 0;
    uint32_t openResult = 0;

  private:
    uint32_t liveBefore_;
};

// The memory file's procedures with a read that, after an honest read, fills the rest of the
// buffer with 0x88 bytes (white 3, black 3, ...), as hosts do with their scratch: the count it reports is the truth.
const FileProcs *scribbling_procs();

// Row y of the bitmap as the decoder delivers it: painted (black when paintBlack, else white) pixels
// 0, the others and the bits past the width 1.
std::vector<uint8_t> decoded_row(const fax_writer::Bitmap &bitmap, uint32_t y, bool paintBlack = true);

// The bitmap as one strip with an EOL before every row (fill bits on), and `zeros` zero bytes
// inserted before the EOL of row `at`: zeros that the EOL's fill takes in.
fax_writer::Page page_with_zero_run(const fax_writer::Bitmap &bitmap, uint32_t at, size_t zeros);

// Bytes as "E7 FF", for failure messages.
std::string hex(const std::vector<uint8_t> &bytes);

uint8_t reverse_byte(uint8_t byte);

}  // namespace decode_test

#endif
