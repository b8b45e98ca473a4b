// memory_file.h: FileProcs over a byte buffer that log every call and fail on request, for tests.
#ifndef FAX_HOST_MEMORY_FILE_H
#define FAX_HOST_MEMORY_FILE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "fax/fax.h"

namespace fax_host {

struct FileCall {
    enum Proc { open, close, read, seek } proc;
    uint32_t handle;
    uint32_t a;         // read: count asked; seek: offset; open: mode
    uint32_t b;         // seek: origin
    uint32_t position;  // file position before the call
    uint32_t result;    // what the procedure returned (close: 0)
};

// A file in memory with its own FileProcs. The module sees it through a 32-bit handle; `file_spec()`
// is the fileSpec through which `open` finds it again. Handles are registered process-wide, so several
// files (and threads) can be used at once.
class MemoryFile {
  public:
    explicit MemoryFile(std::vector<uint8_t> bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    static const FileProcs *procs();
    const void *file_spec() const { return this; }
    uint32_t handle() const { return handle_; }  // the open handle; 0 while closed
    uint32_t position() const { return position_; }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

    std::vector<FileCall> calls;
    int closeCount = 0;
    int openCount = 0;

    // Failure injection. Each hook sees the 0-based index of the call among calls of its kind.
    // openResult: what open returns (a result other than 1 writes no handle).
    std::function<uint32_t(uint32_t index)> openResult;
    // readResult: the count the read reports; it delivers min(result, asked, available) bytes
    // (none for 0xFFFFFFFF). Not set, or nullopt: an honest read.
    std::function<std::optional<uint32_t>(uint32_t index, uint32_t position, uint32_t asked)> readResult;
    // seekResult: the position the seek reports instead of the true one.
    std::function<std::optional<uint32_t>(uint32_t index, uint32_t newPosition)> seekResult;

    // Shorthand: the nth read from now (0-based over all reads so far) reports `result`.
    void fail_read_at_call(uint32_t index, uint32_t result);
    // A read that delivers less than it was asked writes bytes of its own over the rest of the
    // buffer, as a host does that reads through scratch memory: the file's bytes from its start.
    bool scribble = false;
    // Off: `calls` stays empty, and the hooks' indices count every call since the file was made.
    // A fuzz harness that makes millions of reads needs no log.
    bool logCalls = true;

    std::vector<FileCall> calls_of(FileCall::Proc proc) const;
    // How many calls of the kind were made (with a log: how many it holds).
    uint32_t call_count(FileCall::Proc proc) { return count_calls(proc); }

    // Entry points of the FileProcs table.
    static uint32_t FAX_FILECALL open_proc(const void *fileSpec, uint32_t mode, uint32_t *handle);
    static void FAX_FILECALL close_proc(uint32_t handle);
    static uint32_t FAX_FILECALL read_proc(uint32_t handle, void *dest, uint32_t count);
    static uint32_t FAX_FILECALL seek_proc(uint32_t handle, uint32_t offset, uint32_t origin);

  private:
    // Calls of one kind so far: counted in `calls`, incrementally so that a long log stays cheap (a
    // log that shrank, because a test cleared it, is counted again from its start); without a log,
    // counted as they are made.
    uint32_t count_calls(FileCall::Proc proc);
    void log(const FileCall &call);
    uint32_t unlogged_[4] = {};
    size_t counted_ = 0;
    uint32_t counts_[4] = {};
    std::vector<uint8_t> bytes_;
    uint32_t handle_ = 0;
    uint32_t position_ = 0;
};

}  // namespace fax_host

#endif
