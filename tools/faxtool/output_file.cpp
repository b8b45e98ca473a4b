// output_file.cpp: temporary files made with mkstemp in the target's folder, renamed (or, without
// overwriting, hard-linked) into place after fsync.
#include "tools/faxtool/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace faxtool {
namespace {

// Keeps an output under a temporary name until it is complete. create opens the stream that
// callers write to, and commit closes it and renames or links the file to its target; the
// destructor discards whatever is still held. For "-" the stream is a nameless temporary file that
// commit copies to standard output. An empty temporary_ marks that case, and it is also emptied
// after a rename, so that discard has nothing left to remove.
std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For "/letter.tqx" the part before the slash is empty, so the root folder is named
    // explicitly.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permissions a newly created file gets: mkstemp's 0600 would surprise whoever reads the output.
mode_t default_file_mode() {
    // The mask can be read only by setting it, so it is cleared and put back at once. A mask of
    // 022 gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string display_name(const std::string &target) { return target == "-" ? "standard output" : target; }

bool output_exists(const std::string &target) {
    struct stat info;
    // lstat does not follow links, so a symbolic link counts as existing even when it points
    // nowhere.
    return target != "-" && lstat(target.c_str(), &info) == 0;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create(const std::string &target, bool overwrite, std::string *error) {
    // An object used a second time first drops the output it still holds.
    discard();
    target_ = target;
    overwrite_ = overwrite;
    if (target == "-") {
        stream_ = std::tmpfile();
        if (stream_ == nullptr) {
            *error = std::string("cannot make a temporary file: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (!overwrite && output_exists(target)) {
        *error = "already exists; use --force to replace it";
        return false;
    }
    // The temporary file must share the target's folder, as rename and link cannot cross file
    // systems. For "out/a.tqx" the pattern is "out/.a.tqx.XXXXXX"; mkstemp puts the real name into
    // the same string.
    std::string pattern = folder_of(target) + "/." + name_of(target) + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        *error = std::string("cannot write in ") + folder_of(target) + ": " + std::strerror(errno);
        return false;
    }
    // Recorded before anything else can fail, so that discard can remove the file.
    temporary_ = pattern;
    fchmod(fd, default_file_mode());
    stream_ = fdopen(fd, "w+b");
    if (stream_ == nullptr) {
        *error = std::strerror(errno);
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::close(std::string *error) {
    // A named file that is already closed counts as success, so commit may follow an explicit
    // close.
    if (stream_ == nullptr) return !temporary_.empty() || fail(error, "nothing to write");
    // The nameless file is only flushed: closing it would destroy the data that commit has yet to
    // copy.
    if (temporary_.empty()) return std::fflush(stream_) == 0 || fail(error, "cannot write the temporary file");
    // ferror brings up an earlier write failure that a caller passed over, and fsync gets the data
    // onto the disk before the file takes its final name.
    bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0 && fsync(fileno(stream_)) == 0;
    // Saved because fclose may change errno before the message is built.
    int writeError = errno;
    bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (written && closed) return true;
    std::string reason = std::string("cannot write: ") + std::strerror(written ? errno : writeError);
    discard();
    return fail(error, reason);
}

bool OutputFile::fail(std::string *error, const std::string &text) {
    *error = text;
    return false;
}

bool OutputFile::commit(std::string *error) {
    if (temporary_.empty()) {
        bool copied = stream_ != nullptr ? copy_to_stdout(error) : fail(error, "nothing to write");
        discard();
        return copied;
    }
    if (stream_ != nullptr && !close(error)) return false;
    if (overwrite_) {
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
            *error = std::strerror(errno);
            discard();
            return false;
        }
        // The old name no longer exists, so the destructor must not try to unlink it.
        temporary_.clear();
        return true;
    }
    // A link fails when the target has appeared meanwhile, so an existing file is never replaced.
    // Folders without hard links get a rename after a last look instead.
    if (link(temporary_.c_str(), target_.c_str()) == 0) {
        // After the link the file has two names; discard removes the temporary one and the target
        // stays.
        discard();
        return true;
    }
    int linkError = errno;
    // These codes are taken to mean that the folder cannot make the link, not that the target is
    // in the way.
    bool noLinks = linkError == EPERM || linkError == ENOTSUP || linkError == EOPNOTSUPP || linkError == EMLINK;
    if (linkError == EEXIST || (noLinks && output_exists(target_))) {
        *error = "already exists; use --force to replace it";
    } else if (!noLinks) {
        *error = std::strerror(linkError);
    } else if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        *error = std::strerror(errno);
    } else {
        temporary_.clear();
        return true;
    }
    discard();
    return false;
}

bool OutputFile::copy_to_stdout(std::string *error) {
    if (std::fflush(stream_) != 0 || std::fseek(stream_, 0, SEEK_SET) != 0) {
        *error = std::string("cannot read back the temporary file: ") + std::strerror(errno);
        return false;
    }
    char block[1 << 16];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, stream_)) > 0) {
        if (std::fwrite(block, 1, n, stdout) != n) {
            *error = std::string("cannot write to standard output: ") + std::strerror(errno);
            return false;
        }
    }
    // Buffered data may fail only when flushed, so success is not known before this.
    if (std::fflush(stdout) != 0) {
        *error = std::string("cannot write to standard output: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void OutputFile::discard() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace faxtool
