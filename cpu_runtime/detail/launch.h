// Private layer of the CPU runtime: how a kernel launch becomes work for the worker pool.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>

namespace cpu_runtime {
namespace detail {

// Runs blocks [first, last) of the launch that `task` describes.
using BlockRange = void (*)(const void* task, std::uint64_t first, std::uint64_t last);

// Counts the launch, applies fault injection and the real runtime's checks of the
// configuration and of the pointer arguments; records the error and returns false when
// the kernel must not run.
bool admitLaunch(dim3 grid, dim3 block, bool pointersAreDevice);

// Runs all blocks of a grid across the worker pool and returns when they are done.
void runBlocks(BlockRange range, const void* task, std::uint64_t blockCount);

// Whether `p` points into a live allocation made by cudaMalloc.
bool isDevicePointer(const void* p);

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
    dim3 grid;
    dim3 block;
    std::tuple<Params...> args;

    // The kernel is a template argument, so it is inlined into the loop over a block's
    // threads: no indirect call per GPU thread.
    __attribute__((flatten)) static void runRange(const void* task, std::uint64_t first, std::uint64_t last) {
        const Launch& launch = *static_cast<const Launch*>(task);
        const dim3 g = launch.grid;
        const dim3 b = launch.block;
        const std::tuple<Params...> args = launch.args;
        gridDim = g;
        blockDim = b;
        for (std::uint64_t i = first; i < last; ++i) {
            blockIdx = uint3{unsigned(i % g.x), unsigned(i / g.x % g.y), unsigned(i / g.x / g.y)};
            for (unsigned z = 0; z < b.z; ++z)
                for (unsigned y = 0; y < b.y; ++y)
                    for (unsigned x = 0; x < b.x; ++x) {
                        threadIdx = uint3{x, y, z};
                        std::apply(Kernel, args);
                    }
        }
    }
};

template <typename T>
struct Identity {
    using type = T;
};

template <auto Kernel, typename... Params>
void launchAs(void (*)(Params...), dim3 grid, dim3 block, typename Identity<Params>::type... args) {
    if (!admitLaunch(grid, block, (isDeviceArgument(args) && ...)))
        return;
    const Launch<Kernel, Params...> launch{grid, block, std::tuple<Params...>(args...)};
    runBlocks(&Launch<Kernel, Params...>::runRange, &launch, std::uint64_t(grid.x) * grid.y * grid.z);
}

}  // namespace detail

// The stand-in's form of `kernel<<<grid, block>>>(args...)`: runs to completion before it
// returns, as if each launch were followed by a synchronisation.
template <auto Kernel, typename... Args>
void launch(dim3 grid, dim3 block, Args... args) {
    detail::launchAs<Kernel>(Kernel, grid, block, args...);
}

}  // namespace cpu_runtime
