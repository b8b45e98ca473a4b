// make_viewer_corpus: writes the writer-made fax files the viewer tests run over into OUTDIR: fine and
// normal pages, several pages, several strips, fill bits and fill order 2, a width that is no multiple
// of 8, photometric 1, a dark page and a page smaller than a thumbnail.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "writer/fax_file.h"

using namespace fax_writer;

namespace {

Page page_of(const Bitmap &bitmap, bool fine, uint32_t rowsPerStrip = 0, bool fillBits = false, int fillOrder = 1) {
    FaxPageOptions options;
    options.fine = fine;
    options.rowsPerStrip = rowsPerStrip;
    options.encode.fillBits = fillBits;
    options.encode.fillOrder = fillOrder;
    Page page = fax_page(bitmap, options);
    if (fillOrder == 2) page = with_entry(page, short_entry(kTagFillOrder, 2));
    return page;
}

bool write(const std::string &folder, const char *name, const std::vector<Page> &pages) {
    const std::vector<uint8_t> bytes = build_file(pages);
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_viewer_corpus OUTDIR\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok =
        write(folder, "fine-text.tqx", {page_of(text_like_bitmap(1728, 600, 1), true)}) &&
        write(folder, "normal-text.tqx", {page_of(text_like_bitmap(1728, 400, 2), false)}) &&
        write(folder, "three-pages.tqx",
              {page_of(text_like_bitmap(1728, 300, 3), false, 64, true, 2),
               page_of(text_like_bitmap(1728, 500, 4), true), page_of(random_bitmap(1728, 200, 5, 0.1), false, 17)}) &&
        write(folder, "odd-width-noise.tqx", {page_of(random_bitmap(1003, 150, 6, 0.3), false)}) &&
        write(folder, "photometric-one.tqx",
              {with_entry(page_of(text_like_bitmap(864, 300, 7), true), short_entry(kTagPhotometric, 1))}) &&
        write(folder, "dark-page.tqx", {page_of(random_bitmap(1728, 300, 8, 0.9), true, 100)}) &&
        write(folder, "tiny.tqx", {page_of(random_bitmap(40, 24, 9, 0.5), true)});
    if (!ok) std::fprintf(stderr, "make_viewer_corpus: cannot write into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
