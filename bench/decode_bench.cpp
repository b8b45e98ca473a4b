// Decoding speed, page class by page class: the same Group 3 file decoded by libtiff and by the
// module in one run, in rows per second, with the module's lead over libtiff for each class and the
// cost of progress callbacks, both measured in paired runs (each iteration decodes with libtiff,
// the module and the module with progress in turn). The page classes are files that make_pages.sh
// renders at build time (Ghostscript text at two resolutions, white on black, noise, a copier
// border, blank pages). Run it from an optimised build; repetitions give medians:
//   cmake --preset native && cmake --build --preset native --target decode_bench && build/native/bin/decode_bench
//   build/native/bin/decode_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// A directory of other .tif files can be given with --pages=DIR.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fax/fax.h"
#include "host/memory_file.h"
// libtiff as the second opinion: reading and decoding a TIFF in memory.
#include "testing/libtiff_fax.h"

namespace {

// One page class: a Group 3 TIFF and its pages as libtiff decodes them.
struct PageClass {
    std::string name;
    std::vector<uint8_t> tiff;
    std::vector<fax_writer::Bitmap> pages;
    uint64_t rows = 0;
    uint64_t codes = 0;  // counted from the rows, see count_codes
};

// The codes a canonical coder spends on a run: make-ups of 2560 while more is left, one make-up
// for the remaining multiple of 64, one terminating code.
uint64_t run_codes(uint64_t run) {
    uint64_t codes = 1;
    for (; run > 2560 + 63; run -= 2560) ++codes;
    return codes + (run >= 64 ? 1 : 0);
}

// Codes on the page: an EOL and the runs of every row, which begins with a white run (0 when the
// row starts black).
uint64_t count_codes(const fax_writer::Bitmap &page) {
    uint64_t codes = 0;
    for (uint32_t y = 0; y < page.height; ++y) {
        codes += 1;
        bool black = false;
        uint64_t run = 0;
        const uint8_t *bits = page.bits.data() + uint64_t{y} * page.row_bytes();
        for (uint32_t x = 0; x < page.width; ++x) {
            if (((bits[x / 8] >> (7 - x % 8)) & 1) == black) {
                ++run;
                continue;
            }
            codes += run_codes(run);
            black = !black;
            run = 1;
        }
        codes += run_codes(run);
    }
    return codes;
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every .tif file of the directory, by name; an empty list when the directory cannot be read.
std::vector<std::string> tiff_names(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *listing = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tif") == 0) names.push_back(name);
        }
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

PageClass load_class(const std::string &dir, const std::string &fileName) {
    PageClass c;
    c.name = fileName.substr(0, fileName.size() - 4);
    c.tiff = read_file(dir + "/" + fileName);
    const size_t pages = libtiff_fax::read_directories(c.tiff).size();
    libtiff_fax::MemoryTiff reader(c.tiff);
    for (size_t p = 0; p < pages; ++p) {
        c.pages.push_back(reader.decode_page(static_cast<uint16_t>(p)));
        c.rows += c.pages.back().height;
        c.codes += count_codes(c.pages.back());
    }
    return c;
}

uint32_t FAX_CALL keep_going(uint32_t, uint32_t, uint32_t) { return 1; }

// The module over the class's file, marked "FF" as a fax file is.
class ModuleImage {
  public:
    explicit ModuleImage(const PageClass &c) : file_(fax_bytes(c.tiff)) {
        file_.logCalls = false;  // the host's own bookkeeping is not decoding
        opened_ =
            OVDLinit_image(file_.file_spec(), &hImage_, file_.handle(), 0, 0, fax_host::MemoryFile::procs()) == FAX_OK;
    }
    ~ModuleImage() {
        if (opened_) OVDLclose_image(hImage_);
    }
    ModuleImage(const ModuleImage &) = delete;
    ModuleImage &operator=(const ModuleImage &) = delete;

    bool opened() const { return opened_; }

    // Page p from its first row into `rows`, bottom-up as the module delivers it.
    void read_page(uint32_t p, const fax_writer::Bitmap &page, std::vector<uint8_t> &rows, ProgressBlock *progress) {
        const uint32_t rowBytes = page.row_bytes();
        OVDLset_page(hImage_, static_cast<int32_t>(p));
        OVDLset_row(hImage_, 0);
        OVDLread_rows(hImage_, rows.data(), page.height, rowBytes, 0, progress);
    }

    // The module's rows equal libtiff's (inverted: the module paints black runs as 0 bits).
    bool matches(const PageClass &c) {
        std::vector<uint8_t> rows;
        for (uint32_t p = 0; p < c.pages.size(); ++p) {
            const fax_writer::Bitmap &page = c.pages[p];
            const uint32_t rowBytes = page.row_bytes();
            rows.assign(uint64_t{rowBytes} * page.height, 0);
            read_page(p, page, rows, nullptr);
            for (uint32_t y = 0; y < page.height; ++y) {
                const uint8_t *have = rows.data() + uint64_t{page.height - 1 - y} * rowBytes;
                const uint8_t *want = page.bits.data() + uint64_t{y} * rowBytes;
                for (uint32_t i = 0; i < rowBytes; ++i) {
                    const uint8_t spare = (i + 1 == rowBytes && page.width % 8 != 0) ? 0xFF >> (page.width % 8) : 0;
                    if ((have[i] | spare) != (static_cast<uint8_t>(~want[i]) | spare)) return false;
                }
            }
        }
        return true;
    }

  private:
    static std::vector<uint8_t> fax_bytes(std::vector<uint8_t> bytes) {
        if (bytes.size() >= 2) bytes[0] = bytes[1] = 'F';
        return bytes;
    }

    fax_host::MemoryFile file_;
    uint32_t hImage_ = 0;
    bool opened_ = false;
};

void set_counters(benchmark::State &state, const PageClass &c) {
    state.counters["rows_per_second"] =
        benchmark::Counter(static_cast<double>(c.rows), benchmark::Counter::kIsIterationInvariantRate);
}

// One pass over the class's pages with libtiff's TIFFReadEncodedStrip.
void libtiff_pass(TIFF *tiff, const PageClass &c, std::vector<uint8_t> &rows) {
    for (uint16_t p = 0; p < c.pages.size(); ++p) {
        const fax_writer::Bitmap &page = c.pages[p];
        rows.resize(uint64_t{page.row_bytes()} * page.height);
        TIFFSetDirectory(tiff, p);
        uint8_t *out = rows.data();
        for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip)
            out += TIFFReadEncodedStrip(tiff, strip, out, static_cast<tmsize_t>(rows.data() + rows.size() - out));
    }
    benchmark::DoNotOptimize(rows.data());
    benchmark::ClobberMemory();
}

// One pass with the module, without progress or with a callback whenever more than one row's
// bytes are pending.
void module_pass(ModuleImage &image, const PageClass &c, std::vector<uint8_t> &rows, bool withProgress) {
    for (uint32_t p = 0; p < c.pages.size(); ++p) {
        const fax_writer::Bitmap &page = c.pages[p];
        rows.resize(uint64_t{page.row_bytes()} * page.height);
        ProgressBlock progress{keep_going, page.row_bytes(), page.row_bytes() * page.height, 0, 0, 0, 0};
        image.read_page(p, page, rows, withProgress ? &progress : nullptr);
    }
    benchmark::DoNotOptimize(rows.data());
    benchmark::ClobberMemory();
}

void BM_Libtiff(benchmark::State &state, const PageClass *c) {
    if (c->pages.empty()) return state.SkipWithError("libtiff cannot read the file");
    libtiff_fax::MemoryTiff reader(c->tiff);
    std::vector<uint8_t> rows;
    for (auto _ : state) libtiff_pass(reader.tiff(), *c, rows);
    set_counters(state, *c);
}

void BM_Module(benchmark::State &state, const PageClass *c) {
    if (c->pages.empty()) return state.SkipWithError("libtiff cannot read the file");
    ModuleImage image(*c);
    if (!image.opened()) return state.SkipWithError("the module could not open the file");
    if (!image.matches(*c)) return state.SkipWithError("the module's rows differ from libtiff's");
    std::vector<uint8_t> rows;
    for (auto _ : state) module_pass(image, *c, rows, false);
    set_counters(state, *c);
}

// libtiff, the module and the module with progress, one pass each in turn in every iteration, so
// that a busy machine slows all three alike: the module's lead ("ratio", libtiff's time over the
// module's) and the progress cost ("progress", extra time with callbacks) from the same moments.
void BM_Paired(benchmark::State &state, const PageClass *c) {
    if (c->pages.empty()) return state.SkipWithError("libtiff cannot read the file");
    libtiff_fax::MemoryTiff reader(c->tiff);
    ModuleImage image(*c);
    if (!image.opened()) return state.SkipWithError("the module could not open the file");
    std::vector<uint8_t> rows;
    double libtiffTime = 0, moduleTime = 0, progressTime = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        libtiff_pass(reader.tiff(), *c, rows);
        const Clock::time_point libtiffDone = Clock::now();
        module_pass(image, *c, rows, false);
        const Clock::time_point moduleDone = Clock::now();
        module_pass(image, *c, rows, true);
        const Clock::time_point progressDone = Clock::now();
        libtiffTime += std::chrono::duration<double>(libtiffDone - start).count();
        moduleTime += std::chrono::duration<double>(moduleDone - libtiffDone).count();
        progressTime += std::chrono::duration<double>(progressDone - moduleDone).count();
    }
    state.counters["ratio"] = libtiffTime / moduleTime;
    state.counters["progress"] = progressTime / moduleTime - 1;
}

// The console report, then a table per class: rows per second of each decoder, the module's lead
// and the cost of progress callbacks, from the medians when the run has repetitions. The lead and
// the progress cost come from the paired runs; the lead from the separate runs is shown beside it.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Each class with the codes it holds per row, for the nanoseconds per code.
    explicit RatioReporter(std::vector<std::pair<std::string, double>> classes) : classes_(std::move(classes)) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            for (const char *counter : {"rows_per_second", "ratio", "progress"}) {
                auto found = run.counters.find(counter);
                if (found == run.counters.end()) continue;
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                    medians_[name + "#" + counter] = found->second.value;
                if (run.run_type == Run::RT_Iteration) singles_[name + "#" + counter] = found->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_table() const {
        const std::map<std::string, double> &values = medians_.empty() ? singles_ : medians_;
        std::printf("\nrows per second%s\n%-16s %12s %12s %8s %9s %8s %10s %12s %12s\n",
                    &values == &medians_ ? " (medians)" : "", "class", "libtiff", "module", "ratio", "separate",
                    "target", "progress", "ns/code lib", "ns/code mod");
        for (const auto &[c, codesPerRow] : classes_) {
            const double libtiff = value(values, "libtiff/" + c + "#rows_per_second"),
                         module = value(values, "module/" + c + "#rows_per_second");
            if (libtiff <= 0 || module <= 0) continue;
            std::printf("%-16s %12.0f %12.0f %8.2f %9.2f %8.2f %+9.1f%% %12.2f %12.2f\n", c.c_str(), libtiff, module,
                        value(values, "paired/" + c + "#ratio"), module / libtiff, c == "fine_text" ? 4.5 : 1.2,
                        value(values, "paired/" + c + "#progress") * 100, 1e9 / (libtiff * codesPerRow),
                        1e9 / (module * codesPerRow));
        }
        std::printf(
            "(ratio: libtiff's time over the module's, both in every iteration of paired/CLASS; separate: from\n"
            "the rows per second of libtiff/CLASS and module/CLASS. progress: extra time with a callback after\n"
            "every row's bytes, also paired; target at most +5%%. Codes are counted from the rows: an EOL,\n"
            "make-up and terminating codes of every run.)\n");
    }

  private:
    static double value(const std::map<std::string, double> &values, const std::string &name) {
        auto found = values.find(name);
        return found == values.end() ? 0 : found->second;
    }

    std::vector<std::pair<std::string, double>> classes_;
    std::map<std::string, double> medians_, singles_;
};

#ifndef FAX_BENCH_PAGES
#define FAX_BENCH_PAGES "bench_pages"
#endif

}  // namespace

int main(int argc, char **argv) {
    std::string dir = FAX_BENCH_PAGES;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--pages=", 8) == 0) {
            dir = argv[i] + 8;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    static std::vector<PageClass> classes;
    for (const std::string &name : tiff_names(dir)) classes.push_back(load_class(dir, name));
    if (classes.empty()) {
        std::fprintf(stderr, "no page classes (.tif files) in %s\n", dir.c_str());
        return 1;
    }
    std::vector<std::pair<std::string, double>> names;
    for (const PageClass &c : classes) {
        names.emplace_back(c.name, c.rows != 0 ? static_cast<double>(c.codes) / c.rows : 0);
        benchmark::RegisterBenchmark(("libtiff/" + c.name).c_str(), BM_Libtiff, &c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("module/" + c.name).c_str(), BM_Module, &c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("paired/" + c.name).c_str(), BM_Paired, &c)->Unit(benchmark::kMillisecond);
    }
    RatioReporter reporter(names);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_table();
    benchmark::Shutdown();
    return 0;
}
