// pixbuf_loader_test.cpp: the gdk-pixbuf loader as viewers and thumbnailers use it, through gdk-pixbuf
// itself with a loader cache naming only the built loader. Every page is checked against faxtool's
// PNG of the same page.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "integrations/tests/viewer_test_support.h"

namespace {

using namespace viewer_test;

struct Unref {
    void operator()(void *object) const { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

struct ErrorText {
    GError *error = nullptr;
    ~ErrorText() { g_clear_error(&error); }
    std::string text() const { return error != nullptr ? error->message : ""; }
};

// One byte per pixel. Fails the test when the pixbuf is not grey (its colour channels differ).
std::vector<uint8_t> grey_of(GdkPixbuf *pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<uint8_t> grey;
    grey.reserve(size_t(width) * height);
    bool coloured = false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar *p = pixels + size_t(y) * stride + size_t(x) * channels;
            coloured = coloured || p[0] != p[1] || p[0] != p[2];
            grey.push_back(p[0]);
        }
    EXPECT_FALSE(coloured);
    return grey;
}

double mean_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

std::string option(GdkPixbuf *pixbuf, const char *key) {
    const char *value = gdk_pixbuf_get_option(pixbuf, key);
    return value != nullptr ? value : "";
}

// Loads `bytes` through the incremental protocol in pieces of `piece` bytes, optionally asking for a size.
Pixbuf load_in_pieces(const std::vector<uint8_t> &bytes, size_t piece, std::string *error, int width = 0,
                      int height = 0) {
    ErrorText failure;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("fax", &failure.error);
    if (loader == nullptr) {
        *error = failure.text();
        return nullptr;
    }
    if (width > 0) gdk_pixbuf_loader_set_size(loader, width, height);
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += piece)
        ok = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(piece, bytes.size() - at), &failure.error);
    ok = gdk_pixbuf_loader_close(loader, ok ? &failure.error : nullptr) && ok;
    GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    Pixbuf result(ok && pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
    if (!ok) {
        *error = failure.text();
        // A refused file never leaves a pixbuf behind, not even a partial one.
        EXPECT_EQ(pixbuf, nullptr) << *error;
    }
    g_object_unref(loader);
    return result;
}

TEST(PixbufLoader, TheLoaderIsRegisteredForTheType) {
    EXPECT_FALSE(corpus_files().empty()) << "FAX_VIEWER_CORPUS=" << std::getenv("FAX_VIEWER_CORPUS");
    GSList *formats = gdk_pixbuf_get_formats();
    GdkPixbufFormat *fax = nullptr;
    for (GSList *item = formats; item != nullptr; item = item->next) {
        gchar *name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat *>(item->data));
        if (std::string(name) == "fax") fax = static_cast<GdkPixbufFormat *>(item->data);
        g_free(name);
    }
    g_slist_free(formats);
    ASSERT_NE(fax, nullptr) << "the loader cache does not name the built loader";
    gchar **types = gdk_pixbuf_format_get_mime_types(fax);
    gchar **extensions = gdk_pixbuf_format_get_extensions(fax);
    EXPECT_TRUE(g_strv_contains(types, "image/x-tqx"));
    EXPECT_TRUE(g_strv_contains(extensions, "tqx"));
    g_strfreev(types);
    g_strfreev(extensions);
}

TEST(PixbufLoader, FirstPageMatchesFaxtool) {
    int compared = 0;
    for (const std::string &file : corpus_files()) {
        SCOPED_TRACE(file);
        const std::vector<std::string> pngs = faxtool_pngs(file);
        ErrorText failure;
        Pixbuf pixbuf(gdk_pixbuf_new_from_file(file.c_str(), &failure.error));
        if (pngs.empty()) {
            // faxtool refuses the file, so the viewer must refuse it too, with a reason.
            EXPECT_EQ(pixbuf, nullptr);
            EXPECT_NE(failure.text(), "");
            continue;
        }
        ASSERT_NE(pixbuf, nullptr) << failure.text();
        Pixbuf reference(gdk_pixbuf_new_from_file(pngs[0].c_str(), nullptr));
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf.get()), 3);
        EXPECT_FALSE(gdk_pixbuf_get_has_alpha(pixbuf.get()));
        ASSERT_EQ(gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_width(reference.get()));
        ASSERT_EQ(gdk_pixbuf_get_height(pixbuf.get()), gdk_pixbuf_get_height(reference.get()));
        EXPECT_TRUE(grey_of(pixbuf.get()) == grey_of(reference.get())) << "pixels differ from " << pngs[0];
        ++compared;
        // The PNG carries faxtool's resolution of the shown rows in pHYs.
        EXPECT_EQ(option(pixbuf.get(), "x-dpi"), option(reference.get(), "x-dpi"));
        EXPECT_EQ(option(pixbuf.get(), "y-dpi"), option(reference.get(), "y-dpi"));
        EXPECT_EQ(option(pixbuf.get(), "page-count"), std::to_string(pngs.size()));
        // File managers read the size without the pixels.
        int width = 0, height = 0;
        EXPECT_NE(gdk_pixbuf_get_file_info(file.c_str(), &width, &height), nullptr);
        EXPECT_EQ(width, gdk_pixbuf_get_width(reference.get()));
        EXPECT_EQ(height, gdk_pixbuf_get_height(reference.get()));
    }
    EXPECT_GT(compared, 0) << "faxtool converted none of the files";
}

TEST(PixbufLoader, IncrementalLoadingEqualsWholeFileLoading) {
    for (const std::string &file : corpus_files()) {
        SCOPED_TRACE(file);
        Pixbuf whole(gdk_pixbuf_new_from_file(file.c_str(), nullptr));
        if (whole == nullptr) continue;  // refused files are checked elsewhere
        const std::vector<uint8_t> bytes = read_bytes(file);
        for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            std::string error;
            Pixbuf pieces = load_in_pieces(bytes, piece, &error);
            ASSERT_NE(pieces, nullptr) << error;
            ASSERT_EQ(gdk_pixbuf_get_width(pieces.get()), gdk_pixbuf_get_width(whole.get()));
            ASSERT_EQ(gdk_pixbuf_get_height(pieces.get()), gdk_pixbuf_get_height(whole.get()));
            EXPECT_TRUE(grey_of(pieces.get()) == grey_of(whole.get()));
            EXPECT_EQ(option(pieces.get(), "page-count"), option(whole.get(), "page-count"));
        }
    }
}

// The loader shrinks while decoding; the result must look like the full page scaled by gdk-pixbuf.
TEST(PixbufLoader, RequestedSizeIsHonoured) {
    struct Request {
        int width, height;
        bool keepAspect;
    };
    const Request requests[] = {{128, 128, true}, {256, 256, true}, {300, 100, false}, {2000, 3000, false}};
    for (const std::string &file : corpus_files()) {
        Pixbuf full(gdk_pixbuf_new_from_file(file.c_str(), nullptr));
        if (full == nullptr) continue;
        const int fullWidth = gdk_pixbuf_get_width(full.get()), fullHeight = gdk_pixbuf_get_height(full.get());
        for (const Request &request : requests) {
            SCOPED_TRACE(file + " at " + std::to_string(request.width) + "x" + std::to_string(request.height));
            ErrorText failure;
            Pixbuf scaled(gdk_pixbuf_new_from_file_at_scale(file.c_str(), request.width, request.height,
                                                            request.keepAspect, &failure.error));
            ASSERT_NE(scaled, nullptr) << failure.text();
            const int width = gdk_pixbuf_get_width(scaled.get()), height = gdk_pixbuf_get_height(scaled.get());
            if (request.keepAspect) {
                EXPECT_EQ(std::max(width, height), request.width);
                // The short side is the long one at the page's aspect, give or take rounding.
                if (width >= height)
                    EXPECT_NEAR(height, double(width) * fullHeight / fullWidth, 1.0);
                else
                    EXPECT_NEAR(width, double(height) * fullWidth / fullHeight, 1.0);
            } else {
                EXPECT_EQ(width, request.width);
                EXPECT_EQ(height, request.height);
            }
            // Shrinking is an area filter, as gdk-pixbuf's tiles mode; a larger page is scaled bilinearly.
            const bool shrinks = width <= fullWidth && height <= fullHeight;
            Pixbuf expected(
                gdk_pixbuf_scale_simple(full.get(), width, height, shrinks ? GDK_INTERP_TILES : GDK_INTERP_BILINEAR));
            EXPECT_LT(mean_difference(grey_of(scaled.get()), grey_of(expected.get())), 2.0);
        }
    }
}

// The command of the thumbnailer entry as a file manager runs it: %s the size, %u the file's URI,
// %o the output. Empty when the entry is not one for image/x-tqx.
std::string thumbnailer_command(int size, const std::string &file, const std::string &output) {
    GKeyFile *entry = g_key_file_new();
    std::string command;
    if (g_key_file_load_from_file(entry, FAX_THUMBNAILER_ENTRY, G_KEY_FILE_NONE, nullptr)) {
        gchar *types = g_key_file_get_string(entry, "Thumbnailer Entry", "MimeType", nullptr);
        gchar *exec = g_key_file_get_string(entry, "Thumbnailer Entry", "Exec", nullptr);
        gchar *uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        if (types != nullptr && exec != nullptr && uri != nullptr && std::string(types).find("image/x-tqx;") == 0) {
            const std::string line = exec;
            for (size_t i = 0; i < line.size(); ++i) {
                if (line[i] != '%' || i + 1 == line.size()) {
                    command += line[i];
                    continue;
                }
                const char field = line[++i];
                command += field == 's'   ? std::to_string(size)
                           : field == 'u' ? quoted(uri)
                           : field == 'o' ? quoted(output)
                                          : std::string(1, field);
            }
        }
        g_free(types);
        g_free(exec);
        g_free(uri);
    }
    g_key_file_free(entry);
    return command;
}

TEST(PixbufLoader, ThumbnailerMakesThumbnailsAtBothSizes) {
    if (std::string(THUMBNAILER_PATH).empty())
        GTEST_SKIP() << "gdk-pixbuf-thumbnailer cannot run the built loader here";
    for (const std::string &file : corpus_files()) {
        if (Pixbuf(gdk_pixbuf_new_from_file(file.c_str(), nullptr)) == nullptr) continue;
        for (int size : {128, 256}) {
            SCOPED_TRACE(file + " at " + std::to_string(size));
            const std::string thumbnail = scratch_folder() + "/thumbnail.png";
            const std::string command = thumbnailer_command(size, file, thumbnail);
            ASSERT_NE(command, "") << "the entry " FAX_THUMBNAILER_ENTRY " gives no command for image/x-tqx";
            ASSERT_EQ(run(std::string("env ") + THUMBNAILER_ENV + " " + command), 0) << command;
            Pixbuf made(gdk_pixbuf_new_from_file(thumbnail.c_str(), nullptr));
            ASSERT_NE(made, nullptr);
            const int width = gdk_pixbuf_get_width(made.get()), height = gdk_pixbuf_get_height(made.get());
            EXPECT_EQ(std::max(width, height), size);
            // The thumbnail is the page as the loader gives it at that size.
            Pixbuf expected(gdk_pixbuf_new_from_file_at_size(file.c_str(), size, size, nullptr));
            ASSERT_NE(expected, nullptr);
            EXPECT_LT(mean_difference(grey_of(made.get()), grey_of(expected.get())), 1.0);
        }
    }
}

TEST(PixbufLoader, DamagedFilesFailWithTheReason) {
    const std::string folder = scratch_folder();
    for (const DamagedFile &damaged : damaged_files()) {
        SCOPED_TRACE(damaged.name);
        for (size_t piece : {size_t(3), size_t(1) << 20}) {
            std::string error;
            EXPECT_EQ(load_in_pieces(damaged.bytes, piece, &error), nullptr);
            EXPECT_NE(error.find(damaged.reason), std::string::npos) << error;
        }
        // Whole-file loading finds the loader by the file's mark, so only files marked "FF" reach it.
        if (damaged.bytes.size() < 2 || damaged.bytes[0] != 'F' || damaged.bytes[1] != 'F') continue;
        const std::string path = folder + "/damaged.tqx";
        write_bytes(path, damaged.bytes);
        ErrorText failure;
        EXPECT_EQ(Pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &failure.error)), nullptr);
        EXPECT_NE(failure.text().find(damaged.reason), std::string::npos) << failure.text();
    }
}

// A file cut short either fails with a reason or still holds its whole first page, which then looks
// exactly as in the complete file: a page is never shown partly decoded.
TEST(PixbufLoader, TruncatedFilesNeverShowPartialPages) {
    for (const std::string &file : corpus_files()) {
        Pixbuf whole(gdk_pixbuf_new_from_file(file.c_str(), nullptr));
        if (whole == nullptr) continue;
        const std::vector<uint8_t> bytes = read_bytes(file);
        for (size_t cut : cut_points(bytes.size())) {
            SCOPED_TRACE(file + " cut at " + std::to_string(cut));
            std::string error;
            Pixbuf pixbuf = load_in_pieces(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), 4096, &error);
            if (pixbuf == nullptr) {
                EXPECT_NE(error, "");
                continue;
            }
            ASSERT_EQ(gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_width(whole.get()));
            ASSERT_EQ(gdk_pixbuf_get_height(pixbuf.get()), gdk_pixbuf_get_height(whole.get()));
            EXPECT_TRUE(grey_of(pixbuf.get()) == grey_of(whole.get()));
        }
    }
}

// Randomly damaged copies of each corpus file either load as a sound pixbuf or fail with a reason; the
// sanitizer build checks that neither path reads or writes out of bounds or leaks.
TEST(PixbufLoader, RandomlyDamagedFilesNeverCrash) {
    for (const std::string &file : corpus_files()) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = read_bytes(file);
        for (uint32_t seed = 0; seed < 40; ++seed) {
            std::string error;
            Pixbuf pixbuf = load_in_pieces(mutated(bytes, seed), 4096, &error, seed % 2 == 0 ? 96 : 0, 96);
            if (pixbuf != nullptr)
                EXPECT_GT(gdk_pixbuf_get_width(pixbuf.get()), 0);
            else
                EXPECT_NE(error, "") << "seed " << seed;
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    set_test_environment();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
