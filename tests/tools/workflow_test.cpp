// Everyday workflows end to end: the format from the output's name, many inputs into one output,
// standard input and --offset, cut files, lossless TIFF, parallel pages and min-is-black pages.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <cstring>
#include <filesystem>
#include <map>

#include "faxtool_run.h"
#include "testing/libtiff_fax.h"

namespace faxtool_test {
namespace {

using fax_writer::Bitmap;

// Gives the first n bytes, or all of them when there are fewer, so a short or empty file fails the
// comparison instead of being read past its end.
std::string magic(const std::vector<uint8_t> &bytes, size_t n) {
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
}

// The pages of a TIFF as libtiff decodes them, min-is-white or not.
std::vector<Bitmap> tiff_pages(const std::vector<uint8_t> &tiff) {
    libtiff_fax::MemoryTiff memory(tiff);
    std::vector<Bitmap> pages;
    // The empty list fails the callers' check of the page count, which they make before they index
    // a page.
    if (memory.tiff() == nullptr) return pages;
    for (uint16_t page = 0; page < TIFFNumberOfDirectories(memory.tiff()); ++page)
        pages.push_back(memory.decode_page(page));
    return pages;
}

// The name serves both as the -o argument and as the file to read back. The magic is measured with
// strlen, so it cannot hold a zero byte: "II*" stops before the fourth byte of a little-endian
// TIFF, which is 0.
struct NamedFormat {
    const char *name;
    const char *magic;
};

TEST(OutputName, GivesTheFormatWithoutF) {
    ScratchFolder folder;
    write_file(folder.file("one.tqx"), fax_file({test_page(200, 40, 1)}));
    // one.TIF checks that the ending is matched in capitals too. In "\x89PNG" the hex escape ends
    // at P, which is not a hex digit.
    for (const NamedFormat &c :
         {NamedFormat{"one.pdf", "%PDF"}, NamedFormat{"one.TIF", "II*"}, NamedFormat{"one.tiff", "II*"},
          NamedFormat{"one.pbm", "P4"}, NamedFormat{"one.png", "\x89PNG"}}) {
        RunResult result = run_faxtool(folder, {"convert", "-o", c.name, "one.tqx"});
        ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        EXPECT_EQ(magic(read_file(folder.file(c.name)), std::strlen(c.magic)), c.magic) << c.name;
    }
}

// Two inputs (two pages and one) into one TIFF, one PDF and one PBM stream, pages in order.
TEST(ManyInputs, OneOutputTakesEveryPageInOrder) {
    ScratchFolder folder;
    // The three pages differ in height, so pages in the wrong order fail on their size alone.
    std::vector<Bitmap> pages = {test_page(300, 50, 1), test_page(300, 60, 2), test_page(240, 30, 3)};
    write_file(folder.file("a.tqx"), fax_file({pages[0], pages[1]}));
    write_file(folder.file("b.tqx"), fax_file({pages[2]}));

    // Standard output carries the three PBM images back to back, and parse_pbm splits them again.
    RunResult stream = run_faxtool(folder, {"convert", "-f", "pbm", "-o", "-", "a.tqx", "b.tqx"});
    ASSERT_EQ(stream.exitCode, 0) << stream.err;
    std::vector<Bitmap> back = parse_pbm(std::vector<uint8_t>(stream.out.begin(), stream.out.end()));
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(compare_bitmaps(back[i], pages[i]), "") << "PBM stream, page " << i + 1;

    ASSERT_EQ(run_faxtool(folder, {"convert", "-o", "all.tiff", "a.tqx", "b.tqx"}).exitCode, 0);
    std::vector<Bitmap> tiff = tiff_pages(read_file(folder.file("all.tiff")));
    ASSERT_EQ(tiff.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(compare_bitmaps(tiff[i], pages[i]), "") << "TIFF, page " << i + 1;

    // The -p 1 applies to each input separately: page 1 of a.tqx and page 1 of b.tqx make two
    // pages, not one.
    ASSERT_EQ(run_faxtool(folder, {"convert", "-o", "all.pdf", "-p", "1", "a.tqx", "b.tqx"}).exitCode, 0);
    // Without pdfinfo only the exit code of the PDF run is checked. The search text depends on
    // pdfinfo's own column padding.
    if (!std::string(PDFINFO_PATH).empty()) {
        RunResult info = run_program(folder, {PDFINFO_PATH, "all.pdf"});
        EXPECT_NE(info.out.find("Pages:           2"), std::string::npos) << "page 1 of each input: " << info.out;
    }
    // Page patterns number the pages on through the inputs.
    ASSERT_EQ(run_faxtool(folder, {"convert", "-o", "p%d.pbm", "a.tqx", "b.tqx"}).exitCode, 0);
    // p1 and p2 come from a.tqx and p3 from b.tqx. If the numbering began again for each input,
    // b.tqx would overwrite p1.pbm and p3.pbm would be missing.
    for (size_t i = 0; i < 3; ++i) {
        std::vector<Bitmap> one = parse_pbm(read_file(folder.file("p" + std::to_string(i + 1) + ".pbm")));
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(compare_bitmaps(one[0], pages[i]), "") << "p" << i + 1 << ".pbm";
    }
}

TEST(Input, StandardInputAndPipesAndOffsets) {
    ScratchFolder folder;
    std::vector<Bitmap> pages = {test_page(200, 40, 4), test_page(200, 20, 5)};
    write_file(folder.file("f.tqx"), fax_file(pages));
    // inside.bin holds the same pages as f.tqx, but with the fax file beginning at byte 1001, the
    // number given to --offset below. The outputs for both files can therefore be compared
    // directly.
    fax_writer::FileOptions shifted;
    shifted.baseOffset = 1001;
    std::vector<fax_writer::Page> faxPages;
    for (const Bitmap &page : pages) faxPages.push_back(fax_writer::fax_page(page));
    write_file(folder.file("inside.bin"), fax_writer::build_file(faxPages, shifted));

    // The - after -o is standard output and the last one is standard input, which here is f.tqx
    // itself, not a pipe.
    RunResult fromStdin = run_faxtool(folder, {"convert", "-f", "pbm", "-o", "-", "-"}, folder.file("f.tqx"));
    ASSERT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
    std::vector<Bitmap> back = parse_pbm(std::vector<uint8_t>(fromStdin.out.begin(), fromStdin.out.end()));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(compare_bitmaps(back[1], pages[1]), "");

    // A real pipe: as - it is read into memory; by its path it cannot seek, and faxtool says so.
    std::string tool = FAXTOOL_PATH;
    // The status of a shell pipeline is that of its last command, so exitCode is faxtool's and not
    // cat's. The quotes keep a tool path with spaces in one piece.
    RunResult piped = run_program(folder, {"sh", "-c", "cat f.tqx | '" + tool + "' info -"});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_NE(piped.out.find("File: standard input"), std::string::npos) << piped.out;
    RunResult named = run_program(folder, {"sh", "-c", "cat f.tqx | '" + tool + "' info /dev/stdin"});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.err,
              "faxtool: /dev/stdin: cannot seek in it (a pipe or a terminal?); give - to read a fax file "
              "from standard input\n");

    RunResult info = run_faxtool(folder, {"info", "--offset", "1001", "inside.bin"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    // The two reports may differ only in the file name. "File: " takes 6 characters and "f.tqx"
    // the next 5, so replace(6, 5, ...) swaps just the name.
    EXPECT_EQ(info.out, run_faxtool(folder, {"info", "f.tqx"}).out.replace(6, 5, "inside.bin"));
    RunResult converted =
        run_faxtool(folder, {"convert", "--offset", "1001", "-p", "2", "-o", "-", "-f", "pbm", "inside.bin"});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    back = parse_pbm(std::vector<uint8_t>(converted.out.begin(), converted.out.end()));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(compare_bitmaps(back[0], pages[1]), "");
    RunResult raw = run_faxtool(folder, {"raw", "--offset", "1001", "inside.bin"});
    EXPECT_EQ(raw.exitCode, 0) << raw.err;
    // `raw` writes the coded data as stored, so the place of the fax file inside another file must
    // not change a byte.
    EXPECT_EQ(raw.out, run_faxtool(folder, {"raw", "f.tqx"}).out);
}

// The last directory is gone: the chain's last link points past the end of the file.
TEST(CutFile, PagesItHasAreConvertedAndTheCutIsReported) {
    ScratchFolder folder;
    std::vector<fax_writer::Page> pages;
    for (uint32_t i = 0; i < 3; ++i) pages.push_back(fax_writer::fax_page(test_page(200, 30, 10 + i)));
    fax_writer::Layout layout;
    // build_file fills in the layout, which tells where each page's directory was written.
    std::vector<uint8_t> whole = fax_writer::build_file(pages, {}, &layout);
    // Index 2 is the third page. Cutting at the start of its directory leaves the second
    // directory's link pointing exactly at the new end of the file, with nothing there to read.
    whole.resize(layout.directoryOffsets[2]);
    write_file(folder.file("cut.tqx"), whole);
    const std::string message =
        "faxtool: cut.tqx: the file is cut short: its chain of pages goes on past its end; page 2 is the last page "
        "that could be read\n";

    RunResult converted = run_faxtool(folder, {"convert", "-f", "pbm", "cut.tqx"});
    // The run counts as failed although both readable pages are written: a script sees the status,
    // and the user still gets the pages.
    EXPECT_EQ(converted.exitCode, 1);
    EXPECT_EQ(converted.err, message);
    EXPECT_TRUE(file_exists(folder.file("cut-001.pbm")) && file_exists(folder.file("cut-002.pbm")));
    EXPECT_FALSE(file_exists(folder.file("cut-003.pbm")));

    RunResult info = run_faxtool(folder, {"info", "cut.tqx"});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_EQ(info.err, message);
    // The total counts the pages that could be read, so it says 2 and not 3.
    EXPECT_NE(info.out.find("Page: 2 of 2"), std::string::npos);
    RunResult json = run_faxtool(folder, {"info", "--json", "cut.tqx"});
    EXPECT_EQ(json.exitCode, 1);
    // With --json the error is also part of the report on standard output, so a program that reads
    // only the JSON learns of the cut.
    EXPECT_NE(json.out.find("\"error\": \"the file is cut short"), std::string::npos) << json.out;

    // A whole file and a file whose chain loops back are not cut.
    write_file(folder.file("whole.tqx"), fax_writer::build_file(pages));
    // Links the third page back to the first. whole.tqx is built before this line because the
    // change stays in `pages`.
    pages[2].nextPage = 0;
    write_file(folder.file("loop.tqx"), fax_writer::build_file(pages));
    for (const char *name : {"whole.tqx", "loop.tqx"}) {
        RunResult ok = run_faxtool(folder, {"info", name});
        EXPECT_EQ(ok.exitCode, 0) << name << ": " << ok.err;
        EXPECT_EQ(ok.err, "") << name;
    }
}

// The strips reach the TIFF byte for byte, tagged so that libtiff decodes the same pages: pages
// from our writer and from libtiff's encoder, with fill bits, fill order 2 and several strips.
TEST(KeepCoding, TiffHoldsTheStripsAsStoredAndDecodesToThePages) {
    ScratchFolder folder;
    // The first page has 120 rows in strips of 50, which gives three strips (50, 50 and 20), with
    // fill bits, reversed bit order and 98 rows to the inch. The second has none of these, and its
    // resolution is per centimetre.
    std::vector<libtiff_fax::G3Page> foreign = {
        {test_page(1728, 120, 20), {true, FILLORDER_LSB2MSB, 50, PHOTOMETRIC_MINISWHITE, 204, 98, RESUNIT_INCH}},
        {test_page(301, 33, 21), {false, FILLORDER_MSB2LSB, 0, PHOTOMETRIC_MINISWHITE, 80, 77, RESUNIT_CENTIMETER}},
    };
    std::vector<uint8_t> libtiffFax = libtiff_fax::write_g3(foreign);
    ASSERT_FALSE(libtiffFax.empty());
    // Only the first two bytes change, from TIFF's byte-order mark to FF. The directories and
    // strips stay as libtiff wrote them, so this input does not depend on our own writer. The
    // check above makes sure that these bytes exist.
    libtiffFax[0] = libtiffFax[1] = 'F';
    write_file(folder.file("foreign.tqx"), libtiffFax);
    fax_writer::FaxPageOptions options;
    // 70 rows in strips of 16 make five strips, four full ones and one of 6 rows.
    options.rowsPerStrip = 16;
    options.encode.fillOrder = 2;
    options.encode.eolBeforeEachRow = true;
    options.encode.rtc = true;
    Bitmap own = test_page(640, 70, 22);
    write_file(folder.file("own.tqx"), fax_file({own}, options));

    ASSERT_EQ(run_faxtool(folder, {"convert", "--keep-coding", "-o", "k.tif", "foreign.tqx", "own.tqx"}).exitCode, 0);
    std::vector<uint8_t> tiff = read_file(folder.file("k.tif"));
    // The output is a real TIFF with the II mark, although its foreign input began with FF.
    EXPECT_EQ(magic(tiff, 2), "II");
    std::vector<libtiff_fax::PageDirectory> dirs = libtiff_fax::read_directories(tiff);
    ASSERT_EQ(dirs.size(), 3u);
    std::vector<Bitmap> want = {foreign[0].bitmap, foreign[1].bitmap, own};
    // These two lists lead from an output page back to its source: the third TIFF page is page 1
    // of own.tqx. The loop needs them to ask `raw` for the matching strips.
    std::vector<std::string> sources = {"foreign.tqx", "foreign.tqx", "own.tqx"};
    std::vector<std::string> pageOf = {"1", "2", "1"};
    std::vector<Bitmap> decoded = tiff_pages(tiff);
    ASSERT_EQ(decoded.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        // Without --keep-coding a TIFF is written as Group 4. Group 3 here shows that the pages
        // were not coded anew.
        EXPECT_EQ(dirs[i].compression, COMPRESSION_CCITTFAX3);
        EXPECT_EQ(dirs[i].photometric, PHOTOMETRIC_MINISWHITE);
        RunResult raw = run_faxtool(folder, {"raw", "-p", pageOf[i], sources[i]});
        ASSERT_EQ(raw.exitCode, 0) << raw.err;
        // rawStrips and the output of `raw` are compared as the page's coded bytes, before any
        // decoding. The pixel comparison after it then shows that the tags describe those bytes
        // correctly.
        EXPECT_EQ(std::string(dirs[i].rawStrips.begin(), dirs[i].rawStrips.end()), raw.out) << "strips as stored";
        EXPECT_EQ(compare_bitmaps(decoded[i], want[i]), "");
    }
    EXPECT_EQ(dirs[0].fillOrder, FILLORDER_LSB2MSB);
    // Bit 4 of Group3Options stands for fill bits and bit 1 for two-dimensional coding, so exactly
    // 4 means one-dimensional rows with fill bits.
    EXPECT_EQ(dirs[0].group3Options, 4u) << "fill bits kept";
    EXPECT_EQ(dirs[0].strips, 3u);
    // The stored strips cannot be stretched without coding them again, so the page keeps 98 dpi
    // and its 120 rows instead of 196 dpi and 240.
    EXPECT_FLOAT_EQ(dirs[0].yRes, 98);
    EXPECT_EQ(dirs[0].length, 120u) << "rows as coded, not stretched";
    // The unit is carried over and not converted to inches.
    EXPECT_EQ(dirs[1].unit, RESUNIT_CENTIMETER);
    EXPECT_EQ(dirs[2].fillOrder, FILLORDER_LSB2MSB);
    EXPECT_EQ(dirs[2].strips, 5u);
    libtiff_fax::MemoryTiff memory(tiff);
    // TIFF counts page numbers from 0. Directory 2 is the third page, and its count of 3 covers
    // both inputs, although the page is the only one in own.tqx.
    uint16_t number = 0, count = 0;
    ASSERT_TRUE(TIFFSetDirectory(memory.tiff(), 2));
    ASSERT_TRUE(TIFFGetField(memory.tiff(), TIFFTAG_PAGENUMBER, &number, &count));
    EXPECT_EQ(number, 2);
    EXPECT_EQ(count, 3);
}

// -j 4 writes exactly what -j 1 writes, for every kind of output.
TEST(Jobs, OutputsEqualOneThreadsOutputs) {
    ScratchFolder folder;
    std::vector<Bitmap> pages;
    // Nine pages are more than four threads can take at once, and their heights grow from 150 to
    // 230 rows, so pages need not finish in the order they started.
    for (uint32_t i = 0; i < 9; ++i) pages.push_back(test_page(1728, 150 + 10 * i, 30 + i));
    fax_writer::FaxPageOptions normal;
    // Normal resolution brings the row doubling into the comparison, for the outputs that do not
    // keep the coding.
    normal.fine = false;
    write_file(folder.file("j.tqx"), fax_file(pages, normal));
    // A leading "J/" in an argument stands for the folder of the current run. The file names are
    // relative to that folder, and only the files listed are compared.
    struct Output {
        std::vector<std::string> args;
        std::vector<std::string> files;
    };
    std::vector<Output> outputs = {
        {{"-o", "J/p%d.png"}, {"p1.png", "p5.png", "p9.png"}},
        {{"-o", "J/all.tiff"}, {"all.tiff"}},
        {{"-o", "J/all.pdf"}, {"all.pdf"}},
        {{"-o", "J/keep.tiff", "--keep-coding"}, {"keep.tiff"}},
    };
    for (const Output &output : outputs) {
        // Index 0 holds the files written with -j 1, index 1 those written with -j 4.
        std::map<std::string, std::vector<uint8_t>> byJobs[2];
        for (int k = 0; k < 2; ++k) {
            std::string dir = k == 0 ? "one" : "four";
            std::filesystem::create_directory(folder.file(dir));
            std::vector<std::string> args = {"convert", "-j", k == 0 ? "1" : "4"};
            // rfind with position 0 matches only at the start of the argument. substr(1) drops the
            // J and keeps the slash, so "J/all.pdf" becomes "one/all.pdf"; options such as -o pass
            // unchanged.
            for (std::string arg : output.args) args.push_back(arg.rfind("J/", 0) == 0 ? dir + arg.substr(1) : arg);
            args.push_back("j.tqx");
            RunResult result = run_faxtool(folder, args);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            for (const std::string &name : output.files) byJobs[k][name] = read_file(folder.file(dir + "/" + name));
        }
        for (const std::string &name : output.files) {
            // Two empty results would be equal as well, so the first must be shown to have
            // content. The comparison below is inside EXPECT_TRUE, which keeps gtest from printing
            // whole binary files when they differ.
            EXPECT_FALSE(byJobs[0][name].empty()) << name;
            EXPECT_TRUE(byJobs[0][name] == byJobs[1][name]) << name << " differs between -j 1 and -j 4";
        }
        // Both folders go before the next kind of output, so that no file of an earlier round can
        // be compared by mistake.
        std::filesystem::remove_all(folder.file("one"));
        std::filesystem::remove_all(folder.file("four"));
    }
    RunResult stream1 = run_faxtool(folder, {"convert", "-j", "1", "-f", "pbm", "-o", "-", "j.tqx"});
    RunResult stream4 = run_faxtool(folder, {"convert", "-j", "4", "-f", "pbm", "-o", "-", "j.tqx"});
    ASSERT_EQ(stream4.exitCode, 0) << stream4.err;
    EXPECT_TRUE(stream1.out == stream4.out) << "PBM stream";
    // Equal streams could both lack pages, so the count is checked too.
    EXPECT_EQ(parse_pbm(std::vector<uint8_t>(stream4.out.begin(), stream4.out.end())).size(), 9u);
}

// A min-is-black page decodes as coded; info says so, and --invert gives libtiff's reading.
TEST(Polarity, MinIsBlackIsShownAsCodedUnlessInverted) {
    ScratchFolder folder;
    Bitmap image = test_page(203, 25, 40);
    // Only the photometric tag is set to 1, min-is-black; the coded rows are still those of
    // `image`.
    fax_writer::Page page =
        fax_writer::with_entry(fax_writer::fax_page(image), fax_writer::short_entry(fax_writer::kTagPhotometric, 1));
    write_file(folder.file("b.tqx"), fax_writer::build_file({page}));
    RunResult info = run_faxtool(folder, {"info", "b.tqx"});
    EXPECT_NE(info.out.find("  Photometric: min-is-black (1), shown as coded\n"), std::string::npos) << info.out;

    // Starting from a copy gives the right size. Flipping pixel by pixel leaves the 5 padding bits
    // at the end of each 203-pixel row alone, which inverting whole bytes would not.
    Bitmap inverted = image;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) inverted.set_pixel(x, y, !image.pixel(x, y));
    for (bool invert : {false, true}) {
        std::vector<std::string> args = {"convert", "-f", "pbm", "-o", "-", "b.tqx"};
        // The option comes after the input's name here and before it in the last check, so both
        // orders are used.
        if (invert) args.push_back("--invert");
        RunResult result = run_faxtool(folder, args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::vector<Bitmap> back = parse_pbm(std::vector<uint8_t>(result.out.begin(), result.out.end()));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(compare_bitmaps(back[0], invert ? inverted : image), "") << (invert ? "--invert" : "as coded");
    }
    // A min-is-white page is the same with and without --invert.
    write_file(folder.file("w.tqx"), fax_file({image}));
    // So --invert does not flip every page: it makes the photometric tag count, and for
    // min-is-white that changes nothing.
    EXPECT_EQ(run_faxtool(folder, {"convert", "-f", "pbm", "-o", "-", "--invert", "w.tqx"}).out,
              run_faxtool(folder, {"convert", "-f", "pbm", "-o", "-", "w.tqx"}).out);
}

}  // namespace
}  // namespace faxtool_test
