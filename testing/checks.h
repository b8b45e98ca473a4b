// checks.h: comparisons for tests that say "have X, want Y", and reading a block the module hands over.
#ifndef FAX_TESTING_CHECKS_H
#define FAX_TESTING_CHECKS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fax/fax.h"

namespace fax_testing {

// Bytes as "E7 FF", for failure messages.
std::string hex(const std::vector<uint8_t> &bytes);
// "" when equal, else the sizes or the first byte that differs, as "have X, want Y".
std::string first_difference(const std::vector<uint8_t> &have, const std::vector<uint8_t> &want);
// A test failure "what: have X, want Y" when the two differ.
void expect_value(const std::string &what, uint64_t have, uint64_t want);

// A copy of the whole block, taken under a lock of its own.
std::vector<uint8_t> block_bytes(uint32_t block);
// True when nothing holds a lock on the block.
bool unlocked(uint32_t block);

// One field of a DirectoryRecord by offset and width, for tables of expected values.
struct FieldWant {
    const char *name;
    size_t offset;
    size_t width;
    uint32_t want;
};
#define FAX_FIELD(field, value) \
    ::fax_testing::FieldWant { #field, offsetof(DirectoryRecord, field), sizeof(DirectoryRecord::field), value }
uint32_t field_value(const DirectoryRecord &dir, const FieldWant &field);

}  // namespace fax_testing

#endif
