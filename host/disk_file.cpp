// disk_file.cpp: FileProcs over POSIX descriptors. A seekable file keeps its own position and reads
// with pread through a cache of 4 KiB blocks; a descriptor that cannot seek (a pipe) is passed
// straight to read and lseek, so that it fails and succeeds exactly as it would unbuffered.
//
// A handle is a slot number plus 1 in a fixed table, so that finding a file costs one atomic load
// and no lock: the module calls the read procedure several times per directory it walks past.
#include "host/disk_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace fax_host {
namespace {

constexpr uint32_t kBlockBytes = 4096;
// The cache of one file starts afresh when it reaches this many blocks (64 MiB).
constexpr size_t kMaxCachedBlocks = 16384;
constexpr uint32_t kReadError = 0xFFFFFFFFu;

std::atomic<uint64_t> gSystemCalls{0};

struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t length = 0;  // less than kBlockBytes only for the block at the file's end
};

struct DiskFile {
    int fd = -1;
    bool seekable = false;
    uint64_t position = 0;  // of a seekable file; the descriptor's own offset is never used
    std::unordered_map<uint64_t, Block> blocks;
    uint64_t lastIndex = UINT64_MAX;  // the block served last, looked up without the map
    const Block *last = nullptr;
};

std::array<std::atomic<DiskFile *>, 4096> gFiles{};

DiskFile *file_of(uint32_t handle) {
    if (handle == 0 || handle > gFiles.size()) return nullptr;
    return gFiles[handle - 1].load(std::memory_order_acquire);
}

// pread until `count` bytes, the end of the file or an error; -1 only when nothing was read.
ssize_t pread_fully(int fd, uint8_t *dest, size_t count, uint64_t at) {
    size_t done = 0;
    while (done < count) {
        gSystemCalls.fetch_add(1, std::memory_order_relaxed);
        ssize_t n = ::pread(fd, dest + done, count - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done != 0 ? static_cast<ssize_t>(done) : -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// The cached block `index`, read from the file when it is not cached; nullptr on a read error.
const Block *block_at(DiskFile *file, uint64_t index) {
    if (index == file->lastIndex) return file->last;
    auto found = file->blocks.find(index);
    if (found == file->blocks.end()) {
        Block block;
        block.bytes = std::make_unique<uint8_t[]>(kBlockBytes);
        ssize_t n = pread_fully(file->fd, block.bytes.get(), kBlockBytes, index * kBlockBytes);
        if (n < 0) return nullptr;
        block.length = static_cast<uint32_t>(n);
        if (file->blocks.size() >= kMaxCachedBlocks) file->blocks.clear();
        found = file->blocks.emplace(index, std::move(block)).first;
    }
    file->lastIndex = index;
    file->last = &found->second;
    return file->last;
}

uint32_t read_cached(DiskFile *file, uint8_t *dest, uint32_t count) {
    if (count >= kBlockBytes) {
        // Strip data: read once, straight into the caller's memory.
        ssize_t n = pread_fully(file->fd, dest, count, file->position);
        if (n < 0) return kReadError;
        file->position += static_cast<uint64_t>(n);
        return static_cast<uint32_t>(n);
    }
    uint32_t done = 0;
    while (done < count) {
        uint64_t index = file->position / kBlockBytes;
        const Block *block = block_at(file, index);
        if (block == nullptr) return done != 0 ? done : kReadError;
        uint64_t within = file->position - index * kBlockBytes;
        if (within >= block->length) break;
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(block->length - within, count - done));
        std::memcpy(dest + done, block->bytes.get() + within, piece);
        done += piece;
        file->position += piece;
        if (block->length < kBlockBytes) break;
    }
    return done;
}

uint32_t read_plain(int fd, uint8_t *dest, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        gSystemCalls.fetch_add(1, std::memory_order_relaxed);
        ssize_t n = ::read(fd, dest + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done != 0 ? done : kReadError;
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

uint32_t FAX_FILECALL open_proc(const void *fileSpec, uint32_t, uint32_t *handle) {
    uint32_t opened = open_disk_file(static_cast<const char *>(fileSpec));
    if (opened == 0) return 0;
    *handle = opened;
    return 1;
}

void FAX_FILECALL close_proc(uint32_t handle) {
    DiskFile *file = file_of(handle);
    if (file == nullptr) return;
    gFiles[handle - 1].store(nullptr, std::memory_order_release);
    ::close(file->fd);
    delete file;
}

uint32_t FAX_FILECALL read_proc(uint32_t handle, void *dest, uint32_t count) {
    DiskFile *file = file_of(handle);
    if (file == nullptr) return kReadError;
    uint8_t *bytes = static_cast<uint8_t *>(dest);
    return file->seekable ? read_cached(file, bytes, count) : read_plain(file->fd, bytes, count);
}

uint32_t FAX_FILECALL seek_proc(uint32_t handle, uint32_t offset, uint32_t origin) {
    DiskFile *file = file_of(handle);
    if (file == nullptr) return kReadError;
    if (file->seekable) {
        // lseek with a non-negative offset cannot fail on a seekable file, and lands anywhere,
        // past the end too.
        file->position = origin == 1 ? file->position + offset : offset;
        return static_cast<uint32_t>(file->position);
    }
    gSystemCalls.fetch_add(1, std::memory_order_relaxed);
    off_t at = ::lseek(file->fd, static_cast<off_t>(offset), origin == 1 ? SEEK_CUR : SEEK_SET);
    return at < 0 ? kReadError : static_cast<uint32_t>(at);
}

const FileProcs kProcs = {&open_proc, &close_proc, &read_proc, nullptr, &seek_proc};

}  // namespace

const FileProcs *disk_file_procs() { return &kProcs; }

uint64_t disk_file_system_calls() { return gSystemCalls.load(std::memory_order_relaxed); }

uint32_t open_disk_file(const char *path) {
    if (path == nullptr) {
        errno = EINVAL;
        return 0;
    }
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    auto file = std::make_unique<DiskFile>();
    file->fd = fd;
    gSystemCalls.fetch_add(1, std::memory_order_relaxed);
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    file->seekable = at >= 0;
    file->position = at >= 0 ? static_cast<uint64_t>(at) : 0;
    for (size_t slot = 0; slot < gFiles.size(); ++slot) {
        DiskFile *expected = nullptr;
        if (gFiles[slot].compare_exchange_strong(expected, file.get(), std::memory_order_acq_rel)) {
            file.release();
            return static_cast<uint32_t>(slot + 1);
        }
    }
    ::close(fd);
    errno = EMFILE;
    return 0;
}

}  // namespace fax_host
