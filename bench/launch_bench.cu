// The cost of launching a kernel that does nothing, in one block.
#include <benchmark/benchmark.h>

namespace {

__global__ void emptyKernel(int) {}

void EmptyLaunch(benchmark::State& state) {
    for (auto _ : state) {
        emptyKernel<<<dim3(1), dim3(1)>>>(0);
        cudaDeviceSynchronize();
    }
}
BENCHMARK(EmptyLaunch)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
