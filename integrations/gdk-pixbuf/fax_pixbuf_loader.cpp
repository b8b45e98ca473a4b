// fax_pixbuf_loader.cpp: the gdk-pixbuf loader for fax files. It shows the first page as an RGB
// pixbuf, black and white as faxtool converts it, shrunk while decoding when the caller asks for a
// smaller size. Incremental loads gather the bytes and decode once they are complete, so a pixbuf
// is only handed to the caller once the whole page decoded.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "integrations/common/fax_document.h"
#include "integrations/gdk-pixbuf/page_scaler.h"

namespace {

using fax_viewer::FaxDocument;
using fax_viewer::ShownPage;

// Fax files are small; anything larger is not one a viewer should hold in memory.
constexpr size_t kMaxFileBytes = size_t(1) << 30;

struct LoadContext {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer userData;
    std::vector<uint8_t> bytes;
};

void set_error(GError **error, GdkPixbufError code, const std::string &text) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, text.c_str());
}

void set_number_option(GdkPixbuf *pixbuf, const char *key, double value) {
    gchar *text = g_strdup_printf("%ld", std::lround(value));
    gdk_pixbuf_set_option(pixbuf, key, text);
    g_free(text);
}

// Decodes the current page into `pixbuf` (width x height, at most the shown size on both axes).
bool decode_into(FaxDocument *document, const ShownPage &page, GdkPixbuf *pixbuf, std::string *error) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    fax_viewer::PageScaler scaler(page.width, page.height, width, gdk_pixbuf_get_height(pixbuf),
                                  [&](uint32_t oy, const uint8_t *grey) {
                                      guchar *out = pixels + size_t(oy) * rowstride;
                                      for (int x = 0; x < width; ++x, out += 3) out[0] = out[1] = out[2] = grey[x];
                                  });
    return document->read_page([&](const uint8_t *bits, uint32_t y) { scaler.add_row(bits, y); }, error);
}

// The first page of the file in `bytes`, at the size `sizeFunc` asks for (none: its shown size). Null
// with `error` set when the file cannot be shown; null without an error when the caller asked for no
// pixels at all.
GdkPixbuf *load_first_page(const std::vector<uint8_t> &bytes, GdkPixbufModuleSizeFunc sizeFunc, gpointer userData,
                           GError **error) {
    FaxDocument document;
    ShownPage page;
    std::string why;
    if (!document.open(bytes.data(), bytes.size(), &why) || !document.select_page(0, &page, &why)) {
        set_error(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, why);
        return nullptr;
    }
    int width = static_cast<int>(page.width), height = static_cast<int>(page.height);
    if (sizeFunc != nullptr) {
        sizeFunc(&width, &height, userData);
        if (width <= 0 || height <= 0) return nullptr;
    }
    // Shrinking happens while decoding; a larger size is reached by scaling the page decoded at its
    // own size, which is then no larger than the result.
    const bool shrinks = uint32_t(width) <= page.width && uint32_t(height) <= page.height;
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, shrinks ? width : int(page.width),
                                       shrinks ? height : int(page.height));
    if (pixbuf == nullptr) {
        set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the page");
        return nullptr;
    }
    if (!decode_into(&document, page, pixbuf, &why)) {
        g_object_unref(pixbuf);
        set_error(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, why);
        return nullptr;
    }
    if (!shrinks) {
        GdkPixbuf *scaled = gdk_pixbuf_scale_simple(pixbuf, width, height, GDK_INTERP_BILINEAR);
        g_object_unref(pixbuf);
        if (scaled == nullptr) {
            set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the page");
            return nullptr;
        }
        pixbuf = scaled;
    }
    // The resolution is that of the page as shown at full size (rows doubled count twice).
    if (page.xDpi > 0 && page.yDpi > 0) {
        set_number_option(pixbuf, "x-dpi", page.xDpi);
        set_number_option(pixbuf, "y-dpi", page.yDpi);
    }
    set_number_option(pixbuf, "page-count", document.page_count());
    return pixbuf;
}

GdkPixbuf *load_file(FILE *file, GError **error) {
    try {
        std::vector<uint8_t> bytes;
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            if (bytes.size() + n > kMaxFileBytes) {
                set_error(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "the file is too large for a fax file");
                return nullptr;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        if (std::ferror(file)) {
            set_error(error, GDK_PIXBUF_ERROR_FAILED, "the file cannot be read");
            return nullptr;
        }
        GdkPixbuf *pixbuf = load_first_page(bytes, nullptr, nullptr, error);
        if (pixbuf == nullptr && error != nullptr && *error == nullptr)
            set_error(error, GDK_PIXBUF_ERROR_FAILED, "the page could not be loaded");
        return pixbuf;
    } catch (const std::bad_alloc &) {
        set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the file");
        return nullptr;
    }
}

gpointer begin_load(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                    GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError **error) {
    LoadContext *context = new (std::nothrow) LoadContext{sizeFunc, preparedFunc, updatedFunc, userData, {}};
    if (context == nullptr) set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory");
    return context;
}

gboolean load_increment(gpointer data, const guchar *buffer, guint size, GError **error) {
    LoadContext *context = static_cast<LoadContext *>(data);
    if (context->bytes.size() + size > kMaxFileBytes) {
        set_error(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "the file is too large for a fax file");
        return FALSE;
    }
    try {
        context->bytes.insert(context->bytes.end(), buffer, buffer + size);
    } catch (const std::bad_alloc &) {
        set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the file");
        return FALSE;
    }
    return TRUE;
}

gboolean stop_load(gpointer data, GError **error) {
    LoadContext *context = static_cast<LoadContext *>(data);
    GError *failure = nullptr;
    GdkPixbuf *pixbuf = nullptr;
    try {
        pixbuf = load_first_page(context->bytes, context->sizeFunc, context->userData, &failure);
    } catch (const std::bad_alloc &) {
        set_error(&failure, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the page");
    }
    if (pixbuf != nullptr) {
        if (context->preparedFunc != nullptr) context->preparedFunc(pixbuf, nullptr, context->userData);
        if (context->updatedFunc != nullptr)
            context->updatedFunc(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                                 context->userData);
        g_object_unref(pixbuf);
    }
    delete context;
    if (failure == nullptr) return TRUE;
    g_propagate_error(error, failure);
    return FALSE;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module) {
    module->load = load_file;
    module->begin_load = begin_load;
    module->stop_load = stop_load;
    module->load_increment = load_increment;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info) {
    static GdkPixbufModulePattern signature[] = {{const_cast<gchar *>("FF"), nullptr, 100}, {nullptr, nullptr, 0}};
    static const gchar *mimeTypes[] = {"image/x-tqx", nullptr};
    static const gchar *extensions[] = {"tqx", nullptr};
    info->name = const_cast<gchar *>("fax");
    info->signature = signature;
    info->description = const_cast<gchar *>("Fax image");
    info->mime_types = const_cast<gchar **>(mimeTypes);
    info->extensions = const_cast<gchar **>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar *>("Other");
}

}  // extern "C"
