// Allocation failures over whole host sequences: the 1st, 2nd, ... allocation fails until the
// sequence runs as it does with memory to spare. The step that met the failure gives the answer
// its export documents; every other step gives what it gives with memory; no block is left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fax/fax.h"
#include "platform/platform_testing.h"
#include "testing/fixtures.h"
#include "testing/host_sequence.h"
#include "testing/opened_image.h"
#include "writer/fax_file.h"

namespace hardening {

using namespace fax_testing;
namespace {

using namespace fax_writer;

// True when a failure set up before the run is still pending: the run made fewer allocations.
// Probes as many allocations as the failure was set up for, freeing each.
bool failure_still_pending(uint32_t nth) {
    bool pending = false;
    for (uint32_t i = 0; i < nth && !pending; ++i) {
        uint32_t probe = platform_block_alloc(FAX_MEM_MOVABLE, 1);
        if (probe == 0)
            pending = true;
        else
            platform_block_free(probe);
    }
    platform_test_fail_allocation(0);
    return pending;
}

// The answer of each export whose allocation failed.
bool allocation_failure_answer(const Step &step) {
    if (step.call == "GetRawStripData") return step.result == 0;
    return step.result == FAX_RESULT_NO_MEMORY && step.message == FAX_MSG_NO_MEMORY;
}

void sweep(const char *name, const std::vector<uint8_t> &bytes) {
    SCOPED_TRACE(name);
    fax_host::MemoryFile plenty(bytes);
    const SequenceResult want = run_host_sequence(plenty);
    ASSERT_TRUE(want.opened());

    for (uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
        fax_host::MemoryFile file(bytes);
        platform_test_fail_allocation(nth);
        const SequenceResult have = run_host_sequence(file);
        if (failure_still_pending(nth)) {
            EXPECT_EQ(describe_steps(have), describe_steps(want));
            break;
        }
        ASSERT_LT(nth, 2000u) << "the sweep does not end";

        // A failed opening ends the sequence; otherwise exactly one step met the failure.
        if (!have.opened()) {
            EXPECT_TRUE(allocation_failure_answer(have.steps.front())) << describe_steps(have);
            continue;
        }
        ASSERT_EQ(have.steps.size(), want.steps.size()) << describe_steps(have);
        int failed = 0;
        for (size_t i = 0; i < have.steps.size(); ++i) {
            if (have.steps[i].result == want.steps[i].result) continue;
            ++failed;
            EXPECT_TRUE(allocation_failure_answer(have.steps[i]))
                << have.steps[i].call << ": have " << have.steps[i].result << " with message " << have.steps[i].message;
        }
        // None: a colour map that cannot be had is no failure, the palette is built without it.
        EXPECT_LE(failed, 1) << "have " << describe_steps(have) << "\nwant " << describe_steps(want);
    }
}

TEST(AllocationFailures, EveryAllocationOfAHostSequenceInTurn) {
    sweep("two pages in strips", two_page_file());

    // Every kind of table: strip tables, a colour map, resolutions, a long chain to count.
    Page palette = page_of(random_bitmap(16, 6, 5, 0.5), 2);
    palette = with_entry(palette, short_entry(kTagBitsPerSample, 4));
    palette = with_entry(palette, short_entry(kTagPhotometric, 3));
    palette.entries.push_back(table_entry(kTagColorMap, SHORT, std::vector<uint32_t>(48, 0x8000)));
    std::vector<Page> pages = {palette};
    for (uint32_t i = 0; i < 70; ++i) pages.push_back(page_of(random_bitmap(8, 2, i, 0.5)));
    sweep("palette page and 70 more", build_file(pages));
}

}  // namespace
}  // namespace hardening
