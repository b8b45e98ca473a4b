// page_chain.cpp: the header, the walk along the chain of directories, and counting its pages.
#include "fax/common/block_flags.h"
#include "fax/common/limits.h"
#include "fax/common/message_slot.h"
#include "fax/format/directory_reader.h"
#include "fax/format/reader_io.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kEntryBytes = 12;

// Reads and checks the header and walks to `page`; *firstDirectory receives the header's
// first-directory offset once the header was read.
uint32_t locate(uint32_t file, const FileProcs *procs, uint32_t baseOffset, uint32_t page, uint16_t *mark,
                uint32_t *firstDirectory) {
    seek_to(file, procs, baseOffset);
    uint8_t header[8];
    if (!read_complete(file, procs, header, sizeof header)) return fail(FAX_MSG_READ_ERROR, FAX_RESULT_READ_ERROR);
    uint16_t found = load_u16(header);
    if (mark != nullptr) *mark = found;
    if (found != kFaxMark) return fail(FAX_MSG_BAD_BYTE_ORDER, FAX_RESULT_BAD_MARK);

    uint32_t next = load_u32(header + 4);
    *firstDirectory = next;
    seek_to(file, procs, baseOffset + next);
    for (uint32_t hop = 0; hop < page; ++hop) {
        if (next == 0) break;
        uint8_t count[2];
        if (!read_complete(file, procs, count, sizeof count)) return fail(FAX_MSG_READ_ERROR, FAX_RESULT_READ_ERROR);
        seek_forward(file, procs, kEntryBytes * load_u16(count));
        uint8_t link[4];
        if (!read_complete(file, procs, link, sizeof link)) return fail(FAX_MSG_READ_ERROR, FAX_RESULT_READ_ERROR);
        next = load_u32(link);
        seek_to(file, procs, baseOffset + next);
    }
    return FAX_OK;
}

// The stored offsets of the directories counted so far, so that a chain that comes back to one of
// them ends there. An open-addressing hash set in a platform block, grown by doubling; 0 marks a free
// slot (a stored offset of 0 ends the chain, so it is never added). At most kMaxPages offsets, so the
// table never exceeds 2^17 slots (512 KiB).
struct VisitedDirectories {
    uint32_t block = 0;
    uint32_t *slots = nullptr;
    uint32_t capacity = 0;  // a power of two
    uint32_t size = 0;
};

enum class Visit { added, seen, no_memory };

constexpr uint32_t kFirstCapacity = 64;

// Fibonacci hashing: the top bits of the product, which every bit of the offset reaches, so offsets
// that differ only in their high bits (directories a fixed distance apart) still spread.
uint32_t slot_of(uint32_t offset, uint32_t capacity) {
    return (offset * 0x9E3779B1u) >> (32 - __builtin_ctz(capacity));
}

bool make_slots(VisitedDirectories *set, uint32_t capacity) {
    uint32_t block = platform_block_alloc(kImageBlockFlags, capacity * static_cast<uint32_t>(sizeof(uint32_t)));
    if (block == 0) return false;
    auto *slots = static_cast<uint32_t *>(platform_block_lock(block));
    if (slots == nullptr) {
        platform_block_free(block);
        return false;
    }
    set->block = block;
    set->slots = slots;
    set->capacity = capacity;
    return true;
}

void release_visited(VisitedDirectories *set) {
    if (set->block == 0) return;
    platform_block_unlock(set->block);
    platform_block_free(set->block);
    *set = VisitedDirectories{};
}

void insert_slot(uint32_t *slots, uint32_t capacity, uint32_t offset) {
    uint32_t at = slot_of(offset, capacity);
    while (slots[at] != 0) at = (at + 1) & (capacity - 1);
    slots[at] = offset;
}

Visit visit(VisitedDirectories *set, uint32_t offset) {
    for (uint32_t at = slot_of(offset, set->capacity); set->slots[at] != 0; at = (at + 1) & (set->capacity - 1))
        if (set->slots[at] == offset) return Visit::seen;
    // Keep the table at most half full so that probes stay short.
    if (2 * (set->size + 1) > set->capacity) {
        VisitedDirectories bigger;
        if (!make_slots(&bigger, 2 * set->capacity)) return Visit::no_memory;
        for (uint32_t i = 0; i < set->capacity; ++i)
            if (set->slots[i] != 0) insert_slot(bigger.slots, bigger.capacity, set->slots[i]);
        bigger.size = set->size;
        release_visited(set);
        *set = bigger;
    }
    insert_slot(set->slots, set->capacity, offset);
    ++set->size;
    return Visit::added;
}

}  // namespace

uint32_t locate_page(uint32_t file, const FileProcs *procs, uint32_t baseOffset, uint32_t page, uint16_t *mark) {
    uint32_t firstDirectory = 0;
    return locate(file, procs, baseOffset, page, mark, &firstDirectory);
}

uint32_t count_pages(uint32_t file, const FileProcs *procs, uint32_t baseOffset, uint32_t *pageCount) {
    *pageCount = 0;
    uint32_t next = 0;
    // The caller has just read page 0 of this file; should the header not read the same way now,
    // the count fails rather than guess.
    uint32_t result = locate(file, procs, baseOffset, 0, nullptr, &next);
    if (result != FAX_OK || next == 0) return result;

    VisitedDirectories visited;
    if (!make_slots(&visited, kFirstCapacity)) return fail(FAX_MSG_NO_MEMORY, FAX_RESULT_NO_MEMORY);
    visit(&visited, next);  // the first slot of an empty table: cannot need memory

    uint32_t count = 0;
    for (;;) {
        uint8_t entries[2];
        ReadOutcome outcome = read_exactly(file, procs, entries, sizeof entries);
        if (outcome == ReadOutcome::error) {
            result = fail(FAX_MSG_READ_ERROR, FAX_RESULT_READ_ERROR);
            break;
        }
        if (outcome == ReadOutcome::short_read) break;  // no directory here: not counted
        seek_forward(file, procs, kEntryBytes * load_u16(entries));

        uint8_t link[4];
        outcome = read_exactly(file, procs, link, sizeof link);
        if (outcome == ReadOutcome::error) {
            result = fail(FAX_MSG_READ_ERROR, FAX_RESULT_READ_ERROR);
            break;
        }
        next = 0;  // a file that ends inside the link ends the chain after this directory
        if (outcome == ReadOutcome::complete) {
            next = load_u32(link);
            seek_to(file, procs, baseOffset + next);
        }
        ++count;
        if (next == 0 || count == kMaxPages) break;
        Visit seen = visit(&visited, next);
        if (seen == Visit::seen) break;
        if (seen == Visit::no_memory) {
            result = fail(FAX_MSG_NO_MEMORY, FAX_RESULT_NO_MEMORY);
            break;
        }
    }
    release_visited(&visited);
    *pageCount = count;
    return result;
}
