// pdf_output.cpp: one PDF for all pages, written directly as it goes. Each page has the fax page's
// true size (pixels / dpi x 72 points) and shows the page's bitmap as a 1-bit image whose stream is
// CCITT Group 4, coded by libtiff's encoder; PDF readers decode it with their CCITTFaxDecode filter.
//
// Objects 1 to 3 are the catalog, the page tree and the document information; each page adds its
// page, its content stream and its image. The page tree, which lists every page, is written last,
// followed by the cross-reference table, so that no page has to be held once it is written.
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/faxtool/group4_encoder.h"
#include "tools/faxtool/page_sink.h"

namespace faxtool {
namespace {

// A page whose resolution is not known is laid out at this many dots per inch.
constexpr double kAssumedDpi = 200;
// Renderers such as poppler widen an image whose edge falls exactly on a pixel boundary by one
// pixel and then resample all of it. Keeping every edge this far (in points, 1/7200 inch) inside
// the whole pixels gives a bit-exact rendering at the fax's resolution; the page is made 1/72000
// inch smaller for the same reason, since the page's size is rounded up to whole pixels.
constexpr double kImageInset = 0.01;
constexpr double kPageTrim = 0.001;
// The smallest and largest page side that PDF readers accept, in points.
constexpr double kMinPageSide = 3;
constexpr double kMaxPageSide = 14400;

constexpr uint32_t kCatalog = 1, kPageTree = 2, kInfo = 3, kFirstPageObject = 4;

class PdfSink : public PageSink {
  public:
    explicit PdfSink(FILE *file) : file_(file) {}

    bool begin_page(const PageGeometry &page, std::string *error) override {
        if (objectOffsets_.empty() && !start_document(error)) return false;
        page_ = page;
        rowBytes_ = (page.width + 7) / 8;
        bits_.clear();
        bits_.reserve(static_cast<size_t>(rowBytes_) * page.height);
        double xDpi = page.resolution.x_dpi(), yDpi = page.resolution.y_dpi();
        widthPoints_ = page.width / (xDpi > 0 ? xDpi : kAssumedDpi) * 72 - kPageTrim;
        heightPoints_ = page.height / (yDpi > 0 ? yDpi : kAssumedDpi) * 72 - kPageTrim;
        if (widthPoints_ < kMinPageSide || widthPoints_ > kMaxPageSide || heightPoints_ < kMinPageSide ||
            heightPoints_ > kMaxPageSide) {
            *error = "the page measures " + short_number(widthPoints_) + " x " + short_number(heightPoints_) +
                     " points; a PDF page is from 3 to 14400 points on each side";
            return false;
        }
        return true;
    }

    bool write_row(const uint8_t *row, std::string *) override {
        bits_.insert(bits_.end(), row, row + rowBytes_);
        return true;
    }

    bool end_page(std::string *error) override {
        std::vector<uint8_t> coded;
        if (!encode_group4(bits_, page_.width, page_.height, &coded, error)) return false;
        bits_.clear();
        bits_.shrink_to_fit();
        return add_page(coded, error);
    }

    bool takes_group4() const override { return true; }

    bool write_group4_page(const PageGeometry &page, const std::vector<uint8_t> &coded, std::string *error) override {
        return begin_page(page, error) && add_page(coded, error);
    }

    bool finish(std::string *error) override {
        if (objectOffsets_.empty() && !start_document(error)) return false;
        bool ok = begin_object(kPageTree) && print("<< /Type /Pages /Kids [");
        for (uint32_t page : pages_) ok = ok && print(" %u 0 R", page);
        ok = ok && print(" ] /Count %zu >>\nendobj\n", pages_.size());
        const uint64_t table = written_;
        ok = ok && print("xref\n0 %zu\n0000000000 65535 f \n", objectOffsets_.size() + 1);
        for (uint64_t offset : objectOffsets_) ok = ok && print("%010" PRIu64 " 00000 n \n", offset);
        ok = ok && print("trailer\n<< /Size %zu /Root %u 0 R /Info %u 0 R >>\nstartxref\n%" PRIu64 "\n%%%%EOF\n",
                         objectOffsets_.size() + 1, kCatalog, kInfo, table);
        if (!ok || std::fflush(file_) != 0) return failed(error);
        return true;
    }

  private:
    // Writes the page begun last: its page object, its drawing and its image coded as `coded`.
    bool add_page(const std::vector<uint8_t> &coded, std::string *error) {
        const uint32_t pageObject = next_object(), contents = pageObject + 1, image = pageObject + 2;
        pages_.push_back(pageObject);
        char drawing[160];
        int drawingLength =
            std::snprintf(drawing, sizeof drawing, "q %.4f 0 0 %.4f %.4f %.4f cm /Im0 Do Q\n",
                          widthPoints_ - 2 * kImageInset, heightPoints_ - 2 * kImageInset, kImageInset, kImageInset);
        // BlackIs1 stays false, so the coded black runs show black in DeviceGray.
        bool ok = begin_object(pageObject) &&
                  print(
                      "<< /Type /Page /Parent %u 0 R /MediaBox [0 0 %.4f %.4f] /Resources << /XObject << /Im0 %u 0 R "
                      ">> >> /Contents %u 0 R >>\nendobj\n",
                      kPageTree, widthPoints_, heightPoints_, image, contents) &&
                  begin_object(contents) && print("<< /Length %d >>\nstream\n", drawingLength) &&
                  write(drawing, static_cast<size_t>(drawingLength)) && print("endstream\nendobj\n") &&
                  begin_object(image) &&
                  print(
                      "<< /Type /XObject /Subtype /Image /Width %u /Height %u /ColorSpace /DeviceGray "
                      "/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns %u /Rows %u >> "
                      "/Length %zu >>\nstream\n",
                      page_.width, page_.height, page_.width, page_.height, coded.size()) &&
                  write(coded.data(), coded.size()) && print("\nendstream\nendobj\n");
        return ok || failed(error);
    }

    bool start_document(std::string *error) {
        objectOffsets_.assign(kFirstPageObject - 1, 0);
        // The comment's bytes above 127 tell transfer programs that the file is binary.
        bool ok = print("%%PDF-1.4\n%%\xE2\xE3\xCF\xD3\n") && begin_object(kCatalog) &&
                  print("<< /Type /Catalog /Pages %u 0 R >>\nendobj\n", kPageTree) && begin_object(kInfo) &&
                  print("<< /Creator (faxtool) /Producer (faxtool) >>\nendobj\n");
        return ok || failed(error);
    }

    uint32_t next_object() {
        uint32_t number = static_cast<uint32_t>(objectOffsets_.size() + 1);
        objectOffsets_.resize(objectOffsets_.size() + 3, 0);
        return number;
    }

    bool begin_object(uint32_t number) {
        objectOffsets_[number - 1] = written_;
        return print("%u 0 obj\n", number);
    }

    bool write(const void *data, size_t size) {
        if (size != 0 && std::fwrite(data, 1, size, file_) != size) return false;
        written_ += size;
        return true;
    }

    bool print(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        char text[512];
        va_list args;
        va_start(args, format);
        int length = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        return length >= 0 && static_cast<size_t>(length) < sizeof text && write(text, static_cast<size_t>(length));
    }

    static bool failed(std::string *error) {
        *error = std::string("cannot write the PDF file: ") + std::strerror(errno);
        return false;
    }

    FILE *file_;
    uint64_t written_ = 0;
    std::vector<uint64_t> objectOffsets_;  // of object n at n - 1
    std::vector<uint32_t> pages_;          // the page objects, in order
    PageGeometry page_;
    uint32_t rowBytes_ = 0;
    std::vector<uint8_t> bits_;
    double widthPoints_ = 0, heightPoints_ = 0;
};

}  // namespace

std::unique_ptr<PageSink> make_pdf_sink(FILE *file) { return std::make_unique<PdfSink>(file); }

}  // namespace faxtool
