// pbm_output.cpp: raw PBM ("P4"), written directly: PBM's rows are the sink's rows, 1 = black.
#include <cerrno>
#include <cstring>

#include "tools/faxtool/page_sink.h"

namespace faxtool {
namespace {

// Streams each row straight to the file after a short text header, holding no page in memory. The
// FILE is borrowed and never closed here.
class PbmSink : public PageSink {
  public:
    explicit PbmSink(FILE *file) : file_(file) {}

    bool begin_page(const PageGeometry &page, std::string *error) override {
        rowBytes_ = (page.width + 7) / 8;
        // A 1728 x 1100 page gives "P4\n1728 1100\n"; the last newline is the single whitespace
        // byte before the raster.
        return check(std::fprintf(file_, "P4\n%u %u\n", page.width, page.height) > 0, error);
    }

    bool write_row(const uint8_t *row, std::string *error) override {
        return check(std::fwrite(row, 1, rowBytes_, file_) == rowBytes_, error);
    }

    bool end_page(std::string *error) override { return check(std::ferror(file_) == 0, error); }
    // Buffered bytes may fail only when flushed.
    bool finish(std::string *error) override { return check(std::fflush(file_) == 0, error); }

  private:
    static bool check(bool ok, std::string *error) {
        // prepare_page looks for the prefix "cannot write" to name the file instead of the page.
        if (!ok) *error = std::string("cannot write: ") + std::strerror(errno);
        return ok;
    }

    FILE *file_;
    size_t rowBytes_ = 0;
};

}  // namespace

std::unique_ptr<PageSink> make_pbm_sink(FILE *file) { return std::make_unique<PbmSink>(file); }

}  // namespace faxtool
