// fax_image_handler.h: the Qt image handler for fax files: one image per page, each a Format_Mono
// QImage with the page's resolution, normal-quality pages with their rows doubled.
#ifndef FAX_VIEWER_FAX_IMAGE_HANDLER_H
#define FAX_VIEWER_FAX_IMAGE_HANDLER_H

#include <QByteArray>
#include <QImageIOHandler>

#include "integrations/common/fax_document.h"

class FaxImageHandler : public QImageIOHandler {
  public:
    // True when the device's next bytes carry the fax mark; reads nothing away.
    static bool canRead(QIODevice *device);

    bool canRead() const override;
    // Reads the current page; the current page stays where it is (jumpToNextImage moves on).
    bool read(QImage *image) override;
    int imageCount() const override;
    int currentImageNumber() const override { return current_; }
    bool jumpToImage(int imageNumber) override;
    bool jumpToNextImage() override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

  private:
    // Reads the whole device once and opens the file; false (and said once) when it cannot be shown.
    bool ensure_open() const;
    bool open_device() const;
    bool read_current(QImage *image);

    enum class State { unread, open, failed };
    mutable State state_ = State::unread;
    mutable QByteArray bytes_;
    mutable fax_viewer::FaxDocument document_;
    int current_ = 0;
};

#endif
