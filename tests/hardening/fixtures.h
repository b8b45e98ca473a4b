// fixtures.h: small fax files for the hardening tests, and reading a page's rows the plain way.
#ifndef FAX_TESTS_HARDENING_FIXTURES_H
#define FAX_TESTS_HARDENING_FIXTURES_H

#include <cstdint>
#include <vector>

#include "host/memory_file.h"
#include "writer/fax_file.h"

namespace hardening {

// A one-bit page of `bitmap`, strips of rowsPerStrip rows (0: one strip).
fax_writer::Page page_of(const fax_writer::Bitmap &bitmap, uint32_t rowsPerStrip = 0);

// A small two-page file: 40 x 6 and 24 x 5 pixels, the second page in strips of 2 rows.
std::vector<uint8_t> two_page_file();

// Opens the image, positions at row 0 of `page` and reads `rows` rows in one call; the rows come
// back top-down (the first decoded first). Closes the image and checks that no block is left.
std::vector<std::vector<uint8_t>> read_rows_top_down(fax_host::MemoryFile &file, uint32_t page, uint32_t rows);

// The rows the module delivers for a bitmap page: white pixels as 1 bits, black as 0.
std::vector<std::vector<uint8_t>> expected_rows(const fax_writer::Bitmap &bitmap);

}  // namespace hardening

#endif
