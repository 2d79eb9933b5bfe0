// The one place where the two backends differ in the programs' sources: how a kernel is
// launched. nvcc takes the chevron syntax; the CPU runtime takes the kernel as a template
// argument so that it can inline it into the loop over a block's threads.
#pragma once

#include <cuda_runtime.h>

// The largest y extent of a grid, on every CUDA device: it bounds the rows one launch covers.
constexpr unsigned maxGridRows = 65535;

#ifdef __CUDACC__
#define LAUNCH_KERNEL(kernel, grid, block, ...) kernel<<<(grid), (block)>>>(__VA_ARGS__)
#else
#define LAUNCH_KERNEL(kernel, grid, block, ...) cpu_runtime::launch<kernel>((grid), (block), __VA_ARGS__)
#endif
