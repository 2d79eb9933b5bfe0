// Launches: the real runtime's checks of a launch, and the run of its grid across the worker pool.
#include "runtime.h"

#include <cstdint>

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

}  // namespace

namespace cpu_runtime {
namespace detail {

bool admitLaunch(dim3 grid, dim3 block, std::size_t sharedBytes, bool pointersAreDevice) {
    if (injectedFault(Operation::launch))
        return fail(cudaErrorLaunchOutOfResources), false;
    if (!validConfiguration(grid, block))
        return fail(cudaErrorInvalidConfiguration), false;
    // What the real runtime answers to more dynamic shared memory than a block may have.
    if (sharedBytes > maxSharedBytes)
        return fail(cudaErrorInvalidValue), false;
    // On a GPU, dereferencing a null or host pointer is an illegal address.
    if (!pointersAreDevice)
        return fail(cudaErrorIllegalAddress), false;
    return true;
}

void runKernel(const KernelLaunch& launch) {
    LaunchState state;
    raceCheckRelease(&state.start);
    const struct Task {
        const KernelLaunch& launch;
        LaunchState& state;
    } task{launch, state};
    const auto range = [](const void* t, std::uint64_t first, std::uint64_t last) {
        const Task& job = *static_cast<const Task*>(t);
        runBlockRange(job.launch, job.state, first, last);
    };
    const std::uint64_t blockCount = std::uint64_t(launch.grid.x) * launch.grid.y * launch.grid.z;
    if (blockCount == 1)
        range(&task, 0, 1);  // no hand-off: a small launch stays cheap
    else
        runOnPool(range, &task, blockCount);
    raceCheckAcquire(&state.end);
    if (state.error != cudaSuccess)
        fail(state.error);
}

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaDeviceSynchronize() {
    // Launches run to completion, so there is never queued work to wait for.
    if (injectedFault(Operation::synchronize))
        return fail(cudaErrorNoDevice);
    return cudaSuccess;
}
