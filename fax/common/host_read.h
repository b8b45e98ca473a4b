// host_read.h: one call of the host's read, keeping only the bytes it reports as delivered.
#ifndef FAX_COMMON_HOST_READ_H
#define FAX_COMMON_HOST_READ_H

#include <cstdint>
#include <cstring>

#include "fax/fax.h"

// What a host's read returns when it fails.
constexpr uint32_t kReadFailed = 0xFFFFFFFFu;

// Reads `count` bytes into `dest` and returns what the host reported. Bytes past the reported count
// (all of them when the read failed) are not data, whatever the host left there: they are zeros
// afterwards. The buffer is also cleared before the read, so a host that reports more than it wrote
// leaves zeros, never bytes of an earlier read. The read itself is exactly the host's one call.
inline uint32_t read_from_host(uint32_t file, const FileProcs *procs, void *dest, uint32_t count) {
    auto *bytes = static_cast<uint8_t *>(dest);
    std::memset(bytes, 0, count);
    uint32_t reported = procs->read(file, dest, count);
    uint32_t delivered = reported == kReadFailed ? 0 : (reported < count ? reported : count);
    std::memset(bytes + delivered, 0, count - delivered);
    return reported;
}

#endif
