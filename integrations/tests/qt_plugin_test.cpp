// qt_plugin_test.cpp: the Qt image plug-in through QImageReader, found through QT_PLUGIN_PATH as
// applications find it. Every page is checked against faxtool's PNG of the same page.
#include <gtest/gtest.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <string>
#include <vector>

#include "integrations/tests/viewer_test_support.h"

namespace {

using namespace viewer_test;

QByteArray as_bytes(const std::vector<uint8_t> &bytes) {
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

// Pixel by pixel, since QImage's own format conversion runs on threads that ThreadSanitizer cannot see
// into.
bool same_pixels(const QImage &a, const QImage &b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (qGray(a.pixel(x, y)) != qGray(b.pixel(x, y))) return false;
    return true;
}

TEST(QtPlugin, TheFormatIsOffered) {
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("tqx"));
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-tqx"));
}

TEST(QtPlugin, EveryPageMatchesFaxtool) {
    int compared = 0;
    for (const std::string &file : corpus_files()) {
        SCOPED_TRACE(file);
        const std::vector<std::string> pngs = faxtool_pngs(file);
        QImageReader reader(QString::fromStdString(file));
        if (pngs.empty()) {
            EXPECT_TRUE(reader.read().isNull());
            continue;
        }
        EXPECT_EQ(reader.format(), "tqx");
        ASSERT_EQ(reader.imageCount(), int(pngs.size()));
        for (int page = 0; page < int(pngs.size()); ++page) {
            SCOPED_TRACE("page " + std::to_string(page + 1));
            // Odd pages are reached by jumping to them, even ones by going on from the page before.
            ASSERT_TRUE(page % 2 == 1 ? reader.jumpToImage(page) : page == 0 || reader.jumpToNextImage());
            EXPECT_EQ(reader.currentImageNumber(), page);
            const QImage reference(QString::fromStdString(pngs[page]));
            ASSERT_FALSE(reference.isNull());
            EXPECT_EQ(reader.size(), reference.size());
            const QImage image = reader.read();
            ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
            EXPECT_TRUE(image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB);
            EXPECT_EQ(image.dotsPerMeterX(), reference.dotsPerMeterX());
            EXPECT_EQ(image.dotsPerMeterY(), reference.dotsPerMeterY());
            ASSERT_EQ(image.size(), reference.size());
            EXPECT_TRUE(same_pixels(image, reference)) << "pixels differ from " << pngs[page];
            ++compared;
        }
        EXPECT_FALSE(reader.jumpToNextImage());
    }
    EXPECT_GT(compared, 0) << "faxtool converted none of the files";
}

TEST(QtPlugin, FilesAreRecognisedByTheirMark) {
    const std::vector<std::string> files = corpus_files();
    ASSERT_FALSE(files.empty());
    QByteArray fax = as_bytes(read_bytes(files[0]));
    QBuffer faxBuffer(&fax);
    QImageReader faxReader(&faxBuffer);
    EXPECT_TRUE(faxReader.canRead());
    EXPECT_EQ(faxReader.format(), "tqx");

    QByteArray notFax = fax;
    notFax[0] = 'I';
    notFax[1] = 'I';
    QBuffer otherBuffer(&notFax);
    QImageReader otherReader(&otherBuffer);
    EXPECT_NE(otherReader.format(), "tqx");
}

// The plug-in's warnings, gathered instead of printed.
QString gWarnings;
void gather_warnings(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtWarningMsg) gWarnings += text + "\n";
}

TEST(QtPlugin, DamagedFilesFailCleanly) {
    for (const DamagedFile &damaged : damaged_files()) {
        SCOPED_TRACE(damaged.name);
        gWarnings.clear();
        QByteArray bytes = as_bytes(damaged.bytes);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "tqx");
        EXPECT_TRUE(reader.read().isNull());
        EXPECT_NE(reader.error(), QImageReader::UnknownError);
        // The reason, in the module's words where the module refused the file, reaches the log.
        EXPECT_TRUE(gWarnings.contains(damaged.reason)) << gWarnings.toStdString();
    }
}

// A device that fails every read from a given offset on, as a broken disk or network file would.
class FailingDevice : public QBuffer {
  public:
    FailingDevice(QByteArray *bytes, qint64 failFrom) : QBuffer(bytes), failFrom_(failFrom) {}

  protected:
    qint64 readData(char *data, qint64 maxSize) override {
        if (pos() >= failFrom_) return -1;
        return QBuffer::readData(data, std::min(maxSize, failFrom_ - pos()));
    }

  private:
    qint64 failFrom_;
};

// Pages of a file whose device fails part-way are either refused or exactly the pages of the whole
// file: a page is never shown partly decoded.
TEST(QtPlugin, DevicesThatFailNeverShowPartialPages) {
    for (const std::string &file : corpus_files()) {
        QByteArray bytes = as_bytes(read_bytes(file));
        QBuffer wholeBuffer(&bytes);
        QImageReader whole(&wholeBuffer, "tqx");
        std::vector<QImage> pages;
        for (int page = 0; page < whole.imageCount() && whole.jumpToImage(page); ++page) pages.push_back(whole.read());
        for (size_t cut : cut_points(size_t(bytes.size()))) {
            SCOPED_TRACE(file + " failing from " + std::to_string(cut));
            FailingDevice device(&bytes, qint64(cut));
            device.open(QIODevice::ReadOnly);
            QImageReader reader(&device, "tqx");
            const int count = reader.imageCount();
            EXPECT_LE(count, int(pages.size()));
            for (int page = 0; page < count; ++page) {
                ASSERT_TRUE(reader.jumpToImage(page));
                const QImage image = reader.read();
                if (!image.isNull()) {
                    EXPECT_TRUE(image == pages[size_t(page)]) << "page " << page + 1;
                }
            }
        }
    }
}

TEST(QtPlugin, RandomlyDamagedFilesNeverCrash) {
    for (const std::string &file : corpus_files()) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = read_bytes(file);
        for (uint32_t seed = 0; seed < 40; ++seed) {
            QByteArray copy = as_bytes(mutated(bytes, seed));
            QBuffer buffer(&copy);
            QImageReader reader(&buffer, "tqx");
            const int pages = reader.imageCount();
            for (int page = 0; page < pages; ++page) {
                ASSERT_TRUE(reader.jumpToImage(page));
                const QImage image = reader.read();
                if (!image.isNull()) {
                    EXPECT_EQ(image.format(), QImage::Format_Mono);
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    set_test_environment();
    qInstallMessageHandler(gather_warnings);
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
