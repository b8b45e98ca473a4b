// coded_tiff_output.cpp: libtiff writes each directory; the strips go in with TIFFWriteRawStrip, so
// the coded bytes reach the file exactly as the fax file held them.
#include "tools/faxtool/coded_tiff_output.h"

#include <tiffio.h>
#include <cerrno>

#include "tools/faxtool/tiff_file.h"

namespace faxtool {
namespace {

// Builds a TIFF from strips that are already coded, one directory per page. write_page refuses a
// page whose strip count does not fit its height, opens the TIFF for the first page that passes,
// sets the page's fields, then writes its strips and closes off its directory. After the last page
// the caller runs finish to learn whether closing worked; the destructor closes a TIFF that is
// still open and reports nothing.
class CodedTiff : public CodedTiffWriter {
  public:
    explicit CodedTiff(FILE *file) : file_(file) {}
    ~CodedTiff() override {
        if (tiff_ != nullptr) TIFFClose(tiff_);
    }

    bool write_page(const CodedPage &page, const PageGeometry &geometry, std::string *error) override {
        uint32_t rowsPerStrip = page.rowsPerStrip == 0 ? geometry.height : page.rowsPerStrip;
        // Rounds up so that a short last strip counts: 1000 rows at 300 per strip give (1000 +
        // 299) / 300 = 4 strips. The sum is made in 64 bits because a large height plus
        // rowsPerStrip could wrap in 32.
        uint64_t strips = (static_cast<uint64_t>(geometry.height) + rowsPerStrip - 1) / rowsPerStrip;
        if (strips != page.stripBytes.size()) {
            *error = "the page's " + std::to_string(page.stripBytes.size()) + " strips do not match its " +
                     std::to_string(geometry.height) + " rows at " + std::to_string(rowsPerStrip) +
                     " rows per strip, which a TIFF file cannot describe; convert without --keep-coding";
            return false;
        }
        // Opening waits for a page that has passed the strip check, so a refused first page never
        // starts a TIFF.
        if (tiff_ == nullptr && (tiff_ = open_tiff_output(file_)) == nullptr) return tiff_failed(error);
        errno = 0;
        bool ok = set_tiff_page_fields(tiff_, geometry, rowsPerStrip) &&
                  TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3) &&
                  TIFFSetField(tiff_, TIFFTAG_GROUP3OPTIONS, page.group3Options) &&
                  TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC,
                               page.minIsBlack ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE) &&
                  TIFFSetField(tiff_, TIFFTAG_FILLORDER, page.fillOrder == 2 ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
        size_t at = 0;
        // The strips lie back to back in page.data, so strips of 500 and 300 bytes start at 0 and
        // 500. The first failed write clears ok, which ends the loop and skips the directory.
        for (uint32_t strip = 0; ok && strip < page.stripBytes.size(); ++strip) {
            uint32_t bytes = page.stripBytes[strip];
            // libtiff takes a non-const buffer but only copies it out.
            ok = TIFFWriteRawStrip(tiff_, strip, const_cast<uint8_t *>(page.data.data() + at), bytes) ==
                 static_cast<tmsize_t>(bytes);
            at += bytes;
        }
        ok = ok && TIFFWriteDirectory(tiff_) == 1;
        return ok || tiff_failed(error);
    }

    bool finish(std::string *error) override { return close_tiff_output(&tiff_, error); }

  private:
    FILE *file_;
    TIFF *tiff_ = nullptr;
};

}  // namespace

std::unique_ptr<CodedTiffWriter> make_coded_tiff_writer(FILE *file) { return std::make_unique<CodedTiff>(file); }

}  // namespace faxtool
