// faxtool_run.h: runs the built faxtool in a scratch folder and reads back what it wrote.
#ifndef FAX_TESTS_TOOLS_FAXTOOL_RUN_H
#define FAX_TESTS_TOOLS_FAXTOOL_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "writer/bitmap.h"
#include "writer/fax_file.h"

namespace faxtool_test {

struct RunResult {
    int exitCode = -1;  // 128 + signal when faxtool died of a signal
    std::string out;
    std::string err;
};

// A fresh folder under the temporary folder, removed with everything in it at the end of the test.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Names of the entries in the folder, hidden ones (temporary files) included, sorted.
    std::vector<std::string> entries() const;

  private:
    std::string path_;
};

// Runs faxtool with `args` in `folder`; standard input comes from `stdinPath` (or /dev/null).
RunResult run_faxtool(const ScratchFolder &folder, const std::vector<std::string> &args,
                      const std::string &stdinPath = "");
// Runs any program found on PATH the same way.
RunResult run_program(const ScratchFolder &folder, const std::vector<std::string> &argv);

std::vector<uint8_t> read_file(const std::string &path);
void write_file(const std::string &path, const std::vector<uint8_t> &bytes);
bool file_exists(const std::string &path);

// Raw PBM ("P4") images: one or several back to back.
std::vector<uint8_t> pbm_bytes(const fax_writer::Bitmap &bitmap);
std::vector<fax_writer::Bitmap> parse_pbm(const std::vector<uint8_t> &bytes);
// "" when equal, else where the first difference is.
std::string compare_bitmaps(const fax_writer::Bitmap &have, const fax_writer::Bitmap &want);

// A page with something to code in every row: text-like bands over sparse noise, so that long
// runs, short runs and runs that touch both edges all occur.
fax_writer::Bitmap test_page(uint32_t width, uint32_t height, uint32_t seed);

// A fax file whose pages are the bitmaps, coded by the writer as faxtool make would.
std::vector<uint8_t> fax_file(const std::vector<fax_writer::Bitmap> &pages,
                              const fax_writer::FaxPageOptions &options = {});

// Checks that `text` is one well-formed JSON value; "" when it is, else the reason.
std::string json_syntax_error(const std::string &text);

// The number of lines in `text` (a last line without '\n' counts).
size_t line_count(const std::string &text);

}  // namespace faxtool_test

#endif
