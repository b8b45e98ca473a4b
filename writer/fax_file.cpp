// Entry helpers and build_file: places the header, strips, value tables and directories of a fax file.
#include "writer/fax_file.h"

#include <cstddef>
#include <limits>
#include <stdexcept>

namespace fax_writer {

namespace {

// Lays out a fax file as one little-endian byte image. The entry helpers only describe directory
// fields; build_file turns them into bytes, appending each page's strips, then its out-of-line
// values, then its directory, so the offsets made from strips and tables are known by the time the
// directory is written. Links to directories are known only later, so they go in as zeros and are
// patched once all pages stand. Stored offsets count from the header, while positions in the
// buffer also include the baseOffset bytes in front of it.
constexpr uint8_t kBeforeFileFill = 0xEE;   // bytes of the buffer in front of baseOffset
constexpr size_t kFirstDirectoryField = 4;  // header bytes 4-7

void put_u16(std::vector<uint8_t> &out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_u32(std::vector<uint8_t> &out, uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

void patch_u32(std::vector<uint8_t> &out, size_t position, uint32_t value) {
    // Overwrites four bytes that are already in the buffer, lowest byte first; position counts
    // from the start of the buffer, base bytes included.
    for (int i = 0; i < 4; ++i) out[position + i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_value(std::vector<uint8_t> &out, uint16_t type, uint32_t value) {
    switch (type) {
        case BYTE:
        case ASCII:
            out.push_back(static_cast<uint8_t>(value));
            break;
        case SHORT:
            put_u16(out, value & 0xFFFF);
            break;
        default:
            put_u32(out, value);
    }
}

// Builds the file image in `out`, whose first `base` bytes stand in front of the header.
class FileBuilder {
  public:
    explicit FileBuilder(uint32_t base) : base_(base), out_(base, kBeforeFileFill) {}

    std::vector<uint8_t> &out() { return out_; }

    // The offset that the next byte will have, as stored in the file.
    uint32_t here() const {
        // Cannot go below zero, as the buffer is created with base_ bytes and only grows. With a
        // base of 16 and 24 bytes in the buffer the result is 8, the first offset after the
        // header.
        const uint64_t offset = uint64_t{out_.size()} - base_;
        if (offset > std::numeric_limits<uint32_t>::max()) throw std::length_error("fax file beyond 4 GiB");
        return static_cast<uint32_t>(offset);
    }

    // Evenness is judged on the stored offset, not on the buffer position: with a base of 3,
    // offset 13 gets one zero byte and becomes 14, which is position 17 in the buffer.
    uint32_t align_word() {
        if (here() % 2 != 0) out_.push_back(0);
        return here();
    }

  private:
    uint32_t base_;
    std::vector<uint8_t> out_;
};

// Count and value stay 0 here because build_file takes both from the page's strips when fill is
// set.
Entry filled_entry(uint16_t tag, uint16_t type, Entry::Fill fill) {
    Entry entry = raw_entry(tag, type, 0, 0);
    entry.fill = fill;
    return entry;
}

}  // namespace

Entry short_entry(uint16_t tag, uint32_t value) { return raw_entry(tag, SHORT, 1, value); }

Entry long_entry(uint16_t tag, uint32_t value) { return raw_entry(tag, LONG, 1, value); }

Entry raw_entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Entry entry;
    entry.tag = tag;
    entry.type = type;
    entry.count = count;
    entry.value = value;
    return entry;
}

Entry table_entry(uint16_t tag, uint16_t type, const std::vector<uint32_t> &values) {
    if (values.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("table too long");
    Entry entry = raw_entry(tag, type, static_cast<uint32_t>(values.size()), 0);
    // An empty list leaves outOfLine empty, so build_file then writes the entry as an inline one
    // with count 0 and value 0.
    for (const uint32_t value : values) put_value(entry.outOfLine, type, value);
    return entry;
}

Entry rational_entry(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    Entry entry = raw_entry(tag, RATIONAL, 1, 0);
    put_u32(entry.outOfLine, numerator);
    put_u32(entry.outOfLine, denominator);
    return entry;
}

Entry strip_offsets_entry(uint16_t type) { return filled_entry(kTagStripOffsets, type, Entry::Fill::stripOffsets); }

Entry strip_byte_counts_entry(uint16_t type) {
    return filled_entry(kTagStripByteCounts, type, Entry::Fill::stripByteCounts);
}

std::vector<uint8_t> build_file(const std::vector<Page> &pages, const FileOptions &options, Layout *layout) {
    FileBuilder file(options.baseOffset);
    std::vector<uint8_t> &out = file.out();
    const size_t headerPosition = out.size();
    out.push_back(options.mark[0]);
    out.push_back(options.mark[1]);
    put_u16(out, 42);  // not examined by readers; the usual value
    put_u32(out, 0);   // first-directory offset, set once the directories stand

    Layout placed;
    std::vector<size_t> nextFieldPositions;
    for (const Page &page : pages) {
        if (page.entries.size() > std::numeric_limits<uint16_t>::max())
            throw std::length_error("more than 65535 entries in one directory");
        if (page.strips.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("too many strips");
        const uint32_t stripCount = static_cast<uint32_t>(page.strips.size());

        std::vector<uint32_t> stripOffsets, stripSizes;
        for (const std::vector<uint8_t> &strip : page.strips) {
            if (strip.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("strip beyond 4 GiB");
            // Taken before the bytes go in, so it is the strip's start. Strips are packed without
            // padding and may start at odd offsets: after the 8-byte header, a first strip of 5
            // bytes puts the second at 13.
            stripOffsets.push_back(file.here());
            stripSizes.push_back(static_cast<uint32_t>(strip.size()));
            out.insert(out.end(), strip.begin(), strip.end());
        }

        // Both hold one element per entry, in entry order. They are gathered before the directory
        // is written because the tables they point to must not land between its entries.
        std::vector<uint32_t> counts, valueFields;
        for (const Entry &entry : page.entries) {
            if (entry.fill != Entry::Fill::none) {
                const std::vector<uint32_t> &values =
                    entry.fill == Entry::Fill::stripOffsets ? stripOffsets : stripSizes;
                counts.push_back(stripCount);
                if (stripCount == 1) {
                    valueFields.push_back(entry.type == SHORT ? values[0] & 0xFFFF : values[0]);
                } else {
                    // Any other count, 0 included, points to a table.
                    valueFields.push_back(file.align_word());
                    // A SHORT table keeps only the low 16 bits of each value, so an offset of
                    // 65544 is stored as 8.
                    for (const uint32_t value : values) put_value(out, entry.type == SHORT ? SHORT : LONG, value);
                }
            } else if (!entry.outOfLine.empty()) {
                counts.push_back(entry.count);
                valueFields.push_back(file.align_word());
                out.insert(out.end(), entry.outOfLine.begin(), entry.outOfLine.end());
            } else {
                counts.push_back(entry.count);
                valueFields.push_back(entry.value);
            }
        }

        placed.directoryOffsets.push_back(file.align_word());
        put_u16(out, static_cast<uint32_t>(page.entries.size()));
        // Each entry takes 12 bytes, so a page of 14 entries has a directory of 2 + 14 × 12 + 4 =
        // 174 bytes.
        for (size_t i = 0; i < page.entries.size(); ++i) {
            put_u16(out, page.entries[i].tag);
            put_u16(out, page.entries[i].type);
            put_u32(out, counts[i]);
            put_u32(out, valueFields[i]);
        }
        nextFieldPositions.push_back(out.size());
        put_u32(out, 0);  // next-directory offset, set once every directory stands
        placed.stripOffsets.push_back(std::move(stripOffsets));
        placed.valueFields.push_back(std::move(valueFields));
    }
    placed.size = file.here();

    const std::vector<uint32_t> &directories = placed.directoryOffsets;
    patch_u32(out, headerPosition + kFirstDirectoryField,
              options.firstDirectory.value_or(directories.empty() ? 0 : directories.front()));
    for (size_t i = 0; i < pages.size(); ++i) {
        uint32_t next = i + 1 < pages.size() ? directories[i + 1] : 0;
        // Presence decides, not the value, so a nextOffset of 0 still wins over nextPage and over
        // the following page.
        if (pages[i].nextOffset) {
            next = *pages[i].nextOffset;
        } else if (pages[i].nextPage) {
            const int target = *pages[i].nextPage;
            if (target < 0 || static_cast<size_t>(target) >= pages.size())
                throw std::out_of_range("nextPage names no page");
            next = directories[static_cast<size_t>(target)];
        }
        patch_u32(out, nextFieldPositions[i], next);
    }
    // Reached only when nothing above has thrown, so a failed build leaves the caller's layout
    // untouched.
    if (layout) *layout = std::move(placed);
    // out is a reference, so returning it without the move would copy the whole image.
    return std::move(out);
}

}  // namespace fax_writer
