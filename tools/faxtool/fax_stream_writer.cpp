// fax_stream_writer.cpp: the writer lays out a one-page file (header, strips, values, directory,
// offsets counted from its header). Dropping that header and adding the page's place in the real
// file to every offset the page holds (strip offsets, offsets of values stored out of line)
// relocates it; then the previous directory's link is pointed at it.
#include "tools/faxtool/fax_stream_writer.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace faxtool {
namespace {

constexpr size_t kHeaderBytes = 8;
constexpr size_t kEntryBytes = 12;

uint32_t load_u32(const std::vector<uint8_t> &bytes, size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (static_cast<uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

void store(std::vector<uint8_t> &bytes, size_t at, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Adds `delta` to the offset of `width` bytes at `at`; false when it no longer fits.
bool shift(std::vector<uint8_t> &bytes, size_t at, uint64_t delta, size_t width) {
    uint64_t value = width == 2 ? (bytes[at] | (bytes[at + 1] << 8)) : load_u32(bytes, at);
    value += delta;
    if (value > (width == 2 ? 0xFFFFu : 0xFFFFFFFFu)) return false;
    store(bytes, at, static_cast<uint32_t>(value), width);
    return true;
}

}  // namespace

bool FaxStreamWriter::write_at(uint64_t position, const uint8_t *data, size_t size, std::string *error) {
    if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0 || std::fwrite(data, 1, size, file_) != size) {
        *error = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool FaxStreamWriter::add_page(const fax_writer::Page &page, std::string *error) {
    if (end_ == 0) {
        const uint8_t header[kHeaderBytes] = {'F', 'F', 42, 0, 0, 0, 0, 0};
        if (!write_at(0, header, sizeof header, error)) return false;
        end_ = kHeaderBytes;
    }
    std::vector<uint8_t> bytes;
    fax_writer::Layout layout;
    try {
        bytes = fax_writer::build_file({page}, {}, &layout);
    } catch (const std::exception &) {
        *error = "a page too large for a fax file";
        return false;
    }
    // Values are stored at even offsets, so the page starts at an even place as in its own layout.
    const uint64_t start = (end_ + 1) & ~uint64_t{1};
    const uint64_t delta = start - kHeaderBytes;
    const size_t directory = layout.directoryOffsets[0];
    if (start + bytes.size() - kHeaderBytes > std::numeric_limits<uint32_t>::max()) {
        *error = "the pages are too large for one fax file (more than 4 GB)";
        return false;
    }
    const size_t strips = page.strips.size();
    for (size_t i = 0; i < page.entries.size(); ++i) {
        const fax_writer::Entry &entry = page.entries[i];
        const size_t valueField = directory + 2 + kEntryBytes * i + 8;
        const size_t width = entry.type == fax_writer::SHORT ? 2 : 4;
        bool ok = true;
        if (entry.fill == fax_writer::Entry::Fill::stripOffsets && strips == 1) {
            ok = shift(bytes, valueField, delta, entry.type == fax_writer::SHORT ? 2 : 4);
        } else if (entry.fill != fax_writer::Entry::Fill::none && strips > 1) {
            const size_t table = load_u32(bytes, valueField);
            ok = shift(bytes, valueField, delta, 4);
            if (entry.fill == fax_writer::Entry::Fill::stripOffsets)
                for (size_t k = 0; ok && k < strips; ++k) ok = shift(bytes, table + k * width, delta, width);
        } else if (entry.fill == fax_writer::Entry::Fill::none && !entry.outOfLine.empty()) {
            ok = shift(bytes, valueField, delta, 4);
        }
        if (!ok) {
            *error = "a strip offset of page " + std::to_string(pages_ + 1) + " does not fit its 16-bit entry";
            return false;
        }
    }
    if (!write_at(start, bytes.data() + kHeaderBytes, bytes.size() - kHeaderBytes, error)) return false;
    uint8_t link[4];
    const uint32_t placed = static_cast<uint32_t>(directory + delta);
    for (size_t i = 0; i < 4; ++i) link[i] = static_cast<uint8_t>(placed >> (8 * i));
    if (!write_at(linkField_, link, sizeof link, error)) return false;
    linkField_ = placed + 2 + kEntryBytes * page.entries.size();
    end_ = start + bytes.size() - kHeaderBytes;
    ++pages_;
    if (fseeko(file_, static_cast<off_t>(end_), SEEK_SET) != 0) {
        *error = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace faxtool
