// One file of the foreign-encoder corpus, named on the command line, read through the exports: the
// same page count as libtiff finds, and on every page the rows that libtiff decodes from the file
// with its mark set back to "II".
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fax/fax.h"
#include "testing/checks.h"
#include "testing/fixtures.h"
#include "testing/libtiff_fax.h"
#include "testing/opened_image.h"

namespace {

std::string corpusFile;

std::vector<uint8_t> read_whole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool has_black(const fax_writer::Bitmap &page) {
    for (uint8_t byte : page.bits)
        if (byte != 0) return true;
    return false;
}

TEST(ForeignFile, EveryPageMatchesLibtiff) {
    SCOPED_TRACE(corpusFile);
    std::vector<uint8_t> file = read_whole(corpusFile);
    ASSERT_GE(file.size(), 8u) << "no corpus file here: was it made?";
    ASSERT_EQ(std::string(file.begin(), file.begin() + 4), std::string("FF*\0", 4)) << "the corpus marks files FF";

    std::vector<uint8_t> tiff = file;
    tiff[0] = tiff[1] = 'I';
    const std::vector<libtiff_fax::PageDirectory> directories = libtiff_fax::read_directories(tiff);
    ASSERT_FALSE(directories.empty()) << "libtiff cannot read the file";
    std::vector<fax_writer::Bitmap> reference;
    {
        libtiff_fax::MemoryTiff reader(tiff);
        for (uint16_t p = 0; p < directories.size(); ++p) {
            reference.push_back(reader.decode_page(p));
            ASSERT_NE(reference.back().height, 0u) << "libtiff cannot decode page " << p;
            // A page that decodes blank would compare nothing of interest.
            ASSERT_TRUE(has_black(reference.back())) << "page " << p << " has no black run";
        }
    }

    fax_testing::OpenedImage image(file);
    ASSERT_EQ(image.openResult, FAX_OK);
    ASSERT_EQ(image.peek().dir.pageCount, directories.size());
    for (uint32_t p = 0; p < reference.size(); ++p) {
        const fax_writer::Bitmap &want = reference[p];
        if (p != 0) {
            ASSERT_EQ(OVDLset_page(image.hImage, static_cast<int32_t>(p)), FAX_OK);
        }
        ASSERT_EQ(OVDLset_row(image.hImage, 0), FAX_OK);
        const DirectoryRecord dir = image.peek().dir;
        ASSERT_EQ(dir.imageWidth, want.width) << "page " << p;
        ASSERT_EQ(dir.imageLength, want.height) << "page " << p;
        const std::vector<std::vector<uint8_t>> rows = image.read(want.height);
        // libtiff's samples are the code's colours, 1 for a black run, whatever the page's
        // photometric value. The module paints black runs as 0 bits for photometric 0 and, decoding
        // those pages as if they were 0, for photometric 1 too: a min-is-black page comes out as the
        // inverse of what libtiff shows for it.
        const auto wanted = [&want](uint32_t y) { return fax_testing::decoded_row(want, y, true); };
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < want.height; ++y) {
            const std::vector<uint8_t> wantRow = wanted(y);
            if (rows[y] == wantRow) continue;
            if (++wrong <= 3)
                ADD_FAILURE() << "page " << p << " (photometric " << directories[p].photometric << ") row " << y
                              << ":\nhave " << fax_testing::hex(rows[y]) << "\nwant " << fax_testing::hex(wantRow);
        }
        EXPECT_EQ(wrong, 0u) << "rows of page " << p << " that differ from libtiff's";

        // Positioning inside the page skips the rows before it in their strip, fill and all. It goes
        // to a row unlike the one before it, so that a skip off by one shows.
        uint32_t middle = std::max(want.height / 2, 1u);
        while (middle + 1 < want.height && wanted(middle) == wanted(middle - 1)) ++middle;
        ASSERT_EQ(OVDLset_row(image.hImage, middle), FAX_OK);
        const std::vector<std::vector<uint8_t>> after = image.read(want.height - middle);
        for (uint32_t y = middle; y < want.height; ++y) {
            ASSERT_EQ(after[y - middle], wanted(y))
                << "page " << p << " row " << y << " read after set_row(" << middle << ")";
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [gtest options] FILE.tqx\n", argv[0]);
        return 2;
    }
    corpusFile = argv[1];
    return RUN_ALL_TESTS();
}
