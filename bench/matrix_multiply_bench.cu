// A square matrix multiply two ways, as courses write them: one thread per output reading both
// operands from device memory, and the tiled kernel that stages a tile of each operand in shared
// memory, two barriers per tile. Both add the products in the same order, so they give the same
// bits, and those of a plain loop on the host; the run stops where they do not. On the CPU
// backend both run again with the alignment check, which costs every access a test.

#include "usable_gpu.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <vector>

#define MULTIPLY_VARIANT unchecked
#define MULTIPLY_SUFFIX ""
#include "matrix_multiply_kernels.cuh"

#ifdef ALIGNMENT_CHECKED_KERNELS
extern const NamedKernel alignmentCheckedKernels[2];
#endif

namespace {

// Every kernel timed: as it is, and with the alignment check where it is built.
const std::vector<NamedKernel>& kernels() {
    static const std::vector<NamedKernel> all = {unchecked::kernels[0], unchecked::kernels[1],
#ifdef ALIGNMENT_CHECKED_KERNELS
                                                 alignmentCheckedKernels[0], alignmentCheckedKernels[1]
#endif
    };
    return all;
}

std::vector<float> randomMatrix(int n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::vector<float> m(std::size_t(n) * n);
    for (float& value : m)
        value = uniform(generator);
    return m;
}

// The products in the kernels' order, each rounded before it is added.
std::vector<float> multiplyOnHost(const std::vector<float>& a, const std::vector<float>& b, int n) {
    std::vector<float> c(a.size());
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < n; ++k)
                sum += a[std::size_t(row) * n + k] * b[std::size_t(k) * n + col];
            c[std::size_t(row) * n + col] = sum;
        }
    return c;
}

// Two random n x n matrices on the device, and room for their product. Made once per size, when
// every kernel is checked against the host's loop: the run ends unless each gives its very bits.
class Operands {
public:
    explicit Operands(int n) : n_(n), bytes_(std::size_t(n) * n * sizeof(float)) {
        const std::vector<float> a = randomMatrix(n, 1), b = randomMatrix(n, 2);
        cudaMalloc(&a_, bytes_);
        cudaMalloc(&b_, bytes_);
        cudaMalloc(&c_, bytes_);
        cudaMemcpy(a_, a.data(), bytes_, cudaMemcpyHostToDevice);
        cudaMemcpy(b_, b.data(), bytes_, cudaMemcpyHostToDevice);
        const std::vector<float> expected = multiplyOnHost(a, b, n);
        for (const NamedKernel& k : kernels())
            requireBits(k, expected);
    }
    ~Operands() {
        cudaFree(a_);
        cudaFree(b_);
        cudaFree(c_);
    }
    Operands(const Operands&) = delete;
    Operands& operator=(const Operands&) = delete;

    void multiply(Launch launch) const {
        launch(dim3(unsigned(n_ / tile), unsigned(n_ / tile)), dim3(tile, tile), a_, b_, c_, n_);
        cudaDeviceSynchronize();
    }

private:
    void requireBits(const NamedKernel& k, const std::vector<float>& expected) const {
        cudaMemset(c_, 0, bytes_);
        multiply(k.launch);
        std::vector<float> c(expected.size());
        cudaMemcpy(c.data(), c_, bytes_, cudaMemcpyDeviceToHost);
        if (const cudaError_t error = cudaGetLastError(); error != cudaSuccess) {
            std::cerr << "ERROR: " << k.name << ": " << cudaGetErrorString(error) << std::endl;
            std::exit(1);
        }
        for (std::size_t i = 0; i < c.size(); ++i)
            if (std::memcmp(&c[i], &expected[i], sizeof(float)) != 0) {
                std::cerr << "ERROR: " << k.name << " differs from the host's loop at element " << i << " of "
                          << c.size() << ": " << std::hexfloat << c[i] << " instead of " << expected[i] << std::endl;
                std::exit(1);
            }
    }

    int n_;
    std::size_t bytes_;
    float* a_ = nullptr;
    float* b_ = nullptr;
    float* c_ = nullptr;
};

const Operands& operands(int n) {
    static std::map<int, Operands> made;
    return made.try_emplace(n, n).first->second;
}

void timeMultiply(benchmark::State& state, Launch launch) {
    const Operands& m = operands(int(state.range(0)));
    for (auto _ : state)
        m.multiply(launch);
}

}  // namespace

// Argument: the matrices' side, a multiple of the tile; one where the tiled kernel's blocks on
// fibers take about half a second with one worker.
int main(int argc, char** argv) {
    if (!usableGpu("the matrix multiplies"))
        return 1;
    for (const NamedKernel& k : kernels())
        benchmark::RegisterBenchmark(k.name, [&k](benchmark::State& state) { timeMultiply(state, k.launch); })
            ->ArgName("n")->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
