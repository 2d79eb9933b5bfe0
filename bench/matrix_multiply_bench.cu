// A square matrix multiply two ways, as courses write them: one thread per output reading both
// operands from device memory, and the tiled kernel that stages a tile of each operand in shared
// memory, two barriers per tile. Both add the products in the same order, so they give the same
// bits, and those of a plain loop on the host; the run stops where they do not. On the CPU
// backend both run again with the alignment check, which costs every access a test. The tiled
// kernel also multiplies matrices of a course's exercise, 4096 x 4096 (--exercise), whose rate
// bench_table.py sets beside the processor's peak, measured in the same run (MachinePeak, CPU
// backend only).

#include "usable_gpu.h"
#ifdef PROCESSOR_PEAK
#include "processor_peak.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <set>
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

// The rows of an n x n product that the kernels' bits are checked in: every row of a small one; of
// a large one, one row in each row of tiles, each at another place in its tile, which the host's
// loop computes in a second.
std::vector<int> checkedRows(int n) {
    std::vector<int> rows;
    const bool large = n > 1024;
    for (int row = 0; row < n; row += large ? tile : 1)
        rows.push_back(large ? row + row / tile % tile : row);
    return rows;
}

// Those rows of the product, one after another: the products in the kernels' order, each rounded
// before it is added (a row at a time, so that the loop runs along rows of b).
std::vector<float> multiplyOnHost(const std::vector<float>& a, const std::vector<float>& b, int n,
                                  const std::vector<int>& rows) {
    std::vector<float> c(rows.size() * std::size_t(n), 0.0f);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        float* sums = &c[r * std::size_t(n)];
        for (int k = 0; k < n; ++k) {
            const float factor = a[std::size_t(rows[r]) * n + k];
            const float* bRow = &b[std::size_t(k) * n];
            for (int col = 0; col < n; ++col)
                sums[col] += factor * bRow[col];
        }
    }
    return c;
}

// Two random n x n matrices on the device, and room for their product. Made once per size; the
// product of each kernel's first timed runs is checked against the host's loop: the run ends unless
// it has the very bits.
class Operands {
public:
    explicit Operands(int n) : n_(n), bytes_(std::size_t(n) * n * sizeof(float)), rows_(checkedRows(n)) {
        const std::vector<float> a = randomMatrix(n, 1), b = randomMatrix(n, 2);
        cudaMalloc(&a_, bytes_);
        cudaMalloc(&b_, bytes_);
        cudaMalloc(&c_, bytes_);
        cudaMemcpy(a_, a.data(), bytes_, cudaMemcpyHostToDevice);
        cudaMemcpy(b_, b.data(), bytes_, cudaMemcpyHostToDevice);
        expected_ = multiplyOnHost(a, b, n, rows_);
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

    // Whether `k` is yet to be checked; then its product is cleared, for the check after its runs.
    bool toBeChecked(const NamedKernel& k) const {
        if (!checked_.insert(k.launch).second)
            return false;
        cudaMemset(c_, 0, bytes_);
        return true;
    }

    void requireBits(const NamedKernel& k) const {
        std::vector<float> c(std::size_t(n_) * n_);
        cudaMemcpy(c.data(), c_, bytes_, cudaMemcpyDeviceToHost);
        if (const cudaError_t error = cudaGetLastError(); error != cudaSuccess) {
            std::cerr << "ERROR: " << k.name << ": " << cudaGetErrorString(error) << std::endl;
            std::exit(1);
        }
        for (std::size_t r = 0; r < rows_.size(); ++r)
            for (int col = 0; col < n_; ++col) {
                const std::size_t i = std::size_t(rows_[r]) * n_ + col;
                const float expected = expected_[r * n_ + col];
                if (std::memcmp(&c[i], &expected, sizeof(float)) != 0) {
                    std::cerr << "ERROR: " << k.name << " differs from the host's loop at element " << i << " of "
                              << c.size() << ": " << std::hexfloat << c[i] << " instead of " << expected << std::endl;
                    std::exit(1);
                }
            }
    }

private:
    int n_;
    std::size_t bytes_;
    std::vector<int> rows_;
    std::vector<float> expected_;
    mutable std::set<Launch> checked_;
    float* a_ = nullptr;
    float* b_ = nullptr;
    float* c_ = nullptr;
};

const Operands& operands(int n) {
    static std::map<int, Operands> made;
    return made.try_emplace(n, n).first->second;
}

void timeMultiply(benchmark::State& state, const NamedKernel& k) {
    const Operands& m = operands(int(state.range(0)));
    const bool check = m.toBeChecked(k);
    for (auto _ : state)
        m.multiply(k.launch);
    if (check)
        m.requireBits(k);
}

#ifdef PROCESSOR_PEAK
// The processor's peak with as many threads as the stand-in's workers, in GFLOP/s.
void machinePeak(benchmark::State& state) {
    int workers = 1;
    cudaDeviceGetAttribute(&workers, cudaDevAttrMultiProcessorCount, 0);
    double flops = 0.0;
    for (auto _ : state)
        flops = processorPeakFlops(workers);
    state.counters["GFLOP/s"] = flops / 1e9;
}
#endif

// One kernel timed on matrices of side `n`.
void registerMultiply(const NamedKernel& k, int n) {
    benchmark::RegisterBenchmark(k.name, [&k](benchmark::State& state) { timeMultiply(state, k); })
        ->ArgName("n")->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Whether the command line has `flag`, which is then taken out, before Google Benchmark reads it.
bool takeFlag(int& argc, char** argv, const char* flag) {
    char** end = std::remove_if(argv + 1, argv + argc, [&](const char* a) { return std::strcmp(a, flag) == 0; });
    const bool found = end != argv + argc;
    argc = int(end - argv);
    argv[argc] = nullptr;
    return found;
}

}  // namespace

// Every kernel on matrices of side 512, where the tiled kernel's blocks on fibers take about half a
// second with one worker. With --exercise, the tiled kernel alone on a course's exercise, 4096 x
// 4096, beside the processor's peak: scripts/bench.sh runs it once, with all cores (with one, or on
// fibers, it would take minutes).
int main(int argc, char** argv) {
    const bool exercise = takeFlag(argc, argv, "--exercise");
    if (!usableGpu("the matrix multiplies"))
        return 1;
    if (exercise) {
        registerMultiply(unchecked::kernels[1], 4096);
#ifdef PROCESSOR_PEAK
        benchmark::RegisterBenchmark("MachinePeak", machinePeak)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
    } else {
        for (const NamedKernel& k : kernels())
            registerMultiply(k, 512);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
