// The same arithmetic in a kernel of each form the plugin compiles (threads one after another,
// loops over the block's threads, coroutines), for the test of the processor targets: built with
// nvcc's default -fmad=true, as a user builds, and run once for each target CPU_RUNTIME_TARGET
// caps. Prints per kernel whether the operations rounded as written (__fmul_rn, __fadd_rn,
// __fmaf_rn) gave the host's bits, and whether a * b + c, which -fmad=true lets the compiler fuse,
// was fused: only a target with FMA instructions does.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int blocks = 4, threads = 64, n = blocks * threads;

struct Operands {
    const float* a;
    const float* b;
    const float* c;
    float* written;
    float* contracted;
};

__device__ void compute(const Operands& o, int i, float a) {
    o.written[i] = __fadd_rn(__fmul_rn(a, o.b[i]), __fmaf_rn(a, o.c[i], o.b[i]));
    o.contracted[i] = a * o.b[i] + o.c[i];
}

__global__ void oneAfterAnother(Operands o) {
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    compute(o, i, o.a[i]);
}

// A barrier: loops over the block's threads.
__global__ void inLoops(Operands o) {
    __shared__ float a[threads];
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    a[threadIdx.x] = o.a[i];
    __syncthreads();
    compute(o, i, a[threadIdx.x]);
}

// A vote: a coroutine per thread.
__global__ void asCoroutines(Operands o) {
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    const float a = o.a[i];
    if (__any_sync(0xffffffff, a > 0.0f))
        compute(o, i, a);
}

bool sameBits(float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; }

}  // namespace

int main() {
    std::vector<float> a(n), b(n), c(n);
    for (int i = 0; i < n; ++i) {
        a[i] = 1.0f + float(i) / 3.0f;
        b[i] = 1.0f / float(i + 7);
        c[i] = -float(i % 5) / 7.0f;
    }
    float* device = nullptr;
    cudaMalloc(&device, 5 * n * sizeof(float));
    const Operands o{device, device + n, device + 2 * n, device + 3 * n, device + 4 * n};
    cudaMemcpy(device, a.data(), n * sizeof(float), cudaMemcpyHostToDevice);
    cudaMemcpy(device + n, b.data(), n * sizeof(float), cudaMemcpyHostToDevice);
    cudaMemcpy(device + 2 * n, c.data(), n * sizeof(float), cudaMemcpyHostToDevice);
    const struct {
        const char* name;
        void (*launch)(const Operands&);
    } kernels[] = {{"oneAfterAnother", [](const Operands& o) { oneAfterAnother<<<blocks, threads>>>(o); }},
                   {"inLoops", [](const Operands& o) { inLoops<<<blocks, threads>>>(o); }},
                   {"asCoroutines", [](const Operands& o) { asCoroutines<<<blocks, threads>>>(o); }}};
    for (const auto& kernel : kernels) {
        cudaMemset(device + 3 * n, 0, 2 * n * sizeof(float));
        kernel.launch(o);
        std::vector<float> written(n), contracted(n);
        cudaMemcpy(written.data(), o.written, n * sizeof(float), cudaMemcpyDeviceToHost);
        cudaMemcpy(contracted.data(), o.contracted, n * sizeof(float), cudaMemcpyDeviceToHost);
        int asWritten = 0, fused = 0, unfused = 0;
        for (int i = 0; i < n; ++i) {
            volatile float product = a[i] * b[i], second = std::fma(a[i], c[i], b[i]);
            asWritten += sameBits(written[i], product + second);
            fused += sameBits(contracted[i], std::fma(a[i], b[i], c[i]));
            volatile float alone = a[i] * b[i];
            unfused += sameBits(contracted[i], alone + c[i]);
        }
        std::printf("%s: %s as written, a * b + c %s\n", kernel.name, asWritten == n ? "rounded" : "NOT rounded",
                    fused == n ? "fused" : unfused == n ? "unfused" : "neither fused nor unfused");
    }
    const cudaError_t error = cudaGetLastError();
    if (error != cudaSuccess)
        std::printf("%s\n", cudaGetErrorString(error));
    return error == cudaSuccess ? 0 : 1;
}
