// What the convolution kernels share on the GPU.
#pragma once

#include <cuda_runtime.h>

// A sample's coordinate clamped into [0, size - 1]: beyond the border the nearest edge pixel.
__device__ inline int clampToEdge(int v, int size) { return max(min(v, size - 1), 0); }
