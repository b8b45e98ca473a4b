// chain_end.cpp: the module counts the directories it can read and stops quietly at one it cannot,
// which is its documented rule; a host that wants to warn about a truncated file walks the chain
// itself. Reading goes through the same cached FileProcs, so the walk costs almost nothing.
#include "tools/faxtool/chain_end.h"

#include <unordered_set>

#include "host/disk_file.h"

namespace faxtool {
namespace {

constexpr uint64_t kEntryBytes = 12;

class ChainReader {
  public:
    ChainReader(const InputSource &source, uint64_t fileSize)
        : procs_(fax_host::disk_file_procs()),
          file_(fax_host::open_disk_file(source.path.c_str())),
          base_(source.offset),
          size_(fileSize) {}
    ~ChainReader() {
        if (file_ != 0) procs_->close(file_);
    }
    ChainReader(const ChainReader &) = delete;
    ChainReader &operator=(const ChainReader &) = delete;

    bool opened() const { return file_ != 0; }

    // The little-endian number of `bytes` bytes at `offset` from the header.
    bool number_at(uint64_t offset, uint32_t bytes, uint32_t *value) {
        uint8_t data[4] = {0, 0, 0, 0};
        if (offset + bytes > size_ || procs_->seek(file_, static_cast<uint32_t>(base_ + offset), 0) == 0xFFFFFFFFu ||
            procs_->read(file_, data, bytes) != bytes)
            return false;
        *value =
            data[0] | (data[1] << 8) | (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
        return true;
    }

    uint64_t size() const { return size_; }

  private:
    const FileProcs *procs_;
    uint32_t file_;
    uint64_t base_;
    uint64_t size_;
};

}  // namespace

bool chain_runs_past_end(const InputSource &source, uint32_t pageCount, uint64_t fileSize) {
    ChainReader reader(source, fileSize);
    uint32_t next = 0;
    if (!reader.opened() || !reader.number_at(4, 4, &next)) return false;
    std::unordered_set<uint32_t> visited;
    for (uint32_t page = 0; page < pageCount; ++page) {
        uint32_t entries = 0;
        if (next == 0 || !visited.insert(next).second || !reader.number_at(next, 2, &entries) ||
            !reader.number_at(uint64_t{next} + 2 + kEntryBytes * entries, 4, &next))
            return false;
    }
    if (next == 0 || visited.count(next) != 0) return false;
    // The next directory: its count, its entries and its link must all lie within the file.
    uint32_t entries = 0;
    if (!reader.number_at(next, 2, &entries)) return true;
    return uint64_t{next} + 2 + kEntryBytes * entries + 4 > reader.size();
}

}  // namespace faxtool
