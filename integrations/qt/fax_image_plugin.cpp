// fax_image_plugin.cpp: registers the fax handler with Qt under the format name "tqx".
#include <QImageIOPlugin>

#include "integrations/qt/fax_image_handler.h"

class FaxImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "tqx.json")

  public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override {
        // A named format is decided by name alone; the device is examined only when no format is
        // given.
        if (format == "tqx") return CanRead;
        if (!format.isEmpty() || device == nullptr || !device->isOpen() || !device->isReadable()) return {};
        return FaxImageHandler::canRead(device) ? CanRead : Capabilities();
    }

    // The caller owns the handler. Creating it reads nothing: the device is first read when the
    // handler is asked for a page, a count or a size.
    QImageIOHandler *create(QIODevice *device, const QByteArray &format) const override {
        QImageIOHandler *handler = new FaxImageHandler;
        handler->setDevice(device);
        handler->setFormat(format.isEmpty() ? QByteArray("tqx") : format);
        return handler;
    }
};

#include "fax_image_plugin.moc"
