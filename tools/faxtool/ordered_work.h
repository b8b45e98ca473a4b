// ordered_work.h: runs a numbered list of jobs on several threads and hands their results to the
// calling thread strictly in order, with at most a window of finished results waiting.
#ifndef FAXTOOL_ORDERED_WORK_H
#define FAXTOOL_ORDERED_WORK_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace faxtool {

// `produce(worker, i)` runs on one of `threads` workers (numbered from 0) for i = 0 .. count-1;
// `consume(i, result)` runs on the calling thread for each i in order. A job is started only while
// fewer than `window` results are waiting or running ahead of the one consumed next, so that memory
// stays bounded. Once `consume` returns false no further job starts; the jobs running are finished
// and their results dropped. Returns whether every result was consumed.
template <typename Result>
bool run_in_order(size_t count, unsigned threads, size_t window,
                  const std::function<Result(unsigned worker, size_t index)> &produce,
                  const std::function<bool(size_t index, Result &result)> &consume) {
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i) {
            Result result = produce(0, i);
            if (!consume(i, result)) return false;
        }
        return true;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<Result>> results(count);
    size_t nextToStart = 0, nextToConsume = 0;
    bool stopped = false;
    auto work = [&](unsigned worker) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopped || nextToStart >= count || nextToStart < nextToConsume + window; });
            if (stopped || nextToStart >= count) return;
            size_t index = nextToStart++;
            lock.unlock();
            auto result = std::make_unique<Result>(produce(worker, index));
            lock.lock();
            results[index] = std::move(result);
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work, t);
    bool complete = true;
    for (size_t i = 0; i < count; ++i) {
        std::unique_ptr<Result> result;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return results[i] != nullptr; });
            result = std::move(results[i]);
        }
        bool consumed = consume(i, *result);
        std::lock_guard<std::mutex> lock(mutex);
        if (!consumed) {
            stopped = true;
            complete = false;
            changed.notify_all();
            break;
        }
        nextToConsume = i + 1;
        changed.notify_all();
    }
    for (std::thread &worker : workers) worker.join();
    return complete;
}

}  // namespace faxtool

#endif
