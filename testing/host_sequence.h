// host_sequence.h: one fax file driven through every export as a host does, checking the host contract on the way.
#ifndef FAX_TESTING_HOST_SEQUENCE_H
#define FAX_TESTING_HOST_SEQUENCE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/memory_file.h"
#include "testing/host_contract.h"

namespace fax_testing {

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
    bool opened() const { return !steps.empty() && steps.front().result == FAX_OK; }
    uint32_t open_result() const { return steps.empty() ? 0 : steps.front().result; }
};

struct SequenceOptions {
    uint32_t baseOffset = 0;
    uint32_t pageLimit = 3;
    uint32_t rowLimit = 24;  // rows per read call
    // Varies the calls: the row positioned at before the cut read, its xOffset and stride, and its
    // progress block (step, total, done, the call that cancels). Without it: row 5, xOffset 1, the
    // stride of a decoded row, progress after every row, no cancel.
    std::optional<uint8_t> parameter;
    // Rows and raw strips are kept in the result (a fuzz harness has no use for them).
    bool keepData = true;
    // The host's reads are true (see reads_truly): the raw strip of a one-strip page is compared
    // with the file, and rows reached by set_row with the rows read from row 0.
    bool readsTruly = false;
    // Every handle the module hands out (up to 1 MiB), and the freed record, is tried as hImage.
    bool foreignHandles = true;
    // A raw export whose strips claim more than this many bytes is made only when the parameter's
    // top bit is set, and once per run: a file may claim up to 64 MiB of strips on every page, and
    // one such export reaches all that a small one does not.
    uint64_t largeRawBytes = UINT64_MAX;
    // No other thread uses memory blocks meanwhile, so the live-block count is this run's, and a
    // freed record's handle cannot name a block made since (a Windows handle can be reused at once).
    // A caller running sequences on several threads at once checks the count after all of them.
    bool alone = true;
};

// Checks the mark with verify_img, opens the image and describes it, tries the page before the
// first and the page count. For each page up to the limit: switches to it, describes it, reads rows
// from row 0, positions at one of them and compares (a host whose reads are true), positions further down and
// reads rows cut at an xOffset with a progress block, reads on, exports the raw strips. Then gives
// up the file, reads and exports with the handle 0, reopens, reads again and closes. Every block
// the module hands over is freed. Complains wherever the module breaks a promise that holds for
// any file and any host: an answer outside what the export may give, a row written outside its
// place or with bits set past the width, a file left open or closed twice, a block left alive.
SequenceResult run_host_sequence(fax_host::MemoryFile &file, const SequenceOptions &options = {},
                                 Complaint complain = add_test_failure);

// The steps as text, "init_image=1 buildDIBhead=1 ...", for failure messages.
std::string describe_steps(const SequenceResult &result);

}  // namespace fax_testing

#endif
