// fax_document.h: one fax file held in memory, opened through the module's exports, as the viewer
// plug-ins show it: pages one at a time, rows top first, 1 = black, normal-quality rows doubled.
#ifndef FAX_VIEWER_FAX_DOCUMENT_H
#define FAX_VIEWER_FAX_DOCUMENT_H

#include <cstdint>
#include <functional>
#include <string>

#include "integrations/common/byte_file.h"

namespace fax_viewer {

// The largest page a viewer is given, counted in shown pixels. Rows are cheap to claim and costly to
// decode and hold, so a damaged directory claiming millions of rows is refused up front.
constexpr uint64_t kMaxShownPixels = uint64_t(1) << 26;

struct ShownPage {
    uint32_t width = 0;
    uint32_t height = 0;       // rows as shown: twice the coded rows when they are doubled
    uint32_t codedHeight = 0;  // rows in the file
    bool doubledRows = false;  // a normal-quality page, rows about twice as far apart as pixels
    double xDpi = 0;           // of the shown rows; 0 when the page gives no usable unit or value
    double yDpi = 0;
    bool blackIsZero = true;  // the module's colour table shows bit value 0 as black
};

class FaxDocument {
  public:
    FaxDocument() = default;
    ~FaxDocument();
    FaxDocument(const FaxDocument &) = delete;
    FaxDocument &operator=(const FaxDocument &) = delete;

    // Opens the file in `data`, which must stay valid and unchanged while the document is open. On
    // failure `error` holds the module's message, or what this host found wrong with the file.
    bool open(const uint8_t *data, size_t size, std::string *error);
    uint32_t page_count() const { return pageCount_; }

    // Makes `page` (from 0) current and describes it; refuses pages the module cannot decode as coded.
    bool select_page(uint32_t page, ShownPage *shown, std::string *error);

    // Hands every shown row of the current page to `row`, top first: (width + 7) / 8 bytes, 1 = black,
    // padding bits 0. A failed read may have handed over some rows already.
    using RowSink = std::function<void(const uint8_t *bits, uint32_t y)>;
    bool read_page(const RowSink &row, std::string *error);

  private:
    void close();

    ByteSpan span_;
    uint32_t image_ = 0;
    uint32_t pageCount_ = 0;
    ShownPage page_;
    bool pageReady_ = false;  // the current page was selected and is positioned at its first row
};

}  // namespace fax_viewer

#endif
