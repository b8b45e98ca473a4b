// viewer_test_support.cpp: the damaged files are built by the writer around one small text page, each
// breaking one thing the plug-ins must notice.
#include "integrations/tests/viewer_test_support.h"

#include <dirent.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "writer/fax_file.h"

namespace viewer_test {

// Passing 0 as the last argument keeps a value the caller has already exported. XDG_DATA_DIRS is
// the exception: it is extended even when set, because the MIME folder has to join the system's
// list, not replace it. Both test programs call this first in main, before gdk-pixbuf or Qt reads
// the variables.
void set_test_environment() {
    setenv("FAX_VIEWER_CORPUS", FAX_VIEWER_DEFAULT_CORPUS, 0);
    setenv("GDK_PIXBUF_MODULE_FILE", FAX_VIEWER_LOADER_CACHE, 0);
    setenv("QT_PLUGIN_PATH", FAX_VIEWER_QT_PLUGIN_PATH, 0);
    const char *dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string mime = FAX_VIEWER_MIME_DATA_DIR;
    // An empty value counts as unset, as the XDG base directory rules have it. The search below
    // keeps the folder from being prepended twice.
    std::string dirs = dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
    if (dirs.find(mime) == std::string::npos) setenv("XDG_DATA_DIRS", (mime + ":" + dirs).c_str(), 1);
}

std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    const char *corpus = std::getenv("FAX_VIEWER_CORPUS");
    std::string folders = corpus != nullptr ? corpus : "";
    size_t start = 0;
    // With <= the loop also ends cleanly on a trailing colon: "a:" gives "a", then an empty name,
    // which is skipped like a folder that cannot be opened.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        DIR *dir = folder.empty() ? nullptr : opendir(folder.c_str());
        if (dir == nullptr) continue;
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The length test keeps size() - 4 from wrapping round and leaves out a file named
            // just ".tqx".
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tqx") == 0) files.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    // readdir gives no fixed order, so sorting keeps runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

// Folders handed out by scratch_folder, removed when the test program ends.
std::vector<std::string> gScratchFolders;

void remove_scratch_folders() {
    // The error_code overload does not throw on file system errors; an exception leaving an exit
    // handler would terminate the program.
    std::error_code ignored;
    for (const std::string &folder : gScratchFolders) std::filesystem::remove_all(folder, ignored);
}

}  // namespace

std::string scratch_folder() {
    std::string pattern = std::string(FAX_VIEWER_SCRATCH_DIR) + "/run-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so from here on pattern is the real path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder in " FAX_VIEWER_SCRATCH_DIR);
    // Registered once, with the first folder. The list is constructed before this, so the handler
    // runs before the list is destroyed.
    if (gScratchFolders.empty()) std::atexit(remove_scratch_folders);
    gScratchFolders.push_back(pattern);
    return pattern;
}

std::string quoted(const std::string &text) {
    std::string out = "'";
    // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
    // reopens them: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int run(const std::string &command) {
    int status = std::system(command.c_str());
    // -1 stands for a command that did not exit normally, such as one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> faxtool_pngs(const std::string &file) {
    const std::string folder = scratch_folder();
    if (run(quoted(FAXTOOL_PATH) + " convert -q -o " + quoted(folder + "/page-%03d.png") + " " + quoted(file) +
            " 2>/dev/null") != 0)
        return {};
    std::vector<std::string> pages;
    // Pages count from 1 and end at the first missing number. The folder is new for each call, so
    // no page of an earlier file is counted.
    for (int page = 1;; ++page) {
        char name[32];
        std::snprintf(name, sizeof name, "/page-%03d.png", page);
        if (access((folder + name).c_str(), R_OK) != 0) break;
        pages.push_back(folder + name);
    }
    return pages;
}

std::vector<DamagedFile> damaged_files() {
    using namespace fax_writer;
    const Page page = fax_page(text_like_bitmap(1728, 120, 5));
    const std::vector<uint8_t> good = build_file({page});
    FileOptions wrongMark;
    wrongMark.mark = {{'I', 'I'}};
    FileOptions lostDirectory;
    // An offset of 1 MiB, while the bitmap is only 1728 * 120 / 8 = 25,920 bytes before coding.
    lostDirectory.firstDirectory = 0x100000;
    // The tests look for each reason as a substring of the plug-in's message, so rewording a
    // message means changing it here too.
    return {
        {"empty file", {}, "Error reading from file."},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8), "Error reading from file."},
        {"byte order mark II", build_file({page}, wrongMark), "Invalid FAX Header Info (Byte Order)."},
        {"first directory past the end", build_file({page}, lostDirectory), "Error reading from file."},
        {"strip longer than the file", build_file({with_entry(page, long_entry(kTagStripByteCounts, 1u << 24))}),
         "truncated"},
        {"Group 4 page", build_file({with_entry(page, short_entry(kTagCompression, 4))}), "compression 4"},
        {"2-D page", build_file({with_entry(page, long_entry(kTagT4Options, 1))}), "2-D"},
        {"eight bits per sample", build_file({with_entry(page, short_entry(kTagBitsPerSample, 8))}),
         "8 bits per pixel"},
        {"zero width", build_file({with_entry(page, short_entry(kTagImageWidth, 0))}), "cannot show"},
        {"billions of rows",
         build_file({with_entry(with_entry(page, long_entry(kTagImageLength, 0x7FFFFFFF)),
                                long_entry(kTagRowsPerStrip, 0x7FFFFFFF))}),
         "cannot show"},
    };
}

std::vector<size_t> cut_points(size_t size) {
    std::vector<size_t> cuts{0, 5};
    for (size_t eighth = 1; eighth < 8; ++eighth) cuts.push_back(size * eighth / 8);
    cuts.push_back(size - 1);
    // Small files need this: for size 4 the cut at 5 goes, and for size 0 the wrapped size - 1
    // goes with all the others. A size of 100 keeps 0, 5, 12, 25, 37, 50, 62, 75, 87 and 99.
    cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [size](size_t cut) { return cut >= size; }), cuts.end());
    return cuts;
}

std::vector<uint8_t> mutated(const std::vector<uint8_t> &bytes, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out = bytes;
    // An empty input would make the remainders below divide by zero.
    if (out.empty()) return out;
    const int changes = 1 + int(random() % 8);
    for (int i = 0; i < changes; ++i) {
        // Half the changes land in the first 256 bytes, where headers and directories usually are.
        const size_t limit = random() % 2 == 0 ? std::min<size_t>(out.size(), 256) : out.size();
        // C++17 evaluates the right side first, so the new byte is drawn before its position.
        // Changing the order or number of draws changes the file each seed gives.
        out[random() % limit] = static_cast<uint8_t>(random());
    }
    // Every fourth seed cuts the copy to between 0 and size - 1 bytes, so it may end up empty.
    if (seed % 4 == 0) out.resize(random() % out.size());
    return out;
}

}  // namespace viewer_test
