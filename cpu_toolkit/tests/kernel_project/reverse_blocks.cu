// Reverses every block's part of an array through shared memory; with "--without-barrier" the
// kernel leaves out the barrier between the writes and the reads, as a first attempt often does.
#include "launch.h"

#include <cstdio>
#include <cstring>
#include <vector>

constexpr int threads = 128;

__global__ void reverseWithBarrier(int* data) {
    __shared__ int staged[threads];
    staged[threadIdx.x] = data[blockIdx.x * threads + threadIdx.x];
    __syncthreads();
    data[blockIdx.x * threads + threadIdx.x] = staged[threads - 1 - threadIdx.x];
}

__global__ void reverseWithoutBarrier(int* data) {
    __shared__ int staged[threads];
    staged[threadIdx.x] = data[blockIdx.x * threads + threadIdx.x];
    data[blockIdx.x * threads + threadIdx.x] = staged[threads - 1 - threadIdx.x];  // reads another's write
}

int main(int argc, char** argv) {
    const bool withoutBarrier = argc > 1 && std::strcmp(argv[1], "--without-barrier") == 0;
    const int blocks = 40;
    std::vector<int> host(blocks * threads);
    for (std::size_t i = 0; i < host.size(); ++i)
        host[i] = int(i);
    int* device = nullptr;
    cudaMalloc(&device, host.size() * sizeof(int));
    cudaMemcpy(device, host.data(), host.size() * sizeof(int), cudaMemcpyHostToDevice);
    if (withoutBarrier)
        LAUNCH_KERNEL(reverseWithoutBarrier, dim3(blocks), dim3(threads), device);
    else
        LAUNCH_KERNEL(reverseWithBarrier, dim3(blocks), dim3(threads), device);
    cudaMemcpy(host.data(), device, host.size() * sizeof(int), cudaMemcpyDeviceToHost);
    cudaFree(device);
    if (cudaGetLastError() != cudaSuccess) {
        std::printf("a CUDA call failed\n");
        return 1;
    }
    int wrong = 0;
    for (int b = 0; b < blocks; ++b)
        for (int t = 0; t < threads; ++t)
            wrong += host[b * threads + t] != b * threads + (threads - 1 - t);
    std::printf("%d of %d values wrong\n", wrong, blocks * threads);
    return wrong == 0 ? 0 : 1;
}
