// pdf_output.cpp: one PDF for all pages through libharu. Each page has the fax page's true size
// (pixels / dpi × 72 points) and shows the page's bitmap as a 1-bit image coded CCITT Group 4.
//
// libharu's own 1-bit loader cannot be used: the release this builds against writes a Group 4
// stream that readers reject and leaves out its filter. So the stream comes from libtiff's encoder
// and the image object is made with libharu's object interface (hpdf_doc.h, hpdf_objects.h).
#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <cstdio>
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

class PdfSink : public PageSink {
  public:
    explicit PdfSink(FILE *file) : file_(file) {}
    ~PdfSink() override {
        if (pdf_ != nullptr) HPDF_Free(pdf_);
    }

    bool begin_page(const PageGeometry &page, std::string *error) override {
        if (pdf_ == nullptr) {
            pdf_ = HPDF_New(&PdfSink::on_error, this);
            if (pdf_ == nullptr) {
                *error = "not enough memory for the PDF writer";
                return false;
            }
            HPDF_SetInfoAttr(pdf_, HPDF_INFO_CREATOR, "faxtool");
        }
        page_ = page;
        rowBytes_ = (page.width + 7) / 8;
        bits_.clear();
        bits_.reserve(static_cast<size_t>(rowBytes_) * page.height);
        double xDpi = page.resolution.x_dpi(), yDpi = page.resolution.y_dpi();
        widthPoints_ = page.width / (xDpi > 0 ? xDpi : kAssumedDpi) * 72 - kPageTrim;
        heightPoints_ = page.height / (yDpi > 0 ? yDpi : kAssumedDpi) * 72 - kPageTrim;
        if (widthPoints_ < HPDF_MIN_PAGE_SIZE || widthPoints_ > HPDF_MAX_PAGE_SIZE ||
            heightPoints_ < HPDF_MIN_PAGE_SIZE || heightPoints_ > HPDF_MAX_PAGE_SIZE) {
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
        HPDF_Page page = HPDF_AddPage(pdf_);
        HPDF_Dict image = page != nullptr ? group4_image(coded) : nullptr;
        if (image == nullptr || HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(widthPoints_)) != HPDF_OK ||
            HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(heightPoints_)) != HPDF_OK ||
            HPDF_Page_DrawImage(page, image, static_cast<HPDF_REAL>(kImageInset), static_cast<HPDF_REAL>(kImageInset),
                                static_cast<HPDF_REAL>(widthPoints_ - 2 * kImageInset),
                                static_cast<HPDF_REAL>(heightPoints_ - 2 * kImageInset)) != HPDF_OK)
            return failed(error);
        return true;
    }

    bool finish(std::string *error) override {
        if (HPDF_SaveToStream(pdf_) != HPDF_OK) return failed(error);
        std::vector<HPDF_BYTE> block(1 << 16);
        for (;;) {
            HPDF_UINT32 size = static_cast<HPDF_UINT32>(block.size());
            HPDF_STATUS status = HPDF_ReadFromStream(pdf_, block.data(), &size);
            if (size > 0 && std::fwrite(block.data(), 1, size, file_) != size) {
                *error = "cannot write the PDF file";
                return false;
            }
            if (status == HPDF_STREAM_EOF) break;
            if (status != HPDF_OK) return failed(error);
        }
        if (std::fflush(file_) != 0) {
            *error = "cannot write the PDF file";
            return false;
        }
        return true;
    }

  private:
    // An image XObject holding `coded` as it is, with the CCITTFaxDecode parameters of a Group 4
    // stream; BlackIs1 stays false, so the black runs show black in DeviceGray.
    HPDF_Dict group4_image(const std::vector<uint8_t> &coded) {
        HPDF_Dict image = HPDF_DictStream_New(pdf_->mmgr, pdf_->xref);
        HPDF_Dict parameters = image != nullptr ? HPDF_Dict_New(pdf_->mmgr) : nullptr;
        HPDF_Array parameterList = parameters != nullptr ? HPDF_Array_New(pdf_->mmgr) : nullptr;
        if (parameterList == nullptr) {
            if (parameters != nullptr) HPDF_Dict_Free(parameters);
            return nullptr;
        }
        image->header.obj_class |= HPDF_OSUBCLASS_XOBJECT;
        // libharu writes the Filter entry from this flag, as an array, so DecodeParms is one too.
        image->filter = HPDF_STREAM_FILTER_CCITT_DECODE;
        bool ok = HPDF_Dict_AddNumber(parameters, "K", -1) == HPDF_OK &&
                  HPDF_Dict_AddNumber(parameters, "Columns", static_cast<HPDF_INT32>(page_.width)) == HPDF_OK &&
                  HPDF_Dict_AddNumber(parameters, "Rows", static_cast<HPDF_INT32>(page_.height)) == HPDF_OK;
        ok = HPDF_Array_Add(parameterList, parameters) == HPDF_OK && ok;
        ok = HPDF_Dict_Add(image, "DecodeParms", parameterList) == HPDF_OK && ok;
        ok = ok && HPDF_Dict_AddName(image, "Type", "XObject") == HPDF_OK &&
             HPDF_Dict_AddName(image, "Subtype", "Image") == HPDF_OK &&
             HPDF_Dict_AddNumber(image, "Width", static_cast<HPDF_INT32>(page_.width)) == HPDF_OK &&
             HPDF_Dict_AddNumber(image, "Height", static_cast<HPDF_INT32>(page_.height)) == HPDF_OK &&
             HPDF_Dict_AddName(image, "ColorSpace", "DeviceGray") == HPDF_OK &&
             HPDF_Dict_AddNumber(image, "BitsPerComponent", 1) == HPDF_OK &&
             HPDF_Stream_Write(image->stream, coded.data(), static_cast<HPDF_UINT>(coded.size())) == HPDF_OK;
        return ok ? image : nullptr;
    }

    bool failed(std::string *error) {
        char text[96];
        std::snprintf(text, sizeof text, "the PDF library failed (error 0x%04X, detail %u)",
                      static_cast<unsigned>(errorNumber_), static_cast<unsigned>(errorDetail_));
        *error = text;
        return false;
    }

    // libharu reports errors here and then returns a failure from the call, so nothing jumps.
    static void HPDF_STDCALL on_error(HPDF_STATUS number, HPDF_STATUS detail, void *user) {
        PdfSink *self = static_cast<PdfSink *>(user);
        self->errorNumber_ = number;
        self->errorDetail_ = detail;
    }

    FILE *file_;
    HPDF_Doc pdf_ = nullptr;
    PageGeometry page_;
    uint32_t rowBytes_ = 0;
    std::vector<uint8_t> bits_;
    double widthPoints_ = 0, heightPoints_ = 0;
    HPDF_STATUS errorNumber_ = 0, errorDetail_ = 0;
};

}  // namespace

std::unique_ptr<PageSink> make_pdf_sink(FILE *file) { return std::make_unique<PdfSink>(file); }

}  // namespace faxtool
