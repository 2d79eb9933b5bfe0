// Multiply-adds of independent vectors in registers, as many chains as keep every multiply-add
// unit busy through its latency without spilling a register, in a copy per target that the
// processor's best target runs. Compiled with contraction (see CMakeLists.txt): a multiply and an
// add become one multiply-add where the target has them; the bits of this arithmetic are nobody's.
#include "processor_peak.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

template <int lanes>
struct Vector {
    typedef float type __attribute__((vector_size(lanes * sizeof(float))));
};

struct Work {
    double flops;
    float sink;
};

// `rounds` times, each chain grows by a part `growth` of itself: a multiply-add per lane.
template <int lanes, int chains>
[[gnu::always_inline]] inline Work multiplyAdds(long rounds, float growth) {
    typename Vector<lanes>::type sums[chains];
    for (int c = 0; c < chains; ++c)
        for (int l = 0; l < lanes; ++l)
            sums[c][l] = 1.0f + float(c * lanes + l);
    const typename Vector<lanes>::type factor = growth - typename Vector<lanes>::type{};
    for (long r = 0; r < rounds; ++r)
#pragma GCC unroll 32  // every chain in a register of its own
        for (int c = 0; c < chains; ++c)
            sums[c] = sums[c] * factor + sums[c];
    float sink = 0.0f;
    for (int c = 0; c < chains; ++c)
        for (int l = 0; l < lanes; ++l)
            sink += sums[c][l];
    return {2.0 * lanes * chains * double(rounds), sink};
}

// 16 vector registers, or 32 with AVX-512; one holds the factor.
[[gnu::target("default")]] Work run(long rounds, float growth) { return multiplyAdds<4, 12>(rounds, growth); }
[[gnu::target("arch=x86-64-v3")]] Work run(long rounds, float growth) { return multiplyAdds<8, 12>(rounds, growth); }
[[gnu::target("arch=x86-64-v4")]] Work run(long rounds, float growth) { return multiplyAdds<16, 24>(rounds, growth); }

// Float operations per second of `rounds` on each of `threads` threads at once.
double measured(int threads, long rounds) {
    volatile float growth = 1e-9f;  // read at run time, so the chains are computed
    std::vector<Work> work(std::size_t(threads), Work{});
    std::vector<std::thread> running;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] { work[std::size_t(t)] = run(rounds, growth); });
    for (std::thread& t : running)
        t.join();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    double flops = 0.0;
    volatile float sink = 0.0f;
    for (const Work& w : work) {
        flops += w.flops;
        sink = sink + w.sink;
    }
    return flops / seconds.count();
}

}  // namespace

double processorPeakFlops(int threads) {
    constexpr double seconds = 0.2;
    const long trial = 1 << 20;
    const double rate = measured(threads, trial) / threads;  // per thread
    const Work one = run(1, 1.0f);
    return measured(threads, long(seconds * rate / one.flops));
}
