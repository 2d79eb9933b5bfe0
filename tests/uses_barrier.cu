// Must not compile against the CPU runtime: its blocks run their threads one after another.
#include <cuda_runtime.h>

__global__ void reverseInBlock(float* data) {
    const float mine = data[threadIdx.x];
    __syncthreads();
    data[blockDim.x - 1 - threadIdx.x] = mine;
}
