// A tiny fax-file reader of the tests' own, so that the writer's output is checked by other code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace writer_test {

// Decodes a little-endian file whose header points to a linked chain of directories. parse_file
// takes the first offset from the header and follows each directory's link through read_le,
// keeping the entries uninterpreted; read_values and read_bytes fetch data that lies elsewhere.
// Stored offsets count from base, the header's position in the vector, so a file placed behind
// other bytes can be read too. A read past the end throws std::out_of_range.
struct ParsedEntry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0, value = 0;
};

struct ParsedDirectory {
    uint32_t offset = 0;  // as stored
    std::vector<ParsedEntry> entries;
    uint32_t next = 0;
};

struct ParsedFile {
    uint8_t mark[2] = {0, 0};
    uint32_t firstDirectory = 0;
    std::vector<ParsedDirectory> directories;  // the chain, cut after maxDirectories in case it loops
};

// Little-endian reads at file position base + offset; std::vector::at throws past the end.
inline uint32_t read_le(const std::vector<uint8_t> &bytes, uint64_t position, int size) {
    // Goes from the highest byte down, so bytes 34 12 give 0x12, then 0x1234. A size above 4 would
    // shift the top bytes out.
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes.at(static_cast<size_t>(position + i));
    return value;
}

inline ParsedFile parse_file(const std::vector<uint8_t> &bytes, uint32_t base, size_t maxDirectories = 16) {
    ParsedFile file;
    file.mark[0] = bytes.at(base);
    file.mark[1] = bytes.at(base + size_t{1});
    file.firstDirectory = read_le(bytes, uint64_t{base} + 4, 4);
    // Offset 0 ends the chain. A directory that links to itself is stored maxDirectories times,
    // not forever.
    for (uint32_t offset = file.firstDirectory; offset != 0 && file.directories.size() < maxDirectories;) {
        ParsedDirectory directory;
        directory.offset = offset;
        uint64_t position = uint64_t{base} + offset;
        const uint32_t count = read_le(bytes, position, 2);
        position += 2;
        // Leaves position just after the last entry, where the link is: a directory at 8 with two
        // entries has them at 10 and 22 and its link at 34.
        for (uint32_t i = 0; i < count; ++i, position += 12) {
            ParsedEntry entry;
            entry.tag = static_cast<uint16_t>(read_le(bytes, position, 2));
            entry.type = static_cast<uint16_t>(read_le(bytes, position + 2, 2));
            entry.count = read_le(bytes, position + 4, 4);
            entry.value = read_le(bytes, position + 8, 4);
            directory.entries.push_back(entry);
        }
        directory.next = read_le(bytes, position, 4);
        offset = directory.next;
        file.directories.push_back(directory);
    }
    return file;
}

// count values of `width` bytes each, stored at base + offset.
inline std::vector<uint32_t> read_values(const std::vector<uint8_t> &bytes, uint32_t base, uint32_t offset,
                                         uint32_t count, int width) {
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count; ++i)
        values.push_back(read_le(bytes, uint64_t{base} + offset + uint64_t{i} * width, width));
    return values;
}

inline std::vector<uint8_t> read_bytes(const std::vector<uint8_t> &bytes, uint32_t base, uint32_t offset, size_t size) {
    const uint64_t start = uint64_t{base} + offset;
    // Checked before the iterators are formed, because moving one past end() is undefined. A range
    // may end exactly at the last byte.
    if (start + size > bytes.size()) throw std::out_of_range("bytes past the end of the file");
    return std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(start),
                                bytes.begin() + static_cast<ptrdiff_t>(start + size));
}

}  // namespace writer_test
