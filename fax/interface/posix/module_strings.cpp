// module_strings.cpp: the module's string table, carried in an ELF note so that the stand-in (and a
// host, given only the module's instance) finds it the way Windows finds a STRINGTABLE resource.
#include "platform/posix/string_note.h"

#include <array>
#include <cstddef>

namespace {

struct StringSource {
    uint32_t id;
    const char *text;
};

constexpr StringSource kStrings[] = {
#include "strings.inc"
};

constexpr size_t text_length(const char *text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

constexpr size_t padded(size_t n) { return (n + 3) & ~size_t{3}; }

constexpr size_t descriptor_size() {
    size_t total = 0;
    for (const StringSource &s : kStrings) total += 8 + padded(text_length(s.text));
    return total;
}

constexpr size_t kNoteSize = 12 + 4 + descriptor_size();

constexpr void put_u32(std::array<unsigned char, kNoteSize> &out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr std::array<unsigned char, kNoteSize> build_note() {
    std::array<unsigned char, kNoteSize> note{};
    put_u32(note, 0, 4);
    put_u32(note, 4, static_cast<uint32_t>(descriptor_size()));
    put_u32(note, 8, platform_posix::kStringNoteType);
    for (int i = 0; i < 4; ++i) note[12 + i] = static_cast<unsigned char>(platform_posix::kStringNoteName[i]);
    size_t at = 16;
    for (const StringSource &s : kStrings) {
        size_t length = text_length(s.text);
        put_u32(note, at, s.id);
        put_u32(note, at + 4, static_cast<uint32_t>(length));
        for (size_t i = 0; i < length; ++i) note[at + 8 + i] = static_cast<unsigned char>(s.text[i]);
        at += 8 + padded(length);
    }
    return note;
}

}  // namespace

// Kept by the linker although nothing refers to it; the note segment is how it is found.
__attribute__((section(".note.fax.strings"), used, aligned(4))) extern const std::array<unsigned char, kNoteSize>
    fax_string_note = build_note();
