// The cost of the operations at which GPU threads meet, per thread: a warp shuffle, a vote, a
// barrier, and a block's sum by warp shuffles beside the same sum through shared memory and
// barriers. Items are thread-operations (or summed values), so the rate's inverse is the cost of one.

#include <benchmark/benchmark.h>

namespace {

constexpr int blocks = 64;
constexpr int threads = 256;
constexpr int repeats = 16;

__global__ void shuffles(int* out) {
    int value = int(threadIdx.x);
    for (int i = 0; i < repeats; ++i)
        value += __shfl_xor_sync(0xffffffff, value, 1 << (i % 5));
    out[blockIdx.x * blockDim.x + threadIdx.x] = value;
}

__global__ void votes(int* out) {
    unsigned bits = 0;
    for (int i = 0; i < repeats; ++i)
        bits ^= __ballot_sync(0xffffffff, (threadIdx.x + i) % 3 == 0);
    out[blockIdx.x * blockDim.x + threadIdx.x] = int(bits);
}

__global__ void barriers(int* out) {
    __shared__ int staged[threads];
    int value = int(threadIdx.x);
    for (int i = 0; i < repeats; ++i) {
        staged[threadIdx.x] = value;
        __syncthreads();
        value = staged[(threadIdx.x + 1) % threads];
        __syncthreads();
    }
    out[blockIdx.x * blockDim.x + threadIdx.x] = value;
}

// Each warp sums by shuffles, then the first warp sums the warps' sums.
__global__ void sumByShuffles(const int* in, int* out) {
    __shared__ int warpSums[threads / 32];
    int value = in[blockIdx.x * blockDim.x + threadIdx.x];
    for (int offset = 16; offset > 0; offset /= 2)
        value += __shfl_down_sync(0xffffffff, value, offset);
    if (threadIdx.x % 32 == 0)
        warpSums[threadIdx.x / 32] = value;
    __syncthreads();
    if (threadIdx.x < 32) {
        value = threadIdx.x < threads / 32 ? warpSums[threadIdx.x] : 0;
        for (int offset = 16; offset > 0; offset /= 2)
            value += __shfl_down_sync(0xffffffff, value, offset);
        if (threadIdx.x == 0)
            out[blockIdx.x] = value;
    }
}

// The tree of the classic shared-memory reduction, a barrier per level.
__global__ void sumBySharedMemory(const int* in, int* out) {
    __shared__ int partial[threads];
    partial[threadIdx.x] = in[blockIdx.x * blockDim.x + threadIdx.x];
    __syncthreads();
    for (unsigned half = blockDim.x / 2; half > 0; half /= 2) {
        if (threadIdx.x < half)
            partial[threadIdx.x] += partial[threadIdx.x + half];
        __syncthreads();
    }
    if (threadIdx.x == 0)
        out[blockIdx.x] = partial[0];
}

struct Buffers {
    Buffers() {
        cudaMalloc(&in, blocks * threads * sizeof(int));
        cudaMalloc(&out, blocks * threads * sizeof(int));
    }
    ~Buffers() {
        cudaFree(in);
        cudaFree(out);
    }
    int* in = nullptr;
    int* out = nullptr;
};

void Run(benchmark::State& state, void (*launch)(const Buffers&), int itemsPerLaunch) {
    const Buffers buffers;
    for (auto _ : state)
        launch(buffers);
    state.SetItemsProcessed(state.iterations() * itemsPerLaunch);
}

void ShufflePerThread(benchmark::State& state) {
    Run(state, [](const Buffers& b) { shuffles<<<dim3(blocks), dim3(threads)>>>(b.out); },
        blocks * threads * repeats);
}
void VotePerThread(benchmark::State& state) {
    Run(state, [](const Buffers& b) { votes<<<dim3(blocks), dim3(threads)>>>(b.out); },
        blocks * threads * repeats);
}
void BarrierPerThread(benchmark::State& state) {
    Run(state, [](const Buffers& b) { barriers<<<dim3(blocks), dim3(threads)>>>(b.out); },
        blocks * threads * repeats * 2);
}
void BlockSumByShuffles(benchmark::State& state) {
    Run(state, [](const Buffers& b) { sumByShuffles<<<dim3(blocks), dim3(threads)>>>(b.in, b.out); },
        blocks * threads);
}
void BlockSumBySharedMemory(benchmark::State& state) {
    Run(state, [](const Buffers& b) { sumBySharedMemory<<<dim3(blocks), dim3(threads)>>>(b.in, b.out); },
        blocks * threads);
}
BENCHMARK(ShufflePerThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(VotePerThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BarrierPerThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BlockSumByShuffles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BlockSumBySharedMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
