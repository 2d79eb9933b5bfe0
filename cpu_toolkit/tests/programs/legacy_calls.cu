// A course's exercise written for an older toolkit: the calls CUDA 13 removed (cudaThread* for the
// device-wide calls, the prefetch of managed memory to a device number) around a histogram of
// managed memory. Each such call warns at compile time; the program runs and checks itself.
#include <cstdio>
#include <cstdlib>

#define CHECK(call)                                                                         \
    do {                                                                                    \
        cudaError_t err = (call);                                                           \
        if (err != cudaSuccess) {                                                           \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, cudaGetErrorString(err));    \
            exit(1);                                                                        \
        }                                                                                   \
    } while (0)

__global__ void histogram(const unsigned char* data, int n, unsigned int* bins) {
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += blockDim.x * gridDim.x)
        atomicAdd(&bins[data[i] % 16], 1u);
}

int main() {
    const int n = 1 << 16;
    unsigned char* data;
    unsigned int* bins;
    CHECK(cudaMallocManaged(&data, n));
    CHECK(cudaMallocManaged(&bins, 16 * sizeof(unsigned int)));
    for (int i = 0; i < n; ++i)
        data[i] = (unsigned char)(i * 7);
    for (int b = 0; b < 16; ++b)
        bins[b] = 0;

    CHECK(cudaThreadSetLimit(cudaLimitPrintfFifoSize, 1 << 22));
    size_t fifo = 0;
    CHECK(cudaThreadGetLimit(&fifo, cudaLimitPrintfFifoSize));
    CHECK(cudaThreadSetCacheConfig(cudaFuncCachePreferL1));
    cudaFuncCache cache;
    CHECK(cudaThreadGetCacheConfig(&cache));
    CHECK(cudaMemPrefetchAsync(data, n, 0));
    histogram<<<32, 256>>>(data, n, bins);
    CHECK(cudaGetLastError());
    CHECK(cudaThreadSynchronize());

    bool ok = fifo == (1 << 22) && cache == cudaFuncCachePreferL1;
    for (int b = 0; b < 16; ++b)
        ok = ok && bins[b] == n / 16;
    CHECK(cudaFree(data));
    CHECK(cudaFree(bins));
    CHECK(cudaThreadExit());
    printf(ok ? "Test passed\n" : "Test FAILED\n");
    return ok ? 0 : 1;
}
