// The cost of device functions per GPU thread and operation: atomics on one element per thread
// (no contention), on one counter for the whole grid (every worker contends), on a block's shared
// counter, and a plain read-modify-write beside them.

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int blocks = 256;
constexpr int threadsPerBlock = 256;
constexpr int threads = blocks * threadsPerBlock;
constexpr int operationsPerThread = 16;

__device__ int globalThread() { return int(blockIdx.x * blockDim.x + threadIdx.x); }

__global__ void plainAdds(int* counters) {
    volatile int* own = &counters[globalThread()];  // volatile: each add stays a load and a store
    for (int i = 0; i < operationsPerThread; ++i)
        *own = *own + 1;
}

__global__ void atomicAddsToOwnElement(int* counters) {
    for (int i = 0; i < operationsPerThread; ++i)
        atomicAdd(&counters[globalThread()], 1);
}

__global__ void atomicAddsToOneCounter(int* counters) {
    for (int i = 0; i < operationsPerThread; ++i)
        atomicAdd(&counters[0], 1);
}

__global__ void floatAtomicAddsToOneCounter(int* counters) {
    for (int i = 0; i < operationsPerThread; ++i)
        atomicAdd(reinterpret_cast<float*>(&counters[0]), 1.0f);
}

__global__ void atomicAddsToSharedCounter(int*) {
    __shared__ unsigned blockCount;  // never read: only the adds count
    for (int i = 0; i < operationsPerThread; ++i)
        atomicAdd_block(&blockCount, 1u);
}

template <void (*Kernel)(int*)>
void perOperation(benchmark::State& state) {
    const std::vector<int> zeros(threads);
    int* counters = nullptr;
    cudaMalloc(&counters, threads * sizeof(int));
    cudaMemcpy(counters, zeros.data(), threads * sizeof(int), cudaMemcpyHostToDevice);
    for (auto _ : state) {
        Kernel<<<dim3(blocks), dim3(threadsPerBlock)>>>(counters);
        cudaDeviceSynchronize();
    }
    cudaFree(counters);
    state.counters["per_operation"] = benchmark::Counter(double(threads) * operationsPerThread,
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}

#define PER_OPERATION(kernel, name) \
    BENCHMARK(perOperation<kernel>)->Name(name)->Unit(benchmark::kMillisecond)->UseRealTime()
PER_OPERATION(plainAdds, "PlainAdd");
PER_OPERATION(atomicAddsToOwnElement, "AtomicAddOwnElement");
PER_OPERATION(atomicAddsToOneCounter, "AtomicAddOneCounter");
PER_OPERATION(floatAtomicAddsToOneCounter, "FloatAtomicAddOneCounter");
PER_OPERATION(atomicAddsToSharedCounter, "AtomicAddSharedCounter");

}  // namespace

BENCHMARK_MAIN();
