// Threads: different images decoded on several threads at once give what each gives alone, and each
// thread sees only its own last failure. Run by the ThreadSanitizer preset like every test.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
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

// Also the number of images and the count of the latch. The three must agree, or the threads would
// wait for arrivals that do not come.
constexpr int kThreads = 8;

// Lets every thread reach a point before any goes on.
class Latch {
  public:
    // The count must equal the number of threads that will arrive. It is not reset, so a latch
    // serves one meeting.
    explicit Latch(int count) : count_(count) {}
    void arrive_and_wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count changes under the mutex, so exactly one thread brings it to 0. That thread
        // wakes the others and goes on without waiting.
        if (--count_ == 0) {
            ready_.notify_all();
            return;
        }
        // Waiting releases the mutex, which lets the next thread arrive. The condition is tested
        // again on each wake-up, so a spurious one does not let a thread through early.
        ready_.wait(lock, [this] { return count_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    int count_;
};

// Reads the last failure of the calling thread, so it has to run on the thread whose message is
// wanted.
std::string message_text() {
    char text[128];
    OVDLerror_string(text, sizeof text);
    return text;
}

std::vector<uint8_t> image_of_thread(int t) {
    // Widths run from 100 for thread 0 to 527 for thread 7, so rows take from 13 to 66 bytes.
    // State shared between two decodes would show up as wrong rows.
    const uint32_t width = 100 + 61 * static_cast<uint32_t>(t);
    return build_file({page_of(random_bitmap(width, 40, t, 0.3), 7), page_of(text_like_bitmap(width, 30, t), 0)});
}

TEST(Threads, DifferentImagesAtOnceDecodeAsAlone) {
    const uint32_t live = platform_test_live_blocks();
    std::vector<std::vector<uint8_t>> files;
    std::vector<SequenceResult> alone;
    SequenceOptions options;
    // The first page has 40 rows, so one read call can cover all of it and several strips.
    options.rowLimit = 40;
    for (int t = 0; t < kThreads; ++t) {
        files.push_back(image_of_thread(t));
        fax_host::MemoryFile file(files.back());
        alone.push_back(run_host_sequence(file, options));
    }

    options.alone = false;
    // Sized in advance: each thread writes its own element, and the vector does not move while
    // they run.
    std::vector<SequenceResult> together(kThreads);
    std::vector<std::thread> threads;
    Latch start(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The file is set up before the latch, so that the threads leave it with nothing to do
            // but decode. The thread number is captured by value because the loop goes on changing
            // its own.
            fax_host::MemoryFile file(files[t]);
            start.arrive_and_wait();
            together[t] = run_host_sequence(file, options);
        });
    for (std::thread &thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_EQ(describe_steps(together[t]), describe_steps(alone[t]));
        EXPECT_EQ(together[t].rows, alone[t].rows);
        EXPECT_EQ(together[t].raw, alone[t].raw);
    }
    // Taken after the joins, when no thread can still hold a block.
    EXPECT_EQ(platform_test_live_blocks(), live);
}

// Only thread 1 uses the shared image; threads 2 and 3 pass the handle 0.
TEST(Threads, EachThreadSeesItsOwnLastFailure) {
    fax_host::MemoryFile file(image_of_thread(0));
    uint32_t hImage = 0;
    ASSERT_EQ(init_image(file, &hImage), static_cast<uint32_t>(FAX_OK));

    // Thread 0 fails nothing; the others fail in three different ways, all at once.
    const std::string want[] = {"", "Seek to non-existent page.",
                                "Quenmark Internal Error: Tried to print FAX file from DLL.", "Invalid image handle."};
    std::string have[4];
    Latch failed(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            switch (t) {
                case 1:
                    // The image has two pages, so page 7 does not exist.
                    OVDLset_page(hImage, 7);
                    break;
                case 2:
                    OVDLprint(0, 0, 0, 0);
                    break;
                case 3:
                    OVDLimg_name(0, 0);
                    break;
                default:
                    break;
            }
            // No thread asks for its message until all have failed. If each asked straight away, a
            // single message shared by the process could still pass.
            failed.arrive_and_wait();
            have[t] = message_text();
        });
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(have[t], want[t]) << "thread " << t;

    // A thread that starts after all of them has seen no failure.
    std::string later = "unset";
    // The text starts as "unset", so an empty result proves that the new thread really asked and
    // got nothing.
    std::thread([&] { later = message_text(); }).join();
    EXPECT_EQ(later, "");
    EXPECT_EQ(OVDLclose_image(hImage), static_cast<uint32_t>(FAX_OK));
}

}  // namespace
}  // namespace hardening
