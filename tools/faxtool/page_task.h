// page_task.h: one page made ready for an output: checked, decoded (or its coded strips copied) and
// held in memory or written to its own file, on whichever thread converts it.
#ifndef FAXTOOL_PAGE_TASK_H
#define FAXTOOL_PAGE_TASK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/faxtool/fax_image.h"
#include "tools/faxtool/output_file.h"
#include "tools/faxtool/page_sink.h"

namespace faxtool {

struct PageChoices {
    bool stretch = true;      // double the rows of normal-quality pages
    bool invert = false;      // show min-is-black pages inverted, as libtiff reads them
    bool keepCoding = false;  // copy the coded strips instead of decoding
    bool group4 = false;      // code a page held for a shared output as Group 4 (its sink takes it so)
};

// A page's coded strips exactly as stored, with what a TIFF directory needs to describe them.
struct CodedPage {
    std::vector<uint8_t> data;         // the strips back to back
    std::vector<uint32_t> stripBytes;  // the size of each
    uint32_t rowsPerStrip = 0;
    uint32_t group3Options = 0;
    uint32_t fillOrder = 1;
    bool minIsBlack = false;  // the TIFF's photometric value is to be 1
};

// The rows of a decoded page, top row first, (width + 7) / 8 bytes each, 1 = black; or, once
// coded, its Group 4 stream.
struct DecodedPage {
    PageGeometry geometry;
    std::vector<uint8_t> rows;
    bool coded = false;
    std::vector<uint8_t> group4;
};

struct PageResult {
    std::string subject;               // what a message about the page names
    std::string error;                 // empty on success
    DecodedPage decoded;               // when held for a shared output
    CodedPage coded;                   // with keepCoding
    std::unique_ptr<OutputFile> file;  // when written to a file of its own, closed under its temporary name
    uint32_t pages = 0;
};

// Makes `page` (counted from 1) of `image` ready. With `ownFile` the page is written as `format`
// to a new temporary file for `ownFile`'s name; else it is kept in the result.
PageResult prepare_page(FaxImage *image, uint32_t page, const PageChoices &choices, OutputFormat format,
                        const std::string *ownFile, bool overwrite);

// Writes a decoded page to `sink` as page `index` of `count`.
bool write_decoded_page(const DecodedPage &page, uint32_t index, uint32_t count, PageSink *sink, std::string *error);

}  // namespace faxtool

#endif
