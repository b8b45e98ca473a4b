// string_note.h: the layout of the string table that a module carries in an ELF note section.
//
// The note (name "FAX", type kStringNoteType) holds one record per string: u32 id, u32 length,
// then the characters without a NUL, padded with zeros to a multiple of 4 bytes.
#ifndef FAX_PLATFORM_POSIX_STRING_NOTE_H
#define FAX_PLATFORM_POSIX_STRING_NOTE_H

#include <cstdint>

namespace platform_posix {
constexpr uint32_t kStringNoteType = 0x46415853;  // "FAXS"
constexpr char kStringNoteName[4] = {'F', 'A', 'X', '\0'};
}  // namespace platform_posix

#endif
