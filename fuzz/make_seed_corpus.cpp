// make_seed_corpus.cpp: writes the fuzzers' seed inputs, made by the fax writer, into a folder.
//
//   make_seed_corpus OUT    writes OUT/host/*.tqx (whole fax files) and OUT/decoder/*.mh
//                           (decoder inputs: width, flags, buffer size, then coded rows)
// Nothing binary is kept in the source tree; the fuzz pass makes the seeds in the build folder.
// Seeds named after a fault reproduce it at their first run: eighty_strips.tqx (a table handle
// taken for an image), zero_run_*.tqx and zero_run_grown.mh (zero fill of 4 KiB and more before an
// EOL), scribbling_host.mh (bytes past a short read taken as data).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/fixtures.h"
#include "writer/fax_file.h"

namespace {

using namespace fax_writer;
using fax_testing::page_of;
namespace fs = std::filesystem;

void write(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        std::exit(1);
    }
}

Page coded_page(const Bitmap &bitmap, uint32_t rowsPerStrip, int fillOrder, bool fillBits) {
    fax_testing::PageSpec spec;
    spec.rowsPerStrip = rowsPerStrip;
    spec.encode.fillOrder = fillOrder;
    spec.encode.fillBits = fillBits;
    return fax_testing::make_page(bitmap, spec);
}

// A page whose samples index a colour map: depth 4 or 8, map of 3 x 2^bits SHORTs.
Page palette_page(uint32_t bits, uint32_t photometric) {
    Page page = page_of(text_like_bitmap(64, 12, bits), 0);
    for (Entry &entry : page.entries) {
        if (entry.tag == kTagBitsPerSample) entry = short_entry(kTagBitsPerSample, bits);
        if (entry.tag == kTagPhotometric) entry = short_entry(kTagPhotometric, photometric);
    }
    std::vector<uint32_t> map(3u << bits);
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint32_t>((i * 0x1234u) & 0xFFFF);
    page.entries.push_back(table_entry(kTagColorMap, SHORT, map));
    return page;
}

void write_host_seeds(const fs::path &dir) {
    const Bitmap text = text_like_bitmap(1728, 24, 1);
    const Bitmap small = random_bitmap(200, 30, 2, 0.3);
    write(dir / "one_page.tqx", build_file({page_of(text, 0)}));
    write(dir / "three_pages_strips.tqx", build_file({page_of(small, 8), page_of(random_bitmap(96, 20, 3, 0.5), 5),
                                                      page_of(text_like_bitmap(300, 9, 4), 0)}));
    write(dir / "fill_order_2.tqx", build_file({coded_page(random_bitmap(203, 16, 5, 0.2), 6, 2, true)}));
    write(dir / "palette_pages.tqx", build_file({palette_page(4, 3), palette_page(8, 0), palette_page(2, 3)}));
    write(dir / "width_1.tqx", build_file({page_of(random_bitmap(1, 8, 6, 0.5), 3)}));
    write(dir / "width_13.tqx", build_file({coded_page(random_bitmap(13, 10, 7, 0.5), 0, 1, true)}));
    write(dir / "wide_packbits.tqx",
          build_file({with_entry(page_of(random_bitmap(2049, 4, 8, 0.1), 0), short_entry(kTagCompression, 32773))}));
    write(dir / "uncompressed.tqx",
          build_file({with_entry(page_of(random_bitmap(64, 12, 9, 0.5), 4), short_entry(kTagCompression, 1))}));
    write(dir / "short_tables.tqx", build_file({with_entry(with_entry(page_of(small, 7), strip_offsets_entry(SHORT)),
                                                           strip_byte_counts_entry(SHORT))}));
    write(dir / "planar_8bit.tqx",
          build_file({with_entry(with_entry(page_of(small, 10), short_entry(kTagBitsPerSample, 8)),
                                 short_entry(kTagPlanarConfiguration, 2))}));

    FaxPageOptions bare;
    bare.encode.eolBeforeEachRow = false;
    bare.encode.rtc = false;
    write(dir / "no_eol.tqx", build_file({with_entry(fax_page(small, bare), short_entry(kTagCompression, 2))}));

    FileOptions embedded;
    embedded.baseOffset = 512;
    write(dir / "base_offset_512.tqx",
          build_file({page_of(small, 10), page_of(text_like_bitmap(120, 6, 10), 0)}, embedded));

    // Zero fill of 4 KiB and more before an EOL inside a strip; 80 one-row strips, whose tables are
    // larger than a record's fixed fields.
    write(dir / "zero_run_4097.tqx", fax_testing::zero_run_file(4097));
    write(dir / "zero_run_20000.tqx", fax_testing::zero_run_file(20000));
    write(dir / "eighty_strips.tqx", build_file({page_of(text_like_bitmap(64, 80, 13), 1)}));

    Page looping = page_of(random_bitmap(40, 6, 11, 0.5), 0);
    looping.nextPage = 0;
    write(dir / "loop.tqx", build_file({page_of(small, 0), looping}));

    // The same file under each host misbehaviour the harness knows (header bytes 2 and 3).
    const std::vector<uint8_t> base = build_file({page_of(small, 8), page_of(text_like_bitmap(100, 10, 12), 4)});
    const struct {
        const char *name;
        uint8_t mode, parameter;
    } hosts[] = {
        {"host_over_reports.tqx", 0x01, 0}, {"host_over_reports_for_ever.tqx", 0x01, 0xFF},
        {"host_seeks_lie.tqx", 0x04, 9},    {"host_short_reads.tqx", 0x10, 3},
        {"host_read_fails.tqx", 0x40, 12},  {"host_allocation_fails.tqx", 0x80, 2},
    };
    for (const auto &host : hosts) {
        std::vector<uint8_t> bytes = base;
        bytes[2] = host.mode;
        bytes[3] = host.parameter;
        write(dir / host.name, bytes);
    }
}

// Decoder input: u16 width, flags (bit 0 fill order 2, bits 1-2 photometric, the host bits of
// `hostFlags`), buffer-size choice, data.
std::vector<uint8_t> decoder_input(uint32_t width, int fillOrder, uint32_t photometric, uint8_t bufferChoice,
                                   const std::vector<uint8_t> &coded, uint8_t hostFlags = 0) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                                  static_cast<uint8_t>((fillOrder == 2 ? 1 : 0) | (photometric << 1) | hostFlags),
                                  bufferChoice};
    bytes.insert(bytes.end(), coded.begin(), coded.end());
    return bytes;
}

void write_decoder_seeds(const fs::path &dir) {
    EncodeOptions plain;
    EncodeOptions filled;
    filled.fillBits = true;
    EncodeOptions reversed;
    reversed.fillOrder = 2;
    EncodeOptions bare;
    bare.eolBeforeEachRow = false;
    bare.rtc = false;

    const Bitmap text = text_like_bitmap(1728, 8, 20);
    const Bitmap odd = random_bitmap(203, 6, 21, 0.4);
    const Bitmap wide = blank_bitmap(5200, 2);
    write(dir / "text.mh", decoder_input(1728, 1, 0, 10, encode_rows(text, 0, 8, plain)));
    write(dir / "odd_width_fill_bits.mh", decoder_input(203, 1, 1, 3, encode_rows(odd, 0, 6, filled)));
    write(dir / "fill_order_2.mh", decoder_input(203, 2, 0, 10, encode_rows(odd, 0, 6, reversed)));
    write(dir / "white_painted.mh", decoder_input(203, 1, 2, 1, encode_rows(odd, 0, 6, bare)));
    write(dir / "long_runs.mh", decoder_input(5200, 1, 0, 10, encode_rows(wide, 0, 2, plain)));
    write(dir / "width_1.mh", decoder_input(1, 1, 0, 0, encode_rows(random_bitmap(1, 9, 22, 0.5), 0, 9, plain)));

    // Flag bit 3: the host scribbles past its short reads. Bits 4-7 n (12 on): the zero run of two
    // bytes before the fourth row's EOL grows by 4096 x (n - 11) - 1 bytes, here to 8193 bytes.
    write(dir / "scribbling_host.mh", decoder_input(203, 1, 0, 6, encode_rows(odd, 0, 6, plain), 0x08));
    EncodeOptions open = filled;
    open.rtc = false;
    std::vector<uint8_t> zeroRun = encode_rows(odd, 0, 3, open);
    zeroRun.insert(zeroRun.end(), 2, 0);
    const std::vector<uint8_t> rest = encode_rows(odd, 3, 3, filled);
    zeroRun.insert(zeroRun.end(), rest.begin(), rest.end());
    write(dir / "zero_run_grown.mh", decoder_input(203, 1, 0, 10, zeroRun, 0xD0));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
        return 2;
    }
    const fs::path out(argv[1]);
    fs::create_directories(out / "host");
    fs::create_directories(out / "decoder");
    write_host_seeds(out / "host");
    write_decoder_seeds(out / "decoder");
    return 0;
}
