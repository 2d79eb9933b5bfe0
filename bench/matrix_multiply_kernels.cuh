// The kernels of matrix_multiply_bench, compiled twice: as they are (matrix_multiply_bench.cu),
// and with the alignment check that ends a launch on a misaligned access
// (matrix_multiply_checked.cu, on the CPU backend), to measure what the check costs. The including
// file names the namespace of its compile (MULTIPLY_VARIANT) and what the benchmarks' names end
// with (MULTIPLY_SUFFIX).
#pragma once

constexpr int tile = 32;

// A launch of one of the kernels; each launches its kernel by name, as a program does, so that the
// compiler sees which kernel runs.
using Launch = void (*)(dim3 grid, dim3 block, const float* a, const float* b, float* c, int n);

struct NamedKernel {
    const char* name;
    Launch launch;
};

namespace MULTIPLY_VARIANT {

__global__ void naiveMultiply(const float* a, const float* b, float* c, int n) {
    const int row = int(blockIdx.y * blockDim.y + threadIdx.y);
    const int col = int(blockIdx.x * blockDim.x + threadIdx.x);
    float sum = 0.0f;
    for (int k = 0; k < n; ++k)
        sum += a[row * n + k] * b[k * n + col];
    c[row * n + col] = sum;
}

__global__ void tiledMultiply(const float* a, const float* b, float* c, int n) {
    __shared__ float aTile[tile][tile];
    __shared__ float bTile[tile][tile];
    const int tx = int(threadIdx.x), ty = int(threadIdx.y);
    const int row = int(blockIdx.y) * tile + ty;
    const int col = int(blockIdx.x) * tile + tx;
    float sum = 0.0f;
    for (int t = 0; t < n / tile; ++t) {
        aTile[ty][tx] = a[row * n + t * tile + tx];
        bTile[ty][tx] = b[(t * tile + ty) * n + col];
        __syncthreads();
        for (int k = 0; k < tile; ++k)
            sum += aTile[ty][k] * bTile[k][tx];
        __syncthreads();
    }
    c[row * n + col] = sum;
}

template <void (*kernel)(const float*, const float*, float*, int)>
void launch(dim3 grid, dim3 block, const float* a, const float* b, float* c, int n) {
    kernel<<<grid, block>>>(a, b, c, n);
}

constexpr NamedKernel kernels[] = {{"MatrixMultiplyNaive" MULTIPLY_SUFFIX, launch<naiveMultiply>},
                                   {"MatrixMultiplyTiled" MULTIPLY_SUFFIX, launch<tiledMultiply>}};

}  // namespace MULTIPLY_VARIANT
