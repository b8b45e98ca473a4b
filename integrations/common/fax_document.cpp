// fax_document.cpp: the host's side of the module's lifecycle for viewers. The checks before a page is
// decoded are those of faxtool's conversion, so that a viewer shows exactly the pages faxtool converts
// and refuses the others with a reason instead of showing garbage.
#include "integrations/common/fax_document.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fax/fax.h"
#include "platform/platform.h"

namespace fax_viewer {
namespace {

// The module's message for the failure it just reported on this thread.
std::string module_message(const char *fallback) {
    char text[512] = "";
    OVDLerror_string(text, sizeof text);
    return text[0] != '\0' ? text : fallback;
}

// The 32-bit entries of a strip table block; none for handle 0 or a block that will not lock.
std::vector<uint32_t> table_entries(uint32_t handle) {
    std::vector<uint32_t> entries;
    const void *table = handle != 0 ? platform_block_lock(handle) : nullptr;
    if (table == nullptr) return entries;
    entries.resize(platform_block_size(handle) / 4);
    std::memcpy(entries.data(), table, entries.size() * 4);
    platform_block_unlock(handle);
    return entries;
}

// The module reads whatever a strip's offsets name; past the end of the bytes it sees end of data and
// delivers white rows. A page whose strips leave the file is therefore refused as truncated.
bool strips_within(const DirectoryRecord &dir, uint64_t fileSize, std::string *error) {
    const uint32_t strips = std::max<uint32_t>(dir.stripsPerImage, 1);
    std::vector<uint32_t> offsets{dir.stripOffset}, counts{dir.stripByteCount};
    if (strips > 1) {
        offsets = table_entries(dir.stripOffsets);
        counts = table_entries(dir.stripByteCounts);
        if (offsets.size() < strips || counts.size() < strips) {
            *error = "the page's strip tables hold fewer entries than its " + std::to_string(strips) + " strips";
            return false;
        }
    }
    for (uint32_t strip = 0; strip < strips; ++strip) {
        if (offsets[strip] >= fileSize || uint64_t(offsets[strip]) + counts[strip] > fileSize) {
            *error = "the page's coded data runs past the end of the file (the file is truncated)";
            return false;
        }
    }
    return true;
}

// Only Group 3 one-dimensional rows decode as they are coded.
bool coded_as_modified_huffman(const DirectoryRecord &dir, std::string *error) {
    if (dir.bitsPerSample * dir.samplesPerPixel != 1) {
        *error = "the page has " + std::to_string(dir.bitsPerSample * dir.samplesPerPixel) +
                 " bits per pixel; only two-level pages can be shown";
        return false;
    }
    if (dir.compression == 3 && (dir.group3Options & 1) == 0) return true;
    *error = "the page is coded with compression " + std::to_string(dir.compression) +
             ((dir.group3Options & 1) != 0 ? " (2-D)" : "") + "; only Group 3 1-D pages can be shown";
    return false;
}

double per_inch(double value, uint32_t unit) {
    if (!(value > 0)) return 0;
    if (unit == 2) return value;
    if (unit == 3) return value * 2.54;
    return 0;
}

}  // namespace

FaxDocument::~FaxDocument() { close(); }

void FaxDocument::close() {
    if (image_ != 0) OVDLclose_image(image_);
    image_ = 0;
    pageCount_ = 0;
    pageReady_ = false;
}

bool FaxDocument::open(const uint8_t *data, size_t size, std::string *error) {
    close();
    if (size > 0xFFFFFFFFu) {
        *error = "the file is larger than 4 GiB";
        return false;
    }
    span_ = ByteSpan{data, size};
    uint32_t file = open_byte_file(&span_);
    uint32_t image = 0;
    // The module owns the handle from here on and closes it, also when the opening fails.
    if (OVDLinit_image(&span_, &image, file, 0, 0, byte_file_procs()) != FAX_OK) {
        *error = module_message("the file cannot be opened");
        return false;
    }
    image_ = image;
    DirectoryRecord dir;
    if (GetTiffHeader(image_, &dir) != FAX_OK) {
        *error = module_message("the file cannot be described");
        close();
        return false;
    }
    if (dir.pageCount == 0) {
        *error = "the file holds no pages";
        close();
        return false;
    }
    pageCount_ = dir.pageCount;
    return true;
}

bool FaxDocument::select_page(uint32_t page, ShownPage *shown, std::string *error) {
    pageReady_ = false;
    if (image_ == 0) {
        *error = "no file is open";
        return false;
    }
    if (page >= pageCount_) {
        *error =
            "page " + std::to_string(page + 1) + " does not exist (the file has " + std::to_string(pageCount_) + ")";
        return false;
    }
    DirectoryRecord dir;
    if (OVDLset_page(image_, static_cast<int32_t>(page)) != FAX_OK || OVDLset_row(image_, 0) != FAX_OK ||
        GetTiffHeader(image_, &dir) != FAX_OK) {
        *error = module_message("the page cannot be read");
        return false;
    }
    if (!coded_as_modified_huffman(dir, error) || !strips_within(dir, span_.size, error)) return false;

    DibInfo info;
    std::memset(&info, 0, sizeof info);
    if (OVDLbuildDIBhead(image_, &info) != FAX_OK) {
        *error = module_message("the page cannot be described");
        return false;
    }
    // The bitmap block is ours: read what we need, then unlock and free it through the platform.
    const BitmapInfo *bitmap = info.bitmap;
    const uint32_t bitCount = bitmap->bmiHeader.biBitCount;
    ShownPage result;
    if (bitmap->bmiHeader.biClrUsed >= 2) {
        const RgbQuad &zero = bitmap->bmiColors[0], &one = bitmap->bmiColors[1];
        result.blackIsZero = zero.rgbRed + zero.rgbGreen + zero.rgbBlue <= one.rgbRed + one.rgbGreen + one.rgbBlue;
    }
    uint32_t block = platform_block_from_address(bitmap);
    platform_block_unlock(block);
    platform_block_free(block);
    if (bitCount != 1) {
        *error = "the module describes the page with " + std::to_string(bitCount) + " bits per pixel";
        return false;
    }

    // The module never leaves a denominator of 0.
    const double x = double(dir.xResNumerator) / dir.xResDenominator;
    const double y = double(dir.yResNumerator) / dir.yResDenominator;
    result.width = info.width;
    result.codedHeight = info.height;
    result.doubledRows = x > 0 && y > 0 && y / x > 0.4 && y / x < 0.6;
    const uint64_t shownHeight = uint64_t(info.height) * (result.doubledRows ? 2 : 1);
    if (result.width == 0 || shownHeight == 0 || uint64_t(result.width) * shownHeight > kMaxShownPixels) {
        *error = "the page is " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                 " pixels, which a viewer cannot show";
        return false;
    }
    result.height = static_cast<uint32_t>(shownHeight);
    result.xDpi = per_inch(x, dir.resolutionUnit);
    result.yDpi = per_inch(y, dir.resolutionUnit) * (result.doubledRows ? 2 : 1);
    page_ = result;
    pageReady_ = true;
    *shown = result;
    return true;
}

bool FaxDocument::read_page(const RowSink &row, std::string *error) {
    if (!pageReady_) {
        *error = "no page is selected";
        return false;
    }
    pageReady_ = false;  // the rows are consumed; select the page again to read it again
    const uint32_t rowBytes = (page_.width + 7) / 8;
    const uint32_t chunkRows = std::clamp<uint32_t>((1u << 20) / rowBytes, 1, page_.codedHeight);
    const uint8_t lastByteMask = static_cast<uint8_t>(0xFF << (rowBytes * 8 - page_.width));
    std::vector<uint8_t> chunk(size_t(chunkRows) * rowBytes);
    std::vector<uint8_t> bits(rowBytes);
    uint32_t y = 0;
    for (uint32_t done = 0; done < page_.codedHeight;) {
        const uint32_t rows = std::min(chunkRows, page_.codedHeight - done);
        if (OVDLread_rows(image_, chunk.data(), rows, rowBytes, 0, nullptr) != FAX_OK) {
            *error = module_message("the page's rows cannot be read");
            return false;
        }
        // The module delivers a read bottom-up: its first row lands at the end.
        for (uint32_t k = 0; k < rows; ++k) {
            const uint8_t *decoded = chunk.data() + size_t(rows - 1 - k) * rowBytes;
            for (uint32_t i = 0; i < rowBytes; ++i)
                bits[i] = page_.blackIsZero ? static_cast<uint8_t>(~decoded[i]) : decoded[i];
            bits[rowBytes - 1] &= lastByteMask;
            row(bits.data(), y++);
            if (page_.doubledRows) row(bits.data(), y++);
        }
        done += rows;
    }
    return true;
}

}  // namespace fax_viewer
