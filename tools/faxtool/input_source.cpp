// input_source.cpp: standard input is copied into an anonymous memory file, so that every reader
// (each worker opens its own image) can seek in it like in any file on disk.
#include "tools/faxtool/input_source.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace faxtool {
namespace {

// Turns an operand into a path that can be opened again and again. A named file passes through
// unchanged and is not opened here, while "-" is read to its end into a memory file whose
// /proc/self/fd path is handed out instead. That path works only while this process keeps the
// descriptor open, so a successful copy never closes it.
bool copy_stdin_to_memory(std::string *path, std::string *error) {
    static int memory = -1;
    if (memory >= 0) {
        *error = "standard input can be given only once";
        return false;
    }
    int fd = memfd_create("faxtool-stdin", MFD_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot hold standard input in memory: ") + std::strerror(errno);
        return false;
    }
    char block[1 << 16];
    uint64_t total = 0;
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
        // EINTR means a signal came before any byte was read, so the read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        total += static_cast<uint64_t>(n);
        // Tested before the write, so the memory file never grows past the limit; a stream of
        // exactly kMaxStdinBytes still passes.
        if (total > kMaxStdinBytes) {
            *error = "more than " + std::to_string(kMaxStdinBytes >> 20) +
                     " MiB on standard input; give the fax file by name instead";
            ::close(fd);
            return false;
        }
        if (::write(fd, block, static_cast<size_t>(n)) != n) {
            *error = std::string("cannot hold standard input in memory: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
    }
    // Set only after a complete copy; from then on the check at the top refuses another.
    memory = fd;
    *path = "/proc/self/fd/" + std::to_string(fd);
    return true;
}

}  // namespace

bool open_input_source(const std::string &operand, uint32_t offset, InputSource *source, std::string *error) {
    source->offset = offset;
    if (operand != "-") {
        source->name = source->path = operand;
        return true;
    }
    source->name = "standard input";
    return copy_stdin_to_memory(&source->path, error);
}

}  // namespace faxtool
