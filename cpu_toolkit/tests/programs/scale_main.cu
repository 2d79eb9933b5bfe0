// The host side of a program of two files: it launches a kernel and calls a device function that
// another file defines (separate compilation: -dc or -rdc=true, and a device link).
#include <cstdio>
#include <vector>

__global__ void scale(float* data, int n);
extern __device__ float factor(int i);
extern __device__ float nextInBlock(float* staged, float value);

__global__ void addFactor(float* data, int n) {
    int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        data[i] += factor(i);
}

constexpr int threads = 128;

// Adds the value of the block's first thread, through a barrier of its own, and the next thread's,
// through the other file's function.
__global__ void addFirstAndNext(float* data, int n) {
    __shared__ float staged[threads];
    __shared__ float first;
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    const float value = i < n ? data[i] : 0.0f;
    if (threadIdx.x == 0)
        first = value;
    __syncthreads();
    const float next = nextInBlock(staged, value);
    if (i < n)
        data[i] = value + first + next;
}

int main() {
    const int n = 1000;
    std::vector<float> h(n, 2.0f);
    float* d;
    cudaMalloc(&d, n * sizeof(float));
    cudaMemcpy(d, h.data(), n * sizeof(float), cudaMemcpyHostToDevice);
    scale<<<(n + threads - 1) / threads, threads>>>(d, n);
    addFactor<<<(n + threads - 1) / threads, threads>>>(d, n);
    addFirstAndNext<<<(n + threads - 1) / threads, threads>>>(d, n);
    cudaMemcpy(h.data(), d, n * sizeof(float), cudaMemcpyDeviceToHost);
    cudaFree(d);
    std::vector<float> scaled(n);
    for (int i = 0; i < n; ++i) {
        const float f = 1.0f + float(i % 3);
        scaled[i] = 2.0f * f + f;
    }
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        const int first = i / threads * threads, next = first + (i + 1) % threads;
        wrong += h[i] != scaled[i] + scaled[first] + (next < n ? scaled[next] : 0.0f);
    }
    printf("%d of %d values wrong\n", wrong, n);
    return wrong == 0 && cudaGetLastError() == cudaSuccess ? 0 : 1;
}
