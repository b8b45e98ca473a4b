// Decoding speed: the same text-like A4 fax decoded by libtiff and by the module in one run, in rows
// per second, with their ratio. Run it from an optimised build; on a busy machine, repetitions in
// random order give steadier medians:
//   cmake --preset native && cmake --build --preset native --target decode_bench && build/native/bin/decode_bench
//   build/native/bin/decode_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fax/fax.h"
#include "host/memory_file.h"
#include "testing/libtiff_fax.h"

namespace {

constexpr uint32_t kWidth = 1728;  // A4 at 204 pixels per inch
constexpr uint32_t kRows = 2200;   // A4 at 196 rows per inch
constexpr uint32_t kPages = 4;
constexpr uint32_t kRowBytes = kWidth / 8;

// The fax as libtiff's encoder coded it ("II" mark), and its rows as libtiff decodes them.
struct Fixture {
    std::vector<uint8_t> tiff;
    std::vector<fax_writer::Bitmap> decoded;
    bool ok = false;
};

const Fixture &fixture() {
    static const Fixture made = [] {
        Fixture f;
        std::vector<fax_writer::Bitmap> pages;
        for (uint32_t p = 0; p < kPages; ++p) pages.push_back(fax_writer::text_like_bitmap(kWidth, kRows, 40 + p));
        f.tiff = libtiff_fax::write_g3(pages, {});
        libtiff_fax::MemoryTiff reader(f.tiff);
        for (uint16_t p = 0; p < kPages; ++p) f.decoded.push_back(reader.decode_page(p));
        f.ok = !f.tiff.empty();
        for (uint32_t p = 0; p < kPages; ++p) f.ok = f.ok && f.decoded[p].bits == pages[p].bits;
        return f;
    }();
    return made;
}

std::vector<uint8_t> fax_bytes() {
    std::vector<uint8_t> bytes = fixture().tiff;
    bytes[0] = bytes[1] = 'F';
    return bytes;
}

void BM_Libtiff(benchmark::State &state) {
    if (!fixture().ok) return state.SkipWithError("libtiff could not make the fixture");
    libtiff_fax::MemoryTiff reader(fixture().tiff);
    TIFF *tiff = reader.tiff();
    std::vector<uint8_t> page(uint64_t{kRowBytes} * kRows);
    for (auto _ : state) {
        for (uint16_t p = 0; p < kPages; ++p) {
            TIFFSetDirectory(tiff, p);
            uint8_t *out = page.data();
            for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip)
                out += TIFFReadEncodedStrip(tiff, strip, out, static_cast<tmsize_t>(page.data() + page.size() - out));
        }
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
    state.counters["rows_per_second"] = benchmark::Counter(double{kRows} * kPages, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Module(benchmark::State &state) {
    if (!fixture().ok) return state.SkipWithError("libtiff could not make the fixture");
    fax_host::MemoryFile file(fax_bytes());
    uint32_t hImage = 0;
    if (OVDLinit_image(file.file_spec(), &hImage, file.handle(), 0, 0, fax_host::MemoryFile::procs()) != FAX_OK)
        return state.SkipWithError("the module could not open the fax");
    std::vector<uint8_t> page(uint64_t{kRowBytes} * kRows);

    // Once, untimed: the rows must be libtiff's (inverted: the module paints black runs as 0 bits).
    for (uint32_t p = 0; p < kPages; ++p) {
        OVDLset_page(hImage, static_cast<int32_t>(p));
        OVDLset_row(hImage, 0);
        OVDLread_rows(hImage, page.data(), kRows, kRowBytes, 0, nullptr);
        for (uint32_t y = 0; y < kRows; ++y)
            for (uint32_t i = 0; i < kRowBytes; ++i)
                if (page[uint64_t{kRows - 1 - y} * kRowBytes + i] != uint8_t(~fixture().decoded[p].bits[uint64_t{y} * kRowBytes + i])) {
                    OVDLclose_image(hImage);
                    return state.SkipWithError("the module's rows differ from libtiff's");
                }
    }

    for (auto _ : state) {
        for (uint32_t p = 0; p < kPages; ++p) {
            OVDLset_page(hImage, static_cast<int32_t>(p));
            OVDLset_row(hImage, 0);
            OVDLread_rows(hImage, page.data(), kRows, kRowBytes, 0, nullptr);
        }
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
        file.calls.clear();  // the memory file logs every call; keep the log from growing
    }
    state.counters["rows_per_second"] = benchmark::Counter(double{kRows} * kPages, benchmark::Counter::kIsIterationInvariantRate);
    OVDLclose_image(hImage);
}

BENCHMARK(BM_Libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Module)->Unit(benchmark::kMillisecond);

// The console report, followed by each decoder's rows per second and the module's lead: from the
// medians when the run has repetitions, else from the single runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            auto found = run.counters.find("rows_per_second");
            if (run.error_occurred || found == run.counters.end()) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median) medians_[run.run_name.function_name] = found->second.value;
            if (run.run_type == Run::RT_Iteration) singles_[run.run_name.function_name] = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratio() const {
        const std::map<std::string, double> &rates = medians_.size() == 2 ? medians_ : singles_;
        auto libtiff = rates.find("BM_Libtiff"), module = rates.find("BM_Module");
        if (libtiff == rates.end() || module == rates.end()) return;
        std::printf("\nrows per second%s: libtiff %.0f, module %.0f; module / libtiff = %.2f (target 3.00)\n",
                    &rates == &medians_ ? " (medians)" : "", libtiff->second, module->second,
                    module->second / libtiff->second);
    }

private:
    std::map<std::string, double> medians_, singles_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio();
    benchmark::Shutdown();
    return 0;
}
