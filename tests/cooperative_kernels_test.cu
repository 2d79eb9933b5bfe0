// Kernels whose threads cooperate: shared memory, barriers, dynamic shared memory and constant
// memory, checked against plain loops; and what the CPU runtime refuses of them.
#include "gpu_test_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr int reductionThreads = 256;

// Each block sums its 256 inputs in shared memory, halving the active threads at each barrier.
__global__ void sumBlocks(const float* in, float* sums, int n) {
    __shared__ float partial[reductionThreads];
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    partial[threadIdx.x] = i < n ? in[i] : 0.0f;
    __syncthreads();
    for (unsigned half = blockDim.x / 2; half > 0; half /= 2) {
        if (threadIdx.x < half)
            partial[threadIdx.x] += partial[threadIdx.x + half];
        __syncthreads();
    }
    if (threadIdx.x == 0)
        sums[blockIdx.x] = partial[0];
}

constexpr int tile = 16;

// out (h x w) = transpose of in (w x h), through a padded tile so that both accesses are in rows.
__global__ void transpose(const float* in, float* out, int w, int h) {
    __shared__ float block[tile][tile + 1];
    int x = int(blockIdx.x * tile + threadIdx.x);
    int y = int(blockIdx.y * tile + threadIdx.y);
    if (x < w && y < h)
        block[threadIdx.y][threadIdx.x] = in[x + w * y];
    __syncthreads();
    x = int(blockIdx.y * tile + threadIdx.x);
    y = int(blockIdx.x * tile + threadIdx.y);
    if (x < h && y < w)
        out[x + h * y] = block[threadIdx.x][threadIdx.y];
}

// Reverses each block's part of `data` through dynamic shared memory of blockDim.x ints.
__global__ void reverseInBlocks(int* data) {
    extern __shared__ int staged[];
    const unsigned base = blockIdx.x * blockDim.x;
    staged[threadIdx.x] = data[base + threadIdx.x];
    __syncthreads();
    data[base + threadIdx.x] = staged[blockDim.x - 1 - threadIdx.x];
}

__constant__ float weights[8];

__global__ void weigh(const float* in, float* out, int n) {
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n)
        out[i] = in[i] * weights[i % 8];
}

TEST(CooperativeKernels, ABlockWideReductionSumsEachBlock) {
    SKIP_WITHOUT_GPU();
    for (const int n : {1, 255, 256, 1000, 100000}) {  // 391 blocks run at once on the workers
        std::vector<float> in(n);
        for (int i = 0; i < n; ++i)
            in[i] = float(i % 97);
        const int blocks = (n + reductionThreads - 1) / reductionThreads;
        const DeviceVector<float> deviceIn(in);
        const DeviceVector<float> sums(blocks);
        cudaGetLastError();
        sumBlocks<<<dim3(blocks), dim3(reductionThreads)>>>(deviceIn.data, sums.data, n);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess) << n;
        const std::vector<float> result = sums.download();
        for (int b = 0; b < blocks; ++b) {
            const int first = b * reductionThreads, last = std::min(n, first + reductionThreads);
            EXPECT_EQ(result[b], std::accumulate(in.begin() + first, in.begin() + last, 0.0f)) << n << ", block " << b;
        }
    }
}

TEST(CooperativeKernels, ATiledTransposeOfSizesThatAreNoMultipleOfTheTile) {
    SKIP_WITHOUT_GPU();
    for (const auto& [w, h] : {std::pair{1, 1}, {16, 16}, {37, 53}, {300, 7}}) {
        std::vector<float> in(std::size_t(w) * h);
        std::iota(in.begin(), in.end(), 0.0f);
        const DeviceVector<float> deviceIn(in);
        const DeviceVector<float> out(in.size());
        cudaGetLastError();
        const dim3 grid((w + tile - 1) / tile, (h + tile - 1) / tile);
        transpose<<<grid, dim3(tile, tile)>>>(deviceIn.data, out.data, w, h);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        const std::vector<float> result = out.download();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(result[y + std::size_t(h) * x], in[x + std::size_t(w) * y]) << w << " x " << h << " at " << x << "," << y;
    }
}

TEST(CooperativeKernels, DynamicSharedMemoryHasTheLaunchsSizeInEachBlock) {
    SKIP_WITHOUT_GPU();
    for (const unsigned threads : {1u, 100u, 1024u}) {
        const unsigned blocks = 50;
        std::vector<int> data(std::size_t(threads) * blocks);
        std::iota(data.begin(), data.end(), 0);
        const DeviceVector<int> device(data);
        cudaGetLastError();
        reverseInBlocks<<<dim3(blocks), dim3(threads), threads * sizeof(int)>>>(device.data);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess) << threads;
        const std::vector<int> result = device.download();
        for (std::size_t i = 0; i < data.size(); ++i)
            ASSERT_EQ(result[i], int(i / threads * threads + (threads - 1 - i % threads))) << threads << ", " << i;
    }
}

TEST(CooperativeKernels, ConstantMemoryIsSetAndReadThroughItsSymbol) {
    SKIP_WITHOUT_GPU();
    const float host[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(cudaMemcpyToSymbol(weights, host, sizeof host), cudaSuccess);
    const float two[2] = {-1, -2};
    ASSERT_EQ(cudaMemcpyToSymbol(weights, two, sizeof two, 6 * sizeof(float)), cudaSuccess);
    float back[8] = {};
    ASSERT_EQ(cudaMemcpyFromSymbol(back, weights, sizeof back), cudaSuccess);
    const float expected[8] = {1, 2, 3, 4, 5, 6, -1, -2};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(back[i], expected[i]) << i;

    const int n = 1000;
    const DeviceVector<float> in(std::vector<float>(n, 0.5f));
    const DeviceVector<float> out(n);
    weigh<<<dim3((n + 127) / 128), dim3(128)>>>(in.data, out.data, n);
    const std::vector<float> result = out.download();
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(result[i], 0.5f * expected[i % 8]) << i;

    struct Case {
        const char* name;
        cudaError_t result, expected;
    } cases[] = {
        {"past the end", cudaMemcpyToSymbol(weights, host, sizeof host, 4), cudaErrorInvalidValue},
        {"offset past the end", cudaMemcpyFromSymbol(back, weights, 4, 9 * sizeof(float)), cudaErrorInvalidValue},
        {"null source", cudaMemcpyToSymbol(weights, nullptr, 4), cudaErrorInvalidValue},
        {"wrong direction", cudaMemcpyToSymbol(weights, host, 4, 0, cudaMemcpyDeviceToHost),
         cudaErrorInvalidMemcpyDirection},
        {"device to device from host memory", cudaMemcpyToSymbol(weights, host, 4, 0, cudaMemcpyDeviceToDevice),
         cudaErrorInvalidValue},
        {"device to device", cudaMemcpyFromSymbol(in.data, weights, 4, 0, cudaMemcpyDeviceToDevice), cudaSuccess},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    cudaGetLastError();
}

__device__ int globalThread() { return int((blockIdx.x * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x); }

// Threads that return count as arrived at the barriers the others meet, as on a GPU since sm_70:
// those left read after the barrier what the others wrote before it.
__global__ void halfReturnsEarly(int* data) {
    if (threadIdx.x >= blockDim.x / 2)
        return;
    data[globalThread()] = 1;
    __syncthreads();
    data[globalThread() + blockDim.x / 2] = data[globalThread() ^ 1] + 1;
}

__global__ void firstReturnsEarly(int* data) {
    if (threadIdx.x == 0)
        return;
    data[globalThread()] = 1;
    __syncthreads();
    data[globalThread() + blockDim.x] = data[globalThread() - 1] + 1;
}

TEST(CooperativeKernels, ThreadsThatReturnCountAsArrivedAtTheBarriers) {
    SKIP_WITHOUT_GPU();
    std::vector<int> half(64 * 4, 0), first(64 * 4, 0);
    for (int b = 0; b < 4; ++b)
        for (int t = 0; t < 32; ++t) {
            half[b * 64 + t] = 1;
            half[b * 64 + t + 32] = 2;
        }
    for (int t = 1; t < 64; ++t)
        first[t] = 1;
    for (int t = 1; t < 64; ++t)
        first[t + 64] = first[t - 1] + 1;
    struct Case {
        const char* kernel;
        void (*launch)(int*);
        const std::vector<int>& expected;
    } cases[] = {
        {"halfReturnsEarly", [](int* d) { halfReturnsEarly<<<dim3(4), dim3(64)>>>(d); }, half},
        {"firstReturnsEarly", [](int* d) { firstReturnsEarly<<<dim3(1), dim3(64)>>>(d); }, first},
    };
    for (const Case& c : cases) {
        DeviceVector<int> data(64 * 4);
        c.launch(data.data);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess) << c.kernel;
        EXPECT_EQ(data.download(), c.expected) << c.kernel;
    }
}

#ifdef CPU_STAND_IN
// Faults a GPU does not report: it hangs or goes wrong. The stand-in fails the launch.

__global__ void evenAndOddWaitApart(int* data) {
    if (threadIdx.x % 2 == 0) {
        data[globalThread()] = 1;
        __syncthreads();
    } else {
        __syncthreads();
        data[globalThread()] = 2;
    }
}

TEST(CooperativeKernels, ThreadsThatWaitAtDifferentBarriersFailTheLaunch) {
    struct Case {
        const char* kernel;
        void (*launch)(int*);
        const char* expected;
    } cases[] = {
        {"evenAndOddWaitApart", [](int* d) { evenAndOddWaitApart<<<dim3(3), dim3(32, 2)>>>(d); },
         "waits at __syncthreads() in tests/cooperative_kernels_test.cu:"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runInChild([&c] {
            DeviceVector<int> data(64 * 4);
            c.launch(data.data);
            const cudaError_t error = cudaGetLastError();
            const cudaError_t synchronised = cudaDeviceSynchronize();
            sumBlocks<<<dim3(1), dim3(reductionThreads)>>>(reinterpret_cast<float*>(data.data), reinterpret_cast<float*>(data.data), 0);
            std::printf("%d %d %d\n", int(error), int(synchronised), int(cudaGetLastError()));
            std::fflush(stdout);
        });
        EXPECT_EQ(run.out, "719 719 719\n") << c.kernel << ": a launch failure, kept as a GPU keeps it";
        EXPECT_EQ(run.err.rfind(std::string("ERROR: kernel ") + c.kernel + ", block (", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line per launch: " << run.err;
    }
}
#endif

TEST(CooperativeKernels, AtMost48KiBOfDynamicSharedMemoryPerBlock) {
    SKIP_WITHOUT_GPU();
    DeviceVector<int> data(std::vector<int>(1, 7));
    struct Case {
        std::size_t bytes;
        cudaError_t expected;
    } cases[] = {{48 * 1024, cudaSuccess}, {48 * 1024 + 1, cudaErrorInvalidValue}, {std::size_t(1) << 40, cudaErrorInvalidValue}};
    for (const Case& c : cases) {
        cudaGetLastError();
        reverseInBlocks<<<dim3(1), dim3(1), c.bytes>>>(data.data);
        EXPECT_EQ(cudaGetLastError(), c.expected) << c.bytes;
    }
}

}  // namespace
