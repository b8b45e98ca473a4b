// memory_file.cpp: the logging, fault-injecting FileProcs over memory.
#include "host/memory_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace fax_host {
namespace {

std::mutex gMutex;
std::map<uint32_t, MemoryFile *> gOpen;
uint32_t gNextHandle = 0x100;

MemoryFile *find_open(uint32_t handle) {
    std::lock_guard<std::mutex> guard(gMutex);
    auto found = gOpen.find(handle);
    return found != gOpen.end() ? found->second : nullptr;
}

uint32_t register_open(MemoryFile *file) {
    std::lock_guard<std::mutex> guard(gMutex);
    uint32_t handle = gNextHandle++;
    gOpen[handle] = file;
    return handle;
}

void unregister(uint32_t handle) {
    std::lock_guard<std::mutex> guard(gMutex);
    gOpen.erase(handle);
}

const FileProcs kProcs = {&MemoryFile::open_proc, &MemoryFile::close_proc, &MemoryFile::read_proc, nullptr,
                          &MemoryFile::seek_proc};

}  // namespace

MemoryFile::MemoryFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) { handle_ = register_open(this); }

MemoryFile::~MemoryFile() {
    if (handle_ != 0) unregister(handle_);
}

const FileProcs *MemoryFile::procs() { return &kProcs; }

uint32_t MemoryFile::count_calls(FileCall::Proc proc) {
    if (calls.size() < counted_) {
        counted_ = 0;
        std::fill(std::begin(counts_), std::end(counts_), 0u);
    }
    for (; counted_ < calls.size(); ++counted_) ++counts_[calls[counted_].proc];
    return counts_[proc];
}

std::vector<FileCall> MemoryFile::calls_of(FileCall::Proc proc) const {
    std::vector<FileCall> out;
    for (const FileCall &c : calls)
        if (c.proc == proc) out.push_back(c);
    return out;
}

void MemoryFile::fail_read_at_call(uint32_t index, uint32_t result) {
    readResult = [index, result](uint32_t i, uint32_t, uint32_t) -> std::optional<uint32_t> {
        if (i == index) return result;
        return std::nullopt;
    };
}

void MemoryFile::fail_reads_from(uint32_t position, uint32_t result) {
    readResult = [position, result](uint32_t, uint32_t at, uint32_t) -> std::optional<uint32_t> {
        if (at >= position) return result;
        return std::nullopt;
    };
}

uint32_t FAX_FILECALL MemoryFile::open_proc(const void *fileSpec, uint32_t mode, uint32_t *handle) {
    auto *file = const_cast<MemoryFile *>(static_cast<const MemoryFile *>(fileSpec));
    uint32_t result = file->openResult ? file->openResult(file->count_calls(FileCall::open)) : 1;
    ++file->openCount;
    if (result == 1) {
        if (file->handle_ != 0) unregister(file->handle_);
        file->handle_ = register_open(file);
        file->position_ = 0;
        *handle = file->handle_;
    }
    file->calls.push_back({FileCall::open, result == 1 ? file->handle_ : 0, mode, 0, file->position_, result});
    return result;
}

void FAX_FILECALL MemoryFile::close_proc(uint32_t handle) {
    MemoryFile *file = find_open(handle);
    if (file == nullptr) return;
    file->calls.push_back({FileCall::close, handle, 0, 0, file->position_, 0});
    ++file->closeCount;
    unregister(handle);
    file->handle_ = 0;
}

uint32_t FAX_FILECALL MemoryFile::read_proc(uint32_t handle, void *dest, uint32_t count) {
    MemoryFile *file = find_open(handle);
    if (file == nullptr) return 0xFFFFFFFFu;
    uint32_t start = file->position_;
    uint32_t available = start < file->bytes_.size() ? static_cast<uint32_t>(file->bytes_.size() - start) : 0;
    uint32_t delivered = std::min(count, available);
    uint32_t result = delivered;
    if (file->readResult) {
        if (auto forced = file->readResult(file->count_calls(FileCall::read), start, count)) {
            result = *forced;
            delivered = result == 0xFFFFFFFFu ? 0 : std::min({result, count, available});
        }
    }
    if (delivered != 0) std::memcpy(dest, file->bytes_.data() + start, delivered);
    file->position_ = start + delivered;
    file->calls.push_back({FileCall::read, handle, count, 0, start, result});
    return result;
}

uint32_t FAX_FILECALL MemoryFile::seek_proc(uint32_t handle, uint32_t offset, uint32_t origin) {
    MemoryFile *file = find_open(handle);
    if (file == nullptr) return 0xFFFFFFFFu;
    uint32_t before = file->position_;
    file->position_ = origin == 1 ? before + offset : offset;
    uint32_t result = file->position_;
    if (file->seekResult) {
        if (auto forced = file->seekResult(file->count_calls(FileCall::seek), file->position_)) result = *forced;
    }
    file->calls.push_back({FileCall::seek, handle, offset, origin, before, result});
    return result;
}

}  // namespace fax_host
