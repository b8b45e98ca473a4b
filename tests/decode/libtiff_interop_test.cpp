// The module against libtiff: faxes coded by libtiff's Group 3 encoder, their mark changed to "FF",
// deliver through the exports exactly the rows that libtiff decodes from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fax/fax.h"
#include "testing/checks.h"
#include "testing/fixtures.h"
#include "testing/hand_image.h"
#include "testing/opened_image.h"
#include "testing/libtiff_fax.h"
#include "writer/fax_file.h"

namespace {

using fax_testing::decoded_row;
using fax_testing::hex;
using fax_writer::Bitmap;

// One fax to code and compare. The options are given by position in the table below, so their
// order there must stay that of G3Options: fill bits, fill order, rows per strip, photometric.
struct Case {
    const char *name;
    std::vector<Bitmap> pages;
    libtiff_fax::G3Options options;
};

// Each page gets its own seed, 100 + p, so the pages are the same on every run but are drawn
// separately, which lets a decoder that stays on the wrong page show up as differing rows.
std::vector<Bitmap> text_pages(uint32_t width, uint32_t height, uint32_t count) {
    std::vector<Bitmap> pages;
    for (uint32_t p = 0; p < count; ++p) pages.push_back(fax_writer::text_like_bitmap(width, height, 100 + p));
    return pages;
}

TEST(LibtiffInterop, EveryRowMatchesLibtiffsDecoding) {
    // Strip heights that don't divide the page height leave a short last strip: 50 rows in strips
    // of 7 make seven full strips and one of a single row.
    const Case cases[] = {
        {"random, odd width, one strip", {fax_writer::random_bitmap(1001, 40, 1, 0.5)}, {false, 1, 0, 0}},
        {"random, fill bits, fill order 2, strips of 7",
         {fax_writer::random_bitmap(1728, 50, 2, 0.1), fax_writer::random_bitmap(333, 20, 3, 0.7)},
         {true, 2, 7, 0}},
        {"text, three pages, strips of 64", text_pages(1728, 300, 3), {false, 1, 64, 0}},
        {"text, fill bits, fill order 2, one strip", text_pages(1728, 200, 2), {true, 2, 0, 0}},
        {"text wider than 2560, strips of 16", text_pages(3000, 100, 1), {true, 1, 16, 0}},
        {"black is zero", {fax_writer::random_bitmap(200, 30, 4, 0.3)}, {false, 1, 10, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = libtiff_fax::write_g3(c.pages, c.options);
        // An empty result means libtiff refused; stopping here also keeps the accesses to file[0]
        // and file[1] within the vector.
        ASSERT_GE(file.size(), 8u) << "libtiff wrote no file";
        ASSERT_EQ(file[0], 'I');
        std::vector<Bitmap> reference;
        {
            // MemoryTiff keeps a reference to the vector, not a copy, so this block ends its life
            // before the mark in those same bytes is overwritten.
            libtiff_fax::MemoryTiff tiff(file);
            ASSERT_NE(tiff.tiff(), nullptr);
            for (uint16_t p = 0; p < c.pages.size(); ++p) {
                reference.push_back(tiff.decode_page(p));
                ASSERT_EQ(reference.back().bits, c.pages[p].bits) << "libtiff decodes page " << p << " as it was coded";
            }
        }
        // Only the two mark bytes change, so both decoders work from identical coded data.
        file[0] = file[1] = 'F';

        fax_testing::OpenedImage image(file);
        ASSERT_EQ(image.openResult, 1u);
        ASSERT_EQ(image.peek().dir.pageCount, c.pages.size());
        for (uint32_t p = 0; p < c.pages.size(); ++p) {
            const Bitmap &want = reference[p];
            // Page 0 is read without being selected, so this also relies on a newly opened image
            // standing at its first page.
            if (p != 0) {
                ASSERT_EQ(OVDLset_page(image.hImage, static_cast<int32_t>(p)), 1u);
            }
            ASSERT_EQ(OVDLset_row(image.hImage, 0), 1u);
            const std::vector<std::vector<uint8_t>> rows = image.read(want.height);
            uint32_t wrong = 0;
            // Both photometric conventions here paint the code's black runs as 0 bits.
            for (uint32_t y = 0; y < want.height; ++y) {
                const std::vector<uint8_t> wantRow = decoded_row(want, y, true);
                if (rows[y] == wantRow) continue;
                // Only the first three differing rows are printed, but counting goes on so that
                // the total is reported below.
                if (++wrong <= 3)
                    ADD_FAILURE() << "page " << p << " row " << y << ":\nhave " << hex(rows[y]) << "\nwant "
                                  << hex(wantRow);
            }
            EXPECT_EQ(wrong, 0u) << "rows of page " << p << " that differ from libtiff's";
        }
    }
}

TEST(LibtiffInterop, ZeroRunInsideAStripIsFill) {
    // Rows 0-2, 20,000 zero bytes, rows 3-9: libtiff takes the zeros for fill before row 3's EOL.
    const Bitmap bitmap = fax_writer::random_bitmap(1728, 10, 5, 0.2);
    fax_writer::FileOptions tiffMark;
    tiffMark.mark = {{'I', 'I'}};
    // The same page goes into both files, so the zeros lie at the same place in the coded rows for
    // both decoders.
    const fax_writer::Page page = fax_testing::page_with_zero_run(bitmap, 3, 20000);
    const std::vector<uint8_t> tiffFile = fax_writer::build_file({page}, tiffMark);
    libtiff_fax::MemoryTiff tiff(tiffFile);
    ASSERT_NE(tiff.tiff(), nullptr);
    const Bitmap reference = tiff.decode_page(0);
    // Without this check, a reference that had itself lost rows at the zeros could be taken for
    // the right answer.
    ASSERT_EQ(reference.bits, bitmap.bits) << "libtiff reads the rows as coded";

    fax_testing::OpenedImage image(fax_writer::build_file({page}));
    const std::vector<std::vector<uint8_t>> rows = image.read(10);
    for (uint32_t y = 0; y < 10; ++y) EXPECT_EQ(rows[y], decoded_row(reference, y)) << "row " << y;
}

}  // namespace
