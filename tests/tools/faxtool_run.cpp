// faxtool_run.cpp: process spawning with captured output, scratch folders, PBM and JSON helpers.
#include "faxtool_run.h"

#include <algorithm>
#include <cctype>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Starts programs in a throwaway folder, captures what they print, and supplies the helpers that
// prepare inputs and judge results. A test makes a ScratchFolder, fills it with write_file, and
// calls run_faxtool or run_program, which both go through spawn. It then checks the RunResult or
// reads the produced files back, images by way of parse_pbm and compare_bitmaps, JSON by way of
// JsonChecker. The checkers return an empty string for success and a reason otherwise, so a failed
// comparison prints the reason. POSIX leaves the declaration of environ to the program; spawn
// passes it on to the child.
extern char **environ;

namespace faxtool_test {

ScratchFolder::ScratchFolder() {
    const char *tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both lead to /tmp. With TMPDIR=/var/tmp the pattern is
    // /var/tmp/faxtool-test-XXXXXX.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/faxtool-test-XXXXXX";
    // mkdtemp writes the chosen letters over the six X in place, so it needs the string's own
    // buffer, and path_ may only be taken afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The overloads with an error code are used because an exception must not leave a destructor.
    std::error_code ignored;
    // Gives the owner's rights back first, in case a test took them from the folder; without them
    // its entries could not be removed. Folders inside it keep their modes.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::entries() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    // The iterator promises no order, and tests compare this list with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// A file that cannot be opened gives the same empty string as an empty file.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs argv[0] with argv as its arguments and waits for it to end. If the program cannot be
// started, exitCode keeps its initial -1.
RunResult spawn(const ScratchFolder &folder, const std::vector<std::string> &argv, const std::string &stdinPath,
                bool searchPath) {
    // Captured output goes to files outside the scratch folder, so that tests see only faxtool's files.
    char outName[] = "/tmp/faxtool-out-XXXXXX";
    char errName[] = "/tmp/faxtool-err-XXXXXX";
    // mkstemp fills in the names in place, which is why they are writable arrays and not pointers
    // to literals.
    int outFd = mkstemp(outName), errFd = mkstemp(errName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they are added. Standard input is opened
    // before the change of folder, so a relative stdinPath counts from the test's own working
    // directory. /dev/null gives an immediate end of input.
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    std::vector<char *> args;
    // The pointers borrow from argv, which outlives the call; the cast only satisfies the
    // parameter type.
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // Both calls return an error number instead of setting errno, and pid means something only
    // when that number is 0.
    int spawned = searchPath ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                             : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    if (spawned == 0) {
        int status = 0;
        // Waiting before reading cannot stall the child: its output goes to files, which need no
        // reader the way a pipe does.
        waitpid(pid, &status, 0);
        // A child ended by signal 11 gives 128 + 11 = 139, as a shell would report it.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(outFd);
    close(errFd);
    result.out = slurp(outName);
    result.err = slurp(errName);
    // These files lie outside the scratch folder, so its destructor would not remove them.
    unlink(outName);
    unlink(errName);
    return result;
}

}  // namespace

RunResult run_faxtool(const ScratchFolder &folder, const std::vector<std::string> &args, const std::string &stdinPath) {
    std::vector<std::string> argv = {FAXTOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn(folder, argv, stdinPath, false);
}

RunResult run_program(const ScratchFolder &folder, const std::vector<std::string> &argv) {
    return spawn(folder, argv, "", true);
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::string bytes = slurp(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    // Opening replaces old content, and the stream closes when the function returns, so a program
    // started next sees all the bytes.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string &path) {
    struct stat info;
    // Also true for a folder, and it follows symbolic links.
    return stat(path.c_str(), &info) == 0;
}

std::vector<uint8_t> pbm_bytes(const fax_writer::Bitmap &bitmap) {
    // A 16 x 4 bitmap gives "P4", "16 4" and then 2 x 4 = 8 raster bytes. The bits are copied
    // unchanged, so Bitmap has to keep its rows in PBM layout.
    std::string header = "P4\n" + std::to_string(bitmap.width) + " " + std::to_string(bitmap.height) + "\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), bitmap.bits.begin(), bitmap.bits.end());
    return bytes;
}

std::vector<fax_writer::Bitmap> parse_pbm(const std::vector<uint8_t> &bytes) {
    std::vector<fax_writer::Bitmap> images;
    size_t pos = 0;
    // Skips white space, reads digits and stops on the first other byte, which is why the caller
    // steps over one byte before the raster.
    auto number = [&]() {
        while (pos < bytes.size() && std::isspace(bytes[pos])) ++pos;
        uint32_t value = 0;
        while (pos < bytes.size() && std::isdigit(bytes[pos])) value = value * 10 + (bytes[pos++] - '0');
        return value;
    };
    while (pos + 2 <= bytes.size() && bytes[pos] == 'P' && bytes[pos + 1] == '4') {
        pos += 2;
        fax_writer::Bitmap image;
        image.width = number();
        image.height = number();
        ++pos;  // the one whitespace byte before the raster
        // Widened before multiplying, so that large images do not wrap at 32 bits. A 301 x 33
        // image has 38 bytes per row, 1254 in all.
        size_t size = static_cast<size_t>(image.row_bytes()) * image.height;
        if (bytes.size() - pos < size) break;
        image.bits.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                          bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
        pos += size;
        images.push_back(std::move(image));
    }
    return images;
}

std::string compare_bitmaps(const fax_writer::Bitmap &have, const fax_writer::Bitmap &want) {
    if (have.width != want.width || have.height != want.height)
        return "size: have " + std::to_string(have.width) + " x " + std::to_string(have.height) + ", want " +
               std::to_string(want.width) + " x " + std::to_string(want.height);
    // The sizes are equal from here on, so pixel() stays in range for both. Going row by row makes
    // the reported pixel the first difference in reading order.
    for (uint32_t y = 0; y < want.height; ++y)
        for (uint32_t x = 0; x < want.width; ++x)
            if (have.pixel(x, y) != want.pixel(x, y))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): have " +
                       (have.pixel(x, y) ? "black" : "white") + ", want " + (want.pixel(x, y) ? "black" : "white");
    return "";
}

fax_writer::Bitmap test_page(uint32_t width, uint32_t height, uint32_t seed) {
    fax_writer::Bitmap page = fax_writer::text_like_bitmap(width, height, seed);
    fax_writer::Bitmap noise = fax_writer::random_bitmap(width, height, seed + 1, 0.02);
    // OR only adds black pixels, so the text stays. Both bitmaps have the same size, so one index
    // fits both.
    for (size_t i = 0; i < page.bits.size(); ++i) page.bits[i] |= noise.bits[i];
    // Blackens the last column in rows 0, 7, 14 and so on, which gives runs that end at the right
    // edge; width must be at least 1.
    for (uint32_t y = 0; y < height; y += 7) page.set_pixel(width - 1, y, true);
    return page;
}

std::vector<uint8_t> fax_file(const std::vector<fax_writer::Bitmap> &pages, const fax_writer::FaxPageOptions &options) {
    std::vector<fax_writer::Page> coded;
    for (const fax_writer::Bitmap &page : pages) coded.push_back(fax_writer::fax_page(page, options));
    return fax_writer::build_file(coded);
}

namespace {

// A recursive-descent check of JSON syntax (RFC 8259), enough to tell one well-formed document.
class JsonChecker {
  public:
    explicit JsonChecker(const std::string &text) : s_(text) {}
    std::string check() {
        if (!value()) return error_.empty() ? "bad value at " + std::to_string(i_) : error_;
        space();
        // Only white space may follow the value: "{} {}" stops at index 3 and is reported as text
        // after the document.
        return i_ == s_.size() ? "" : "text after the document at " + std::to_string(i_);
    }

  private:
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    bool literal(const char *word) {
        std::string w(word);
        if (s_.compare(i_, w.size(), w) != 0) return false;
        i_ += w.size();
        return true;
    }
    // Callers make sure i_ is inside the text before they call this.
    bool string() {
        if (s_[i_] != '"') return false;
        for (++i_; i_ < s_.size(); ++i_) {
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return false;
            // Steps over the escaped character, so the quote in \" does not end the string.
            if (c == '\\') ++i_;
        }
        return false;
    }
    bool number() {
        size_t start = i_;
        if (s_[i_] == '-') ++i_;
        while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' || s_[i_] == 'e' ||
                                  s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-'))
            ++i_;
        // The run of number characters has to end in a digit: -1.5e3 passes, while 1e and a lone
        // minus sign fail.
        return i_ > start && std::isdigit(static_cast<unsigned char>(s_[i_ - 1]));
    }
    // The first character decides which rule applies, and sequence() calls back into this method
    // for nested values.
    bool value() {
        space();
        if (i_ >= s_.size()) return false;
        char c = s_[i_];
        if (c == '{') return sequence('}', true);
        if (c == '[') return sequence(']', false);
        if (c == '"') return string();
        if (c == 't') return literal("true");
        if (c == 'f') return literal("false");
        if (c == 'n') return literal("null");
        return number();
    }
    bool sequence(char close, bool object) {
        ++i_;
        space();
        // An empty container is accepted only here. In "[1,]" the comma leads back to value(),
        // which finds no digit before the bracket and fails.
        if (i_ < s_.size() && s_[i_] == close) {
            ++i_;
            return true;
        }
        for (;;) {
            if (object) {
                space();
                if (i_ >= s_.size() || !string()) return false;
                space();
                if (i_ >= s_.size() || s_[i_++] != ':') return false;
            }
            if (!value()) return false;
            space();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == close) {
                ++i_;
                return true;
            }
            if (s_[i_++] != ',') return false;
        }
    }

    // A reference, not a copy: the text must outlive the checker.
    const std::string &s_;
    size_t i_ = 0;
    std::string error_;
};

}  // namespace

std::string json_syntax_error(const std::string &text) { return JsonChecker(text).check(); }

size_t line_count(const std::string &text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    // Adds one for an unfinished last line: "a\nb" gives 1 + 1 = 2, "a\n" gives 1 and empty text
    // 0.
    return lines + (!text.empty() && text.back() != '\n');
}

}  // namespace faxtool_test
