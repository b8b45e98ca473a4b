// host_contract.h: what the module promises any host on any file: the answers each export may give, rows that keep
// their padding, blocks handed over, handles that name no image; and the hosts that misbehave.
#ifndef FAX_TESTING_HOST_CONTRACT_H
#define FAX_TESTING_HOST_CONTRACT_H

#include <cstdint>
#include <string>
#include <vector>

#include "fax/fax.h"
#include "host/memory_file.h"

namespace fax_testing {

// Where a broken promise goes: a test failure in the suite, an abort in a fuzz harness.
using Complaint = void (*)(const std::string &what);
// The suite's complaint: a test failure at the point of the check.
void add_test_failure(const std::string &what);

// Whether `call` (the name a host sequence gives its steps: "init_image", "set_page", "read_rows",
// "read_rows_cut", "set_row", "buildDIBhead", "GetRawStripData", ...) may answer `result` with
// `message` left in the slot, whatever the file and the host. `cancelled`: the progress callback
// asked the call to stop.
bool answer_allowed(const std::string &call, uint32_t result, uint32_t message, bool cancelled = false);
// "set_row gave result 6 with message 2", for complaints.
std::string answer_text(const std::string &call, uint32_t result, uint32_t message);

uint32_t row_bytes(uint32_t width);
// Bits of the last byte past the width stay 1: runs are cut at the width.
bool padding_intact(const uint8_t *row, uint32_t width);

// Checks the bitmap that buildDIBhead handed over (a locked block of 40 + 4 x biClrUsed bytes) and
// frees it, as the host must.
void free_bitmap(const BitmapInfo *bitmap, Complaint complain);
// The raw block locked, after checking that its size is the size reported (null if it does not lock).
const uint8_t *lock_raw_block(uint32_t raw, uint32_t size, Complaint complain);
// Unlocks (when locked) and frees the raw block, as the host must.
void free_raw_block(uint32_t raw, bool locked, Complaint complain);

// A handle that names no live image record (a table, a colour map, a bitmap or raw block, a freed
// record) passed as hImage to every export that takes one: each answers result 8 with message 4
// (GetRawStripData: 0 with message 4), writes nothing the host gave it, and leaves the block's
// bytes, size and locks as they were. `what` names the handle in complaints.
void check_foreign_handle(uint32_t handle, const char *what, Complaint complain);

// Host misbehaviours, combined as bits (a fuzz input's header byte 2 picks them; `parameter` is
// its byte 3).
enum HostMisbehaviour : uint8_t {
    // Every read reports more than it was asked. Past the end of the file, which makes zeros for
    // ever, it does so for kOverReportsPastEnd reads and then reports the end truly, unless
    // `parameter` is 255: every call of the module that reads on then crosses its longest zero run
    // (megabytes each), which a fuzz harness can afford on a small share of its inputs only.
    kReadsOverReport = 0x01,
    kReadsScribble = 0x02,       // a short read writes its own bytes over the rest of the buffer
    kSeeksLie = 0x04,            // every seek reports a garbage position
    kSomeReadsShort = 0x10,      // every 7th read delivers half of what it was asked
    kOneReadFails = 0x40,        // read number `parameter` reports -1
    kOneAllocationFails = 0x80,  // allocation number `parameter` + 1 fails (set by the caller)
};
constexpr uint32_t kOverReportsPastEnd = 16;
// Hooks the misbehaviours of `mode` into the file's procedures.
void misbehave(fax_host::MemoryFile &file, uint8_t mode, uint8_t parameter);
// True when the file's procedures deliver what the file holds and report it truly (a scribbling
// host does: what lies past its count is not data).
bool reads_truly(uint8_t mode);

}  // namespace fax_testing

#endif
