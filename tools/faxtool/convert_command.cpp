// convert_command.cpp: faxtool convert: decodes pages through the module and writes them as PNG,
// PBM, TIFF or PDF. Pages are converted on several threads, each with its own image of the file,
// and written in page order. Every output is written to a temporary file first, and all of a job's
// outputs are given their names only once every page has been written.
#include <memory>
#include <thread>
#include <vector>

#include "tools/faxtool/coded_tiff_output.h"
#include "tools/faxtool/command_line.h"
#include "tools/faxtool/commands.h"
#include "tools/faxtool/fax_image.h"
#include "tools/faxtool/fax_module.h"
#include "tools/faxtool/input_source.h"
#include "tools/faxtool/ordered_work.h"
#include "tools/faxtool/output_file.h"
#include "tools/faxtool/output_names.h"
#include "tools/faxtool/page_task.h"
#include "tools/faxtool/progress_bar.h"
#include "tools/faxtool/report.h"

namespace faxtool {
namespace {

// Checks the command line, then turns the input files into conversion jobs and runs them.
// run_convert makes one Conversion for all inputs when -o names the output, else one per input.
// Conversion::run opens the inputs to list their pages, names the outputs, converts and commits.
// While converting, prepare runs on worker threads and hands each PageResult to take on the
// calling thread, which alone touches the sinks, sharedPages_ and status_, so these need no lock.
const char kHelp[] = R"(Usage: faxtool convert [OPTIONS] FILE...

Decodes the pages of fax files and writes them as images.

  -f, --format FORMAT   png, pbm, tiff or pdf; without -f the format comes from the
                          extension of -o's name (.png, .pbm, .tif or .tiff, .pdf), else png
                          png, pbm: one file per page
                          tiff: all pages in one file, CCITT Group 4
                          pdf:  all pages in one file, each page at its true paper size
  -o, --output NAME     where to write. tiff, pdf: the one file that takes every selected
                          page of every FILE, in order. png, pbm: a name with the page
                          number in printf style, like page-%03d.png (pages count from 1;
                          with several FILEs they are numbered on through all of them), or
                          a plain name for a single page. - is standard output: one PNG
                          page, or any number of PBM pages one after another. Default, in
                          the current folder: STEM-001.png, ... or STEM.pdf etc. for each
                          FILE, STEM being FILE's name without its extension.
  -p, --pages LIST      the pages of each FILE to convert, like 1,3-5 or 2- (default: all)
      --offset N        the fax header starts at byte N of each FILE (default 0)
      --stretch MODE    auto: write every row of a normal-quality page twice, so that
                          the picture is not squashed (default for png, pbm and tiff)
                        none: keep the rows as they are (default for pdf, whose page
                          size keeps the aspect anyway, and with --keep-coding)
      --keep-coding     tiff only: copy each page's coded strips unchanged (CCITT
                          Group 3 as stored, with its options and fill order) instead of
                          coding the page again as Group 4
      --invert          show min-is-black pages (photometric 1) inverted, as libtiff
                          shows them; without it they are shown as coded, like every
                          other page
  -j, --jobs N          convert N pages at a time (default: one per processor core)
      --force           replace existing output files
  -v, --verbose         name each file written
  -q, --quiet           no progress bar (shown on a terminal for jobs of 3 pages or more)
  -h, --help            show this help

FILE - reads the fax file from standard input (at most 1024 MiB).
Outputs appear only when complete: an error or an interrupt leaves no partial file.
A file that is cut short has its pages converted, is named with its last readable page,
and makes the exit status 1. Pages must be coded as fax machines send them (CCITT
Group 3, one-dimensional); 'faxtool info' shows how a page is coded.

Examples:
  faxtool convert letter.tqx                     letter-001.png, letter-002.png, ...
  faxtool convert -o letter.pdf letter.tqx
  faxtool convert -o all.tiff --keep-coding a.tqx b.tqx
  faxtool convert -o - letter.tqx -f pbm | pnmtojpeg > pages.jpg
)";

// The long name is also the key under which parse_command stores the option, so the has and value
// calls in run_convert must spell it the same way. A 0 marks an option with no letter.
const std::vector<OptionSpec> kOptions = {
    {"format", 'f', true}, {"output", 'o', true},     {"pages", 'p', true},  {"offset", 0, true},
    {"stretch", 0, true},  {"keep-coding", 0, false}, {"invert", 0, false},  {"jobs", 'j', true},
    {"force", 0, false},   {"verbose", 'v', false},   {"quiet", 'q', false}, {"help", 'h', false},
};

struct ConvertOptions {
    OutputFormat format = OutputFormat::png;
    std::string output;  // empty: the default names
    // Filled by check_name_pattern for PNG and PBM names. Zero together with a name means that the
    // name can serve a single page, which plan_outputs enforces.
    int outputConversions = 0;
    std::vector<PageRange> pages;
    uint32_t offset = 0;
    PageChoices choices;
    unsigned jobs = 1;
    bool force = false;
    bool verbose = false;
    bool quiet = false;
};

// One page of the job: which input, which page, and where it goes.
struct PageJob {
    // Index into Conversion::inputs_, by which the workers tell whether they can keep the image
    // they have open.
    size_t input = 0;
    uint32_t page = 0;    // counted from 1
    std::string ownFile;  // one-page formats: the file this page alone fills
};

// An interrupt outranks the error being reported: a step that failed after the user stopped the
// job still returns kExitInterrupted.
int fail(const std::string &subject, const std::string &text) {
    report(subject, text);
    return interrupted() ? kExitInterrupted : kExitFileError;
}

// Converts the selected pages of some inputs into the outputs named for them: one input when each
// input has outputs of its own, all of them when -o names the outputs.
class Conversion {
  public:
    Conversion(const fax_host::FaxModule &module, const ConvertOptions &options, std::vector<InputSource> inputs)
        : module_(module), options_(options), choices_(options.choices), inputs_(std::move(inputs)) {}

    // The steps build on each other: open_inputs fills jobs_, plan_outputs names files by the
    // number of jobs, and nothing is created until the names are accepted. The cut-file reports
    // come after the commit, so a truncated input changes the exit status but does not cost the
    // user the pages that were converted.
    int run() {
        int status = open_inputs();
        if (status != kExitOk) return status;
        status = plan_outputs();
        if (status != kExitOk) return status;
        if (shared_ && !create_shared_output()) return kExitFileError;
        status = convert_pages();
        if (status != kExitOk) return status;
        status = commit_outputs();
        if (status != kExitOk) return status;
        // A cut file has had the pages it holds converted; it still makes the job fail.
        for (size_t i = 0; i < inputs_.size(); ++i)
            if (!cutProblems_[i].empty()) status = fail(inputs_[i].name, cutProblems_[i]);
        return status;
    }

  private:
    int open_inputs() {
        for (const InputSource &input : inputs_) {
            // This image serves to count the pages and check the file, and closes at the end of
            // the loop body; the workers open their own later.
            auto image = std::make_unique<FaxImage>(module_);
            std::string error;
            if (!image->open(input, &error)) return fail(input.name, error);
            std::vector<uint32_t> pages;
            uint32_t missing = 0;
            if (!select_pages(options_.pages, image->page_count(), &pages, &missing))
                return fail(input.name, "page " + std::to_string(missing) + " does not exist (the file has " +
                                            std::to_string(image->page_count()) + " page" +
                                            (image->page_count() == 1 ? "" : "s") + ")");
            // The input's index comes from its address within the vector, which works because the
            // loop variable is a reference into inputs_.
            for (uint32_t page : pages) jobs_.push_back({static_cast<size_t>(&input - inputs_.data()), page, ""});
            // Added for whole files too, as an empty string, so that cutProblems_ and inputs_
            // share their indexes.
            cutProblems_.push_back(image->cut_short_problem());
        }
        return kExitOk;
    }

    // Names every output before any page is decoded, so that a name that is taken stops the job early.
    int plan_outputs() {
        const std::string extension = format_extension(options_.format);
        // Reads the first input, so a Conversion needs at least one; run_convert makes sure of
        // that by refusing an empty operand list. Standard input has no file name to borrow, hence
        // "page", as in page-001.png.
        const std::string stem = file_stem(inputs_[0].name == "standard input" ? "page" : inputs_[0].name);
        std::vector<std::string> names;
        // Standard output takes the shared path even for PNG and PBM, because there is one stream
        // however many pages are written. With PNG that leaves room for a single page, which is
        // checked below.
        if (!format_is_one_page_per_file(options_.format) || options_.output == "-") {
            shared_ = true;
            sharedName_ = options_.output.empty() ? stem + "." + extension : options_.output;
            if (options_.output == "-" && options_.format == OutputFormat::png && jobs_.size() > 1)
                return usage_error("convert", "a PNG file holds one page, but " + std::to_string(jobs_.size()) +
                                                  " pages were selected for standard output; choose one with -p, "
                                                  "or write PBM (-f pbm)");
            names.push_back(sharedName_);
        } else {
            std::string pattern = options_.output.empty() ? stem + "-%03d." + extension : options_.output;
            if (!options_.output.empty() && options_.outputConversions == 0 && jobs_.size() > 1)
                return usage_error("convert",
                                   "-o " + options_.output + " names one file, but " + std::to_string(jobs_.size()) +
                                       " pages were selected; put %d in the name or choose one page with -p");
            // With several inputs the pages are numbered on through all of them.
            for (size_t i = 0; i < jobs_.size(); ++i) {
                // A single input keeps its own page numbers, so page 5 chosen with -p becomes
                // STEM-005.png. With two inputs of 2 pages each, the first page of the second is
                // job 2 and gets number 3, where its own number would clash with the first input's
                // page 1.
                uint32_t number = inputs_.size() == 1 ? jobs_[i].page : static_cast<uint32_t>(i + 1);
                jobs_[i].ownFile = format_page_name(pattern, number);
                names.push_back(jobs_[i].ownFile);
            }
        }
        // This check is for failing early. The force choice is passed on again where the files are
        // created, since a name can be taken while the pages are being converted.
        if (!options_.force)
            for (const std::string &name : names)
                if (output_exists(name)) return fail(name, "already exists; use --force to replace it");
        return kExitOk;
    }

    // Sets up one of two writers: coded_ for --keep-coding, sink_ otherwise. take and
    // commit_outputs test coded_ to tell which one is in use.
    bool create_shared_output() {
        std::string error;
        sharedFile_ = std::make_unique<OutputFile>();
        if (!sharedFile_->create(sharedName_, options_.force, &error)) {
            report(display_name(sharedName_), error);
            return false;
        }
        if (options_.choices.keepCoding)
            coded_ = make_coded_tiff_writer(sharedFile_->stream());
        else
            sink_ = make_page_sink(options_.format, sharedFile_->stream());
        // Must be settled before convert_pages starts, because the workers read choices_ from
        // several threads. With --keep-coding there is no sink, and group4 is false.
        choices_.group4 = sink_ != nullptr && sink_->takes_group4();
        return true;
    }

    // Runs on a worker: each worker opens its own image of the input it is at, and closes it when it
    // moves on to the next input, so that many inputs never mean many open files.
    PageResult prepare(unsigned worker, size_t index) {
        const PageJob &job = jobs_[index];
        // The slot belongs to this worker alone, so it is used without a lock.
        WorkerImage &current = workerImages_[worker];
        // A new slot holds SIZE_MAX, which matches no input, so a worker's first page comes
        // through here too. The reset is what closes the previous input's image.
        if (current.input != job.input) {
            current.image.reset();
            current.input = job.input;
        }
        std::unique_ptr<FaxImage> &image = current.image;
        PageResult failed;
        // Checked before a page is started, so that pages still queued after an interrupt cost no
        // decoding. No subject is set, because take names the input itself when a job is
        // interrupted.
        if (interrupted()) {
            failed.error = "interrupted";
            return failed;
        }
        if (image == nullptr) {
            image = std::make_unique<FaxImage>(module_);
            if (!image->open(inputs_[job.input], &failed.error)) {
                failed.subject = inputs_[job.input].name;
                // Without this reset the worker's next page of the same input would find a
                // non-null image and use it although it never opened.
                image.reset();
                return failed;
            }
        }
        // A job with an empty ownFile belongs to the shared output, and a null pointer says so.
        // The worker then only prepares the page, and take writes it.
        return prepare_page(image.get(), job.page, choices_, options_.format,
                            job.ownFile.empty() ? nullptr : &job.ownFile, options_.force);
    }

    // Runs on the calling thread, in page order.
    bool take(size_t index, PageResult &result, ProgressBar *bar) {
        const PageJob &job = jobs_[index];
        if (!result.error.empty() || interrupted()) {
            // An interrupt can show as the flag or as the error text of a page that was given up
            // earlier; both are reported against the input's name, as such a result may have no
            // subject.
            bool stopped = interrupted() || result.error == "interrupted";
            status_ = fail(stopped ? inputs_[job.input].name : result.subject, stopped ? "interrupted" : result.error);
            return false;
        }
        std::string error;
        const uint32_t count = static_cast<uint32_t>(jobs_.size());
        // A page that fills its own file arrives already written, and only the file is kept. It
        // stays uncommitted in ownFiles_, so that a later page's failure does not leave some of
        // the job's files in place.
        if (result.file != nullptr) {
            ownFiles_.push_back(std::move(result.file));
        } else if (coded_ != nullptr) {
            PageGeometry geometry = result.decoded.geometry;
            // The index is the page's position in the output, counted from 0, not its number in
            // its fax file. After 3 pages of a first input, page 1 of the second gets index 3.
            geometry.index = sharedPages_;
            geometry.count = count;
            if (!coded_->write_page(result.coded, geometry, &error)) {
                status_ = fail(display_name(sharedName_), error);
                return false;
            }
        } else if (!write_decoded_page(result.decoded, sharedPages_, count, sink_.get(), &error)) {
            status_ = fail(display_name(sharedName_), error);
            return false;
        }
        // Counted after the write has succeeded, so the value used above is the number of pages
        // already written.
        ++sharedPages_;
        bar->page_done();
        return true;
    }

    int convert_pages() {
        // Threads beyond the number of pages would have nothing to do: --jobs 8 with 3 pages
        // starts 3.
        unsigned threads = static_cast<unsigned>(std::min<size_t>(options_.jobs, jobs_.size()));
        threads = std::max(threads, 1u);
        workerImages_.clear();
        // Sized before the workers start, because prepare holds a reference into this vector and
        // growing it would move the elements.
        workerImages_.resize(threads);
        // Shown from 3 pages on, and never with --quiet.
        ProgressBar bar(!options_.quiet && jobs_.size() > 2, static_cast<uint32_t>(jobs_.size()));
        // Two pages per worker keep every worker busy while the writer catches up.
        bool done = run_in_order<PageResult>(
            jobs_.size(), threads, 2 * static_cast<size_t>(threads),
            [this](unsigned worker, size_t index) { return prepare(worker, index); },
            [this, &bar](size_t index, PageResult &result) { return take(index, result, &bar); });
        workerImages_.clear();
        bar.finish();
        // When take stops the run, it has put the reason's exit status in status_.
        return done ? kExitOk : status_;
    }

    int commit_outputs() {
        std::string error;
        if (shared_) {
            const std::string target = display_name(sharedName_);
            // The writer has to finish before the commit: closing the TIFF or ending the sink can
            // still write to the stream, and a commit made first would give the name to an
            // incomplete file.
            bool finished = coded_ != nullptr ? coded_->finish(&error) : sink_->finish(&error);
            if (!finished || !sharedFile_->commit(&error)) return fail(target, error);
            if (options_.verbose)
                report(target, "wrote " + std::to_string(sharedPages_) + " page" + (sharedPages_ == 1 ? "" : "s"));
            return kExitOk;
        }
        for (const std::unique_ptr<OutputFile> &file : ownFiles_) {
            const std::string target = display_name(file->target());
            // The files are committed one after another in page order, and the first failure ends
            // the loop with its own file named in the report.
            if (!file->commit(&error)) return fail(target, error);
            if (options_.verbose) report(target, "wrote 1 page");
        }
        return kExitOk;
    }

    // The module and the options are held by reference, so both must outlive the Conversion;
    // run_convert keeps them through run().
    const fax_host::FaxModule &module_;
    const ConvertOptions &options_;
    // A copy of the caller's choices, because create_shared_output sets group4 in it while
    // options_ stays constant.
    PageChoices choices_;
    std::vector<InputSource> inputs_;
    std::vector<std::string> cutProblems_;
    std::vector<PageJob> jobs_;
    struct WorkerImage {
        size_t input = SIZE_MAX;
        std::unique_ptr<FaxImage> image;
    };
    std::vector<WorkerImage> workerImages_;
    bool shared_ = false;
    std::string sharedName_;
    // Declared before sink_ and coded_, so it is destroyed after them. CodedTiff's destructor may
    // still close a TIFF that uses this file's stream.
    std::unique_ptr<OutputFile> sharedFile_;
    std::unique_ptr<PageSink> sink_;
    std::unique_ptr<CodedTiffWriter> coded_;
    uint32_t sharedPages_ = 0;
    std::vector<std::unique_ptr<OutputFile>> ownFiles_;
    // Starts as an error, so a run that ends early without take setting a status cannot be taken
    // for success.
    int status_ = kExitFileError;
};

// Settles the format: -f, else the output name's extension, else PNG; both given must agree.
int choose_format(const ParsedCommand &parsed, OutputFormat *format) {
    const std::string output = parsed.value("output", "");
    OutputFormat named = OutputFormat::png;
    // The name "-" is left out because it means standard output and has no extension. When no
    // format is recognised, named keeps PNG, the default.
    bool hasNamed = output != "-" && format_from_name(output, &named);
    if (!parsed.has("format")) {
        // A name with an unknown ending is refused instead of quietly becoming PNG; "-" and a
        // missing -o do fall back to PNG.
        if (!output.empty() && output != "-" && !hasNamed)
            return usage_error("convert", "cannot tell the format from the name '" + output +
                                              "' (it does not end in .png, .pbm, .tif, .tiff or .pdf); give -f");
        *format = named;
        return kExitOk;
    }
    if (!parse_output_format(parsed.value("format", ""), format))
        return usage_error("convert", "unknown format '" + parsed.value("format", "") + "': use png, pbm, tiff or pdf");
    // Catches a contradiction such as -f png with -o letter.pdf. A name with no known extension is
    // accepted here, since -f already decides.
    if (hasNamed && named != *format)
        return usage_error("convert", "-f " + parsed.value("format", "") + " does not agree with the name '" + output +
                                          "', which ends in ." + format_extension(named));
    return kExitOk;
}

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
    options.output = parsed.value("output", "");
    // An empty output string means default names further on, so an explicit empty -o must be
    // stopped here or it would be ignored.
    if (parsed.has("output") && options.output.empty()) return usage_error("convert", "-o needs a file name");
    // The format comes first because the checks on the name pattern, --keep-coding and the default
    // for --stretch depend on it.
    if (int status = choose_format(parsed, &options.format); status != kExitOk) return status;
    // TIFF and PDF take the name as it is; PNG and PBM names are page-number patterns.
    if (format_is_one_page_per_file(options.format) && !options.output.empty() && options.output != "-" &&
        !check_name_pattern(options.output, &options.outputConversions, &error))
        return usage_error("convert", error);
    if (parsed.has("pages") && !parse_page_list(parsed.value("pages", ""), &options.pages, &error))
        return usage_error("convert", error);
    if (parsed.has("offset") && !parse_number(parsed.value("offset", ""), 0, UINT32_MAX, &options.offset))
        return usage_error("convert", "--offset takes a byte position from 0 to " + std::to_string(UINT32_MAX));
    options.choices.keepCoding = parsed.has("keep-coding");
    if (options.choices.keepCoding && options.format != OutputFormat::tiff)
        return usage_error("convert", "--keep-coding needs TIFF output (-f tiff)");
    // With --keep-coding the default becomes none, so the conflict test below triggers only when
    // the user typed --stretch auto.
    bool stretchByDefault = format_stretches_by_default(options.format) && !options.choices.keepCoding;
    std::string stretch = parsed.value("stretch", stretchByDefault ? "auto" : "none");
    if (stretch != "auto" && stretch != "none")
        return usage_error("convert", "--stretch takes auto or none, not '" + stretch + "'");
    if (options.choices.keepCoding && stretch == "auto")
        return usage_error("convert", "--keep-coding keeps the rows as coded; it cannot go with --stretch auto");
    options.choices.stretch = stretch == "auto";
    options.choices.invert = parsed.has("invert");
    // hardware_concurrency may return 0 when the number of cores is unknown, so at least one job
    // is set.
    options.jobs = std::max(std::thread::hardware_concurrency(), 1u);
    if (parsed.has("jobs") && !parse_number(parsed.value("jobs", ""), 1, 256, &options.jobs))
        return usage_error("convert", "--jobs takes a number of threads from 1 to 256");
    options.force = parsed.has("force");
    options.verbose = parsed.has("verbose");
    options.quiet = parsed.has("quiet");
    if (parsed.operands.empty()) return usage_error("convert", "no fax file given");

    const fax_host::FaxModule *module = fax_module();
    if (module == nullptr) return kExitFileError;
    // Set up before the inputs are opened, so that fail can already return the interrupted status
    // for them.
    catch_interrupts();
    std::vector<InputSource> inputs;
    for (const std::string &operand : parsed.operands) {
        InputSource source;
        // The sources are all opened before the first conversion, so one that cannot be opened
        // ends the command before any output exists.
        if (!open_input_source(operand, options.offset, &source, &error))
            return fail(operand == "-" ? "standard input" : operand, error);
        inputs.push_back(source);
    }
    // -o names the outputs of all inputs together; without it each input has its own.
    if (!options.output.empty()) return Conversion(*module, options, inputs).run();
    int status = kExitOk;
    for (const InputSource &input : inputs) {
        int fileStatus = Conversion(*module, options, {input}).run();
        if (fileStatus == kExitInterrupted) return fileStatus;
        // A failed input does not stop those after it; the highest status seen is returned. An
        // interrupt does end the loop, since it is meant for the whole command.
        status = std::max(status, fileStatus);
    }
    return status;
}

}  // namespace faxtool
