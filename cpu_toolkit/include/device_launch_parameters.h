// The built-in variables of the GPU thread that is running, set by the launch on each worker.
#pragma once

#include "vector_types.h"

inline thread_local uint3 threadIdx;
inline thread_local uint3 blockIdx;
inline thread_local dim3 blockDim;
inline thread_local dim3 gridDim;
