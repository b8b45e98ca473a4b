// disk_file.cpp: FileProcs over POSIX file descriptors. A handle is the descriptor plus 1, so that
// descriptor 0 still gives a handle other than 0.
#include "host/disk_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace fax_host {
namespace {

int descriptor(uint32_t handle) { return static_cast<int>(handle) - 1; }

uint32_t FAX_FILECALL open_proc(const void *fileSpec, uint32_t, uint32_t *handle) {
    uint32_t opened = open_disk_file(static_cast<const char *>(fileSpec));
    if (opened == 0) return 0;
    *handle = opened;
    return 1;
}

void FAX_FILECALL close_proc(uint32_t handle) {
    if (handle != 0) ::close(descriptor(handle));
}

uint32_t FAX_FILECALL read_proc(uint32_t handle, void *dest, uint32_t count) {
    if (handle == 0) return 0xFFFFFFFFu;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(descriptor(handle), static_cast<char *>(dest) + done, count - done);
        if (n < 0) return done != 0 ? done : 0xFFFFFFFFu;
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

uint32_t FAX_FILECALL seek_proc(uint32_t handle, uint32_t offset, uint32_t origin) {
    if (handle == 0) return 0xFFFFFFFFu;
    off_t at = ::lseek(descriptor(handle), static_cast<off_t>(offset), origin == 1 ? SEEK_CUR : SEEK_SET);
    return at < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(at);
}

const FileProcs kProcs = {&open_proc, &close_proc, &read_proc, nullptr, &seek_proc};

}  // namespace

const FileProcs *disk_file_procs() { return &kProcs; }

uint32_t open_disk_file(const char *path) {
    if (path == nullptr) return 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    return fd < 0 ? 0 : static_cast<uint32_t>(fd) + 1;
}

}  // namespace fax_host
