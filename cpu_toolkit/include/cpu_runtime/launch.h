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
    // Runs the current block's threads one after another, on the calling stack; stops early when
    // a thread has reached a barrier, for the runtime to go on with fibers.
    void (*runThreads)(const void* task);
    // Runs the kernel for the current thread index.
    void (*runThread)(const void* task);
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

template <typename T>
bool isDeviceArgument(T* p) {
    return isDevicePointer(p);
}
template <typename T>
bool isDeviceArgument(const T&) {
    static_assert(!std::is_pointer_v<T>);
    return true;
}

template <auto Kernel, typename... Params>
struct Launch {
    std::tuple<Params...> args;

    template <std::size_t... I>
    static void call(const std::tuple<Params...>& args, std::index_sequence<I...>) {
        Kernel(std::get<I>(args)...);
    }

    // The kernel is a template argument and called with the unpacked arguments, so it is inlined
    // into the loop over a block's threads: no call per GPU thread.
    __attribute__((flatten)) static void runThreads(const void* task) {
        const std::tuple<Params...> args = static_cast<const Launch*>(task)->args;
        const dim3 b = blockDim;
        for (unsigned z = 0; z < b.z; ++z)
            for (unsigned y = 0; y < b.y; ++y)
                for (unsigned x = 0; x < b.x; ++x) {
                    threadIdx = uint3{x, y, z};
                    call(args, std::index_sequence_for<Params...>());
                    if (barrierReached)
                        return;
                }
    }

    __attribute__((flatten)) static void runThread(const void* task) {
        call(static_cast<const Launch*>(task)->args, std::index_sequence_for<Params...>());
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
    runKernel(KernelLaunch{name, grid, block, sharedBytes, &task, &Task::runThreads, &Task::runThread});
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
