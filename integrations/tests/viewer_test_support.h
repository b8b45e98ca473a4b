// viewer_test_support.h: what the viewer plug-in tests share: the folders of fax files they run over,
// faxtool's PNG pages as the reference, and damaged files with the reason each must be refused for.
#ifndef FAX_VIEWER_TEST_SUPPORT_H
#define FAX_VIEWER_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace viewer_test {

// Sets the variables the plug-ins and tools under test read (each only when it is not set yet): the
// corpus folders, the built gdk-pixbuf loader cache, the MIME database with image/x-tqx, Qt's plug-ins.
void set_test_environment();

// Every .tqx file in the folders of $FAX_VIEWER_CORPUS (separated by ':'), sorted by path.
std::vector<std::string> corpus_files();
std::vector<uint8_t> read_bytes(const std::string &path);
void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes);
// A new empty folder for one test's files.
std::string scratch_folder();

// Runs `faxtool convert` (PNG, its default stretch) on every page of `file`; the PNG paths in page
// order, or none when faxtool refuses the file.
std::vector<std::string> faxtool_pngs(const std::string &file);

// Runs a command through the shell; its exit status.
int run(const std::string &command);
std::string quoted(const std::string &text);

struct DamagedFile {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *reason;  // text the refusal must contain
};
// Files a viewer must refuse with a reason, never show.
std::vector<DamagedFile> damaged_files();

// Where to cut a file of `size` bytes for the truncation tests: the start, inside the header, a few
// places throughout, and one byte short of the end.
std::vector<size_t> cut_points(size_t size);

// `bytes` with a few bytes changed at random and, for some seeds, cut short; the same seed gives the
// same file.
std::vector<uint8_t> mutated(const std::vector<uint8_t> &bytes, uint32_t seed);

}  // namespace viewer_test

#endif
