// Decoding time of the shipped module on one file, without a benchmark library, so that the same
// program runs natively (libfax) and as a Windows program under wine (fax.dll, loaded as a host
// loads it): the two builds compared on the same file.
//   decode_timing FILE [PASSES]   FILE: a Group 3 TIFF ("II") or fax file ("FF")
// Prints the best pass over PASSES (default 20): milliseconds and rows per second.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "fax/fax.h"
#include "host/memory_file.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// The exports the timing uses, as this platform's host reaches them.
struct Exports {
    decltype(&OVDLinit_image) init_image;
    decltype(&OVDLclose_image) close_image;
    decltype(&OVDLset_page) set_page;
    decltype(&OVDLset_row) set_row;
    decltype(&OVDLread_rows) read_rows;
    decltype(&GetTiffHeader) get_tiff_header;
};

bool load_exports(Exports *exports) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA("fax.dll");
    if (module == nullptr) return false;
    const auto find = [module](auto &function, const char *name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            reinterpret_cast<void *>(GetProcAddress(module, name)));
        return function != nullptr;
    };
    return find(exports->init_image, "OVDLinit_image") && find(exports->close_image, "OVDLclose_image") &&
           find(exports->set_page, "OVDLset_page") && find(exports->set_row, "OVDLset_row") &&
           find(exports->read_rows, "OVDLread_rows") && find(exports->get_tiff_header, "GetTiffHeader");
#else
    *exports = Exports{&OVDLinit_image, &OVDLclose_image, &OVDLset_page, &OVDLset_row, &OVDLread_rows, &GetTiffHeader};
    return true;
#endif
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: decode_timing FILE [PASSES]\n");
        return 2;
    }
    const int passes = argc > 2 ? std::atoi(argv[2]) : 20;
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 8) {
        std::fprintf(stderr, "decode_timing: cannot read %s\n", argv[1]);
        return 1;
    }
    bytes[0] = bytes[1] = 'F';
    Exports fax{};
    if (!load_exports(&fax)) {
        std::fprintf(stderr, "decode_timing: the module's exports were not found\n");
        return 1;
    }
    fax_host::MemoryFile file(bytes);
    uint32_t hImage = 0;
    if (fax.init_image(file.file_spec(), &hImage, file.handle(), 0, 0, fax_host::MemoryFile::procs()) != FAX_OK) {
        std::fprintf(stderr, "decode_timing: the module cannot open %s\n", argv[1]);
        return 1;
    }
    DirectoryRecord dir{};
    fax.get_tiff_header(hImage, &dir);
    const uint32_t pages = dir.pageCount;

    std::vector<uint8_t> rows;
    double best = 1e30;
    uint64_t rowCount = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        rowCount = 0;
        for (uint32_t p = 0; p < pages; ++p) {
            fax.set_page(hImage, static_cast<int32_t>(p));
            fax.get_tiff_header(hImage, &dir);
            const uint32_t rowBytes = (dir.imageWidth + 7) / 8;
            rows.resize(uint64_t{rowBytes} * dir.imageLength);
            fax.set_row(hImage, 0);
            fax.read_rows(hImage, rows.data(), dir.imageLength, rowBytes, 0, nullptr);
            rowCount += dir.imageLength;
            file.calls.clear();
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ms < best) best = ms;
    }
    fax.close_image(hImage);
    std::printf("%s: %u pages, %llu rows, best of %d passes %.3f ms, %.0f rows per second\n", argv[1], pages,
                static_cast<unsigned long long>(rowCount), passes, best, rowCount / best * 1000);
    return 0;
}
