// Launches: the real runtime's checks of a launch, and the run of its grid across the worker pool.
#include "runtime.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

using namespace cpu_runtime::detail;

namespace {

constexpr std::size_t maxSharedBytes = 48 * 1024;  // per block, as on a GPU without opt-in

bool validConfiguration(dim3 grid, dim3 block) {
    const bool blockOk = block.x >= 1 && block.y >= 1 && block.z >= 1 && block.x <= 1024 && block.y <= 1024 &&
                         block.z <= 64 && std::uint64_t(block.x) * block.y * block.z <= 1024;
    const bool gridOk = grid.x >= 1 && grid.y >= 1 && grid.z >= 1 && grid.x <= 2147483647u && grid.y <= 65535 &&
                        grid.z <= 65535;
    return blockOk && gridOk;
}

// Ends a launch that runs longer than CPU_RUNTIME_WATCHDOG allows, as a display GPU's watchdog
// does: the threads that run its blocks are interrupted, again and again until the launch ends,
// since a signal may come while a worker is between two GPU threads.
class Watchdog {
public:
    Watchdog(const KernelLaunch& launch, LaunchState& state) : launch_(launch), state_(state) {
        state.watched = true;
        watcher_ = std::thread([this] { watch(); });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        watcher_.join();
        // Blocks that the watchdog stopped between two of their threads leave no report.
        if (state_.timedOut && state_.fault(cudaErrorLaunchTimeout))
            std::fprintf(stderr, "ERROR: kernel %s still running after CPU_RUNTIME_WATCHDOG=%u seconds\n",
                         launch_.name, watchdogSeconds());
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto done = [this] { return done_; };
        if (ended_.wait_for(lock, std::chrono::seconds(watchdogSeconds()), done))
            return;
        state_.timedOut = true;
        do
            interruptRunners(state_);
        while (!ended_.wait_for(lock, std::chrono::milliseconds(100), done));
    }

    const KernelLaunch& launch_;
    LaunchState& state_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace

namespace cpu_runtime {
namespace detail {

bool admitLaunch(dim3 grid, dim3 block, std::size_t sharedBytes, bool pointersAreDevice) {
    if (const cudaError_t kept = stickyError())
        return fail(kept), false;
    if (injectedFault(Operation::launch))
        return fail(cudaErrorLaunchOutOfResources), false;
    if (!validConfiguration(grid, block))
        return fail(cudaErrorInvalidConfiguration), false;
    // What the real runtime answers to more dynamic shared memory than a block may have.
    if (sharedBytes > maxSharedBytes)
        return fail(cudaErrorInvalidValue), false;
    // A GPU faults where a kernel uses a host pointer; the processor would not.
    if (!pointersAreDevice)
        return fail(cudaErrorIllegalAddress), false;
    return true;
}

void runKernel(const KernelLaunch& launch) {
    if (insideGpuThread())
        return runChildGrid(launch);
    const std::uint64_t blockCount = std::uint64_t(launch.grid.x) * launch.grid.y * launch.grid.z;
    if (launch.cooperative && blockCount > poolThreadCount()) {
        fail(cudaErrorCooperativeLaunchTooLarge);
        return;
    }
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
        fail(state.error);
}

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaDeviceSynchronize() {
    // Launches run to completion, so there is never queued work to wait for.
    if (const cudaError_t kept = stickyError())
        return fail(kept);
    if (injectedFault(Operation::synchronize))
        return fail(cudaErrorNoDevice);
    return cudaSuccess;
}
