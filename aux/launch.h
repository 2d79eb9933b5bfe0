// The one place where the two backends differ in the programs' sources: how a kernel is
// launched, and how dynamic shared memory is declared. nvcc takes the chevron syntax; the CPU
// runtime takes the kernel as a template argument so that it can inline it into the loop over a
// block's threads.
#pragma once

#include <cuda_runtime.h>

#include <cstddef>

// Limits of every CUDA device. The largest y extent of a grid bounds the rows one launch
// covers; shared memory is per block, constant memory per program.
constexpr unsigned maxGridRows = 65535;
constexpr std::size_t maxSharedBytesPerBlock = 48 * 1024;
constexpr std::size_t maxConstantBytes = 64 * 1024;

// LAUNCH_KERNEL(kernel, grid, block, args...) launches with no dynamic shared memory;
// LAUNCH_KERNEL_SHARED(kernel, grid, block, sharedBytes, args...) gives each block sharedBytes of
// it, which the kernel declares with DYNAMIC_SHARED(type, name) and uses as an array of type.
#ifdef __CUDACC__
#define LAUNCH_KERNEL_SHARED(kernel, grid, block, sharedBytes, ...) \
    kernel<<<(grid), (block), (sharedBytes)>>>(__VA_ARGS__)
#define DYNAMIC_SHARED(type, name) extern __shared__ type name[]
#else
#define LAUNCH_KERNEL_SHARED(kernel, grid, block, sharedBytes, ...) \
    cpu_runtime::launch<kernel>(#kernel, (grid), (block), (sharedBytes), __VA_ARGS__)
#define DYNAMIC_SHARED(type, name) type* const name = cpu_runtime::dynamicShared<type>()
#endif
#define LAUNCH_KERNEL(kernel, grid, block, ...) LAUNCH_KERNEL_SHARED(kernel, grid, block, 0, __VA_ARGS__)
