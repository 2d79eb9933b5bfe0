// The host side of a program of two files: it launches a kernel and calls a device function that
// another file defines (separate compilation: -dc or -rdc=true, and a device link).
#include <cstdio>
#include <vector>

__global__ void scale(float* data, int n);
extern __device__ float factor(int i);

__global__ void addFactor(float* data, int n) {
    int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        data[i] += factor(i);
}

int main() {
    const int n = 1000;
    std::vector<float> h(n, 2.0f);
    float* d;
    cudaMalloc(&d, n * sizeof(float));
    cudaMemcpy(d, h.data(), n * sizeof(float), cudaMemcpyHostToDevice);
    scale<<<(n + 127) / 128, 128>>>(d, n);
    addFactor<<<(n + 127) / 128, 128>>>(d, n);
    cudaMemcpy(h.data(), d, n * sizeof(float), cudaMemcpyDeviceToHost);
    cudaFree(d);
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        const float f = 1.0f + float(i % 3);
        wrong += h[i] != 2.0f * f + f;
    }
    printf("%d of %d values wrong\n", wrong, n);
    return wrong == 0 && cudaGetLastError() == cudaSuccess ? 0 : 1;
}
