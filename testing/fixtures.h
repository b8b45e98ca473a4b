// fixtures.h: fax files made by the writer for tests and fuzz seeds, and the rows the module should deliver for them.
#ifndef FAX_TESTING_FIXTURES_H
#define FAX_TESTING_FIXTURES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "writer/fax_file.h"

namespace fax_testing {

// How a bitmap becomes a page: its strips, how it is coded, and what two of its entries claim.
struct PageSpec {
    uint32_t rowsPerStrip = 10;  // a test page spans several strips unless told otherwise; 0: one strip
    // The value the RowsPerStrip entry gets instead of rowsPerStrip, or nullopt to leave the entry out.
    std::optional<std::optional<uint32_t>> storedRowsPerStrip;
    uint32_t compression = 3;
    fax_writer::EncodeOptions encode;  // fill order, fill bits, EOLs
};
fax_writer::Page make_page(const fax_writer::Bitmap &bitmap, const PageSpec &spec);
// A Group 3 page of the bitmap in strips of rowsPerStrip rows (0: one strip).
fax_writer::Page page_of(const fax_writer::Bitmap &bitmap, uint32_t rowsPerStrip = 0);

// A small two-page file: 40 x 6 and 24 x 5 pixels, the second page in strips of 2 rows.
std::vector<uint8_t> two_page_file();

// A page the reader accepts: 16 x 4 pixels, Group 3, one strip of 4 bytes, plus `extra` entries.
fax_writer::Page plain_page(std::vector<fax_writer::Entry> extra = {});

// The bitmap as one strip with an EOL before every row (fill bits on), and `zeros` zero bytes
// inserted before the EOL of row `at`: zero fill before an EOL, which any length of it may hold.
fax_writer::Page page_with_zero_run(const fax_writer::Bitmap &bitmap, uint32_t at, size_t zeros);
// Ten rows of text-like noise, 64 pixels wide, with `zeros` zero bytes after the third row's code.
std::vector<uint8_t> zero_run_file(uint32_t zeros);

// Row y of the bitmap as the decoder delivers it: painted (black when paintBlack, else white)
// pixels 0, the others and the bits past the width 1.
std::vector<uint8_t> decoded_row(const fax_writer::Bitmap &bitmap, uint32_t y, bool paintBlack = true);
// Every row of the bitmap so, top-down.
std::vector<std::vector<uint8_t>> decoded_rows(const fax_writer::Bitmap &bitmap);

}  // namespace fax_testing

#endif
