// faxtool info against libtiff's tiffinfo on a fax written by libtiff, the quality and paper
// names, and the JSON form.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "faxtool_run.h"
#include "testing/libtiff_fax.h"

namespace faxtool_test {
namespace {

using fax_writer::Bitmap;

// The values both tools report for one page.
struct PageFacts {
    // A line the parser does not recognise leaves its field at the default, which shows up as a
    // difference when the other tool did report a value.
    uint32_t width = 0, height = 0;
    double xResolution = 0, yResolution = 0;
    // The tools word the unit differently (pixels/inch against dpi), so both parsers reduce it to
    // inch or cm.
    std::string unit, compression, photometric, fillOrder;
    uint32_t strips = 0, rowsPerStrip = 0;
    // The sum over all strips of the page: tiffinfo lists the strips one by one, faxtool info
    // prints the total.
    uint64_t codedBytes = 0;
};

// Puts all the facts into one string, so that a single comparison covers them and a failure prints
// both pages in full. The stream rounds the resolutions of both tools in the same way.
std::string describe(const PageFacts &p) {
    std::ostringstream text;
    text << p.width << "x" << p.height << " res " << p.xResolution << "," << p.yResolution << " " << p.unit << " ["
         << p.compression << "] [" << p.photometric << "] [" << p.fillOrder << "] strips " << p.strips << " rows/strip "
         << p.rowsPerStrip << " bytes " << p.codedBytes;
    return text.str();
}

// Returns what follows the first occurrence of the key, up to the end of the given text and not
// just of its line. An absent key gives "", which the parsers use as their test for "not this
// line".
std::string after(const std::string &line, const std::string &key) {
    size_t at = line.find(key);
    return at == std::string::npos ? "" : line.substr(at + key.size());
}

// Parses "tiffinfo -s" output: one PageFacts per directory.
std::vector<PageFacts> parse_tiffinfo(const std::string &text) {
    std::vector<PageFacts> pages;
    std::istringstream lines(text);
    std::string line;
    // Lines of strip offsets and counts are added up only after the page's "Strips:" line; each
    // new directory clears the flag.
    bool inStrips = false;
    while (std::getline(lines, line)) {
        if (line.find("TIFF Directory at offset") != std::string::npos) {
            pages.emplace_back();
            inStrips = false;
            continue;
        }
        // Skips anything printed before the first directory, and keeps back() from being called on
        // an empty vector.
        if (pages.empty()) continue;
        PageFacts &p = pages.back();
        unsigned a = 0, b = 0;
        // The %31s below leaves one byte of the 32 for the terminating zero.
        char unit[32] = "";
        // sscanf returns how many values it stored, so 2 means that both numbers were there. A
        // space in the format matches any amount of white space, so the exact indentation does not
        // matter.
        if (std::sscanf(line.c_str(), "  Image Width: %u Image Length: %u", &a, &b) == 2) {
            p.width = a;
            p.height = b;
        } else if (std::sscanf(line.c_str(), "  Resolution: %lf, %lf %31s", &p.xResolution, &p.yResolution, unit) ==
                   3) {
            // A unit other than these two is kept as printed, so it appears in the comparison
            // instead of being lost.
            p.unit = std::strcmp(unit, "pixels/inch") == 0 ? "inch" : std::strcmp(unit, "pixels/cm") == 0 ? "cm" : unit;
        } else if (!after(line, "Compression Scheme: ").empty()) {
            p.compression = after(line, "Compression Scheme: ");
        } else if (!after(line, "Photometric Interpretation: ").empty()) {
            p.photometric = after(line, "Photometric Interpretation: ");
        } else if (!after(line, "FillOrder: ").empty()) {
            p.fillOrder = after(line, "FillOrder: ");
        } else if (std::sscanf(line.c_str(), "  Rows/Strip: %u", &a) == 1) {
            p.rowsPerStrip = a;
        } else if (line.find(" Strips:") != std::string::npos && std::sscanf(line.c_str(), " %u", &a) == 1) {
            // The number stands before the word: "  4 Strips:" gives 4. The search text starts
            // with a space, so the "Rows/Strip:" line cannot match it.
            p.strips = a;
            inStrips = true;
        } else if (unsigned offset = 0, count = 0;
                   inStrips && std::sscanf(line.c_str(), " %u: [ %u, %u]", &a, &offset, &count) == 3) {
            // A line such as "0: [ 8, 1200]" holds index, offset and byte count; only the 1200 is
            // added.
            p.codedBytes += count;
        }
    }
    return pages;
}

// Parses faxtool info's text: one PageFacts per "Page:" block.
std::vector<PageFacts> parse_info(const std::string &text) {
    std::vector<PageFacts> pages;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind with position 0 looks at the start of the line only, so this is a "starts with"
        // test.
        if (line.rfind("Page: ", 0) == 0) {
            pages.emplace_back();
            continue;
        }
        if (pages.empty()) continue;
        PageFacts &p = pages.back();
        unsigned a = 0, b = 0;
        unsigned long long bytes = 0;
        char unit[32] = "";
        // Cuts the last bracketed part off a value, so "abc (4)" becomes "abc" and can be compared
        // with tiffinfo's plain name. Without " (" rfind gives npos and the whole value stays.
        auto named = [](const std::string &value) { return value.substr(0, value.rfind(" (")); };
        if (std::sscanf(line.c_str(), "  Size: %u x %u pixels", &a, &b) == 2) {
            p.width = a;
            p.height = b;
        } else if (std::sscanf(line.c_str(), "  Resolution: %lf x %lf %31s", &p.xResolution, &p.yResolution, unit) ==
                   3) {
            p.unit = std::strcmp(unit, "dpi") == 0 ? "inch" : std::strcmp(unit, "pixels/cm") == 0 ? "cm" : unit;
        } else if (!after(line, "  Compression: ").empty()) {
            p.compression = named(after(line, "  Compression: "));
        } else if (!after(line, "  Photometric: ").empty()) {
            p.photometric = named(after(line, "  Photometric: "));
        } else if (!after(line, "  Fill Order: ").empty()) {
            p.fillOrder = named(after(line, "  Fill Order: "));
        } else if (std::sscanf(line.c_str(), "  Strips: %u", &a) == 1) {
            p.strips = a;
        } else if (std::sscanf(line.c_str(), "  Rows/Strip: %u", &a) == 1) {
            p.rowsPerStrip = a;
        } else if (std::sscanf(line.c_str(), "  Coded Bytes: %llu", &bytes) == 1) {
            // Read through an unsigned long long because %llu demands exactly that type, which
            // uint64_t need not be.
            p.codedBytes = bytes;
        }
    }
    return pages;
}

// A fax that libtiff wrote ("II" mark set to "FF"): faxtool info reports what tiffinfo reports,
// and faxtool decodes libtiff's Group 3 coding to the pixels libtiff was given.
TEST(LibtiffWrittenFax, InfoMatchesTiffinfoAndPagesDecode) {
    if (std::string(TIFFINFO_PATH).empty()) GTEST_SKIP() << "tiffinfo (libtiff-tools) is not installed";
    ScratchFolder folder;
    // Options: fill bits, fill order, rows per strip, photometric, resolutions, unit.
    const std::vector<libtiff_fax::G3Page> pages = {
        {fax_writer::text_like_bitmap(1728, 200, 1),
         {false, FILLORDER_MSB2LSB, 64, PHOTOMETRIC_MINISWHITE, 204, 196, RESUNIT_INCH}},
        {fax_writer::text_like_bitmap(1728, 90, 2),
         {true, FILLORDER_LSB2MSB, 90, PHOTOMETRIC_MINISWHITE, 204, 98, RESUNIT_INCH}},
        {fax_writer::random_bitmap(301, 33, 3, 0.3),
         {true, FILLORDER_MSB2LSB, 10, PHOTOMETRIC_MINISWHITE, 80, 77, RESUNIT_CENTIMETER}},
    };
    // The pages cover several strip layouts: 200 rows at 64 per strip make 4 strips, 90 at 90 make
    // 1, and 33 at 10 make 4, the last with 3 rows.
    std::vector<uint8_t> fax = libtiff_fax::write_g3(pages);
    ASSERT_FALSE(fax.empty()) << "libtiff could not write the fixture";
    write_file(folder.file("lib.tif"), fax);
    // Makes sure the file is little-endian, whose mark is "II", before the mark is overwritten; a
    // big-endian file would start with 'M'.
    ASSERT_EQ(fax[0], 'I');
    // The plain TIFF was saved first, because tiffinfo needs the real mark. Everything after the
    // two bytes is the same in both files, so the reports must agree.
    fax[0] = fax[1] = 'F';
    write_file(folder.file("lib.tqx"), fax);

    RunResult tiffinfo = run_program(folder, {TIFFINFO_PATH, "-s", "lib.tif"});
    ASSERT_EQ(tiffinfo.exitCode, 0) << tiffinfo.err;
    RunResult info = run_faxtool(folder, {"info", "lib.tqx"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    std::vector<PageFacts> want = parse_tiffinfo(tiffinfo.out), have = parse_info(info.out);
    // The counts are checked with ASSERT because the loop below indexes both lists. Checking
    // tiffinfo's list first tells a problem in reading the reference from one in faxtool info.
    ASSERT_EQ(want.size(), pages.size()) << tiffinfo.out;
    ASSERT_EQ(have.size(), pages.size()) << info.out;
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(describe(have[i]), describe(want[i])) << "page " << i + 1 << ", have faxtool info, want tiffinfo";

    // The comparison needs the coded size back. Page 2 has 204 dots per inch across but only 98
    // down, so stretching is turned off.
    RunResult converted = run_faxtool(folder, {"convert", "-f", "pbm", "--stretch", "none", "lib.tqx"});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    for (size_t i = 0; i < pages.size(); ++i) {
        // Page numbers have three digits in these names; the fixed "00" is enough for the three
        // pages here, and would be up to nine.
        std::vector<Bitmap> back = parse_pbm(read_file(folder.file("lib-00" + std::to_string(i + 1) + ".pbm")));
        // Fatal on purpose of the next line, which reads back[0].
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(compare_bitmaps(back[0], pages[i].bitmap), "") << "page " << i + 1;
    }
}

struct PaperCase {
    // The page size in pixels; the same paper takes half as many rows when fine is false.
    uint32_t width, height;
    bool fine;
    const char *quality, *paper;
};

// Quality follows the vertical resolution; the paper name the page's size in millimetres.
TEST(InfoNames, QualityAndPaperOfFaxSizes) {
    // 2292 rows at 196 per inch are 297 mm, the height of A4, and so are 1146 rows at 98. The
    // custom rows each miss in one direction: 1500 rows at 196 per inch are about 194 mm, and 1000
    // pixels at 204 per inch about 125 mm.
    const PaperCase cases[] = {
        {1728, 2292, true, "Fine", "A4"},     {1728, 1146, false, "Normal", "A4"},
        {1728, 2156, true, "Fine", "Letter"}, {1728, 1078, false, "Normal", "Letter"},
        {1728, 2744, true, "Fine", "Legal"},  {2048, 2808, true, "Fine", "B4"},
        {1728, 1500, true, "Fine", "custom"}, {1000, 2292, true, "Fine", "custom"},
    };
    ScratchFolder folder;
    for (const PaperCase &c : cases) {
        fax_writer::FaxPageOptions options;
        options.fine = c.fine;
        // The same name is used for each case; write_file replaces the previous content.
        write_file(folder.file("p.tqx"), fax_file({fax_writer::blank_bitmap(c.width, c.height)}, options));
        RunResult info = run_faxtool(folder, {"info", "p.tqx"});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
        // Takes one character more than the name, so the newline must follow at once: for "A4"
        // three characters are compared, and a longer name starting with A4 would fail.
        EXPECT_EQ(after(info.out, "Quality: ").substr(0, std::strlen(c.quality) + 1), std::string(c.quality) + "\n")
            << size << ": have " << info.out;
        EXPECT_EQ(after(info.out, "Paper: ").substr(0, std::strlen(c.paper) + 1), std::string(c.paper) + "\n")
            << size << ": have " << info.out;
    }
}

// --json gives one well-formed document holding every file and page.
TEST(InfoJson, OneDocumentForAllFiles) {
    ScratchFolder folder;
    // The two pages here and the one in b.tqx make "pageCount": 2 a fact about a.tqx alone, and
    // width 40 proves that its second page is listed.
    write_file(folder.file("a.tqx"),
               fax_file({fax_writer::blank_bitmap(1728, 2292), fax_writer::blank_bitmap(40, 30)}));
    write_file(folder.file("b.tqx"), fax_file({fax_writer::blank_bitmap(8, 8)}));
    RunResult info = run_faxtool(folder, {"info", "--json", "a.tqx", "b.tqx"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // Comes in addition to the searches below, which would also succeed on text with a missing
    // bracket or comma.
    EXPECT_EQ(json_syntax_error(info.out), "") << info.out;
    // These are plain text searches, so they also fix the layout of one space after the colon.
    for (const char *want : {"\"file\": \"a.tqx\"", "\"file\": \"b.tqx\"", "\"width\": 1728", "\"height\": 2292",
                             "\"paper\": \"A4\"", "\"quality\": \"Fine\"", "\"pageCount\": 2", "\"width\": 40"})
        EXPECT_NE(info.out.find(want), std::string::npos) << "want " << want << " in " << info.out;
}

}  // namespace
}  // namespace faxtool_test
