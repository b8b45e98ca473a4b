// convert_command.cpp: faxtool convert: decodes pages through the module and writes them as PNG,
// PBM, TIFF or PDF. Every output of an input file is written to temporary files first and all of
// them are given their names only once every page has been written.
#include <memory>
#include <vector>

#include "tools/faxtool/command_line.h"
#include "tools/faxtool/commands.h"
#include "tools/faxtool/fax_image.h"
#include "tools/faxtool/fax_module.h"
#include "tools/faxtool/output_file.h"
#include "tools/faxtool/output_names.h"
#include "tools/faxtool/page_rows.h"
#include "tools/faxtool/page_sink.h"
#include "tools/faxtool/progress_bar.h"
#include "tools/faxtool/report.h"
#include "tools/faxtool/strip_layout.h"

namespace faxtool {
namespace {

const char kHelp[] = R"(Usage: faxtool convert [OPTIONS] FILE...

Decodes the pages of fax files and writes them as images.

  -f, --format FORMAT   png (default), pbm, tiff or pdf
                          png, pbm: one file per page
                          tiff: all pages in one file, CCITT Group 4
                          pdf:  all pages in one file, each page at its true paper size
  -o, --output NAME     where to write. tiff, pdf: the file. png, pbm: a name with the
                          page number in printf style, like page-%03d.png (pages count
                          from 1), or a plain name for a single page. - is standard
                          output. Default, in the current folder: STEM-001.png, ... or
                          STEM.pdf etc., STEM being FILE's name without its extension.
                          With -o give one FILE only.
  -p, --pages LIST      the pages to convert, like 1,3-5 or 2- (default: all)
      --stretch MODE    auto: write every row of a normal-quality page twice, so that
                          the picture is not squashed (default for png, pbm and tiff)
                        none: keep the rows as they are (default for pdf, whose page
                          size keeps the aspect anyway)
      --force           replace existing output files
  -v, --verbose         name each file written
  -q, --quiet           no progress bar (shown on a terminal for jobs of 3 pages or more)
  -h, --help            show this help

Outputs appear only when complete: an error or an interrupt leaves no partial file.
Pages must be coded as fax machines send them (CCITT Group 3, one-dimensional);
'faxtool info' shows how a page is coded.

Examples:
  faxtool convert letter.tqx                     letter-001.png, letter-002.png, ...
  faxtool convert -f pdf -o letter.pdf letter.tqx
  faxtool convert -f pbm -p 2 -o - letter.tqx | pnmtojpeg > page2.jpg
)";

const std::vector<OptionSpec> kOptions = {
    {"format", 'f', true}, {"output", 'o', true}, {"pages", 'p', true},  {"stretch", 0, true},
    {"force", 0, false},   {"verbose", 'v', false}, {"quiet", 'q', false}, {"help", 'h', false},
};

struct ConvertOptions {
    OutputFormat format = OutputFormat::png;
    std::string output;  // empty: the default name
    int outputConversions = 0;
    std::vector<PageRange> pages;
    bool stretch = true;
    bool force = false;
    bool verbose = false;
    bool quiet = false;
};

// One output file being written, with the format writer that fills it.
struct PendingOutput {
    std::unique_ptr<OutputFile> file;
    std::unique_ptr<PageSink> sink;
    uint32_t pages = 0;
};

class FileConverter {
public:
    FileConverter(const fax_host::FaxModule &module, const ConvertOptions &options, const std::string &input)
        : image_(module), options_(options), input_(input) {}

    int run() {
        std::string error;
        if (!image_.open(input_, &error)) return fail(input_, error);
        uint32_t missing = 0;
        if (!select_pages(options_.pages, image_.page_count(), &pages_, &missing))
            return fail(input_, "page " + std::to_string(missing) + " does not exist (the file has " +
                                    std::to_string(image_.page_count()) + " page" +
                                    (image_.page_count() == 1 ? "" : "s") + ")");
        int status = plan_outputs();
        if (status != kExitOk) return status;
        ProgressBar bar(!options_.quiet && pages_.size() > 2, static_cast<uint32_t>(pages_.size()));
        for (uint32_t i = 0; i < pages_.size(); ++i) {
            status = convert_page(i, &bar);
            if (status != kExitOk) return status;
        }
        bar.finish();
        return commit_outputs();
    }

private:
    int fail(const std::string &subject, const std::string &text) {
        report(subject, text);
        return interrupted() ? kExitInterrupted : kExitFileError;
    }

    std::string page_subject(uint32_t page) const { return input_ + ": page " + std::to_string(page); }

    // Names every output before any page is decoded, so that a name that is taken stops the job early.
    int plan_outputs() {
        const std::string extension = format_extension(options_.format);
        if (!format_is_one_page_per_file(options_.format)) {
            names_.push_back(options_.output.empty() ? file_stem(input_) + "." + extension : options_.output);
        } else {
            std::string pattern = options_.output.empty() ? file_stem(input_) + "-%03d." + extension : options_.output;
            bool namesOneFile = options_.output == "-" || (!options_.output.empty() && options_.outputConversions == 0);
            if (namesOneFile && pages_.size() > 1)
                return usage_error("convert", "-o " + options_.output + " names one file, but " + input_ + " gives " +
                                                  std::to_string(pages_.size()) +
                                                  " pages; put %d in the name or choose one page with -p");
            for (uint32_t page : pages_)
                names_.push_back(options_.output == "-" ? "-" : format_page_name(pattern, page));
        }
        if (!options_.force)
            for (const std::string &name : names_)
                if (output_exists(name)) return fail(name, "already exists; use --force to replace it");
        return kExitOk;
    }

    int convert_page(uint32_t index, ProgressBar *bar) {
        const uint32_t page = pages_[index];
        std::string error;
        DirectoryRecord dir;
        BitmapFormat format;
        if (!image_.select_page(page - 1, &error) || !image_.directory(&dir, &error) ||
            !image_.bitmap_format(&format, &error))
            return fail(page_subject(page), error);
        StripLayout layout = strip_layout(dir, image_.file_size());
        if (!layout.problem.empty()) return fail(page_subject(page), layout.problem);
        if (!rows_are_modified_huffman(dir, &error)) return fail(page_subject(page), error);
        if (format.bitCount != 1)
            return fail(page_subject(page), "the module describes the page with " + std::to_string(format.bitCount) +
                                                " bits per pixel; only two-level pages can be converted");
        if (format.width == 0 || format.height == 0)
            return fail(page_subject(page), "the page is " + std::to_string(format.width) + " x " +
                                                std::to_string(format.height) + " pixels: nothing to convert");

        PageReadOptions read;
        read.blackIsZero = format.blackIsZero;
        PageGeometry geometry;
        geometry.width = format.width;
        geometry.height = format.height;
        geometry.resolution = page_resolution(dir);
        read.doubleRows = options_.stretch && rows_are_halved(geometry.resolution);
        if (read.doubleRows) {
            geometry.height *= 2;
            geometry.resolution.y *= 2;
        }
        bool onePerFile = format_is_one_page_per_file(options_.format);
        geometry.index = onePerFile ? 0 : index;
        geometry.count = onePerFile ? 1 : static_cast<uint32_t>(pages_.size());

        if (onePerFile || outputs_.empty()) {
            PendingOutput output;
            output.file = std::make_unique<OutputFile>();
            const std::string &name = names_[outputs_.size()];
            if (!output.file->create(name, options_.force, &error)) return fail(display_name(name), error);
            output.sink = make_page_sink(options_.format, output.file->stream());
            outputs_.push_back(std::move(output));
        }
        PendingOutput &output = outputs_.back();
        const std::string target = display_name(output.file->target());
        ProgressBlock progress;
        bar->start_page(index, static_cast<uint64_t>((format.width + 7) / 8) * format.height, &progress);
        if (!output.sink->begin_page(geometry, &error)) return fail(target, error);
        if (!copy_page_rows(&image_, format, read, &progress, output.sink.get(), &error))
            return fail(interrupted() ? input_ : page_subject(page), error);
        if (!output.sink->end_page(&error)) return fail(target, error);
        ++output.pages;
        if (interrupted()) return fail(input_, "interrupted");
        // A finished one-page file is closed at once, so that long jobs do not hold a file per page open.
        if (onePerFile && (!output.sink->finish(&error) || !output.file->close(&error))) return fail(target, error);
        return kExitOk;
    }

    int commit_outputs() {
        std::string error;
        for (PendingOutput &output : outputs_) {
            const std::string target = display_name(output.file->target());
            if (!format_is_one_page_per_file(options_.format) && !output.sink->finish(&error)) return fail(target, error);
            if (!output.file->commit(&error)) return fail(target, error);
            if (options_.verbose)
                report(input_, "wrote " + target + " (" + std::to_string(output.pages) + " page" +
                                   (output.pages == 1 ? "" : "s") + ")");
        }
        return kExitOk;
    }

    FaxImage image_;
    const ConvertOptions &options_;
    const std::string input_;
    std::vector<uint32_t> pages_;
    std::vector<std::string> names_;
    std::vector<PendingOutput> outputs_;
};

}  // namespace

int run_convert(const std::vector<std::string> &args) {
    ParsedCommand parsed;
    std::string error;
    if (!parse_command(args, kOptions, &parsed, &error)) return usage_error("convert", error);
    if (parsed.has("help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    ConvertOptions options;
    if (!parse_output_format(parsed.value("format", "png"), &options.format))
        return usage_error("convert", "unknown format '" + parsed.value("format", "") + "': use png, pbm, tiff or pdf");
    options.output = parsed.value("output", "");
    if (parsed.has("output") && options.output.empty()) return usage_error("convert", "-o needs a file name");
    // TIFF and PDF take the name as it is; PNG and PBM names are page-number patterns.
    if (format_is_one_page_per_file(options.format) && !options.output.empty() && options.output != "-" &&
        !check_name_pattern(options.output, &options.outputConversions, &error))
        return usage_error("convert", error);
    if (parsed.has("pages") && !parse_page_list(parsed.value("pages", ""), &options.pages, &error))
        return usage_error("convert", error);
    std::string stretch = parsed.value("stretch", format_stretches_by_default(options.format) ? "auto" : "none");
    if (stretch != "auto" && stretch != "none")
        return usage_error("convert", "--stretch takes auto or none, not '" + stretch + "'");
    options.stretch = stretch == "auto";
    options.force = parsed.has("force");
    options.verbose = parsed.has("verbose");
    options.quiet = parsed.has("quiet");
    if (parsed.operands.empty()) return usage_error("convert", "no fax file given");
    if (!options.output.empty() && parsed.operands.size() > 1)
        return usage_error("convert", "-o names the output of one fax file, but " +
                                          std::to_string(parsed.operands.size()) + " were given");

    const fax_host::FaxModule *module = fax_module();
    if (module == nullptr) return kExitFileError;
    catch_interrupts();
    int status = kExitOk;
    for (const std::string &input : parsed.operands) {
        int fileStatus = FileConverter(*module, options, input).run();
        if (fileStatus == kExitInterrupted) return fileStatus;
        if (fileStatus > status) status = fileStatus;
    }
    return status;
}

}  // namespace faxtool
