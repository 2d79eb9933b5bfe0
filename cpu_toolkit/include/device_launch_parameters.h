// The built-in variables of the GPU thread that is running, set by the launch on each worker.
#pragma once

#include "cpu_runtime/qualifiers.h"
#include "vector_types.h"

CPU_RUNTIME_PER_WORKER uint3 threadIdx;
CPU_RUNTIME_PER_WORKER uint3 blockIdx;
CPU_RUNTIME_PER_WORKER dim3 blockDim;
CPU_RUNTIME_PER_WORKER dim3 gridDim;

// The lanes of a warp: 32 consecutive threads of a block, by linear index.
constexpr int warpSize = 32;
