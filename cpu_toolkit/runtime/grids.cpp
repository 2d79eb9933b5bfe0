// Running a grid: its blocks across the worker pool, one after another on each worker with the
// launch's dynamic shared memory, under the watchdog; and a grid that a GPU thread launches, run in
// its place.
#include "blocks.h"
#include "faults.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

using namespace cpu_runtime::detail;

namespace {

// The dynamic shared memory of the blocks one worker runs, one after another: exactly the
// launch's size on the heap, so that the sanitizers see its bounds.
class DynamicShared {
public:
    explicit DynamicShared(std::size_t bytes)
        : memory_(bytes == 0 ? nullptr : new (std::align_val_t(16)) unsigned char[bytes]) {
        workerDynamicShared = memory_;
    }
    ~DynamicShared() {
        workerDynamicShared = nullptr;
        operator delete[](memory_, std::align_val_t(16));
    }
    DynamicShared(const DynamicShared&) = delete;
    DynamicShared& operator=(const DynamicShared&) = delete;

private:
    unsigned char* memory_;
};

void runBlocks(const KernelLaunch& launch, LaunchState& state, std::uint64_t first, std::uint64_t last,
               unsigned depth) {
    handleFaults();
    const dim3 g = launch.grid;
    gridDim = g;
    blockDim = launch.block;
    const DynamicShared shared(launch.sharedBytes);
    for (std::uint64_t i = first; i < last && state.error.load(std::memory_order_relaxed) == cudaSuccess && !state.timedOut;
         ++i) {
        blockIdx = uint3{unsigned(i % g.x), unsigned(i / g.x % g.y), unsigned(i / g.x / g.y)};
        Block(launch, state, depth).run();
        if (state.grid) {
            std::lock_guard<std::mutex> lock(state.grid->mutex);
            ++state.grid->finished;
            state.grid->opened.notify_all();
        }
    }
}

// Runs blocks [first, last) of a launch on this worker, one after another.
void runBlockRange(const KernelLaunch& launch, LaunchState& state, std::uint64_t first, std::uint64_t last) {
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
    const dim3 blocks = blockDim, grid = gridDim;
    const bool reached = barrierReached;
    void* const shared = workerDynamicShared;
    LaunchState state;
    parent.leaveForChild();
    runBlocks(launch, state, 0, std::uint64_t(launch.grid.x) * launch.grid.y * launch.grid.z, parent.depth() + 1);
    parent.returnFromChild();
    threadIdx = thread;
    blockIdx = block;
    blockDim = blocks;
    gridDim = grid;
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
    if (insideGpuThread()) {
        runChildGrid(launch);
        return cudaSuccess;
    }
    const std::uint64_t blockCount = std::uint64_t(launch.grid.x) * launch.grid.y * launch.grid.z;
    if (launch.cooperative && blockCount > poolThreadCount())
        return fail(cudaErrorCooperativeLaunchTooLarge);
    LaunchState state;
    if (launch.cooperative)
        state.grid = std::make_unique<GridBarrier>();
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
            runOnPool(range, &task, blockCount);
    }
    raceCheckAcquire(&state.end);
    if (state.error != cudaSuccess)
        return fail(state.error);
    return cudaSuccess;
}

}  // namespace detail
}  // namespace cpu_runtime
