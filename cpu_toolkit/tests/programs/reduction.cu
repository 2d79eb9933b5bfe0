// A sum by tree reduction in dynamic shared memory, one partial sum per block, finished on the host.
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
    reduce<<<blocks, threads, threads * sizeof(int)>>>(dIn, dOut, n);
    std::vector<int> partial(blocks);
    cudaMemcpy(partial.data(), dOut, blocks * sizeof(int), cudaMemcpyDeviceToHost);
    cudaFree(dIn);
    cudaFree(dOut);
    long long sum = 0;
    for (int p : partial)
        sum += p;
    printf("sum %lld, expected %lld: %s\n", sum, expected, cudaGetErrorString(cudaGetLastError()));
    return sum == expected ? 0 : 1;
}
