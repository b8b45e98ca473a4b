// byte_file.cpp: each open gets its own handle and position; handles are shared process-wide, so
// viewers that decode several files on several threads at once keep them apart.
#include "integrations/common/byte_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace fax_viewer {
namespace {

struct OpenFile {
    const ByteSpan *span;
    uint64_t position;
};

std::mutex gMutex;
std::map<uint32_t, OpenFile> gFiles;
uint32_t gLastHandle = 0;

uint32_t FAX_FILECALL open_proc(const void *fileSpec, uint32_t, uint32_t *handle) {
    *handle = open_byte_file(static_cast<const ByteSpan *>(fileSpec));
    return 1;
}

void FAX_FILECALL close_proc(uint32_t handle) {
    std::lock_guard<std::mutex> guard(gMutex);
    gFiles.erase(handle);
}

uint32_t FAX_FILECALL read_proc(uint32_t handle, void *dest, uint32_t count) {
    std::lock_guard<std::mutex> guard(gMutex);
    auto found = gFiles.find(handle);
    if (found == gFiles.end()) return 0xFFFFFFFFu;
    OpenFile &file = found->second;
    uint64_t available = file.position < file.span->size ? file.span->size - file.position : 0;
    uint32_t delivered = static_cast<uint32_t>(std::min<uint64_t>(count, available));
    if (delivered != 0) std::memcpy(dest, file.span->data + file.position, delivered);
    file.position += delivered;
    return delivered;
}

uint32_t FAX_FILECALL seek_proc(uint32_t handle, uint32_t offset, uint32_t origin) {
    std::lock_guard<std::mutex> guard(gMutex);
    auto found = gFiles.find(handle);
    if (found == gFiles.end()) return 0xFFFFFFFFu;
    OpenFile &file = found->second;
    // Positions stay within 32 bits, as the procedure's result does.
    file.position = static_cast<uint32_t>(origin == 1 ? file.position + offset : offset);
    return static_cast<uint32_t>(file.position);
}

const FileProcs kProcs = {&open_proc, &close_proc, &read_proc, nullptr, &seek_proc};

}  // namespace

const FileProcs *byte_file_procs() { return &kProcs; }

uint32_t open_byte_file(const ByteSpan *span) {
    std::lock_guard<std::mutex> guard(gMutex);
    // Handle 0 means no file; a wrapped counter skips it and any handle still open.
    do {
        ++gLastHandle;
    } while (gLastHandle == 0 || gFiles.count(gLastHandle) != 0);
    gFiles[gLastHandle] = OpenFile{span, 0};
    return gLastHandle;
}

}  // namespace fax_viewer
