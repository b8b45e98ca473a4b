// fax_image_handler.cpp: the device's bytes are read once and kept, since the module moves freely
// through the file; every page is then decoded from them on request.
#include "integrations/qt/fax_image_handler.h"

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QVariant>
#include <QtGlobal>
#include <cmath>
#include <cstring>
#include <new>

#include "fax/fax.h"

namespace {

// Fax files are small; a device holding more is not read into memory.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;

// An inch is 0.0254 m, so 204 dpi becomes 204 / 0.0254 = 8031.5, rounded to 8031.
int dots_per_metre(double dpi) { return static_cast<int>(std::lround(dpi / 0.0254)); }

}  // namespace

bool FaxImageHandler::canRead(QIODevice *device) {
    if (device == nullptr) return false;
    const QByteArray mark = device->peek(2);
    // A device with fewer than two bytes left is refused here, before the module is asked.
    return mark.size() == 2 && OVDLverify_img(reinterpret_cast<const uint8_t *>(mark.constData()), 0, 0) == 1;
}

bool FaxImageHandler::canRead() const {
    if (state_ == State::unread) {
        if (!canRead(device())) return false;
        const_cast<FaxImageHandler *>(this)->setFormat("tqx");
        return true;
    }
    // Reading does not advance current_ and a refused jump leaves it alone, so this stays true
    // after the last page; a caller stepping through pages must stop when jumpToNextImage returns
    // false.
    return state_ == State::open && current_ < int(document_.page_count());
}

bool FaxImageHandler::ensure_open() const {
    if (state_ != State::unread) return state_ == State::open;
    // Marked failed before the attempt, so an early return or an exception leaves it that way and
    // later calls neither read the device nor warn again. Only open_device's success path changes
    // it to open.
    state_ = State::failed;
    try {
        return open_device();
    } catch (const std::bad_alloc &) {
        qWarning("tqx: not enough memory for the file");
        bytes_.clear();
        return false;
    }
}

bool FaxImageHandler::open_device() const {
    QIODevice *source = device();
    if (source == nullptr) return false;
    while (!source->atEnd() && bytes_.size() < kMaxFileBytes) {
        const QByteArray piece = source->read(1 << 20);
        if (piece.isEmpty()) break;
        bytes_.append(piece);
    }
    // The loop stops at the limit, so a file of exactly 1 GiB is refused too.
    if (bytes_.size() >= kMaxFileBytes) {
        qWarning("tqx: the file is too large for a fax file");
        return false;
    }
    std::string error;
    // The document keeps pointing into bytes_, which must not change from here on. bytes_ is
    // declared before document_ and so outlives it on destruction.
    if (!document_.open(reinterpret_cast<const uint8_t *>(bytes_.constData()), size_t(bytes_.size()), &error)) {
        qWarning("tqx: %s", error.c_str());
        return false;
    }
    state_ = State::open;
    return true;
}

bool FaxImageHandler::read(QImage *image) {
    // Qt's own frames are not built to pass exceptions on: running out of memory ends here as a failure.
    try {
        return read_current(image);
    } catch (const std::bad_alloc &) {
        qWarning("tqx: not enough memory for the page");
        return false;
    }
}

bool FaxImageHandler::read_current(QImage *image) {
    if (!ensure_open()) return false;
    fax_viewer::ShownPage page;
    std::string error;
    // Selecting rewinds to the first row, and read_page uses the selection up, so every read
    // selects again. This also lets option() select a page in between without harm.
    if (!document_.select_page(uint32_t(current_), &page, &error)) {
        qWarning("tqx: %s", error.c_str());
        return false;
    }
    QImage result(int(page.width), int(page.height), QImage::Format_Mono);
    if (result.isNull()) {
        qWarning("tqx: not enough memory for a page of %u x %u pixels", page.width, page.height);
        return false;
    }
    result.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // bit 1 is black
    // QImage pads scan lines to 32 bits, so only the page's own bytes are copied: a width of 1003
    // gives 126 bytes in a 128-byte line.
    const size_t rowBytes = (page.width + 7) / 8;
    // Rows go into the local result, so a read that fails halfway leaves the caller's image
    // untouched.
    const bool read = document_.read_page(
        [&](const uint8_t *bits, uint32_t y) { std::memcpy(result.scanLine(int(y)), bits, rowBytes); }, &error);
    if (!read) {
        qWarning("tqx: %s", error.c_str());
        return false;
    }
    if (page.xDpi > 0 && page.yDpi > 0) {
        result.setDotsPerMeterX(dots_per_metre(page.xDpi));
        result.setDotsPerMeterY(dots_per_metre(page.yDpi));
    }
    *image = result;
    return true;
}

int FaxImageHandler::imageCount() const { return ensure_open() ? int(document_.page_count()) : 0; }

bool FaxImageHandler::jumpToImage(int imageNumber) {
    if (!ensure_open() || imageNumber < 0 || imageNumber >= int(document_.page_count())) return false;
    current_ = imageNumber;
    return true;
}

bool FaxImageHandler::jumpToNextImage() { return jumpToImage(current_ + 1); }

bool FaxImageHandler::supportsOption(ImageOption option) const { return option == Size || option == ImageFormat; }

// The format is answered without touching the device. The size opens the file and selects the page
// but decodes no rows; a failure gives an invalid QVariant.
QVariant FaxImageHandler::option(ImageOption option) const {
    if (option == ImageFormat) return QImage::Format_Mono;
    if (option != Size || !ensure_open()) return {};
    fax_viewer::ShownPage page;
    std::string error;
    if (!document_.select_page(uint32_t(current_), &page, &error)) return {};
    return QSize(int(page.width), int(page.height));
}
