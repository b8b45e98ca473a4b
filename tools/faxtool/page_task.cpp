// page_task.cpp: the checks a page passes before it is converted, the reading of its rows through
// the module, and its one-page output file when it has one.
#include "tools/faxtool/page_task.h"

#include <new>

#include "tools/faxtool/group4_encoder.h"
#include "tools/faxtool/page_rows.h"
#include "tools/faxtool/progress_bar.h"
#include "tools/faxtool/strip_layout.h"

namespace faxtool {
namespace {

// Keeps the rows a sink is given, for writing them to another sink later.
class MemorySink : public PageSink {
  public:
    explicit MemorySink(DecodedPage *page) : page_(page) {}
    bool begin_page(const PageGeometry &geometry, std::string *) override {
        // The geometry is stored with the rows because write_decoded_page later replays both to
        // the real sink, filling in its own index and count.
        page_->geometry = geometry;
        rowBytes_ = (geometry.width + 7) / 8;
        // Reserving the whole page at once avoids regrowth: 1728 x 2200 pixels take 216 * 2200 =
        // 475200 bytes. If that fails, prepare_page catches the bad_alloc.
        page_->rows.reserve(static_cast<size_t>(rowBytes_) * geometry.height);
        return true;
    }
    bool write_row(const uint8_t *row, std::string *) override {
        // The bytes must be copied, since copy_page_rows reuses one row buffer for the whole page.
        page_->rows.insert(page_->rows.end(), row, row + rowBytes_);
        return true;
    }
    bool end_page(std::string *) override { return true; }
    bool finish(std::string *) override { return true; }

  private:
    DecodedPage *page_;
    size_t rowBytes_ = 0;
};

bool copy_coded_page(FaxImage *image, const DirectoryRecord &dir, const StripLayout &layout, bool invert,
                     CodedPage *coded, std::string *error) {
    if (!image->raw_strips(&coded->data, error)) return false;
    coded->stripBytes = strip_byte_counts(dir);
    coded->rowsPerStrip = layout.rowsPerStrip;
    coded->group3Options = dir.group3Options;
    // Only 2 is kept; every other value, 0 included, becomes 1.
    coded->fillOrder = dir.fillOrder == 2 ? 2 : 1;
    // The coded bits stay untouched, so inversion is expressed through this flag alone. Without
    // `invert`, a page of photometric 1 is described as 0.
    coded->minIsBlack = invert && dir.photometric == 1;
    return true;
}

bool decode_page(FaxImage *image, uint32_t page, const DirectoryRecord &dir, const BitmapFormat &format,
                 const PageChoices &choices, PageSink *sink, std::string *error) {
    PageReadOptions read;
    read.blackIsZero = format.blackIsZero;
    // copy_page_rows flips the bits when exactly one of blackIsZero and invert is true, so the two
    // cancel out when both are set.
    read.invert = choices.invert && dir.photometric == 1;
    PageGeometry geometry;
    geometry.width = format.width;
    geometry.height = format.height;
    geometry.resolution = page_resolution(dir);
    // Decide this before the resolution changes below. A page of 1100 rows at 98 lines per inch
    // then becomes 2200 rows at 196, keeping its physical height.
    read.doubleRows = choices.stretch && rows_are_halved(geometry.resolution);
    if (read.doubleRows) {
        geometry.height *= 2;
        geometry.resolution.y *= 2;
    }
    geometry.count = 1;
    ProgressBlock progress;
    // The total counts the rows the module delivers, so it uses format.height and not the doubled
    // geometry.height.
    ProgressBar::prepare_block(static_cast<uint64_t>((format.width + 7) / 8) * format.height, &progress);
    progress.user = page;
    return sink->begin_page(geometry, error) && copy_page_rows(image, format, read, &progress, sink, error) &&
           sink->end_page(error);
}

}  // namespace

// Success is told by an empty `error` in the result, which each step below fills on failure. The
// result takes one of three shapes: coded strips, a page in memory, or a file of its own.
PageResult prepare_page(FaxImage *image, uint32_t page, const PageChoices &choices, OutputFormat format,
                        const std::string *ownFile, bool overwrite) {
    PageResult result;
    result.subject = image->source().name + ": page " + std::to_string(page);
    std::string &error = result.error;
    DirectoryRecord dir;
    BitmapFormat bitmap;
    // Pages count from 1 here but from 0 in select_page, which must run first because the other
    // two calls describe the selected page.
    if (!image->select_page(page - 1, &error) || !image->directory(&dir, &error) ||
        !image->bitmap_format(&bitmap, &error))
        return result;
    StripLayout layout = strip_layout(dir, image->file_size());
    if (!layout.problem.empty()) {
        error = layout.problem;
        return result;
    }
    if (!rows_are_modified_huffman(dir, &error)) return result;
    if (bitmap.bitCount != 1) {
        error = "the module describes the page with " + std::to_string(bitmap.bitCount) +
                " bits per pixel; only two-level pages can be converted";
        return result;
    }
    // copy_page_rows divides by the bytes per row and clamps to the height, so neither may be 0.
    if (bitmap.width == 0 || bitmap.height == 0) {
        error = "the page is " + std::to_string(bitmap.width) + " x " + std::to_string(bitmap.height) +
                " pixels: nothing to convert";
        return result;
    }
    result.pages = 1;
    // This path never looks at `ownFile`, and the geometry stays unstretched because coded rows
    // cannot be doubled here.
    if (choices.keepCoding) {
        result.decoded.geometry.width = bitmap.width;
        result.decoded.geometry.height = bitmap.height;
        result.decoded.geometry.resolution = page_resolution(dir);
        // The return value can be dropped, as a failure travels in `error`.
        copy_coded_page(image, dir, layout, choices.invert, &result.coded, &error);
        return result;
    }
    try {
        if (ownFile == nullptr) {
            MemorySink memory(&result.decoded);
            DecodedPage &decoded = result.decoded;
            if (decode_page(image, page, dir, bitmap, choices, &memory, &error) && choices.group4 &&
                encode_group4(decoded.rows, decoded.geometry.width, decoded.geometry.height, &decoded.group4, &error)) {
                // Set only after encoding succeeds, because write_decoded_page picks between
                // `group4` and `rows` by this flag.
                decoded.coded = true;
                // Assigning a new vector gives the memory back, where clear() would keep the
                // capacity while the page waits.
                decoded.rows = std::vector<uint8_t>();
            }
            return result;
        }
        result.file = std::make_unique<OutputFile>();
        if (!result.file->create(*ownFile, overwrite, &error)) {
            result.subject = display_name(*ownFile);
            return result;
        }
        std::unique_ptr<PageSink> sink = make_page_sink(format, result.file->stream());
        // finish() completes the output through the stream, so it has to come before close().
        if (decode_page(image, page, dir, bitmap, choices, sink.get(), &error) && sink->finish(&error))
            result.file->close(&error);
        // Every output's write errors start so; they are about the file, not the page.
        if (error.rfind("cannot write", 0) == 0) result.subject = display_name(*ownFile);
    } catch (const std::bad_alloc &) {
        error = "not enough memory for a page of " + std::to_string(bitmap.width) + " x " +
                std::to_string(bitmap.height) + " pixels";
    }
    return result;
}

bool write_decoded_page(const DecodedPage &page, uint32_t index, uint32_t count, PageSink *sink, std::string *error) {
    PageGeometry geometry = page.geometry;
    geometry.index = index;
    geometry.count = count;
    // Needs a sink whose takes_group4() is true; this one call replaces begin_page, the rows and
    // end_page.
    if (page.coded) return sink->write_group4_page(geometry, page.group4, error);
    const size_t rowBytes = (geometry.width + 7) / 8;
    if (!sink->begin_page(geometry, error)) return false;
    for (uint32_t y = 0; y < geometry.height; ++y)
        if (!sink->write_row(page.rows.data() + y * rowBytes, error)) return false;
    return sink->end_page(error);
}

}  // namespace faxtool
