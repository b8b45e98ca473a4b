// memory_file.cpp: the logging, fault-injecting FileProcs over memory.
#include "host/memory_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace fax_host {
namespace {

// Serves an in-memory buffer through the four file procedures while recording calls and letting
// hooks override results. A MemoryFile registers itself under a number in a process-wide map;
// close, read and seek turn that number back into the object with find_open, while open reaches
// the object directly through fileSpec. The hooks run before the call is logged, so the number of
// calls counted so far is the current call's 0-based index. The mutex guards the map and the
// handle counter, not the MemoryFile objects.
std::mutex gMutex;
std::map<uint32_t, MemoryFile *> gOpen;
uint32_t gNextHandle = 0x100;
// Counts every change of gOpen, so that a thread's last lookup is reused only while nothing changed:
// a read or seek then costs no lock, which matters to a fuzz harness making millions of them.
std::atomic<uint64_t> gChanges{0};

struct LastLookup {
    // Differs from the starting 0 of gChanges, so a thread's first lookup goes to the map.
    uint64_t changes = ~uint64_t{0};
    uint32_t handle = 0;
    MemoryFile *file = nullptr;
};
thread_local LastLookup tLast;

MemoryFile *find_open(uint32_t handle) {
    if (tLast.handle == handle && tLast.changes == gChanges.load(std::memory_order_acquire)) return tLast.file;
    std::lock_guard<std::mutex> guard(gMutex);
    auto found = gOpen.find(handle);
    // Each change bumps the counter under the same mutex, so the count stored here matches the map
    // just searched. A miss is remembered too, as nullptr, until the next change.
    tLast = {gChanges.load(std::memory_order_relaxed), handle, found != gOpen.end() ? found->second : nullptr};
    return tLast.file;
}

// Takes the mutex itself, as unregister does, so neither may be called with it held: std::mutex is
// not recursive.
uint32_t register_open(MemoryFile *file) {
    std::lock_guard<std::mutex> guard(gMutex);
    uint32_t handle = gNextHandle++;
    gOpen[handle] = file;
    gChanges.fetch_add(1, std::memory_order_release);
    return handle;
}

void unregister(uint32_t handle) {
    std::lock_guard<std::mutex> guard(gMutex);
    gOpen.erase(handle);
    gChanges.fetch_add(1, std::memory_order_release);
}

const FileProcs kProcs = {&MemoryFile::open_proc, &MemoryFile::close_proc, &MemoryFile::read_proc, nullptr,
                          &MemoryFile::seek_proc};

}  // namespace

// The file starts out open, with no open call logged or counted, so a test can use handle() at
// once.
MemoryFile::MemoryFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) { handle_ = register_open(this); }

MemoryFile::~MemoryFile() {
    if (handle_ != 0) unregister(handle_);
}

const FileProcs *MemoryFile::procs() { return &kProcs; }

uint32_t MemoryFile::count_calls(FileCall::Proc proc) {
    if (!logCalls) return unlogged_[proc];
    if (calls.size() < counted_) {
        counted_ = 0;
        std::fill(std::begin(counts_), std::end(counts_), 0u);
    }
    // Looks only at entries added since the last count: with counted_ at 5 and 7 calls logged, it
    // visits entries 5 and 6.
    for (; counted_ < calls.size(); ++counted_) ++counts_[calls[counted_].proc];
    return counts_[proc];
}

std::vector<FileCall> MemoryFile::calls_of(FileCall::Proc proc) const {
    std::vector<FileCall> out;
    for (const FileCall &c : calls)
        if (c.proc == proc) out.push_back(c);
    return out;
}

// Replaces any readResult hook already set; reads with another index stay honest.
void MemoryFile::fail_read_at_call(uint32_t index, uint32_t result) {
    readResult = [index, result](uint32_t i, uint32_t, uint32_t) -> std::optional<uint32_t> {
        if (i == index) return result;
        return std::nullopt;
    };
}

void MemoryFile::log(const FileCall &call) {
    if (logCalls)
        calls.push_back(call);
    else
        ++unlogged_[call.proc];
}

uint32_t FAX_FILECALL MemoryFile::open_proc(const void *fileSpec, uint32_t mode, uint32_t *handle) {
    auto *file = const_cast<MemoryFile *>(static_cast<const MemoryFile *>(fileSpec));
    uint32_t result = file->openResult ? file->openResult(file->count_calls(FileCall::open)) : 1;
    ++file->openCount;
    if (result == 1) {
        // Reopening retires the previous handle, so a file has at most one registered handle. A
        // refused open leaves the old handle and position as they were.
        if (file->handle_ != 0) unregister(file->handle_);
        file->handle_ = register_open(file);
        file->position_ = 0;
        *handle = file->handle_;
    }
    file->log({FileCall::open, result == 1 ? file->handle_ : 0, mode, 0, file->position_, result});
    return result;
}

void FAX_FILECALL MemoryFile::close_proc(uint32_t handle) {
    MemoryFile *file = find_open(handle);
    if (file == nullptr) return;
    file->log({FileCall::close, handle, 0, 0, file->position_, 0});
    ++file->closeCount;
    unregister(handle);
    // Tells the destructor there is nothing left to unregister. The object and its bytes remain,
    // so open_proc can open it again.
    file->handle_ = 0;
}

uint32_t FAX_FILECALL MemoryFile::read_proc(uint32_t handle, void *dest, uint32_t count) {
    MemoryFile *file = find_open(handle);
    if (file == nullptr) return 0xFFFFFFFFu;
    uint32_t start = file->position_;
    // A position at or past the end leaves 0 available, which also keeps the subtraction from
    // wrapping.
    uint32_t available = start < file->bytes_.size() ? static_cast<uint32_t>(file->bytes_.size() - start) : 0;
    uint32_t delivered = std::min(count, available);
    uint32_t result = delivered;
    if (file->readResult) {
        if (auto forced = file->readResult(file->count_calls(FileCall::read), start, count)) {
            result = *forced;
            // The reported and the delivered count may differ: with 100 asked, 40 available and 70
            // forced, 40 bytes are copied and the position moves by 40, yet the caller is told 70.
            delivered = result == 0xFFFFFFFFu ? 0 : std::min({result, count, available});
        }
    }
    if (delivered != 0) std::memcpy(dest, file->bytes_.data() + start, delivered);
    // An empty file has no bytes to repeat; without this check each piece would be 0 and the loop
    // would never end.
    if (file->scribble && !file->bytes_.empty()) {
        auto *rest = static_cast<uint8_t *>(dest) + delivered;
        for (uint32_t left = count - delivered; left != 0;) {
            // Repeats the file from its start: a 10-byte file fills a remainder of 25 bytes as 10,
            // 10 and 5.
            const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(left, file->bytes_.size()));
            std::memcpy(rest, file->bytes_.data(), piece);
            rest += piece;
            left -= piece;
        }
    }
    file->position_ = start + delivered;
    file->log({FileCall::read, handle, count, 0, start, result});
    return result;
}

uint32_t FAX_FILECALL MemoryFile::seek_proc(uint32_t handle, uint32_t offset, uint32_t origin) {
    MemoryFile *file = find_open(handle);
    if (file == nullptr) return 0xFFFFFFFFu;
    uint32_t before = file->position_;
    // Unsigned addition wraps, so a relative offset of 0xFFFFFFFC moves back 4 bytes. Any origin
    // other than 1 counts from the start.
    file->position_ = origin == 1 ? before + offset : offset;
    uint32_t result = file->position_;
    if (file->seekResult) {
        // Changes only the reported value; the file still moves to the position asked for.
        if (auto forced = file->seekResult(file->count_calls(FileCall::seek), file->position_)) result = *forced;
    }
    file->log({FileCall::seek, handle, offset, origin, before, result});
    return result;
}

}  // namespace fax_host
