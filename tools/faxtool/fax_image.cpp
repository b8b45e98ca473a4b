// fax_image.cpp: the host's side of the module's lifecycle: verify the mark, open with the disk
// FileProcs, switch pages, read rows, and take over the blocks that the module hands out.
#include "tools/faxtool/fax_image.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include "host/disk_file.h"
#include "platform/platform.h"
#include "tools/faxtool/chain_end.h"

namespace faxtool {

// Opens one fax image through the module's functions, reads its pages and takes over the memory
// blocks it returns. open must succeed before the other calls, because it sets image_, pageCount_
// and fileSize_, on which they rely. select_page then chooses the page and goes back to its first
// row, ready for read_rows. Failures return false with a text taken from errno, from the module or
// from here, and the destructor closes an image that was opened.
FaxImage::~FaxImage() {
    if (image_ != 0) module_.close_image(image_);
}

// The module may have stored no message for a failure, so the caller's fallback keeps the error
// text from being empty.
std::string FaxImage::module_text(const char *fallback) const {
    std::string text = fax_host::module_message(module_);
    return text.empty() ? fallback : text;
}

bool FaxImage::open(const InputSource &source, std::string *error) {
    source_ = source;
    const char *path = source_.path.c_str();
    struct stat info;
    if (stat(path, &info) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    // Directories are refused here with the system's own wording for EISDIR, before the disk file
    // is opened.
    if (S_ISDIR(info.st_mode)) {
        *error = std::strerror(EISDIR);
        return false;
    }
    const FileProcs *procs = fax_host::disk_file_procs();
    uint32_t file = fax_host::open_disk_file(path);
    if (file == 0) {
        *error = std::strerror(errno);
        return false;
    }
    // The module seeks back to the header and to every directory; a pipe cannot do that.
    if (procs->seek(file, source_.offset, 0) != source_.offset) {
        // Until init_image is called the handle is still ours, so each failure from here to there
        // has to close it.
        procs->close(file);
        *error = "cannot seek in it (a pipe or a terminal?); give - to read a fax file from standard input";
        return false;
    }
    // A seek past the end of a file can succeed, so the offset is compared with the size as well.
    // An offset equal to the size leaves no byte to read and is refused too.
    if (static_cast<uint64_t>(info.st_size) <= source_.offset) {
        procs->close(file);
        *error = "--offset " + std::to_string(source_.offset) + " is at or past its end (" +
                 std::to_string(info.st_size) + " bytes)";
        return false;
    }
    // Counted from the fax header, not from the start of the file: 10000 bytes with an offset of
    // 512 give 9488.
    fileSize_ = static_cast<uint64_t>(info.st_size) - source_.offset;
    uint8_t mark[2] = {0, 0};
    // A file with fewer than two bytes left fails on the read, and the mark is not looked at.
    if (procs->read(file, mark, 2) != 2 || module_.verify_img(mark, 0, 0) != 1) {
        procs->close(file);
        *error = source_.offset == 0
                     ? "not a fax file (it does not start with the mark \"FF\")"
                     : "no fax file at byte " + std::to_string(source_.offset) + " (the mark \"FF\" is not there)";
        return false;
    }
    // Reading the mark moved the position two bytes on; the module is handed the file at the
    // header.
    if (procs->seek(file, source_.offset, 0) != source_.offset) {
        procs->close(file);
        *error = "cannot seek back to the fax header";
        return false;
    }
    // From here on the module owns the file handle and closes it, also when the opening fails.
    uint32_t image = 0;
    if (module_.init_image(path, &image, file, source_.offset, 0, procs) != FAX_OK) {
        *error = module_text("the module cannot open the file");
        return false;
    }
    // Set only after init_image has succeeded, since the destructor takes a nonzero value as an
    // image to close. The failures below can simply return and leave the closing to it.
    image_ = image;
    DirectoryRecord record;
    if (!directory(&record, error)) return false;
    pageCount_ = record.pageCount;
    if (pageCount_ == 0) {
        *error = "the file holds no pages";
        return false;
    }
    return true;
}

std::string FaxImage::cut_short_problem() const {
    // Compares the chain with the page count and size that open stored, so it has a meaning only
    // after open has succeeded.
    if (!chain_runs_past_end(source_, pageCount_, fileSize_)) return "";
    return "the file is cut short: its chain of pages goes on past its end; page " + std::to_string(pageCount_) +
           " is the last page that could be read";
}

bool FaxImage::select_page(uint32_t page, std::string *error) {
    // The row is reset only once the page change has worked, so that reading starts at the top of
    // the new page.
    if (module_.set_page(image_, static_cast<int32_t>(page)) != FAX_OK || module_.set_row(image_, 0) != FAX_OK) {
        *error = module_text("the module cannot go to the page");
        return false;
    }
    return true;
}

bool FaxImage::directory(DirectoryRecord *record, std::string *error) const {
    if (module_.get_tiff_header(image_, record) != FAX_OK) {
        *error = module_text("the module cannot describe the page");
        return false;
    }
    return true;
}

bool FaxImage::bitmap_format(BitmapFormat *format, std::string *error) const {
    DibInfo info;
    std::memset(&info, 0, sizeof info);
    if (module_.build_dib_head(image_, &info) != FAX_OK) {
        *error = module_text("the module cannot describe the page");
        return false;
    }
    // The bitmap block is ours now: read it, then unlock and free it through the platform.
    const BitmapInfo *bitmap = info.bitmap;
    format->width = info.width;
    format->height = info.height;
    format->bitCount = bitmap->bmiHeader.biBitCount;
    // With fewer than two colours there is nothing to compare, and blackIsZero keeps the value the
    // caller gave it.
    if (bitmap->bmiHeader.biClrUsed >= 2) {
        const RgbQuad &zero = bitmap->bmiColors[0];
        const RgbQuad &one = bitmap->bmiColors[1];
        // The darker entry counts as black: 0 + 0 + 0 against 255 + 255 + 255 makes index 0 black.
        // Equal sums also give true.
        format->blackIsZero = zero.rgbRed + zero.rgbGreen + zero.rgbBlue <= one.rgbRed + one.rgbGreen + one.rgbBlue;
    }
    // The fields were copied first because the bitmap pointer must not be used once its block is
    // unlocked and freed.
    uint32_t block = platform_block_from_address(bitmap);
    platform_block_unlock(block);
    platform_block_free(block);
    return true;
}

bool FaxImage::read_rows(uint8_t *dest, uint32_t rows, uint32_t stride, ProgressBlock *progress, std::string *error) {
    uint32_t result = module_.read_rows(image_, dest, rows, stride, 0, progress);
    // A cancelled read gets the fixed text "interrupted", the same word that take in
    // convert_command.cpp compares with, in place of a module message.
    if (result == FAX_OK) return true;
    *error = result == FAX_RESULT_CANCELLED ? "interrupted" : module_text("the module cannot read the rows");
    return false;
}

bool FaxImage::raw_strips(std::vector<uint8_t> *data, std::string *error) const {
    // Starts at 0 so that, when no block comes back, a nonzero size can only have been set by the
    // module.
    uint32_t size = 0;
    uint32_t block = module_.get_raw_strip_data(image_, &size);
    if (block == 0) {
        // A failed allocation stores no message, so the size tells that case apart.
        *error = size != 0 ? "not enough memory for " + std::to_string(size) + " bytes of coded data"
                           : module_text("the module cannot copy the coded data");
        return false;
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(platform_block_lock(block));
    // A null address is accepted when the size is 0, and data then becomes empty. Otherwise the
    // block is freed before returning, as it is already ours.
    if (bytes == nullptr && size != 0) {
        platform_block_free(block);
        *error = "the module handed out a block that cannot be locked";
        return false;
    }
    // Copies the bytes out while the block is locked; the address is not valid after the unlock.
    data->assign(bytes, bytes + size);
    platform_block_unlock(block);
    platform_block_free(block);
    return true;
}

}  // namespace faxtool
