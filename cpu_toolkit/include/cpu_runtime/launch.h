// Private: how a kernel launch becomes work for the worker pool.
#pragma once

#include "../device_launch_parameters.h"
#include "../vector_types.h"

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace cpu_runtime {
namespace detail {

// What the runtime needs of one launch; the kernel and its arguments stay behind `task`.
struct KernelLaunch {
    const char* name;
    dim3 grid;
    dim3 block;
    std::size_t sharedBytes;
    const void* task;
    // Runs the current block's threads [first, last), by linear index, one after another (the
    // runtime has set threadIdx to the first's); stops early when a thread has reached a barrier
    // or a warp operation, for the runtime to go on with fibers. Every GPU thread of a block runs
    // through this one compiled function, so that a call site of a barrier is one return address
    // whichever thread reaches it.
    void (*runThreads)(const void* task, unsigned first, unsigned last);
    // Launched by cudaLaunchCooperativeKernel: all blocks run at once and may meet at
    // this_grid().sync().
    bool cooperative = false;
};

// Counts the launch, applies fault injection and the real runtime's checks of the
// configuration and of the pointer arguments; records the error and returns false when
// the kernel must not run.
bool admitLaunch(dim3 grid, dim3 block, std::size_t sharedBytes, bool pointersAreDevice);

// Runs all blocks of a grid across the worker pool and returns when they are done; a kernel's
// fault (a barrier that not every thread reaches) becomes the calling thread's last error.
void runKernel(const KernelLaunch& launch);

// Whether `p` points into a live allocation made by cudaMalloc.
bool isDevicePointer(const void* p);

// Set when a thread of the block running on this worker has reached a barrier.
inline thread_local bool barrierReached = false;

// Null and one past the end of an allocation are admitted: only a dereference faults. Host memory
// is refused, since the processor could read it where a GPU faults.
template <typename T>
bool isDeviceArgument(T* p) {
    const char* bytes = reinterpret_cast<const char*>(const_cast<const std::remove_cv_t<T>*>(p));
    return p == nullptr || isDevicePointer(bytes) || isDevicePointer(bytes - 1);
}
template <typename T>
bool isDeviceArgument(const T&) {
    static_assert(!std::is_pointer_v<T>);
    return true;
}

// Runs `kernel` for the block's threads [first, last), by linear index, until one reaches a
// barrier or a warp operation. The runtime has set the first thread's index: a thread that runs
// alone, as each does in the race-checking build, then writes none, which the race checker would
// see as a race between GPU threads.
template <typename Kernel>
__attribute__((always_inline)) inline void runThreadRange(unsigned first, unsigned last, const Kernel& kernel) {
    const dim3 b = blockDim;
    const uint3 start{first % b.x, first / b.x % b.y, first / b.x / b.y};
    const unsigned count = last - first;
    unsigned done = 0;
    for (unsigned z = start.z; z < b.z; ++z)
        for (unsigned y = z == start.z ? start.y : 0; y < b.y; ++y)
            for (unsigned x = z == start.z && y == start.y ? start.x : 0; x < b.x; ++x) {
                if (done == count)
                    return;
                if (done++ != 0)
                    threadIdx = uint3{x, y, z};
                kernel();
                if (barrierReached)
                    return;
            }
}

template <auto Kernel, typename... Params>
struct Launch {
    std::tuple<Params...> args;

    template <std::size_t... I>
    __attribute__((always_inline)) static void call(const std::tuple<Params...>& args, std::index_sequence<I...>) {
        Kernel(std::get<I>(args)...);
    }

    // The kernel is a template argument and called with the unpacked arguments, so it is inlined
    // into the loop over a block's threads: no call per GPU thread.
    __attribute__((flatten)) static void runThreads(const void* task, unsigned first, unsigned last) {
        const std::tuple<Params...> args = static_cast<const Launch*>(task)->args;
        runThreadRange(first, last, [&args]() __attribute__((always_inline)) {
            call(args, std::index_sequence_for<Params...>());
        });
    }
};

// A launch of a kernel known by its address alone, as cudaLaunchCooperativeKernel takes it.
template <typename... Params>
struct LaunchByAddress {
    void (*kernel)(Params...);
    std::tuple<Params...> args;

    static void runThreads(const void* task, unsigned first, unsigned last) {
        const LaunchByAddress& launch = *static_cast<const LaunchByAddress*>(task);
        runThreadRange(first, last, [&launch] { std::apply(launch.kernel, launch.args); });
    }
};

template <typename T>
struct Identity {
    using type = T;
};

template <auto Kernel, typename... Params>
void launchAs(void (*)(Params...), const char* name, dim3 grid, dim3 block, std::size_t sharedBytes,
              typename Identity<Params>::type... args) {
    if (!admitLaunch(grid, block, sharedBytes, (isDeviceArgument(args) && ...)))
        return;
    using Task = Launch<Kernel, Params...>;
    const Task task{std::tuple<Params...>(args...)};
    runKernel(KernelLaunch{name, grid, block, sharedBytes, &task, &Task::runThreads});
}

template <typename... Params, std::size_t... I>
void launchCooperative(void (*kernel)(Params...), dim3 grid, dim3 block, void** args, std::size_t sharedBytes,
                       std::index_sequence<I...>) {
    if (!admitLaunch(grid, block, sharedBytes, true))
        return;
    using Task = LaunchByAddress<Params...>;
    const Task task{kernel, std::tuple<Params...>(*static_cast<std::remove_reference_t<Params>*>(args[I])...)};
    runKernel(KernelLaunch{"(cooperative kernel)", grid, block, sharedBytes, &task, &Task::runThreads, true});
}

}  // namespace detail

// The stand-in's form of `kernel<<<grid, block, sharedBytes>>>(args...)`: runs to completion
// before it returns, as if each launch were followed by a synchronisation. `name` names the
// kernel in reports of its faults.
template <auto Kernel, typename... Args>
void launch(const char* name, dim3 grid, dim3 block, std::size_t sharedBytes, Args... args) {
    detail::launchAs<Kernel>(Kernel, name, grid, block, sharedBytes, args...);
}

}  // namespace cpu_runtime
