// string_table.cpp: finds a module's string table in its loaded note segment and copies a string out.
#include "platform/posix/module_instance.h"
#include "platform/posix/string_note.h"

#include <dlfcn.h>
#include <link.h>
#include <cstring>

namespace {

// Finds a string by id in the ELF notes of an already loaded module and copies it out.
// platform_load_string fills a Search and passes it to dl_iterate_phdr; visit picks the object
// that holds the module address and runs scan_notes over its note segments. A hit comes back
// through the same Search as a pointer into the mapped segment, so the text is copied before the
// call returns.
struct Search {
    uintptr_t module;
    uint32_t id;
    const char *text;
    uint32_t length;
    bool found;
};

// Matches the load bias itself, which platform_module_instance returns, or an address inside one
// of the object's PT_LOAD segments.
bool object_holds(const dl_phdr_info *info, uintptr_t address) {
    if (info->dlpi_addr == address) return true;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD && address >= start && address < start + ph.p_memsz) return true;
    }
    return false;
}

uint32_t read_u32(const unsigned char *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Walks the notes of one PT_NOTE segment; records the wanted string when it is there.
void scan_notes(const unsigned char *p, const unsigned char *end, Search &search) {
    // A note header is three 32-bit words, so fewer than 12 bytes left cannot hold another note.
    while (end - p >= 12) {
        uint32_t nameSize = read_u32(p), descSize = read_u32(p + 4), type = read_u32(p + 8);
        const unsigned char *name = p + 12;
        const unsigned char *desc = name + ((nameSize + 3) & ~3u);
        const unsigned char *next = desc + ((descSize + 3) & ~3u);
        if (next > end || next < p) return;
        if (type == platform_posix::kStringNoteType && nameSize == 4 &&
            std::memcmp(name, platform_posix::kStringNoteName, 4) == 0) {
            const unsigned char *r = desc, *rEnd = desc + descSize;
            while (rEnd - r >= 8) {
                uint32_t id = read_u32(r), length = read_u32(r + 4);
                // The loop condition leaves at least 8 bytes, so the subtraction cannot go
                // negative. Checking the length before the id keeps a recorded text inside its
                // note.
                if (length > static_cast<uint32_t>(rEnd - r - 8)) return;
                if (id == search.id) {
                    search.text = reinterpret_cast<const char *>(r + 8);
                    search.length = length;
                    search.found = true;
                    return;
                }
                // Steps over the record header and the padded text: a length of 5 advances 8 + 8 =
                // 16 bytes.
                r += 8 + ((length + 3) & ~3u);
            }
        }
        p = next;
    }
}

int visit(dl_phdr_info *info, size_t, void *data) {
    Search &search = *static_cast<Search *>(data);
    if (!object_holds(info, search.module)) return 0;
    for (int i = 0; i < info->dlpi_phnum && !search.found; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        auto start = reinterpret_cast<const unsigned char *>(info->dlpi_addr + ph.p_vaddr);
        scan_notes(start, start + ph.p_memsz, search);
    }
    // A nonzero result ends dl_iterate_phdr, even when the id was not found: other objects'
    // strings do not count.
    return 1;
}

}  // namespace

extern "C" {

int platform_load_string(const void *module, uint32_t id, char *buffer, int32_t capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    Search search{reinterpret_cast<uintptr_t>(module), id, nullptr, 0, false};
    if (module != nullptr) dl_iterate_phdr(visit, &search);
    uint32_t count = 0;
    if (search.found) {
        count = search.length;
        // Leaves room for the NUL: with a capacity of 8, a text of 12 characters is cut to 7.
        if (count > static_cast<uint32_t>(capacity - 1)) count = static_cast<uint32_t>(capacity - 1);
        std::memcpy(buffer, search.text, count);
    }
    buffer[count] = '\0';
    return static_cast<int>(count);
}

const void *platform_module_instance(void *dlopenHandle) {
    link_map *map = nullptr;
    if (dlopenHandle == nullptr || dlinfo(dlopenHandle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
    return reinterpret_cast<const void *>(map->l_addr);
}

}  // extern "C"
