// The cost of the operations at which GPU threads meet, per thread: a warp shuffle, a vote, a
// barrier, and a block's sum by warp shuffles beside the same sum through shared memory and
// barriers. Items are thread-operations (or summed values), so the rate's inverse is the cost of one.
// Before it is timed, each kernel's output is compared with the same computed on the host: a
// difference stops the run.

#include "usable_gpu.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <numeric>
#include <vector>

namespace {

constexpr int blocks = 64;
constexpr int threads = 256;
constexpr int repeats = 16;
constexpr int lanes = 32;  // of a warp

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

// Each thread passes the barriers in one order: its compiler unrolls the loop.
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

// The same barriers in a loop that stays one, as a loop over a count known only at run time does.
__global__ void barriersInALoop(int* out, int rounds) {
    __shared__ int staged[threads];
    int value = int(threadIdx.x);
#pragma unroll 1
    for (int i = 0; i < rounds; ++i) {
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

// ---- The same on the host, per block: what each thread (or, for the sums, the block) writes.

using Values = std::vector<int>;

// One warp's lanes, each taking a value of the others', `repeats` times.
Values shuffled(int firstThread) {
    Values values(lanes);
    std::iota(values.begin(), values.end(), firstThread);
    for (int i = 0; i < repeats; ++i) {
        const Values before = values;
        for (int lane = 0; lane < lanes; ++lane)
            values[lane] += before[lane ^ (1 << (i % 5))];
    }
    return values;
}

Values expectedShuffles(const Values&) {
    Values out;
    for (int warp = 0; warp < threads / lanes; ++warp) {
        const Values warpValues = shuffled(warp * lanes);
        out.insert(out.end(), warpValues.begin(), warpValues.end());
    }
    return out;
}

Values expectedVotes(const Values&) {
    Values out(threads);
    for (int t = 0; t < threads; ++t) {
        unsigned bits = 0;
        for (int i = 0; i < repeats; ++i)
            for (int lane = 0; lane < lanes; ++lane)
                bits ^= unsigned((t / lanes * lanes + lane + i) % 3 == 0) << lane;
        out[t] = int(bits);
    }
    return out;
}

// Each round passes every value on to the thread before.
Values expectedBarriers(const Values&) {
    Values out(threads);
    for (int t = 0; t < threads; ++t)
        out[t] = (t + repeats) % threads;
    return out;
}

Values expectedSum(const Values& in) { return {std::accumulate(in.begin(), in.end(), 0)}; }

// Small values of both signs, different in every block.
Values inputOfBlock(int block) {
    Values in(threads);
    for (int t = 0; t < threads; ++t)
        in[t] = (block * threads + t) % 19 - 9;
    return in;
}

// The blocks' inputs, uploaded, and room for what the threads write.
struct Buffers {
    Buffers() {
        cudaMalloc(&in, blocks * threads * sizeof(int));
        cudaMalloc(&out, blocks * threads * sizeof(int));
        for (int block = 0; block < blocks; ++block)
            cudaMemcpy(in + block * threads, inputOfBlock(block).data(), threads * sizeof(int), cudaMemcpyHostToDevice);
    }
    ~Buffers() {
        cudaFree(in);
        cudaFree(out);
    }
    int* in = nullptr;
    int* out = nullptr;
};

struct Case {
    const char* name;
    void (*launch)(const Buffers&);
    Values (*expected)(const Values& blockInput);
    int itemsPerLaunch;
};

// Ends the run unless every block writes what the host makes of its input.
void requireHostResults(const Case& c, const Buffers& buffers) {
    c.launch(buffers);
    Values out(blocks * threads);
    cudaMemcpy(out.data(), buffers.out, out.size() * sizeof(int), cudaMemcpyDeviceToHost);
    for (int block = 0; block < blocks; ++block) {
        const Values want = c.expected(inputOfBlock(block));
        // A sum per block lies at the block's index, a value per thread at the thread's.
        const int* got = out.data() + (want.size() == 1 ? block : block * threads);
        for (std::size_t i = 0; i < want.size(); ++i)
            if (got[i] != want[i]) {
                std::cerr << "ERROR: " << c.name << ": block " << block << " wrote " << got[i] << " at " << i
                          << " instead of " << want[i] << std::endl;
                std::exit(1);
            }
    }
}

const Case cases[] = {
    {"ShufflePerThread", [](const Buffers& b) { shuffles<<<dim3(blocks), dim3(threads)>>>(b.out); },
     expectedShuffles, blocks * threads * repeats},
    {"VotePerThread", [](const Buffers& b) { votes<<<dim3(blocks), dim3(threads)>>>(b.out); }, expectedVotes,
     blocks * threads * repeats},
    {"BarrierPerThread", [](const Buffers& b) { barriers<<<dim3(blocks), dim3(threads)>>>(b.out); },
     expectedBarriers, blocks * threads * repeats * 2},
    {"BarrierInALoopPerThread",
     [](const Buffers& b) { barriersInALoop<<<dim3(blocks), dim3(threads)>>>(b.out, repeats); }, expectedBarriers,
     blocks * threads * repeats * 2},
    {"BlockSumByShuffles", [](const Buffers& b) { sumByShuffles<<<dim3(blocks), dim3(threads)>>>(b.in, b.out); },
     expectedSum, blocks * threads},
    {"BlockSumBySharedMemory",
     [](const Buffers& b) { sumBySharedMemory<<<dim3(blocks), dim3(threads)>>>(b.in, b.out); }, expectedSum,
     blocks * threads},
};

void Run(benchmark::State& state, const Case& c, bool check) {
    const Buffers buffers;
    if (check)
        requireHostResults(c, buffers);
    for (auto _ : state) {
        c.launch(buffers);
        cudaDeviceSynchronize();
    }
    state.SetItemsProcessed(state.iterations() * c.itemsPerLaunch);
}

}  // namespace

int main(int argc, char** argv) {
    if (!usableGpu("the warp operations and barriers"))
        return 1;
    std::vector<bool> checked(std::size(cases), false);  // each kernel once, as it first runs
    for (std::size_t i = 0; i < std::size(cases); ++i)
        benchmark::RegisterBenchmark(cases[i].name, [i, &checked](benchmark::State& state) {
            Run(state, cases[i], !checked[i]);
            checked[i] = true;
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
