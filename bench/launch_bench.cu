// The cost of launching a kernel that does nothing, in one block.
#include "launch.h"

#include <benchmark/benchmark.h>

namespace {

__global__ void emptyKernel(int) {}

void EmptyLaunch(benchmark::State& state) {
    for (auto _ : state) {
        LAUNCH_KERNEL(emptyKernel, dim3(1), dim3(1), 0);
        cudaDeviceSynchronize();
    }
}
BENCHMARK(EmptyLaunch)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
