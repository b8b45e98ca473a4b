// host_sequence.h: one fax file driven through every export as a host does, checking what holds for any input.
#ifndef FAX_TESTS_HARDENING_HOST_SEQUENCE_H
#define FAX_TESTS_HARDENING_HOST_SEQUENCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/memory_file.h"

namespace hardening {

// One export call of the sequence: its name, its result and, when it failed, the message it left.
struct Step {
    std::string call;
    uint32_t result;
    uint32_t message;  // 0 when the call succeeded
};

struct SequenceResult {
    std::vector<Step> steps;
    uint32_t pages = 0;
    std::vector<uint8_t> rows;  // every row read, in the order read (bottom-up within a call)
    std::vector<uint8_t> raw;   // every raw export, one after another
    bool opened() const { return !steps.empty() && steps.front().result == 1; }
    uint32_t open_result() const { return steps.empty() ? 0 : steps.front().result; }
};

struct SequenceOptions {
    uint32_t baseOffset = 0;
    uint32_t pageLimit = 3;
    uint32_t rowLimit = 24;  // rows per read call
    // The live-block count is process-wide: a caller running sequences on several threads at once
    // checks it after all of them instead.
    bool checkLiveBlocks = true;
};

// Opens the image, describes it, and for each page up to the limit switches to it, describes it,
// positions at row 0 and reads rows plainly, positions further down and reads rows cut at an
// xOffset with a progress block, copies the directory and the raw strips; then gives up the file,
// reads and exports with the handle 0, reopens, reads again and closes. Every block the module hands
// over is freed. Adds a test failure wherever the module breaks a promise that holds for any file
// and any host: a result outside what the export may return, a failure without its message, a row
// written outside its place or with bits set past the width, a file left open or closed twice, a
// block of the module left alive.
SequenceResult run_host_sequence(fax_host::MemoryFile &file, const SequenceOptions &options = {});

// The steps as text, "init_image=1 buildDIBhead=1 ...", for failure messages.
std::string describe_steps(const SequenceResult &result);

}  // namespace hardening

#endif
