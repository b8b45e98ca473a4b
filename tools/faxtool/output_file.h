// output_file.h: an output written to a temporary file beside its target and moved into place only
// when complete, so that a failure never leaves a partial file under the target's name.
#ifndef FAXTOOL_OUTPUT_FILE_H
#define FAXTOOL_OUTPUT_FILE_H

#include <cstdio>
#include <string>

namespace faxtool {

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Creates the temporary file for `target`; "-" stands for standard output, whose temporary file
    // lives in the temporary folder. Without `overwrite` an existing target is refused.
    bool create(const std::string &target, bool overwrite, std::string *error);
    FILE *stream() const { return stream_; }
    const std::string &target() const { return target_; }
    // Ends writing: flushes the data to disk and closes the file, which keeps its temporary name.
    bool close(std::string *error);
    // Closes the file if still open and gives it the target's name (or copies it to standard output).
    // Without `overwrite` an existing target still wins: the new file is then dropped.
    bool commit(std::string *error);
    // Removes the temporary file; nothing is left behind.
    void discard();

  private:
    bool copy_to_stdout(std::string *error);
    static bool fail(std::string *error, const std::string &text);

    std::string target_;
    std::string temporary_;  // empty for standard output, whose temporary file has no name
    FILE *stream_ = nullptr;
    bool overwrite_ = false;
};

// How messages name a target: "-" is "standard output".
std::string display_name(const std::string &target);
// True when `target` names an existing file, which an output without --force must not replace.
bool output_exists(const std::string &target);

}  // namespace faxtool

#endif
