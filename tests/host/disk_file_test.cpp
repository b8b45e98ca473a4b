// disk_file_test.cpp: the cached disk FileProcs answer every read and seek exactly as plain read(2)
// and lseek(2) on a second descriptor of the same file, and make no system call for blocks they
// have read already.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/disk_file.h"

namespace {

// What read and seek return on failure: -1 as an unsigned 32-bit number.
constexpr uint32_t kError = 0xFFFFFFFFu;

// A file on disk that lives as long as the object: written whole on construction and unlinked on
// destruction.
class TempFile {
  public:
    explicit TempFile(const std::vector<uint8_t> &bytes) {
        // mkstemp writes the chosen name over the X's, so this has to be a writable array, and the
        // path is copied after the call.
        char name[] = "/tmp/disk-file-test-XXXXXX";
        int fd = mkstemp(name);
        path_ = name;
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    ~TempFile() { unlink(path_.c_str()); }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// The seed fixes the bytes, so a failing step can be repeated.
std::vector<uint8_t> random_bytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// The unbuffered answers, as the FileProcs gave them before they cached.
uint32_t plain_read(int fd, uint8_t *dest, uint32_t count) {
    // read(2) may deliver less than asked, so the loop goes on until the count is reached or the
    // file ends. An error after some bytes gives the bytes read so far; kError is returned when
    // there were none.
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, dest + done, count - done);
        if (n < 0) return done != 0 ? done : kError;
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

uint32_t plain_seek(int fd, uint32_t offset, uint32_t origin) {
    // Origin 1 is relative and any other value counts from the start, so 2 does not mean the end
    // of the file here.
    off_t at = lseek(fd, static_cast<off_t>(offset), origin == 1 ? SEEK_CUR : SEEK_SET);
    return at < 0 ? kError : static_cast<uint32_t>(at);
}

const FileProcs &procs() { return *fax_host::disk_file_procs(); }

// Sends the same random calls to the cached handle and to a plain descriptor. Both keep their own
// position, so the two must agree at each step; a mismatch stops the test, since the steps after
// it would compare different places.
TEST(DiskFile, EveryReadAndSeekAnswersAsUnbuffered) {
    // Sizes that are not multiples of the block, so that the last block is short.
    for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{70001}}) {
        SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
        std::vector<uint8_t> bytes = random_bytes(size, static_cast<unsigned>(size));
        TempFile temp(bytes);
        int plain = open(temp.path().c_str(), O_RDONLY);
        uint32_t handle = fax_host::open_disk_file(temp.path().c_str());
        ASSERT_NE(handle, 0u);
        std::mt19937 random(7);
        for (int step = 0; step < 3000; ++step) {
            // Of ten values, 0 to 2 seek from the start, 3 seeks forward, 4 to 8 read up to 39
            // bytes and 9 reads 4096 to 13,095. The small reads can be of 0 bytes.
            uint32_t choice = random() % 10;
            if (choice < 3) {
                // SEEK_SET inside, at and past the end; origin 2 is taken as SEEK_SET too.
                uint32_t offset = static_cast<uint32_t>(random() % (size + 9000));
                uint32_t origin = choice == 2 ? 2 : 0;
                ASSERT_EQ(procs().seek(handle, offset, origin), plain_seek(plain, offset, origin)) << "step " << step;
            } else if (choice == 3) {
                uint32_t offset = static_cast<uint32_t>(random() % 300);
                ASSERT_EQ(procs().seek(handle, offset, 1), plain_seek(plain, offset, 1)) << "step " << step;
            } else {
                // Small reads go through the cache, large ones straight to the file.
                uint32_t count =
                    choice == 9 ? static_cast<uint32_t>(4096 + random() % 9000) : static_cast<uint32_t>(random() % 40);
                // Both buffers start with the same filler, so comparing them whole also shows that
                // a short read leaves the bytes after its data untouched.
                std::vector<uint8_t> have(count, 0xAA), want(count, 0xAA);
                ASSERT_EQ(procs().read(handle, have.data(), count), plain_read(plain, want.data(), count))
                    << "step " << step;
                ASSERT_EQ(have, want) << "step " << step;
            }
        }
        procs().close(handle);
        close(plain);
    }
}

TEST(DiskFile, RepeatedWalksCostNoSystemCalls) {
    std::vector<uint8_t> bytes = random_bytes(300000, 3);
    TempFile temp(bytes);
    uint32_t handle = fax_host::open_disk_file(temp.path().c_str());
    ASSERT_NE(handle, 0u);
    // The module's chain walk: a 2-byte count, a seek forward, a 4-byte link, a seek to the next.
    auto walk = [&] {
        // The walk makes 300 stops, at 8, 1008 and so on up to 299008, and each of them costs two
        // seeks and two reads through the procedures.
        for (uint32_t at = 8; at < bytes.size(); at += 1000) {
            uint8_t piece[4];
            procs().seek(handle, at, 0);
            ASSERT_EQ(procs().read(handle, piece, 2), 2u);
            procs().seek(handle, 120, 1);
            ASSERT_EQ(procs().read(handle, piece, 4), 4u);
            // The 2 bytes read and the 120 skipped put the link at at + 122, which shows that a
            // relative seek counts from the end of the last read and not from the end of a cached
            // block.
            ASSERT_EQ(piece[0], bytes[at + 122]);
        }
    };
    uint64_t before = fax_host::disk_file_system_calls();
    walk();
    uint64_t first = fax_host::disk_file_system_calls() - before;
    // 300000 / 4096 is 73, so the limit is 75 calls: one for each of the 74 blocks, the short last
    // one included, and one to spare.
    EXPECT_LE(first, bytes.size() / 4096 + 2);
    for (int again = 0; again < 20; ++again) walk();
    // The counter is a running total, so it must still stand where the first walk left it. This
    // needs all 74 blocks to stay cached at once, and the seeks to make no call either.
    EXPECT_EQ(fax_host::disk_file_system_calls() - before, first);
    procs().close(handle);
}

TEST(DiskFile, PipeReadsAsItComesAndRefusesSeeks) {
    char folder[] = "/tmp/disk-file-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string fifo = std::string(folder) + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> bytes = random_bytes(10000, 5);
    // Opening a FIFO blocks until its other end is opened too, so the writer needs a thread of its
    // own.
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY);
        ssize_t written = write(fd, bytes.data(), bytes.size());
        (void)written;
        // Closing the write end is what gives the reader an end of file; without it the last reads
        // would wait for more data.
        close(fd);
    });
    uint32_t handle = fax_host::open_disk_file(fifo.c_str());
    ASSERT_NE(handle, 0u);
    // A pipe has no position to move. The reads that follow begin at the first byte, so a refused
    // seek must not lose any data.
    EXPECT_EQ(procs().seek(handle, 0, 0), kError);
    EXPECT_EQ(procs().seek(handle, 5, 1), kError);
    std::vector<uint8_t> have(6000);
    EXPECT_EQ(procs().read(handle, have.data(), 6000), 6000u);
    EXPECT_TRUE(std::equal(have.begin(), have.end(), bytes.begin()));
    // Asks for 6000 with 4000 left: the read collects what comes until the writer closes, then
    // reports the smaller number.
    EXPECT_EQ(procs().read(handle, have.data(), 6000), 4000u);
    EXPECT_TRUE(std::equal(have.begin(), have.begin() + 4000, bytes.begin() + 6000));
    // The end of a pipe is 0 bytes, not an error.
    EXPECT_EQ(procs().read(handle, have.data(), 10), 0u);
    procs().close(handle);
    writer.join();
    // The pipe goes first, because rmdir removes only an empty folder.
    unlink(fifo.c_str());
    rmdir(folder);
}

// Two handles on one file each keep their own position: moving the first to 5000 leaves the second
// at byte 0.
TEST(DiskFile, HandlesAreIndependentAndBadOnesFail) {
    std::vector<uint8_t> bytes = random_bytes(9000, 9);
    TempFile temp(bytes);
    uint32_t one = fax_host::open_disk_file(temp.path().c_str());
    uint32_t two = fax_host::open_disk_file(temp.path().c_str());
    ASSERT_NE(one, 0u);
    ASSERT_NE(two, 0u);
    ASSERT_NE(one, two);
    uint8_t a = 0, b = 0;
    procs().seek(one, 5000, 0);
    ASSERT_EQ(procs().read(one, &a, 1), 1u);
    ASSERT_EQ(procs().read(two, &b, 1), 1u);
    EXPECT_EQ(a, bytes[5000]);
    EXPECT_EQ(b, bytes[0]);
    procs().close(one);
    // A closed handle, handle 0 and a handle never given out fail like a bad descriptor.
    EXPECT_EQ(procs().read(one, &a, 1), kError);
    EXPECT_EQ(procs().seek(one, 0, 0), kError);
    EXPECT_EQ(procs().read(0, &a, 1), kError);
    EXPECT_EQ(procs().read(999999, &a, 1), kError);
    procs().close(two);

    // 0 is the answer for a file that cannot be opened, which is why it must also fail as a handle
    // above.
    EXPECT_EQ(fax_host::open_disk_file("/nonexistent/file"), 0u);
    uint32_t handle = 0;
    EXPECT_EQ(procs().open("/nonexistent/file", 0, &handle), 0u);
    EXPECT_EQ(handle, 0u);
}

}  // namespace
