// The worker pool, made once on first use: the threads that run a launch's blocks and share large
// copies. Idle workers sleep on a condition variable, and end with the process.
#include "runtime.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

using namespace cpu_runtime::detail;

namespace {

class WorkerPool {
public:
    explicit WorkerPool(unsigned workerCount) : usualWorkers_(workerCount) { addWorkers(workerCount); }

    unsigned threads() const { return usualWorkers_ + 1; }

    // The calling thread takes part, and wakes no more workers than there are chunks of work
    // for; returns when every block has run. The pool holds one job at a time, so launches and
    // copies from several host threads take turns. Items in groups of `together` that must run at
    // the same time (a cluster's blocks) are taken one by one, by at least as many threads: the
    // pool grows for a group larger than it is, and its usual workers do the rest.
    void run(WorkRange range, const void* task, std::uint64_t blockCount, unsigned together) {
        std::lock_guard<std::mutex> turn(jobMutex_);
        const unsigned workers = std::max(usualWorkers_, together - 1);
        if (workers > workers_.size())
            addWorkers(workers - unsigned(workers_.size()));
        const std::uint64_t threads = workers + 1;
        const std::uint64_t chunk = together > 1 ? 1 : std::max<std::uint64_t>(1, blockCount / (threads * 8));
        const std::uint64_t chunks = (blockCount + chunk - 1) / chunk;
        const unsigned helpers = unsigned(std::min<std::uint64_t>(workers, chunks - 1));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = Job{range, task, blockCount, chunk};
            next_ = 0;
            tickets_ = helpers;
            active_ = helpers;
        }
        for (unsigned i = 0; i < helpers; ++i)
            wake_.notify_one();
        drain();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return active_ == 0; });
    }

private:
    struct Job {
        WorkRange range = nullptr;
        const void* task = nullptr;
        std::uint64_t blockCount = 0;
        std::uint64_t chunk = 1;
    };

    void drain() {
        for (;;) {
            const std::uint64_t first = next_.fetch_add(job_.chunk);
            if (first >= job_.blockCount)
                return;
            job_.range(job_.task, first, std::min(first + job_.chunk, job_.blockCount));
        }
    }

    void work() {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return tickets_ > 0; });
                --tickets_;
            }
            drain();
            std::lock_guard<std::mutex> lock(mutex_);
            if (--active_ == 0)
                done_.notify_one();
        }
    }

    void addWorkers(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            workers_.emplace_back([this] { work(); });
    }

    const unsigned usualWorkers_;
    std::vector<std::thread> workers_;
    std::mutex jobMutex_;  // held by the host thread whose job the pool runs
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Job job_;
    std::atomic<std::uint64_t> next_{0};
    unsigned tickets_ = 0;  // workers still to join the current job
    unsigned active_ = 0;   // workers in the current job that have not finished
};

// ThreadSanitizer keeps at most 8128 threads and fibers alive; under race checking, where each GPU
// thread of a running block is a fiber, at most 6 blocks of maxBlockThreads threads run at once.
constexpr unsigned maxRaceCheckThreads = 6;

// Never destroyed: the child of a fork() at its exit has no workers to stop or join (they stayed
// in the parent), and the parent's sleeping workers end with it. Made in static storage, not on
// the heap: the race checker sees the heap's allocation but not this file's guard of the first
// call, and would take host threads that launch at once for a race on the new pool.
WorkerPool& pool() {
    alignas(WorkerPool) static unsigned char storage[sizeof(WorkerPool)];
    static WorkerPool& workers = *new (storage)
        WorkerPool((raceCheckActive() ? std::min(threadCount(), maxRaceCheckThreads) : threadCount()) - 1);
    return workers;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

void runOnPool(WorkRange range, const void* task, std::uint64_t count, unsigned together) {
    pool().run(range, task, count, together);
}

unsigned poolThreadCount() { return pool().threads(); }

}  // namespace detail
}  // namespace cpu_runtime
