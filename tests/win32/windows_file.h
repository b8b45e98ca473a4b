// windows_file.h: FileProcs over real Windows file handles, as a host on this platform has them.
#ifndef FAX_TESTS_WIN32_WINDOWS_FILE_H
#define FAX_TESTS_WIN32_WINDOWS_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "fax/fax.h"

namespace win32_host {

// The procedures take the fileSpec as a NUL-terminated path and hand out the file's HANDLE.
const FileProcs *windows_file_procs();

// Calls made to the procedures, process-wide.
struct WindowsFileCounts {
    int opens = 0;
    int closes = 0;
    int reads = 0;
    int seeks = 0;
};
WindowsFileCounts &windows_file_counts();

// Opens `path` for reading as the host does before it hands a file to the module; 0 on failure.
uint32_t open_windows_file(const std::string &path);

// A file in the temporary folder that holds `bytes`; deleted again with the object.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::vector<uint8_t> &bytes);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    const std::string &path() const { return path_; }  // empty when the file could not be made

  private:
    std::string path_;
};

}  // namespace win32_host

#endif
