// cuRAND's device API: generator states that a kernel's threads keep, and the distributions drawn
// from them. Header only, as NVIDIA's is: a program that uses it links nothing more.
//
// XORWOW (curandState), Philox4x32-10 and MRG32k3a, each seeded by curand_init(seed, subsequence,
// offset, &state), which is the seed's state skipped by `subsequence` subsequences and `offset`
// values. Philox's values for a key and counter are Random123's; how a seed becomes the state of
// XORWOW and MRG32k3a, and the transforms to the distributions, are this toolkit's own, so their
// sequences differ from NVIDIA's (the toolkit's manual says where).
#pragma once
#include <math.h>
#include <stdint.h>

#include "curand.h"
#include "math_functions.h"
#include "cpu_runtime/curand_mrg32k3a.h"
#include "cpu_runtime/curand_philox.h"
#include "cpu_runtime/curand_xorwow.h"

#define CURAND_2POW32_INV (2.3283064e-10f)
#define CURAND_2POW53_INV_DOUBLE (1.1102230246251565e-16)

// The distributions' draws of Box-Muller keep the second value of a pair for the next call.
struct curandStateXORWOW {
    unsigned int d, v[5];
    int boxmuller_flag;
    int boxmuller_flag_double;
    float boxmuller_extra;
    double boxmuller_extra_double;
};
typedef struct curandStateXORWOW curandStateXORWOW_t;
typedef struct curandStateXORWOW curandState_t;
typedef struct curandStateXORWOW curandState;

// The counter's block `output` is the generator's value at the counter; STATE is the next of its
// four to return.
struct curandStatePhilox4_32_10 {
    uint4 ctr;
    uint4 output;
    uint2 key;
    unsigned int STATE;
    int boxmuller_flag;
    int boxmuller_flag_double;
    float boxmuller_extra;
    double boxmuller_extra_double;
};
typedef struct curandStatePhilox4_32_10 curandStatePhilox4_32_10_t;

struct curandStateMRG32k3a {
    unsigned int s1[3];
    unsigned int s2[3];
    int boxmuller_flag;
    int boxmuller_flag_double;
    float boxmuller_extra;
    double boxmuller_extra_double;
};
typedef struct curandStateMRG32k3a curandStateMRG32k3a_t;

namespace cpu_runtime::curand {

// SplitMix64 (Steele, Lea and Flood, 2014): spreads a seed over the words of a state.
__host__ __device__ inline uint64_t seedMix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

template <class State>
__host__ __device__ void clearPairs(State* state) {
    state->boxmuller_flag = 0;
    state->boxmuller_flag_double = 0;
    state->boxmuller_extra = 0.0f;
    state->boxmuller_extra_double = 0.0;
}

// ---- The generators' steps, skips and seeding.
__host__ __device__ inline unsigned int next(curandStateXORWOW_t* state) {
    xorshiftStep(state->v);
    state->d += xorwowWeylStep;
    return state->v[4] + state->d;
}
__host__ __device__ inline void skip(curandStateXORWOW_t* state, uint64_t n, int shift) {
    xorshiftSkip(state->v, n, shift);
    if (shift == 0) state->d += xorwowWeylStep * uint32_t(n);  // 2^67 steps of it are none
}
__host__ __device__ inline void seed(curandStateXORWOW_t* state, uint64_t seed) {
    uint32_t any = 0;
    for (unsigned int& word : state->v) any |= word = uint32_t(seedMix(seed));
    if (any == 0) state->v[0] = 1;  // the xorshift's one fixed point
    state->d = uint32_t(seedMix(seed));
}

__host__ __device__ inline void refill(curandStatePhilox4_32_10_t* state) {
    state->output = philox4x32_10(state->ctr, state->key);
}
__host__ __device__ inline unsigned int next(curandStatePhilox4_32_10_t* state) {
    const unsigned int words[4] = {state->output.x, state->output.y, state->output.z, state->output.w};
    unsigned int value = words[state->STATE];
    if (++state->STATE == 4) {
        state->STATE = 0;
        philoxAdvance(state->ctr, 1, false);
        refill(state);
    }
    return value;
}
__host__ __device__ inline void skip(curandStatePhilox4_32_10_t* state, uint64_t n, int shift) {
    if (shift == philoxSubsequenceBits) {
        philoxAdvance(state->ctr, n, true);
    } else {
        uint64_t values = state->STATE + (n & 3u);
        philoxAdvance(state->ctr, (n >> 2) + (values >> 2), false);
        state->STATE = unsigned(values & 3u);
    }
    refill(state);
}
__host__ __device__ inline void seed(curandStatePhilox4_32_10_t* state, uint64_t seed) {
    state->key = uint2{uint32_t(seed), uint32_t(seed >> 32)};
    state->ctr = uint4{0, 0, 0, 0};
    state->STATE = 0;
    refill(state);
}

__host__ __device__ inline double nextUniformDouble(curandStateMRG32k3a_t* state) {
    return mrgNext(state->s1, state->s2);
}
__host__ __device__ inline unsigned int next(curandStateMRG32k3a_t* state) {
    return (unsigned int)(nextUniformDouble(state) * 4294967296.0);
}
__host__ __device__ inline void skip(curandStateMRG32k3a_t* state, uint64_t n, int shift) {
    mrgSkip(state->s1, state->s2, n, shift);
}
__host__ __device__ inline void seed(curandStateMRG32k3a_t* state, uint64_t seed) {
    uint64_t any1 = 0, any2 = 0;
    for (int i = 0; i < 3; ++i) {
        any1 |= state->s1[i] = uint32_t(seedMix(seed) % mrgModulus1);
        any2 |= state->s2[i] = uint32_t(seedMix(seed) % mrgModulus2);
    }
    if (any1 == 0) state->s1[0] = 1;  // each recurrence's one fixed point
    if (any2 == 0) state->s2[0] = 1;
}

template <class State>
__host__ __device__ void init(uint64_t seedValue, uint64_t subsequence, uint64_t offset, State* state, int subsequenceShift) {
    seed(state, seedValue);
    skip(state, subsequence, subsequenceShift);
    skip(state, offset, 0);
    clearPairs(state);
}

// ---- The distributions, over a state's 32-bit values.
// (0, 1]: the value's middle, 1 where the float rounds up.
__host__ __device__ inline float toUniform(unsigned int x) { return x * CURAND_2POW32_INV + CURAND_2POW32_INV / 2.0f; }

template <class State>
__host__ __device__ float uniform(State* state) {
    return toUniform(next(state));
}
__host__ __device__ inline float uniform(curandStateMRG32k3a_t* state) { return float(nextUniformDouble(state)); }

// 53 bits of two values.
template <class State>
__host__ __device__ double uniformDouble(State* state) {
    uint64_t high = next(state), low = next(state);
    uint64_t bits = high << 21 | low >> 11;
    return bits * CURAND_2POW53_INV_DOUBLE + CURAND_2POW53_INV_DOUBLE / 2.0;
}
__host__ __device__ inline double uniformDouble(curandStateMRG32k3a_t* state) { return nextUniformDouble(state); }

// Box-Muller: two independent standard normals of two uniforms in (0, 1].
template <class State>
__host__ __device__ float2 normalPair(State* state) {
    float radius = sqrtf(-2.0f * logf(uniform(state)));
    float sine, cosine;
    sincospif(2.0f * uniform(state), &sine, &cosine);
    return float2{radius * cosine, radius * sine};
}
template <class State>
__host__ __device__ double2 normalPairDouble(State* state) {
    double radius = sqrt(-2.0 * log(uniformDouble(state)));
    double sine, cosine;
    sincospi(2.0 * uniformDouble(state), &sine, &cosine);
    return double2{radius * cosine, radius * sine};
}

// A pair's first value, its second kept (in `extra`, marked by `flag`) for the next call.
template <class T, class State, class Pair>
__host__ __device__ T nextOfPair(int& flag, T& extra, State* state, Pair pair) {
    if (flag) {
        flag = 0;
        return extra;
    }
    auto values = pair(state);
    flag = 1;
    extra = values.y;
    return values.x;
}
template <class State>
__host__ __device__ float normal(State* state) {
    return nextOfPair(state->boxmuller_flag, state->boxmuller_extra, state, normalPair<State>);
}
template <class State>
__host__ __device__ double normalDouble(State* state) {
    return nextOfPair(state->boxmuller_flag_double, state->boxmuller_extra_double, state, normalPairDouble<State>);
}

// Poisson: Knuth's product of uniforms for a small mean; above it, Hörmann's transformed rejection
// with squeeze (PTRS, "The transformed rejection method for generating Poisson random variables",
// Insurance: Mathematics and Economics 1993). A mean that is not positive gives 0.
constexpr double poissonProductLimit = 10.0;

template <class State>
__host__ __device__ unsigned int poissonByProduct(State* state, double lambda) {
    double limit = exp(-lambda), product = uniformDouble(state);
    unsigned int k = 0;
    for (; product > limit; ++k) product *= uniformDouble(state);
    return k;
}
template <class State>
__host__ __device__ unsigned int poissonByRejection(State* state, double lambda) {
    double root = sqrt(lambda), logLambda = log(lambda);
    double b = 0.931 + 2.53 * root, a = -0.059 + 0.02483 * b;
    double inverseAlpha = 1.1239 + 1.1328 / (b - 3.4), squeeze = 0.9277 - 3.6224 / (b - 2.0);
    for (;;) {
        double u = uniformDouble(state) - 0.5, v = uniformDouble(state);
        double us = 0.5 - fabs(u);
        double k = floor((2.0 * a / us + b) * u + lambda + 0.43);
        if (us >= 0.07 && v <= squeeze) return (unsigned int)k;
        if (k < 0.0 || (us < 0.013 && v > us)) continue;
        if (log(v) + log(inverseAlpha) - log(a / (us * us) + b) <= -lambda + k * logLambda - lgamma(k + 1.0))
            return (unsigned int)k;
    }
}
template <class State>
__host__ __device__ unsigned int poisson(State* state, double lambda) {
    if (!(lambda > 0.0)) return 0;
    return lambda < poissonProductLimit ? poissonByProduct(state, lambda) : poissonByRejection(state, lambda);
}

}  // namespace cpu_runtime::curand

// ---- The API. Each generator has a subsequence of its own length: XORWOW 2^67 values,
// Philox4x32-10 2^66, MRG32k3a 2^76 (and a sequence of 2^127).
__forceinline__ __host__ __device__ void curand_init(unsigned long long seed, unsigned long long subsequence,
                                                     unsigned long long offset, curandStateXORWOW_t* state) {
    cpu_runtime::curand::init(seed, subsequence, offset, state, cpu_runtime::curand::xorwowSubsequenceBits);
}
__forceinline__ __host__ __device__ void curand_init(unsigned long long seed, unsigned long long subsequence,
                                                     unsigned long long offset, curandStatePhilox4_32_10_t* state) {
    cpu_runtime::curand::init(seed, subsequence, offset, state, cpu_runtime::curand::philoxSubsequenceBits);
}
__forceinline__ __host__ __device__ void curand_init(unsigned long long seed, unsigned long long subsequence,
                                                     unsigned long long offset, curandStateMRG32k3a_t* state) {
    cpu_runtime::curand::init(seed, subsequence, offset, state, cpu_runtime::curand::mrgSubsequenceBits);
}

__forceinline__ __host__ __device__ void skipahead_sequence(unsigned long long n, curandStateXORWOW_t* state) {
    cpu_runtime::curand::skip(state, n, cpu_runtime::curand::xorwowSubsequenceBits);
}
__forceinline__ __host__ __device__ void skipahead_sequence(unsigned long long n, curandStatePhilox4_32_10_t* state) {
    cpu_runtime::curand::skip(state, n, cpu_runtime::curand::philoxSubsequenceBits);
}
__forceinline__ __host__ __device__ void skipahead_subsequence(unsigned long long n, curandStateMRG32k3a_t* state) {
    cpu_runtime::curand::skip(state, n, cpu_runtime::curand::mrgSubsequenceBits);
}
__forceinline__ __host__ __device__ void skipahead_sequence(unsigned long long n, curandStateMRG32k3a_t* state) {
    cpu_runtime::curand::skip(state, n, cpu_runtime::curand::mrgSequenceBits);
}

// The functions of every state.
#define CPU_CURAND_DISTRIBUTIONS(State)                                                                         \
    __forceinline__ __host__ __device__ void skipahead(unsigned long long n, State* state) {                   \
        cpu_runtime::curand::skip(state, n, 0);                                                                \
    }                                                                                                          \
    __forceinline__ __host__ __device__ unsigned int curand(State* state) { return cpu_runtime::curand::next(state); } \
    __forceinline__ __host__ __device__ float curand_uniform(State* state) {                                   \
        return cpu_runtime::curand::uniform(state);                                                            \
    }                                                                                                          \
    __forceinline__ __host__ __device__ double curand_uniform_double(State* state) {                           \
        return cpu_runtime::curand::uniformDouble(state);                                                      \
    }                                                                                                          \
    __forceinline__ __host__ __device__ float curand_normal(State* state) { return cpu_runtime::curand::normal(state); } \
    __forceinline__ __host__ __device__ float2 curand_normal2(State* state) {                                  \
        return cpu_runtime::curand::normalPair(state);                                                         \
    }                                                                                                          \
    __forceinline__ __host__ __device__ double curand_normal_double(State* state) {                            \
        return cpu_runtime::curand::normalDouble(state);                                                       \
    }                                                                                                          \
    __forceinline__ __host__ __device__ double2 curand_normal2_double(State* state) {                          \
        return cpu_runtime::curand::normalPairDouble(state);                                                   \
    }                                                                                                          \
    __forceinline__ __host__ __device__ float curand_log_normal(State* state, float mean, float stddev) {      \
        return expf(mean + stddev * curand_normal(state));                                                     \
    }                                                                                                          \
    __forceinline__ __host__ __device__ float2 curand_log_normal2(State* state, float mean, float stddev) {    \
        float2 pair = curand_normal2(state);                                                                   \
        return float2{expf(mean + stddev * pair.x), expf(mean + stddev * pair.y)};                             \
    }                                                                                                          \
    __forceinline__ __host__ __device__ double curand_log_normal_double(State* state, double mean, double stddev) { \
        return exp(mean + stddev * curand_normal_double(state));                                               \
    }                                                                                                          \
    __forceinline__ __host__ __device__ double2 curand_log_normal2_double(State* state, double mean,           \
                                                                          double stddev) {                     \
        double2 pair = curand_normal2_double(state);                                                           \
        return double2{exp(mean + stddev * pair.x), exp(mean + stddev * pair.y)};                              \
    }                                                                                                          \
    __forceinline__ __host__ __device__ unsigned int curand_poisson(State* state, double lambda) {             \
        return cpu_runtime::curand::poisson(state, lambda);                                                    \
    }

CPU_CURAND_DISTRIBUTIONS(curandStateXORWOW_t)
CPU_CURAND_DISTRIBUTIONS(curandStatePhilox4_32_10_t)
CPU_CURAND_DISTRIBUTIONS(curandStateMRG32k3a_t)
#undef CPU_CURAND_DISTRIBUTIONS

// Philox's forms of four values.
__forceinline__ __host__ __device__ uint4 curand4(curandStatePhilox4_32_10_t* state) {
    unsigned int x = curand(state), y = curand(state), z = curand(state);
    return uint4{x, y, z, curand(state)};
}
__forceinline__ __host__ __device__ float4 curand_uniform4(curandStatePhilox4_32_10_t* state) {
    float x = curand_uniform(state), y = curand_uniform(state), z = curand_uniform(state);
    return float4{x, y, z, curand_uniform(state)};
}
__forceinline__ __host__ __device__ double2 curand_uniform2_double(curandStatePhilox4_32_10_t* state) {
    double x = curand_uniform_double(state);
    return double2{x, curand_uniform_double(state)};
}
__forceinline__ __host__ __device__ double4 curand_uniform4_double(curandStatePhilox4_32_10_t* state) {
    double2 first = curand_uniform2_double(state), second = curand_uniform2_double(state);
    return double4{first.x, first.y, second.x, second.y};
}
__forceinline__ __host__ __device__ float4 curand_normal4(curandStatePhilox4_32_10_t* state) {
    float2 first = curand_normal2(state), second = curand_normal2(state);
    return float4{first.x, first.y, second.x, second.y};
}
__forceinline__ __host__ __device__ double4 curand_normal4_double(curandStatePhilox4_32_10_t* state) {
    double2 first = curand_normal2_double(state), second = curand_normal2_double(state);
    return double4{first.x, first.y, second.x, second.y};
}
__forceinline__ __host__ __device__ float4 curand_log_normal4(curandStatePhilox4_32_10_t* state, float mean,
                                                              float stddev) {
    float4 n = curand_normal4(state);
    return float4{expf(mean + stddev * n.x), expf(mean + stddev * n.y), expf(mean + stddev * n.z),
                  expf(mean + stddev * n.w)};
}
__forceinline__ __host__ __device__ double4 curand_log_normal4_double(curandStatePhilox4_32_10_t* state, double mean,
                                                                      double stddev) {
    double4 n = curand_normal4_double(state);
    return double4{exp(mean + stddev * n.x), exp(mean + stddev * n.y), exp(mean + stddev * n.z),
                   exp(mean + stddev * n.w)};
}
__forceinline__ __host__ __device__ uint4 curand_poisson4(curandStatePhilox4_32_10_t* state, double lambda) {
    unsigned int x = curand_poisson(state, lambda), y = curand_poisson(state, lambda), z = curand_poisson(state, lambda);
    return uint4{x, y, z, curand_poisson(state, lambda)};
}
