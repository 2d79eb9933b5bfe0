// Running a grid: its blocks across the worker pool, one after another on each worker with the
// launch's dynamic shared memory (those of a cluster at the same time), under the watchdog; and a
// grid that a GPU thread launches, run in its place.
#include "blocks.h"
#include "clusters.h"
#include "faults.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

using namespace cpu_runtime::detail;

namespace {

// Memory for dynamic shared memory that ends where a page no access may touch begins, so that an
// access past a launch's size faults rather than reaching other memory. A worker keeps one for
// each depth of grids launched from GPU threads, made larger when a launch needs more.
class GuardedMemory {
public:
    GuardedMemory() = default;
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;
    ~GuardedMemory() { release(); }

    // `bytes` (rounded up to 16) that end at the guard page; null when the system has no memory.
    void* place(std::size_t bytes) {
        const std::size_t rounded = (bytes + 15) / 16 * 16;
        if (rounded > usableBytes_)
            map(rounded);
        return mapping_ == nullptr ? nullptr : mapping_ + usableBytes_ - rounded;
    }

private:
    void map(std::size_t bytes) {
        release();
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t usable = (bytes + page - 1) / page * page;
        void* mapping = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
            return;
        mapping_ = static_cast<char*>(mapping);
        usableBytes_ = usable;
        mprotect(mapping_ + usable, page, PROT_NONE);
    }
    void release() {
        if (mapping_ != nullptr)
            munmap(mapping_, usableBytes_ + std::size_t(sysconf(_SC_PAGESIZE)));
        mapping_ = nullptr;
        usableBytes_ = 0;
    }

    char* mapping_ = nullptr;
    std::size_t usableBytes_ = 0;
};

// The dynamic shared memory of the blocks one worker runs, one after another, at grid depth
// `depth`: before a guard page, or under AddressSanitizer exactly the launch's size on the heap,
// whose bounds it sees.
class DynamicShared {
public:
    DynamicShared(std::size_t bytes, unsigned depth)
        : heap_(bytes != 0 && addressCheckActive() ? new (std::align_val_t(16)) unsigned char[bytes] : nullptr) {
        thread_local std::deque<GuardedMemory> guarded;
        if (bytes == 0 || heap_ != nullptr) {
            workerDynamicShared = heap_;
            return;
        }
        while (guarded.size() <= depth)
            guarded.emplace_back();
        workerDynamicShared = guarded[depth].place(bytes);
    }
    ~DynamicShared() {
        workerDynamicShared = nullptr;
        operator delete[](heap_, std::align_val_t(16));
    }
    DynamicShared(const DynamicShared&) = delete;
    DynamicShared& operator=(const DynamicShared&) = delete;

private:
    unsigned char* heap_;
};

void runBlocks(const KernelLaunch& launch, LaunchState& state, std::uint64_t first, std::uint64_t last,
               unsigned depth) {
    handleFaults();
    const dim3 g = launch.grid;
    gridDim = g;
    blockDim = launch.block;
    clusterDim = state.cluster;
    clusterDimSpecified = state.clusterSpecified;
    const DynamicShared shared(launch.sharedBytes, depth);
    LaunchClusters* const clusters = state.clusters.get();
    const bool wasRunning = std::exchange(runningGpuThreads, true);
    for (std::uint64_t i = first; i < last && state.error.load(std::memory_order_relaxed) == cudaSuccess && !state.timedOut;
         ++i) {
        if (clusters != nullptr) {
            blockIdx = clusters->blockOf(i);
            clusters->join(i);
        } else {
            blockIdx = uint3{unsigned(i % g.x), unsigned(i / g.x % g.y), unsigned(i / g.x / g.y)};
        }
        Block(launch, state, depth).run();
        if (clusters != nullptr)
            clusters->leave();
        if (state.grid) {
            std::lock_guard<std::mutex> lock(state.grid->mutex);
            ++state.grid->finished;
            state.grid->opened.notify_all();
        }
    }
    runningGpuThreads = wasRunning;
}

// Runs blocks [first, last) of a launch on this worker, one after another.
void runBlockRange(const KernelLaunch& launch, LaunchState& state, std::uint64_t first, std::uint64_t last) {
    const GraphRunScope graphRun(state.graphRun);
    if (state.watched) {
        std::lock_guard<std::mutex> lock(state.runnersMutex);
        state.runners.push_back(pthread_self());
    }
    runBlocks(launch, state, first, last, 0);
    if (state.watched) {
        std::lock_guard<std::mutex> lock(state.runnersMutex);
        state.runners.erase(std::find(state.runners.begin(), state.runners.end(), pthread_self()));
    }
}

// As on a GPU built with -rdc=true, where the parent may wait for its child grid: the child runs
// here, on stacks of its own, and the parent's built-in variables come back afterwards.
void runChildGrid(const KernelLaunch& launch) {
    Block& parent = *currentBlock;
    const uint3 thread = threadIdx, block = blockIdx;
    const dim3 blocks = blockDim, grid = gridDim, cluster = clusterDim;
    const bool reached = barrierReached, clusterSpecified = clusterDimSpecified;
    void* const shared = workerDynamicShared;
    LaunchState state;
    parent.leaveForChild();
    runBlocks(launch, state, 0, std::uint64_t(launch.grid.x) * launch.grid.y * launch.grid.z, parent.depth() + 1);
    parent.returnFromChild();
    threadIdx = thread;
    blockIdx = block;
    blockDim = blocks;
    gridDim = grid;
    clusterDim = cluster;
    clusterDimSpecified = clusterSpecified;
    barrierReached = reached;
    workerDynamicShared = shared;
    // A fault in the child ends the whole launch, as it ends a GPU's context.
    if (state.error != cudaSuccess)
        parent.end(state.error, "ERROR: " + parent.where() + ": its child grid of kernel " + launch.name + " failed");
}

}  // namespace

namespace cpu_runtime {
namespace detail {

cudaError_t runKernel(const KernelLaunch& launch) {
    const dim3 admitted = takeAdmittedCluster();
    const bool clusterSpecified = admitted.x != 0;
    const dim3 cluster = clusterSpecified ? admitted : dim3(1, 1, 1);
    const unsigned clusterBlocks = cluster.x * cluster.y * cluster.z;
    if (insideGpuThread()) {
        // A GPU's device runtime launches no grids of clusters.
        if (clusterBlocks > 1)
            currentBlock->end(cudaErrorInvalidClusterSize, "ERROR: " + currentBlock->where() + ": its child grid of kernel " +
                                                                launch.name + " has clusters, which a launch from a GPU thread cannot have");
        runChildGrid(launch);
        return cudaSuccess;
    }
    const std::uint64_t blockCount = std::uint64_t(launch.grid.x) * launch.grid.y * launch.grid.z;
    if (launch.cooperative && blockCount > poolThreadCount())
        return fail(cudaErrorCooperativeLaunchTooLarge);
    LaunchState state;
    if (launch.cooperative)
        state.grid = std::make_unique<GridBarrier>();
    state.cluster = cluster;
    state.clusterSpecified = clusterSpecified;
    if (clusterBlocks > 1)
        state.clusters = std::make_unique<LaunchClusters>(launch.grid, cluster, launch.sharedBytes, state);
    raceCheckRelease(&state.start);
    const struct Task {
        const KernelLaunch& launch;
        LaunchState& state;
    } task{launch, state};
    const auto range = [](const void* t, std::uint64_t first, std::uint64_t last) {
        const Task& job = *static_cast<const Task*>(t);
        runBlockRange(job.launch, job.state, first, last);
    };
    {
        std::optional<Watchdog> watchdog;
        if (watchdogSeconds() > 0)
            watchdog.emplace(launch, state);
        if (blockCount == 1)
            range(&task, 0, 1);  // no hand-off: a small launch stays cheap
        else
            runOnPool(range, &task, blockCount, clusterBlocks);
    }
    raceCheckAcquire(&state.end);
    if (state.error != cudaSuccess)
        return fail(state.error);
    return cudaSuccess;
}

}  // namespace detail
}  // namespace cpu_runtime
