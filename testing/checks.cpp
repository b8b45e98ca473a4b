// checks.cpp: "have X, want Y" comparisons and block copies.
#include "testing/checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace fax_testing {

// Words test mismatches as have and want, and reads memory blocks through the platform's lock
// calls. block_bytes and unlocked give back the lock they take, so a block's lock count ends as it
// began.
std::string hex(const std::vector<uint8_t> &bytes) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

std::string first_difference(const std::vector<uint8_t> &have, const std::vector<uint8_t> &want) {
    if (have.size() != want.size())
        return "size: have " + std::to_string(have.size()) + ", want " + std::to_string(want.size());
    for (size_t i = 0; i < have.size(); ++i)
        if (have[i] != want[i])
            return "byte " + std::to_string(i) + ": have " + std::to_string(have[i]) + ", want " +
                   std::to_string(want[i]);
    return "";
}

void expect_value(const std::string &what, uint64_t have, uint64_t want) {
    if (have != want) ADD_FAILURE() << what << ": have " << have << ", want " << want;
}

std::vector<uint8_t> block_bytes(uint32_t block) {
    const auto *bytes = static_cast<const uint8_t *>(platform_block_lock(block));
    if (bytes == nullptr) return {};
    std::vector<uint8_t> copy(bytes, bytes + platform_block_size(block));
    platform_block_unlock(block);
    return copy;
}

// The unlock reports whether locks remain after the probe's own is released, so 0 means there was
// no other. A handle that does not lock gives false.
bool unlocked(uint32_t block) {
    if (platform_block_lock(block) == nullptr) return false;
    return platform_block_unlock(block) == 0;
}

uint32_t field_value(const DirectoryRecord &dir, const FieldWant &field) {
    uint32_t value = 0;
    // A field narrower than 4 bytes fills the lowest-addressed bytes of the zeroed value, which
    // gives its number on a little-endian host. The width must not exceed 4.
    std::memcpy(&value, reinterpret_cast<const uint8_t *>(&dir) + field.offset, field.width);
    return value;
}

}  // namespace fax_testing
