// Half precision as the samples use it: y = a*x + y on __half2 pairs, a dot product of bfloat16
// vectors summed in float by atomicAdd, and a warp's sum of halves by shuffles.
#include <cuda_bf16.h>
#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include <cmath>
#include <cstdio>

__global__ void haxpy(int n, __half a, const __half2* x, __half2* y) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        y[i] = __hfma2(__half2half2(a), x[i], y[i]);
}

__global__ void bf16Dot(int n, const __nv_bfloat16* x, const __nv_bfloat16* y, float* result) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        atomicAdd(result, __bfloat162float(x[i]) * __bfloat162float(y[i]));
}

__global__ void warpSum(const __half* values, __half* sum) {
    __half v = values[threadIdx.x];
    for (int offset = 16; offset > 0; offset /= 2)
        v += __shfl_xor_sync(0xffffffff, v, offset);
    if (threadIdx.x == 0)
        *sum = v;
}

int main() {
    const int pairs = 512, n = 1024;
    __half2 *x, *y;
    __nv_bfloat16 *u, *v;
    __half *lanes, *sum;
    float* dot;
    cudaMallocManaged(&x, pairs * sizeof(__half2));
    cudaMallocManaged(&y, pairs * sizeof(__half2));
    cudaMallocManaged(&u, n * sizeof(__nv_bfloat16));
    cudaMallocManaged(&v, n * sizeof(__nv_bfloat16));
    cudaMallocManaged(&lanes, 32 * sizeof(__half));
    cudaMallocManaged(&sum, sizeof(__half));
    cudaMallocManaged(&dot, sizeof(float));
    for (int i = 0; i < pairs; ++i) {
        x[i] = __floats2half2_rn(1.0f, 2.0f);
        y[i] = __floats2half2_rn(float(i), 0.5f);
    }
    for (int i = 0; i < n; ++i) {
        u[i] = __float2bfloat16(0.5f);
        v[i] = __float2bfloat16(i % 2 ? 2.0f : -2.0f);
    }
    for (int i = 0; i < 32; ++i)
        lanes[i] = __int2half_rn(i);
    *dot = 0;
    haxpy<<<(pairs + 127) / 128, 128>>>(pairs, __float2half(3.0f), x, y);
    bf16Dot<<<n / 256, 256>>>(n, u, v, dot);
    warpSum<<<1, 32>>>(lanes, sum);
    cudaError_t status = cudaDeviceSynchronize();
    bool passed = status == cudaSuccess;
    for (int i = 0; i < pairs && passed; ++i)
        passed = __low2float(y[i]) == float(i) + 3 && __high2float(y[i]) == 6.5f;
    passed = passed && *dot == 0.0f && __half2float(*sum) == 496.0f;
    printf("half precision: %s\n", passed ? "passed" : "FAILED");
    return passed ? 0 : 1;
}
