// A sum by tree reduction in dynamic shared memory, one partial sum per block, finished on the host:
// by a loop of barriers, and in the samples' fastest form, the steps unrolled for the block size
// and the last warp's synchronised by __syncwarp.
#include <cstdio>
#include <vector>

__global__ void reduce(const int* in, int* out, int n) {
    extern __shared__ int sdata[];
    unsigned int tid = threadIdx.x;
    unsigned int i = blockIdx.x * blockDim.x * 2 + threadIdx.x;
    int v = 0;
    if (i < n)
        v = in[i];
    if (i + blockDim.x < n)
        v += in[i + blockDim.x];
    sdata[tid] = v;
    __syncthreads();
    for (unsigned int s = blockDim.x / 2; s > 0; s >>= 1) {
        if (tid < s)
            sdata[tid] += sdata[tid + s];
        __syncthreads();
    }
    if (tid == 0)
        out[blockIdx.x] = sdata[0];
}

template <unsigned int blockSize>
__device__ void warpReduce(volatile int* sdata, unsigned int tid) {
    int v = sdata[tid];
    for (unsigned int s = blockSize >= 64 ? 32 : 16; s > 0; s >>= 1) {
        v += sdata[tid + s];
        __syncwarp();
        sdata[tid] = v;
        __syncwarp();
    }
}

template <unsigned int blockSize>
__global__ void reduceUnrolled(const int* in, int* out, int n) {
    extern __shared__ int sdata[];
    unsigned int tid = threadIdx.x;
    unsigned int i = blockIdx.x * blockSize * 2 + threadIdx.x;
    int v = 0;
    if (i < n)
        v = in[i];
    if (i + blockSize < n)
        v += in[i + blockSize];
    sdata[tid] = v;
    __syncthreads();
    if (blockSize >= 512) {
        if (tid < 256)
            sdata[tid] += sdata[tid + 256];
        __syncthreads();
    }
    if (blockSize >= 256) {
        if (tid < 128)
            sdata[tid] += sdata[tid + 128];
        __syncthreads();
    }
    if (blockSize >= 128) {
        if (tid < 64)
            sdata[tid] += sdata[tid + 64];
        __syncthreads();
    }
    if (tid < 32)
        warpReduce<blockSize>(sdata, tid);
    if (tid == 0)
        out[blockIdx.x] = sdata[0];
}

int main() {
    const int n = 10007, threads = 128;
    const int blocks = (n + threads * 2 - 1) / (threads * 2);
    std::vector<int> h(n);
    long long expected = 0;
    for (int i = 0; i < n; ++i) {
        h[i] = i % 19 - 9;
        expected += h[i];
    }
    int *dIn, *dOut;
    cudaMalloc(&dIn, n * sizeof(int));
    cudaMalloc(&dOut, blocks * sizeof(int));
    cudaMemcpy(dIn, h.data(), n * sizeof(int), cudaMemcpyHostToDevice);
    int wrong = 0;
    for (bool unrolled : {false, true}) {
        cudaMemset(dOut, 0, blocks * sizeof(int));
        if (unrolled)
            reduceUnrolled<threads><<<blocks, threads, threads * sizeof(int)>>>(dIn, dOut, n);
        else
            reduce<<<blocks, threads, threads * sizeof(int)>>>(dIn, dOut, n);
        std::vector<int> partial(blocks);
        cudaMemcpy(partial.data(), dOut, blocks * sizeof(int), cudaMemcpyDeviceToHost);
        long long sum = 0;
        for (int p : partial)
            sum += p;
        const cudaError_t error = cudaGetLastError();
        printf("%s sum %lld, expected %lld: %s\n", unrolled ? "unrolled" : "looped", sum, expected,
               cudaGetErrorString(error));
        wrong += sum != expected || error != cudaSuccess;
    }
    cudaFree(dIn);
    cudaFree(dOut);
    return wrong == 0 ? 0 : 1;
}
