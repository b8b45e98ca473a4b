// host_fuzzer.cpp: drives every export the way a host does, on one fax file given as the input.
//
// The header may stand anywhere in the first kHeaderSearch bytes (the first "FF" there is taken as
// baseOffset). Header bytes 2-3, which the module never examines, steer the harness: byte 2 picks
// the host's misbehaviour (HostMisbehaviour), byte 3 is the parameter of the calls (offsets,
// strides, the row positioned at, the cancel point). The harness aborts where the module breaks the
// host contract; every handle the module hands out is also tried as an image handle.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/memory_file.h"
#include "platform/platform_testing.h"
#include "testing/host_sequence.h"

namespace {

using namespace fax_testing;

constexpr size_t kHeaderSearch = 1024;

void abort_on(const std::string &what) {
    std::fprintf(stderr, "host harness: %s\n", what.c_str());
    std::abort();
}

uint32_t find_base_offset(const uint8_t *data, size_t size) {
    const size_t limit = std::min(size, kHeaderSearch);
    for (size_t i = 0; i + 1 < limit; ++i)
        if (data[i] == 'F' && data[i + 1] == 'F') return static_cast<uint32_t>(i);
    return 0;
}

int run(const uint8_t *data, size_t size) {
    const uint32_t baseOffset = find_base_offset(data, size);
    const uint8_t mode = size > baseOffset + 3u ? data[baseOffset + 2] : 0;
    const uint8_t parameter = size > baseOffset + 3u ? data[baseOffset + 3] : 0;

    fax_host::MemoryFile file(std::vector<uint8_t>(data, data + size));
    file.logCalls = false;
    misbehave(file, mode, parameter);
    if (mode & kOneAllocationFails) platform_test_fail_allocation(uint32_t{parameter} + 1);

    SequenceOptions options;
    options.baseOffset = baseOffset;
    options.pageLimit = 4;
    options.rowLimit = 24;
    options.parameter = parameter;
    options.keepData = false;
    options.readsTruly = reads_truly(mode);
    options.foreignHandles = true;
    options.largeRawBytes = 1u << 20;
    run_host_sequence(file, options, abort_on);
    // An allocation failure the run did not reach must not hit the next input.
    platform_test_fail_allocation(0);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return run(data, size); }
