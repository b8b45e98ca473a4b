// byte_checks.cpp: block copies and byte comparisons for the describe tests.
#include "tests/describe/byte_checks.h"

#include "platform/platform.h"

namespace describe_test {

// Copies a block's bytes out under a short lock, so that a test can still compare them, with
// first_difference, once the block has changed or been freed.
std::vector<uint8_t> block_bytes(uint32_t block) {
    const auto *bytes = static_cast<const uint8_t *>(platform_block_lock(block));
    std::vector<uint8_t> copy(bytes, bytes + platform_block_size(block));
    platform_block_unlock(block);
    return copy;
}

std::string first_difference(const std::vector<uint8_t> &have, const std::vector<uint8_t> &want) {
    // Sizes are compared first, so the loop can index both vectors with one counter.
    if (have.size() != want.size())
        return "size: have " + std::to_string(have.size()) + ", want " + std::to_string(want.size());
    for (size_t i = 0; i < have.size(); ++i)
        if (have[i] != want[i])
            return "byte " + std::to_string(i) + ": have " + std::to_string(have[i]) + ", want " + std::to_string(want[i]);
    return "";
}

}  // namespace describe_test
