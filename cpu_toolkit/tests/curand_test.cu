// cuRAND: Philox against Random123's known answers, the skips against stepping, the distributions'
// ranges and statistics (fixed seeds, so each figure is the same in every run), and the host API's
// generators against the device API's states.
#include <curand.h>
#include <curand_kernel.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- Philox4x32-10: Random123's known-answer vectors (kat_vectors, philox4x32 10 rounds).
struct PhiloxCase {
    uint4 counter;
    uint2 key;
    uint4 expected;
};
const PhiloxCase philoxCases[] = {
    {{0, 0, 0, 0}, {0, 0}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
    {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}, {0xffffffff, 0xffffffff},
     {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
    {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344}, {0xa4093822, 0x299f31d0},
     {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
};

// The state at a counter: the key is the seed, the counter's high half the subsequence, its low
// half a quarter of the offset (skipped four times, as four times it does not fit 64 bits).
curandStatePhilox4_32_10_t philoxAt(uint4 counter, uint2 key) {
    curandStatePhilox4_32_10_t state;
    curand_init(uint64_t(key.y) << 32 | key.x, uint64_t(counter.w) << 32 | counter.z, 0, &state);
    for (int i = 0; i < 4; ++i) skipahead(uint64_t(counter.y) << 32 | counter.x, &state);
    return state;
}

TEST(Curand, PhiloxGivesRandom123sKnownAnswersThroughTheDeviceApi) {
    for (const PhiloxCase& c : philoxCases) {
        curandStatePhilox4_32_10_t state = philoxAt(c.counter, c.key);
        uint4 first = curand4(&state);
        EXPECT_EQ(std::vector<unsigned>({first.x, first.y, first.z, first.w}),
                  std::vector<unsigned>({c.expected.x, c.expected.y, c.expected.z, c.expected.w}))
            << "counter " << std::hex << c.counter.x << " key " << c.key.x;
    }
}

TEST(Curand, PhiloxsCounterCarriesIntoTheSubsequence) {
    curandStatePhilox4_32_10_t last = philoxAt({0xffffffff, 0xffffffff, 7, 0}, {1, 2}), next;
    curand_init(uint64_t(2) << 32 | 1, 8, 0, &next);
    for (int i = 0; i < 4; ++i) curand(&last);
    EXPECT_EQ(curand(&last), curand(&next));
}

// ---- The generators, each by its name and its skips.
struct Generator {
    std::string name;
    std::function<std::vector<double>(uint64_t subsequence, uint64_t offset, const std::vector<uint64_t>& skips,
                                      uint64_t sequences, int draws)>
        values;  // curand() after curand_init, skipahead of each skip and skipahead_sequence
};

template <class State>
Generator generatorOf(std::string name) {
    return {name, [](uint64_t subsequence, uint64_t offset, const std::vector<uint64_t>& skips, uint64_t sequences,
                     int draws) {
                State state;
                curand_init(20270101, subsequence, offset, &state);
                for (uint64_t skip : skips) skipahead(skip, &state);
                if (sequences) skipahead_sequence(sequences, &state);
                std::vector<double> out;
                for (int i = 0; i < draws; ++i) out.push_back(curand(&state));
                return out;
            }};
}

const Generator generators[] = {generatorOf<curandStateXORWOW_t>("XORWOW"),
                                generatorOf<curandStatePhilox4_32_10_t>("Philox4x32-10"),
                                generatorOf<curandStateMRG32k3a_t>("MRG32k3a")};

TEST(Curand, SkipsAndOffsetsEqualSteppingAndEachOther) {
    for (const Generator& g : generators) {
        for (uint64_t n : {0, 1, 3, 4, 5, 1000, 12345}) {
            SCOPED_TRACE(g.name + " skip " + std::to_string(n));
            std::vector<double> stepped = g.values(5, 0, {}, 0, int(n) + 8);
            std::vector<double> expected(stepped.end() - 8, stepped.end());
            EXPECT_EQ(g.values(5, 0, {n}, 0, 8), expected);
            EXPECT_EQ(g.values(5, n, {}, 0, 8), expected);
            EXPECT_EQ(g.values(5, n / 3, {n / 2, n - n / 2 - n / 3}, 0, 8), expected);
        }
        SCOPED_TRACE(g.name);
        // Skips of 2^63 make up a subsequence (XORWOW's 2^67 values, Philox's 2^66) or, for
        // MRG32k3a, one of its sequences, 2^51 subsequences of 2^76.
        uint64_t half = uint64_t(1) << 63;
        std::vector<uint64_t> halves(g.name == "XORWOW" ? 16 : 8, half);
        if (g.name == "MRG32k3a") {
            EXPECT_EQ(g.values(5, 0, std::vector<uint64_t>(1 << 13, half), 0, 4), g.values(6, 0, {}, 0, 4));
            EXPECT_EQ(g.values(uint64_t(1) << 51, 0, {}, 0, 4), g.values(0, 0, {}, 1, 4));
        } else {
            EXPECT_EQ(g.values(5, 0, halves, 0, 4), g.values(6, 0, {}, 0, 4));
            EXPECT_EQ(g.values(5, 0, {}, 1, 4), g.values(6, 0, {}, 0, 4));
        }
        EXPECT_NE(g.values(0, 0, {}, 0, 4), g.values(1, 0, {}, 0, 4));
    }
}

// Two calls of curand_normal give curand_normal2's pair, whose second the state keeps meanwhile.
template <class State>
void checkPairsAreKept(const std::string& generator) {
    SCOPED_TRACE(generator);
    State pairs, singles;
    curand_init(3, 1, 4, &pairs);
    singles = pairs;
    float2 pair = curand_normal2(&pairs);
    EXPECT_EQ(curand_normal(&singles), pair.x);
    EXPECT_EQ(curand_normal(&singles), pair.y);
    double2 pairDouble = curand_normal2_double(&pairs);
    EXPECT_EQ(curand_normal_double(&singles), pairDouble.x);
    EXPECT_EQ(curand_normal_double(&singles), pairDouble.y);
    EXPECT_EQ(curand(&singles), curand(&pairs));
}

TEST(Curand, NormalKeepsThePairsSecondForItsNextCall) {
    checkPairsAreKept<curandStateXORWOW_t>("XORWOW");
    checkPairsAreKept<curandStatePhilox4_32_10_t>("Philox4x32-10");
    checkPairsAreKept<curandStateMRG32k3a_t>("MRG32k3a");
}

// ---- The distributions: range, mean, variance and, where the distribution is known in closed
// form, a chi-square of buckets. Fixed seeds and 2^20 draws; the bounds are several standard
// errors wide.
constexpr int samples = 1 << 20;

// Buckets of a chi-square: the bucket of a value, and the probability of the buckets up to one.
struct Buckets {
    int count;
    std::function<int(double)> of;
    std::function<double(int)> upTo;
};

struct Distribution {
    std::string name;
    double mean, variance;
    double low, high;  // the range, both ends included
    Buckets buckets;   // count 0: no chi-square
};

double normalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
double poissonCdf(double lambda, int k) {
    double sum = 0, term = std::exp(-lambda);
    for (int i = 0; i <= k; ++i, term *= lambda / i) sum += term;
    return sum;
}

// A hundred buckets of equal probability, of a value's place in (0, 1].
Buckets percentiles(std::function<double(double)> cdf) {
    return {100, [cdf](double v) { return std::min(99, int(cdf(v) * 100)); }, [](int b) { return (b + 1) / 100.0; }};
}
// The Poisson counts first..first+count-1, the first and last buckets taking the tails.
Buckets poissonCounts(double lambda, int first, int count) {
    return {count, [=](double k) { return std::clamp(int(k) - first, 0, count - 1); },
            [=](int b) { return poissonCdf(lambda, first + b); }};
}

template <class State>
std::vector<std::pair<Distribution, std::function<double(State*)>>> distributionsOf() {
    double logNormalMean = std::exp(0.125), logNormalVariance = (std::exp(0.25) - 1) * std::exp(0.25);
    Buckets uniform = percentiles([](double x) { return x; }), normal = percentiles(normalCdf);
    return {
        {{"uniform", 0.5, 1 / 12.0, 0x1p-40, 1, uniform}, [](State* s) { return curand_uniform(s); }},
        {{"uniform_double", 0.5, 1 / 12.0, 0x1p-60, 1, uniform}, [](State* s) { return curand_uniform_double(s); }},
        {{"normal", 0, 1, -7, 7, normal}, [](State* s) { return curand_normal(s); }},
        {{"normal_double", 0, 1, -9, 9, normal}, [](State* s) { return curand_normal_double(s); }},
        {{"normal2's second", 0, 1, -7, 7, normal}, [](State* s) { return curand_normal2(s).y; }},
        {{"log_normal", logNormalMean, logNormalVariance, 0, 50, {}},
         [](State* s) { return curand_log_normal(s, 0.0f, 0.5f); }},
        {{"log_normal_double", logNormalMean, logNormalVariance, 0, 50, {}},
         [](State* s) { return curand_log_normal_double(s, 0.0, 0.5); }},
        {{"poisson of 3.5", 3.5, 3.5, 0, 40, poissonCounts(3.5, 0, 12)}, [](State* s) { return curand_poisson(s, 3.5); }},
        {{"poisson of 60", 60, 60, 0, 200, poissonCounts(60, 40, 40)}, [](State* s) { return curand_poisson(s, 60); }},
    };
}

double chiSquare(const std::vector<double>& values, const Buckets& buckets) {
    std::vector<double> counts(buckets.count);
    for (double v : values) counts[buckets.of(v)] += 1;
    double chi = 0, below = 0;
    for (int b = 0; b < buckets.count; ++b) {
        double upTo = b == buckets.count - 1 ? 1.0 : buckets.upTo(b);
        double expected = (upTo - below) * values.size();
        below = upTo;
        chi += (counts[b] - expected) * (counts[b] - expected) / expected;
    }
    return chi;
}

template <class State>
void checkDistributions(const std::string& generator) {
    for (auto& [d, draw] : distributionsOf<State>()) {
        SCOPED_TRACE(generator + " " + d.name);
        State state;
        curand_init(42, 7, 0, &state);
        std::vector<double> values(samples);
        double sum = 0, squares = 0;
        for (double& v : values) {
            v = draw(&state);
            ASSERT_TRUE(v >= d.low && v <= d.high) << v;
            sum += v;
        }
        double mean = sum / samples;
        for (double v : values) squares += (v - mean) * (v - mean);
        EXPECT_NEAR(mean, d.mean, 6 * std::sqrt(d.variance / samples));
        EXPECT_NEAR(squares / (samples - 1) / d.variance, 1.0, 0.02);
        int count = d.buckets.count;
        if (count) {
            EXPECT_LT(chiSquare(values, d.buckets), count + 6 * std::sqrt(2.0 * count));
        }
    }
}

TEST(Curand, DistributionsHaveTheirRangesMeansVariancesAndBuckets) {
    checkDistributions<curandStateXORWOW_t>("XORWOW");
    checkDistributions<curandStatePhilox4_32_10_t>("Philox4x32-10");
    checkDistributions<curandStateMRG32k3a_t>("MRG32k3a");
}

// ---- The host API: a generator of seed s and offset o gives the values of the device API's state
// curand_init(s, 0, o), drawn in turn by the function of each kind, across calls; in every chunk
// of a parallel fill too (more than 2^16 values).
constexpr size_t hostCount = 3 * (1 << 16) + 6;

template <class T>
using Fill = std::function<curandStatus_t(curandGenerator_t, T*, size_t)>;
template <class State, class T>
using Draw = std::function<void(State*, std::vector<T>&)>;  // one call's worth of values

template <class T>
std::vector<T> generated(curandGenerator_t generator, bool onDevice, const Fill<T>& fill, size_t count) {
    std::vector<T> out(count);
    T* target = out.data();
    if (onDevice) {
        EXPECT_EQ(cudaMalloc((void**)&target, count * sizeof(T)), cudaSuccess);
    }
    EXPECT_EQ(fill(generator, target, count), CURAND_STATUS_SUCCESS);
    if (onDevice) {
        EXPECT_EQ(cudaMemcpy(out.data(), target, count * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
        cudaFree(target);
    }
    return out;
}

template <class State, class T>
void checkHostApi(curandRngType_t type, const char* kind, const Fill<T>& fill, const Draw<State, T>& draw,
                  size_t count = hostCount) {
    for (bool onDevice : {false, true}) {
        SCOPED_TRACE(std::string(kind) + (onDevice ? " of a device generator" : " of a host generator"));
        curandGenerator_t generator;
        ASSERT_EQ((onDevice ? curandCreateGenerator : curandCreateGeneratorHost)(&generator, type),
                  CURAND_STATUS_SUCCESS);
        ASSERT_EQ(curandSetPseudoRandomGeneratorSeed(generator, 987654321), CURAND_STATUS_SUCCESS);
        ASSERT_EQ(curandSetGeneratorOffset(generator, 17), CURAND_STATUS_SUCCESS);
        std::vector<T> first = generated(generator, onDevice, fill, count);
        std::vector<T> second = generated(generator, onDevice, fill, 10);
        EXPECT_EQ(curandDestroyGenerator(generator), CURAND_STATUS_SUCCESS);
        State state;
        curand_init(987654321, 0, 17, &state);
        std::vector<T> expected;
        while (expected.size() < count) draw(&state, expected);
        std::vector<T> expectedSecond;
        while (expectedSecond.size() < 10) draw(&state, expectedSecond);
        EXPECT_EQ(first, expected);
        EXPECT_EQ(second, expectedSecond);
    }
}

template <class State>
void checkHostApiOf(curandRngType_t type) {
    checkHostApi<State, unsigned>(type, "curandGenerate", curandGenerate,
                                  [](State* s, std::vector<unsigned>& out) { out.push_back(curand(s)); });
    checkHostApi<State, float>(type, "curandGenerateUniform", curandGenerateUniform,
                               [](State* s, std::vector<float>& out) { out.push_back(curand_uniform(s)); });
    checkHostApi<State, double>(type, "curandGenerateUniformDouble", curandGenerateUniformDouble,
                                [](State* s, std::vector<double>& out) { out.push_back(curand_uniform_double(s)); });
    checkHostApi<State, float>(
        type, "curandGenerateNormal",
        [](curandGenerator_t g, float* out, size_t n) { return curandGenerateNormal(g, out, n, 2.0f, 3.0f); },
        [](State* s, std::vector<float>& out) {
            float2 pair = curand_normal2(s);
            out.insert(out.end(), {2.0f + 3.0f * pair.x, 2.0f + 3.0f * pair.y});
        });
    checkHostApi<State, double>(
        type, "curandGenerateLogNormalDouble",
        [](curandGenerator_t g, double* out, size_t n) { return curandGenerateLogNormalDouble(g, out, n, 0.5, 0.25); },
        [](State* s, std::vector<double>& out) {
            double2 pair = curand_log_normal2_double(s, 0.5, 0.25);
            out.insert(out.end(), {pair.x, pair.y});
        });
    checkHostApi<State, unsigned>(
        type, "curandGeneratePoisson",
        [](curandGenerator_t g, unsigned* out, size_t n) { return curandGeneratePoisson(g, out, n, 25.0); },
        [](State* s, std::vector<unsigned>& out) { out.push_back(curand_poisson(s, 25.0)); }, 5000);
}

TEST(Curand, HostApiGeneratorsGiveTheDeviceApisValues) {
    checkHostApiOf<curandStateXORWOW_t>(CURAND_RNG_PSEUDO_DEFAULT);
    checkHostApiOf<curandStatePhilox4_32_10_t>(CURAND_RNG_PSEUDO_PHILOX4_32_10);
    checkHostApiOf<curandStateMRG32k3a_t>(CURAND_RNG_PSEUDO_MRG32K3A);
}

TEST(Curand, HostApiRefusesWhatItCannotDo) {
    curandGenerator_t generator;
    EXPECT_EQ(curandCreateGenerator(&generator, CURAND_RNG_PSEUDO_MTGP32), CURAND_STATUS_TYPE_ERROR);
    EXPECT_EQ(curandCreateGeneratorHost(&generator, CURAND_RNG_QUASI_SOBOL32), CURAND_STATUS_TYPE_ERROR);
    ASSERT_EQ(curandCreateGeneratorHost(&generator, CURAND_RNG_PSEUDO_XORWOW), CURAND_STATUS_SUCCESS);
    std::vector<float> out(3);
    std::vector<unsigned> counts(3);
    EXPECT_EQ(curandGenerateNormal(generator, out.data(), 3, 0, 1), CURAND_STATUS_LENGTH_NOT_MULTIPLE);
    EXPECT_EQ(curandGenerateLogNormal(generator, out.data(), 3, 0, 1), CURAND_STATUS_LENGTH_NOT_MULTIPLE);
    EXPECT_EQ(curandGeneratePoisson(generator, counts.data(), 3, 0.0), CURAND_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(curandDestroyGenerator(generator), CURAND_STATUS_SUCCESS);
    EXPECT_EQ(curandGenerate(nullptr, counts.data(), 3), CURAND_STATUS_NOT_INITIALIZED);
    int version = 0;
    EXPECT_EQ(curandGetVersion(&version), CURAND_STATUS_SUCCESS);
    EXPECT_EQ(version, CURAND_VERSION);
}

}  // namespace
