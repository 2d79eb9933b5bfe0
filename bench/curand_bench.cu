// cuRAND's host API against the plain loop it rests on: 16M uniform floats by curandGenerateUniform
// of a device generator, and by one device-API state drawn in turn on the processor, for each
// generator. The ratio of the two is the library's gain from its parallel fill.
#include <benchmark/benchmark.h>
#include <curand.h>
#include <curand_kernel.h>

#include <vector>

namespace {

constexpr size_t count = size_t(1) << 24;

template <curandRngType_t type>
void GenerateUniform(benchmark::State& state) {
    float* values;
    cudaMalloc((void**)&values, count * sizeof(float));
    curandGenerator_t generator;
    curandCreateGenerator(&generator, type);
    for (auto _ : state) {
        curandGenerateUniform(generator, values, count);
        cudaDeviceSynchronize();
    }
    curandDestroyGenerator(generator);
    cudaFree(values);
    state.SetItemsProcessed(state.iterations() * count);
}

template <class State>
void PlainLoop(benchmark::State& state) {
    std::vector<float> values(count);
    State generator;
    curand_init(0, 0, 0, &generator);
    for (auto _ : state) {
        for (float& value : values) value = curand_uniform(&generator);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(GenerateUniform<CURAND_RNG_PSEUDO_XORWOW>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainLoop<curandStateXORWOW_t>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GenerateUniform<CURAND_RNG_PSEUDO_PHILOX4_32_10>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainLoop<curandStatePhilox4_32_10_t>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GenerateUniform<CURAND_RNG_PSEUDO_MRG32K3A>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainLoop<curandStateMRG32k3a_t>)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
