// End-to-end round trips through the built faxtool: `make` a fax file from PBM images, `convert`
// it, and read every output format back with an independent reader.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <cstdio>

#include "faxtool_run.h"

namespace faxtool_test {
namespace {

using fax_writer::Bitmap;

// One variant of the coding options. The name becomes the suffix of the gtest case, so it has to
// be unique and made of letters, digits and underscores. The options go to `make` as they are,
// between the output name and the input.
struct MakeCase {
    const char *name;
    uint32_t width, height;
    std::vector<std::string> makeOptions;
};

class MakeThenConvert : public testing::TestWithParam<MakeCase> {};

// make then convert -f pbm gives the input back bit for bit, whatever the coding options.
TEST_P(MakeThenConvert, PbmOutputEqualsTheInput) {
    const MakeCase &c = GetParam();
    ScratchFolder folder;
    std::vector<Bitmap> pages = {test_page(c.width, c.height, 1), test_page(c.width, c.height, 2)};
    std::vector<uint8_t> stream = pbm_bytes(pages[0]);
    std::vector<uint8_t> second = pbm_bytes(pages[1]);
    stream.insert(stream.end(), second.begin(), second.end());  // one PBM stream, two images
    write_file(folder.file("in.pbm"), stream);

    std::vector<std::string> make = {"make", "-o", "t.tqx"};
    make.insert(make.end(), c.makeOptions.begin(), c.makeOptions.end());
    make.push_back("in.pbm");
    RunResult made = run_faxtool(folder, make);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.err, "");

    // Without --stretch none the normal_resolution case would come back with 80 rows instead of
    // its 40, since a normal page has its rows doubled by default.
    RunResult converted = run_faxtool(folder, {"convert", "-f", "pbm", "--stretch", "none", "t.tqx"});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_EQ(converted.out + converted.err, "") << "faxtool is silent unless asked";
    for (size_t i = 0; i < pages.size(); ++i) {
        char name[32];
        // With no -o the output takes the input's name plus a page number from 1, padded to three
        // digits: t.tqx gives t-001.pbm and t-002.pbm, one image in each.
        std::snprintf(name, sizeof name, "t-%03zu.pbm", i + 1);
        std::vector<Bitmap> back = parse_pbm(read_file(folder.file(name)));
        ASSERT_EQ(back.size(), 1u) << name;
        EXPECT_EQ(compare_bitmaps(back[0], pages[i]), "") << name;
    }
}

// The heights leave a short last strip in several cases: 50 rows by 16 gives three full strips and
// one of 2, 33 by 10 leaves 3, 9 by 4 leaves 1 and 40 by 7 leaves 5. Widths such as 203 (25 bytes
// and 3 bits) and 1 end inside a byte. 5200 is beyond 2560, the longest run that one T.4 make-up
// code can express.
INSTANTIATE_TEST_SUITE_P(
    CodingOptions, MakeThenConvert,
    testing::Values(MakeCase{"one_strip_msb_first", 203, 61, {}}, MakeCase{"lsb_first", 203, 61, {"--fill-order", "2"}},
                    MakeCase{"strips_of_one_row", 77, 30, {"--rows-per-strip", "1"}},
                    MakeCase{"strips_of_16_lsb_first_fill_bits",
                             1729,
                             50,
                             {"--rows-per-strip", "16", "--fill-order", "2", "--fill-bits"}},
                    MakeCase{"strip_size_not_dividing_height", 1, 33, {"--rows-per-strip", "10"}},
                    MakeCase{"wide_runs", 5200, 9, {"--rows-per-strip", "4"}},
                    MakeCase{"normal_resolution", 1728, 40, {"--resolution", "normal", "--rows-per-strip", "7"}}),
    [](const testing::TestParamInfo<MakeCase> &info) { return std::string(info.param.name); });

// Plain PBM ("P1"), with comments and no spaces between digits, makes the same page as raw PBM.
TEST(MakeInput, PlainPbmWithCommentsReadsLikeRawPbm) {
    ScratchFolder folder;
    // The bytes spell "P1", the comment line "# x", the size "5 2", then the rows 10001 and 01110.
    // The digits of a row touch, so a reader that splits on white space would take each row for
    // one number.
    write_file(folder.file("plain.pbm"),
               std::vector<uint8_t>{'P', '1', '\n', '#', ' ',  'x', '\n', '5', ' ', '2', '\n', '1',
                                    '0', '0', '0',  '1', '\n', '0', '1',  '1', '1', '0', '\n'});
    ASSERT_EQ(run_faxtool(folder, {"make", "-o", "p.tqx", "plain.pbm"}).exitCode, 0);
    // The -o - sends the PBM to standard output, so the page is parsed from the captured text. The
    // stretch is left at its default, so the two rows come back as two only because `make` does
    // not mark the page as normal resolution by default.
    RunResult converted = run_faxtool(folder, {"convert", "-f", "pbm", "-o", "-", "p.tqx"});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    std::vector<Bitmap> back = parse_pbm(std::vector<uint8_t>(converted.out.begin(), converted.out.end()));
    ASSERT_EQ(back.size(), 1u);
    // The expected page is drawn by hand, not parsed from the input, so a mistake in parse_pbm
    // cannot cancel itself out. Digit 1 is black: columns 0 and 4 of the first row, columns 1 to 3
    // of the second.
    Bitmap want = fax_writer::blank_bitmap(5, 2);
    for (uint32_t x : {0u, 4u}) want.set_pixel(x, 0, true);
    for (uint32_t x : {1u, 2u, 3u}) want.set_pixel(x, 1, true);
    EXPECT_EQ(compare_bitmaps(back[0], want), "");
}

// colorType starts at -1 because 0 is PNG_COLOR_TYPE_GRAY, so an unread image cannot pass for a
// grey one. The resolutions stay 0 when the file has no pHYs chunk or one without metres as its
// unit.
struct PngImage {
    Bitmap bitmap;
    uint32_t xPixelsPerMetre = 0, yPixelsPerMetre = 0;
    int bitDepth = 0, colorType = -1;
};

// Reads a PNG with libpng as 1 = black, and its pHYs.
bool read_png(const std::string &path, PngImage *image) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, since no error handler of our own was given. A
    // failure in any of the later png calls therefore ends in this block, which frees both structs
    // and closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // The size has to be stored before the rows are read, because the pixel buffer below is sized
    // from it.
    image->bitmap.width = png_get_image_width(png, info);
    image->bitmap.height = png_get_image_height(png, info);
    image->bitDepth = png_get_bit_depth(png, info);
    image->colorType = png_get_color_type(png, info);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    // The call returns 0 when there is no pHYs chunk. A chunk with an unknown unit gives only the
    // pixel's aspect ratio, so it does not count as a resolution.
    if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) {
        image->xPixelsPerMetre = x;
        image->yPixelsPerMetre = y;
    }
    // In PNG grey a 0 bit is black, while Bitmap has 1 for black. The inversion is applied to rows
    // as they are read, so it must be asked for before the first png_read_row.
    png_set_invert_mono(png);
    image->bitmap.bits.resize(static_cast<size_t>(image->bitmap.row_bytes()) * image->bitmap.height);
    for (uint32_t row = 0; row < image->bitmap.height; ++row)
        png_read_row(png, image->bitmap.bits.data() + static_cast<size_t>(row) * image->bitmap.row_bytes(), nullptr);
    // Reading on to the end chunk makes a file that breaks off after its pixels fail too, through
    // the jump above.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// The PNG pages are 1-bit greyscale with the fax's resolution and the pixels of the input.
TEST(ConvertPng, OneBitGreyWithResolutionAndThePixels) {
    ScratchFolder folder;
    // The pages differ in width and height, so a size carried over from the first page to the
    // second would show.
    std::vector<Bitmap> pages = {test_page(203, 40, 3), test_page(64, 9, 4)};
    write_file(folder.file("t.tqx"), fax_file(pages));
    // The page number replaces %d, from 1 and without padding, and the .png ending picks the
    // format.
    RunResult result = run_faxtool(folder, {"convert", "-o", "page%d.png", "t.tqx"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (size_t i = 0; i < pages.size(); ++i) {
        PngImage png;
        std::string name = "page" + std::to_string(i + 1) + ".png";
        ASSERT_TRUE(read_png(folder.file(name), &png)) << name;
        EXPECT_EQ(png.bitDepth, 1);
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_GRAY);
        // PNG counts whole pixels per metre: 204 / 0.0254 = 8031.5 (just below) gives 8031, and
        // 196 / 0.0254 = 7716.54 rounds up to 7717.
        EXPECT_EQ(png.xPixelsPerMetre, 8031u) << "204 dpi";
        EXPECT_EQ(png.yPixelsPerMetre, 7717u) << "196 dpi";
        EXPECT_EQ(compare_bitmaps(png.bitmap, pages[i]), "") << name;
    }
}

// TIFFGetField leaves its target alone when a tag is missing. The zeros then remain, and they
// equal none of the values the tests expect.
struct TiffPage {
    Bitmap bitmap;
    uint16_t compression = 0, unit = 0;
    float xResolution = 0, yResolution = 0;
};

// Reads every directory of the file into a page with 1 = black. A file that libtiff cannot open
// gives an empty list, which the caller's check of the page count turns into a failure.
std::vector<TiffPage> read_tiff(const std::string &path) {
    std::vector<TiffPage> pages;
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) return pages;
    // TIFFOpen has already read the first directory, so the body runs once before
    // TIFFReadDirectory moves on. That call returns 0 after the last directory.
    do {
        TiffPage page;
        uint16_t photometric = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.bitmap.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.bitmap.height);
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &page.compression);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xResolution);
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page.yResolution);
        TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &page.unit);
        page.bitmap.bits.resize(static_cast<size_t>(page.bitmap.row_bytes()) * page.bitmap.height);
        // The rows are read in ascending order because compressed strips can only be decoded from
        // their start.
        for (uint32_t row = 0; row < page.bitmap.height; ++row)
            TIFFReadScanline(tiff, page.bitmap.bits.data() + static_cast<size_t>(row) * page.bitmap.row_bytes(), row,
                             0);
        // Min-is-white already has 1 for black. For any other photometric value all bits are
        // flipped, so a byte 0x0F becomes 0xF0.
        if (photometric != PHOTOMETRIC_MINISWHITE)
            for (uint8_t &byte : page.bitmap.bits) byte = static_cast<uint8_t>(~byte);
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

// All pages land in one Group 4 TIFF with their resolution; a normal page is stretched by default.
TEST(ConvertTiff, AllPagesInOneGroup4FileWithTheirResolution) {
    ScratchFolder folder;
    Bitmap fine = test_page(1728, 30, 5), normal = test_page(1728, 20, 6);
    fax_writer::FaxPageOptions normalOptions;
    // Not fine means 98 rows to the inch instead of 196, which is what makes the page subject to
    // stretching.
    normalOptions.fine = false;
    std::vector<fax_writer::Page> coded = {fax_writer::fax_page(fine), fax_writer::fax_page(normal, normalOptions)};
    write_file(folder.file("t.tqx"), fax_writer::build_file(coded));
    // There is no -o, so the single output is named after the input: t.tqx gives t.tiff.
    RunResult result = run_faxtool(folder, {"convert", "-f", "tiff", "t.tqx"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<TiffPage> pages = read_tiff(folder.file("t.tiff"));
    ASSERT_EQ(pages.size(), 2u);
    for (const TiffPage &page : pages) {
        EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX4);
        EXPECT_EQ(page.unit, RESUNIT_INCH);
        EXPECT_FLOAT_EQ(page.xResolution, 204);
        EXPECT_FLOAT_EQ(page.yResolution, 196) << "the normal page's rows are doubled, and its resolution";
    }
    EXPECT_EQ(compare_bitmaps(pages[0].bitmap, fine), "");
    // The 20 coded rows must have become 40. This has to hold before the loop below reads pixels
    // up to row 39.
    ASSERT_EQ(pages[1].bitmap.height, 40u);
    // Output rows 2n and 2n + 1 both come from coded row n, so rows 6 and 7 equal row 3. ASSERT
    // stops at the first wrong pixel, where EXPECT could report up to 69120 of them.
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 1728; ++x)
            ASSERT_EQ(pages[1].bitmap.pixel(x, y), normal.pixel(x, y / 2)) << "row " << y << " column " << x;
}

// --stretch auto (the default) writes every row of a normal page twice; none keeps the rows.
TEST(ConvertStretch, NormalPageRowsAreDoubledUnlessNone) {
    ScratchFolder folder;
    Bitmap normal = test_page(99, 25, 7);
    fax_writer::FaxPageOptions options;
    options.fine = false;
    write_file(folder.file("n.tqx"), fax_file({normal}, options));

    RunResult stretched = run_faxtool(folder, {"convert", "-f", "pbm", "-o", "-", "n.tqx"});
    ASSERT_EQ(stretched.exitCode, 0) << stretched.err;
    std::vector<Bitmap> doubled = parse_pbm(std::vector<uint8_t>(stretched.out.begin(), stretched.out.end()));
    ASSERT_EQ(doubled.size(), 1u);
    // 25 coded rows make 50: y / 2 takes each source row twice, up to row 24 for output rows 48
    // and 49.
    Bitmap want = fax_writer::blank_bitmap(99, 50);
    for (uint32_t y = 0; y < 50; ++y)
        for (uint32_t x = 0; x < 99; ++x) want.set_pixel(x, y, normal.pixel(x, y / 2));
    EXPECT_EQ(compare_bitmaps(doubled[0], want), "");

    RunResult kept = run_faxtool(folder, {"convert", "-f", "pbm", "--stretch", "none", "-o", "-", "n.tqx"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    std::vector<Bitmap> same = parse_pbm(std::vector<uint8_t>(kept.out.begin(), kept.out.end()));
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(compare_bitmaps(same[0], normal), "");

    // PNG records the doubled vertical resolution (196 dpi) next to the unchanged 204 dpi.
    ASSERT_EQ(run_faxtool(folder, {"convert", "-o", "n.png", "n.tqx"}).exitCode, 0);
    PngImage png;
    ASSERT_TRUE(read_png(folder.file("n.png"), &png));
    // Undoubled, 98 dpi would have been stored as 3858 pixels per metre.
    EXPECT_EQ(png.yPixelsPerMetre, 7717u);
    EXPECT_EQ(compare_bitmaps(png.bitmap, want), "");
}

// The PDF rendered by poppler at the fax's resolution gives the fax's pixels, on pages of the true
// paper size, with the bitmap stored CCITT Group 4.
TEST(ConvertPdf, RendersAtTheFaxResolutionToTheSamePixels) {
    if (std::string(PDFTOPPM_PATH).empty()) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    ScratchFolder folder;
    // Widths of 101 and 1731 end 5 and 3 bits into a byte, so padding bits drawn as pixels or lost
    // at the right edge would show.
    Bitmap fine = test_page(1728, 300, 8), narrow = test_page(101, 57, 9), normal = test_page(1731, 111, 10);
    fax_writer::FaxPageOptions normalOptions;
    normalOptions.fine = false;
    std::vector<fax_writer::Page> coded = {fax_writer::fax_page(fine), fax_writer::fax_page(narrow),
                                           fax_writer::fax_page(normal, normalOptions)};
    write_file(folder.file("t.tqx"), fax_writer::build_file(coded));
    RunResult result = run_faxtool(folder, {"convert", "-f", "pdf", "-o", "t.pdf", "t.tqx"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::vector<uint8_t> pdf = read_file(folder.file("t.pdf"));
    // The file is searched as raw bytes, so the image dictionaries have to stand in the PDF
    // uncompressed and with exactly this spacing. A /K below zero is what marks Group 4 data.
    std::string text(pdf.begin(), pdf.end());
    EXPECT_NE(text.find("/CCITTFaxDecode"), std::string::npos);
    EXPECT_NE(text.find("/K -1"), std::string::npos) << "Group 4";
    EXPECT_NE(text.find("/BitsPerComponent 1"), std::string::npos);

    // Each page has the fax page's true size: pixels / dpi inches.
    RunResult sizes = run_program(folder, {PDFINFO_PATH, "-f", "1", "-l", "3", "t.pdf"});
    ASSERT_EQ(sizes.exitCode, 0) << sizes.err;
    // A point is 1/72 inch, so page 1 is 1728 / 204 * 72 = 609.88 by 300 / 196 * 72 = 110.20
    // points. Page 3 is divided by 98, its coded resolution: 111 rows make 81.55 points. The
    // divisors are doubles, since 1728 / 204 in integers would give 8.
    const struct {
        int page;
        double widthPoints, heightPoints;
    } wantSizes[] = {{1, 1728 / 204.0 * 72, 300 / 196.0 * 72},
                     {2, 101 / 204.0 * 72, 57 / 196.0 * 72},
                     {3, 1731 / 204.0 * 72, 111 / 98.0 * 72}};
    for (const auto &want : wantSizes) {
        // pdfinfo right-aligns the page number in five columns when given a page range, so the
        // padding shrinks by one space for two digits. The exact key for page 1 is "Page    1
        // size: ".
        std::string key = "Page" + std::string(want.page < 10 ? "    " : "   ") + std::to_string(want.page) + " size: ";
        size_t at = sizes.out.find(key);
        ASSERT_NE(at, std::string::npos) << sizes.out;
        double width = 0, height = 0;
        ASSERT_EQ(std::sscanf(sizes.out.c_str() + at + key.size(), "%lf x %lf", &width, &height), 2);
        EXPECT_NEAR(width, want.widthPoints, 0.01) << "page " << want.page;
        EXPECT_NEAR(height, want.heightPoints, 0.01) << "page " << want.page;
    }

    // Page 3 is rendered at 98 dpi vertically so that each coded row gives one output row. At 196
    // it would come out with 222 rows and could not equal the 111-row bitmap.
    struct Rendering {
        int page;
        const char *yDpi;
        const Bitmap *want;
    } renderings[] = {{1, "196", &fine}, {2, "196", &narrow}, {3, "98", &normal}};
    for (const Rendering &r : renderings) {
        std::string page = std::to_string(r.page);
        // With -singlefile the output name gets no page number added, so page 2 is in r2.pbm;
        // -mono makes it a 1-bit PBM that parse_pbm can read.
        RunResult rendered = run_program(folder, {PDFTOPPM_PATH, "-f", page, "-l", page, "-rx", "204", "-ry", r.yDpi,
                                                  "-mono", "-singlefile", "t.pdf", "r" + page});
        ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
        std::vector<Bitmap> back = parse_pbm(read_file(folder.file("r" + page + ".pbm")));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(compare_bitmaps(back[0], *r.want), "") << "page " << page;
    }
}

}  // namespace
}  // namespace faxtool_test
