// byte_checks.h: the bytes of a block the module hands over, and where two byte strings part, for the describe tests.
#ifndef FAX_TESTS_DESCRIBE_BYTE_CHECKS_H
#define FAX_TESTS_DESCRIBE_BYTE_CHECKS_H

#include <cstdint>
#include <string>
#include <vector>

namespace describe_test {

// A copy of the whole block, taken under a lock of its own.
std::vector<uint8_t> block_bytes(uint32_t block);
// "" when equal, else the sizes or the first byte that differs, as "have X, want Y".
std::string first_difference(const std::vector<uint8_t> &have, const std::vector<uint8_t> &want);

}  // namespace describe_test

#endif
