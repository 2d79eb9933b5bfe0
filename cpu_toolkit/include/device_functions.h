// Functions of device code: the barrier and the arithmetic intrinsics.
#pragma once

#include "cpu_runtime/block.h"

#include <cmath>

#define __syncthreads() cpu_runtime::detail::syncThreads(__FILE__, __LINE__)

// Device math with the rounding the GPU intrinsics promise. The build turns off
// floating-point contraction, so a product and a sum stay two roundings.
inline float __fmaf_rn(float a, float b, float c) { return std::fma(a, b, c); }
inline float __fmul_rn(float a, float b) { return a * b; }
inline float __fadd_rn(float a, float b) { return a + b; }
inline int min(int a, int b) { return a < b ? a : b; }
inline int max(int a, int b) { return a > b ? a : b; }
