// reader_io.h: the directory reader's reads, seeks and little-endian loads through the host's FileProcs.
#ifndef FAX_FORMAT_READER_IO_H
#define FAX_FORMAT_READER_IO_H

#include <cstdint>

#include "fax/common/host_read.h"
#include "fax/fax.h"

enum class ReadOutcome { complete, short_read, error };

// One call of the host's read for `count` bytes. The reader needs exactly what it asks for: a result
// of `count` is complete, and so is a larger one (a host that reports more than asked is taken as
// having delivered exactly `count`); 0xFFFFFFFF is an error; anything else is short. What the host
// did not report as delivered reads as zeros (read_from_host).
inline ReadOutcome read_exactly(uint32_t file, const FileProcs *procs, void *dest, uint32_t count) {
    uint32_t result = read_from_host(file, procs, dest, count);
    if (result == kReadFailed) return ReadOutcome::error;
    return result >= count ? ReadOutcome::complete : ReadOutcome::short_read;
}

inline bool read_complete(uint32_t file, const FileProcs *procs, void *dest, uint32_t count) {
    return read_exactly(file, procs, dest, count) == ReadOutcome::complete;
}

// Seeks whose answer nobody looks at.
inline void seek_to(uint32_t file, const FileProcs *procs, uint32_t position) { procs->seek(file, position, 0); }
inline void seek_forward(uint32_t file, const FileProcs *procs, uint32_t bytes) { procs->seek(file, bytes, 1); }

// The file position, asked as a seek by 0 from the current position.
inline uint32_t ask_position(uint32_t file, const FileProcs *procs) { return procs->seek(file, 0, 1); }

// The file's numbers are little-endian whatever the machine.
inline uint16_t load_u16(const uint8_t *at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
inline uint32_t load_u32(const uint8_t *at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

#endif
