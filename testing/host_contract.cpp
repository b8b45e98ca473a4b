// host_contract.cpp: the answers allowed to each export, the checks on what the module hands over,
// the foreign-handle check and the misbehaving hosts.
#include "testing/host_contract.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "fax/common/message_slot.h"
#include "platform/platform.h"

namespace fax_testing {

// Judges what the fax module gives back to a host and hands broken promises to a Complaint
// callback as text, so the same checks serve a test suite or a fuzz harness. Answers are matched
// as pairs of result and message, while handed-over blocks are measured against the platform's own
// record of them before being released. The foreign-handle check compares a block's state before
// and after a run of refused calls. Separately, misbehave installs hooks in a host file, and
// reads_truly tells callers whether data read under such a mode can still be compared with the
// file.
void add_test_failure(const std::string &what) { ADD_FAILURE() << what; }

// Result and message are judged together, so a permitted result with the wrong message is refused.
// A call name that matches no case may only succeed.
bool answer_allowed(const std::string &call, uint32_t result, uint32_t message, bool cancelled) {
    if (result == FAX_OK) return true;
    const bool noMemory = result == FAX_RESULT_NO_MEMORY && message == FAX_MSG_NO_MEMORY;
    // What reading a directory may meet: a wrong mark, a short read, no memory, an option that is
    // not supported.
    const bool readerFailure =
        (result == FAX_RESULT_BAD_MARK && message == FAX_MSG_BAD_BYTE_ORDER) ||
        (result == FAX_RESULT_READ_ERROR && message == FAX_MSG_READ_ERROR) || noMemory ||
        (result == FAX_RESULT_UNSUPPORTED && message >= FAX_MSG_BITS_PER_SAMPLE && message <= FAX_MSG_PREDICTOR);
    if (call == "init_image") return readerFailure;
    if (call == "set_page")
        return readerFailure || (result == FAX_RESULT_NO_SUCH_PAGE && message == FAX_MSG_NO_SUCH_PAGE);
    // Only a call that was really cancelled may answer with the cancelled result, whatever its
    // message; without the flag the name falls through to the next line, which allows no memory
    // failure alone.
    if (call == "read_rows_cut" && cancelled) return result == FAX_RESULT_CANCELLED || noMemory;
    if (call == "buildDIBhead" || call == "read_rows" || call == "read_rows_cut" || call == "set_row") return noMemory;
    // The raw export fails with 0: message 3 when it refuses or loses its scratch block, and no
    // message of its own when the raw block cannot be had.
    if (call == "GetRawStripData") return result == 0;
    return false;
}

std::string answer_text(const std::string &call, uint32_t result, uint32_t message) {
    return call + " gave result " + std::to_string(result) + " with message " + std::to_string(message);
}

// The sum is made in 64 bits: width 0xFFFFFFFF plus 7 would wrap to 6 in 32 bits and give 0 bytes
// instead of 536870912.
uint32_t row_bytes(uint32_t width) { return static_cast<uint32_t>((uint64_t{width} + 7) / 8); }

bool padding_intact(const uint8_t *row, uint32_t width) {
    // Width 13 takes 2 bytes and leaves 3 spare bits, so the mask is 0x07 on the second byte. The
    // outer remainder turns 8 into 0 for widths that fill their last byte.
    const uint32_t spare = (8 - width % 8) % 8;
    if (spare == 0 || width == 0) return true;
    const uint8_t mask = static_cast<uint8_t>((1u << spare) - 1);
    return (row[row_bytes(width) - 1] & mask) == mask;
}

void free_bitmap(const BitmapInfo *bitmap, Complaint complain) {
    const uint32_t block = platform_block_from_address(bitmap);
    if (block == 0) return complain("the bitmap is not a locked block");
    // The header is read through the bitmap pointer, so this check has to come before the unlock
    // and the free.
    if (platform_block_size(block) != 40 + 4 * uint64_t{bitmap->bmiHeader.biClrUsed})
        complain("the bitmap block's size differs from 40 + 4 x biClrUsed");
    platform_block_unlock(block);
    if (platform_block_free(block) != 0) complain("the bitmap block could not be freed");
}

const uint8_t *lock_raw_block(uint32_t raw, uint32_t size, Complaint complain) {
    if (platform_block_size(raw) != size) complain("the raw block's size differs from the size reported");
    const auto *data = static_cast<const uint8_t *>(platform_block_lock(raw));
    // A null lock is accepted for an empty block; the caller then passes locked as false to
    // free_raw_block, so no unlock is made without a lock.
    if (data == nullptr && size != 0) complain("the raw block does not lock");
    return data;
}

void free_raw_block(uint32_t raw, bool locked, Complaint complain) {
    if (locked) platform_block_unlock(raw);
    if (platform_block_free(raw) != 0) complain("the raw block could not be freed");
}

namespace {

struct BlockState {
    bool locks = false;
    uint64_t size = 0;
    std::vector<uint8_t> bytes;
};

BlockState state_of(uint32_t block) {
    BlockState state;
    const auto *data = static_cast<const uint8_t *>(platform_block_lock(block));
    // A handle that does not lock keeps the default state, so a freed record compares equal before
    // and after.
    if (data == nullptr) return state;
    state.locks = true;
    state.size = platform_block_size(block);
    // The bytes are copied while the lock is held, since the pointer must not be used after the
    // unlock.
    state.bytes.assign(data, data + state.size);
    // Unlocking our own lock leaves the count the block had: it must be 0 again.
    state.locks = platform_block_unlock(block) == 0;
    return state;
}

}  // namespace

void check_foreign_handle(uint32_t handle, const char *what, Complaint complain) {
    const BlockState before = state_of(handle);
    const std::string name = std::string("a ") + what + " handle as hImage: ";
    auto expect_refused = [&](const char *call, uint32_t result, uint32_t want) {
        const uint32_t message = current_message();
        // The message slot was read first, before anything else could change it, and is cleared
        // afterwards so that one call's message cannot pass for the next one's.
        if (result != want || message != FAX_MSG_BAD_HANDLE) complain(name + answer_text(call, result, message));
        store_message(FAX_MSG_NONE);
    };
    store_message(FAX_MSG_NONE);
    expect_refused("img_name", OVDLimg_name(handle, 0), FAX_RESULT_BAD_HANDLE);
    uint32_t page = 0xA5A5A5A5u;
    expect_refused("get_page", OVDLget_page(handle, &page), FAX_RESULT_BAD_HANDLE);
    if (page != 0xA5A5A5A5u) complain(name + "get_page wrote the page variable");
    DirectoryRecord dir, untouched;
    // Filling the whole record, padding included, lets memcmp notice a write to any byte that
    // changes its value.
    std::memset(&dir, 0xA5, sizeof dir);
    std::memcpy(&untouched, &dir, sizeof dir);
    expect_refused("GetTiffHeader", GetTiffHeader(handle, &dir), FAX_RESULT_BAD_HANDLE);
    if (std::memcmp(&dir, &untouched, sizeof dir) != 0) complain(name + "GetTiffHeader wrote the record");
    DibInfo info;
    std::memset(&info, 0xA5, sizeof info);
    expect_refused("buildDIBhead", OVDLbuildDIBhead(handle, &info), FAX_RESULT_BAD_HANDLE);
    uint32_t size = 0xA5A5A5A5u;
    expect_refused("GetRawStripData", GetRawStripData(handle, &size), 0);
    if (size != 0xA5A5A5A5u) complain(name + "GetRawStripData wrote the size");
    uint8_t row[8];
    std::memset(row, 0xA5, sizeof row);
    expect_refused("read_rows", OVDLread_rows(handle, row, 1, sizeof row, 0, nullptr), FAX_RESULT_BAD_HANDLE);
    for (uint8_t byte : row)
        if (byte != 0xA5) return complain(name + "read_rows wrote the buffer");
    expect_refused("set_row", OVDLset_row(handle, 0), FAX_RESULT_BAD_HANDLE);
    expect_refused("set_page", OVDLset_page(handle, 0), FAX_RESULT_BAD_HANDLE);
    expect_refused("close_keep", OVDLclose_keep(handle), FAX_RESULT_BAD_HANDLE);
    expect_refused("open", OVDLopen(handle, 0), FAX_RESULT_BAD_HANDLE);
    expect_refused("close_image", OVDLclose_image(handle), FAX_RESULT_BAD_HANDLE);

    const BlockState after = state_of(handle);
    if (after.locks != before.locks || after.size != before.size || after.bytes != before.bytes)
        complain(name + "the block changed");
}

void misbehave(fax_host::MemoryFile &file, uint8_t mode, uint8_t parameter) {
    // An honest host gets no hooks: they cost a call on every read and seek.
    if (mode & (kOneReadFails | kSomeReadsShort | kReadsOverReport)) {
        const uint64_t end = file.bytes().size();
        const bool overReportsForEver = parameter == 0xFF;
        uint32_t pastEnd = 0;
        // The captures are copies because the hook outlives this call; mutable lets pastEnd keep
        // counting from one read to the next. The order of the tests gives failure precedence over
        // a short read, and a short read over an excessive count.
        file.readResult = [mode, parameter, end, overReportsForEver, pastEnd](
                              uint32_t index, uint32_t position, uint32_t asked) mutable -> std::optional<uint32_t> {
            if ((mode & kOneReadFails) && index == parameter) return 0xFFFFFFFFu;
            // Read indexes 6, 13, 20 and so on are halved.
            if ((mode & kSomeReadsShort) && index % 7 == 6) return asked / 2;
            if (mode & kReadsOverReport) {
                if (position < end || overReportsForEver || pastEnd < kOverReportsPastEnd) {
                    pastEnd += position >= end;
                    // Reports 1 to 3 bytes too many: read 4 asking for 512 reports 514.
                    return asked + 1 + index % 3;
                }
            }
            return std::nullopt;
        };
    }
    if (mode & kSeeksLie)
        file.seekResult = [](uint32_t index, uint32_t position) -> std::optional<uint32_t> {
            // The index varies the mask, so the same position is misreported differently on
            // successive seeks: position 8 at index 0 becomes 0xA5A5A5AD.
            return position ^ (0xA5A5A5A5u + index);
        };
    file.scribble = (mode & kReadsScribble) != 0;
}

// Scribbling and failed allocations do not count against the host here: mode 0x82 is true, 0x10 is
// false.
bool reads_truly(uint8_t mode) {
    return (mode & (kReadsOverReport | kSomeReadsShort | kOneReadFails | kSeeksLie)) == 0;
}

}  // namespace fax_testing
