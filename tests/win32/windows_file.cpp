// windows_file.cpp: FileProcs over Windows file handles, and temporary fixture files.
#include "tests/win32/windows_file.h"

#include <windows.h>

namespace win32_host {

namespace {

// Implements the FileProcs callbacks on Win32 files, with each HANDLE passed as a 32-bit value and
// 0 meaning that an open failed. open_proc and a host that opens a file itself both go through
// open_windows_file, so either value works with the read, seek and close procedures. Those
// procedures add to one process-wide set of counters, which nothing here resets. TemporaryFile
// supplies files to open.
HANDLE handle_of(uint32_t file) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(file)); }

uint32_t FAX_FILECALL open_proc(const void *fileSpec, uint32_t, uint32_t *handle) {
    ++windows_file_counts().opens;
    uint32_t file = open_windows_file(static_cast<const char *>(fileSpec));
    if (file == 0) return 0;
    *handle = file;
    return 1;
}

void FAX_FILECALL close_proc(uint32_t file) {
    ++windows_file_counts().closes;
    CloseHandle(handle_of(file));
}

// End of file is a success with a short count: asking for 8 bytes of a 3-byte file returns 3, then
// 0. Only a failed ReadFile gives 0xFFFFFFFF.
uint32_t FAX_FILECALL read_proc(uint32_t file, void *dest, uint32_t count) {
    ++windows_file_counts().reads;
    DWORD got = 0;
    return ReadFile(handle_of(file), dest, count, &got, nullptr) ? got : 0xFFFFFFFFu;
}

void FAX_FILECALL unused_proc(void) {}

// Offsets from the start are unsigned 32-bit positions; from the current position they are signed.
uint32_t FAX_FILECALL seek_proc(uint32_t file, uint32_t offset, uint32_t origin) {
    ++windows_file_counts().seeks;
    // With a high part of 0, SetFilePointer takes the low part as unsigned, so 0xFFFFFFF0 is a
    // position near 4 GB, not -16.
    LONG high = 0;
    if (origin == 0) return SetFilePointer(handle_of(file), static_cast<LONG>(offset), &high, FILE_BEGIN);
    return SetFilePointer(handle_of(file), static_cast<LONG>(offset), nullptr, FILE_CURRENT);
}

const FileProcs kProcs = {open_proc, close_proc, read_proc, unused_proc, seek_proc};

}  // namespace

const FileProcs *windows_file_procs() { return &kProcs; }

WindowsFileCounts &windows_file_counts() {
    static WindowsFileCounts counts;
    return counts;
}

uint32_t open_windows_file(const std::string &path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // INVALID_HANDLE_VALUE is all ones, so it is mapped to the 0 that callers test for.
    if (file == INVALID_HANDLE_VALUE) return 0;
    static_assert(sizeof(HANDLE) == sizeof(uint32_t), "file handles travel as 32-bit values");
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(file));
}

TemporaryFile::TemporaryFile(const std::vector<uint8_t> &bytes) {
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > sizeof folder || GetTempFileNameA(folder, "fax", 0, name) == 0) return;
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    bool complete =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    // The file was opened without sharing, so it has to be closed before it can be deleted or
    // read.
    CloseHandle(file);
    if (complete)
        path_ = name;
    else
        DeleteFileA(name);
}

TemporaryFile::~TemporaryFile() {
    if (!path_.empty()) DeleteFileA(path_.c_str());
}

}  // namespace win32_host
