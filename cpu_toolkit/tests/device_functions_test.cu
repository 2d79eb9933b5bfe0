// The functions of device code against what the CUDA documentation and IEEE 754 state: atomics
// under contention and their documented wrap, the intrinsics' bits in each rounding mode, packed
// integers part by part, the clocks' rate, address spaces, the math library within its documented
// error, min and max with CUDA's overloads, the vector types' layout, and printf from many blocks
// at once.
#include "gpu_test_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// ---- Atomics

struct Counters {
    int sum;
    unsigned usum;
    unsigned long long ullsum;
    float fsum;
    double dsum;
    int difference;
    int minimum;
    int maximum;
    long long llMinimum;
    unsigned long long ullMaximum;
    unsigned wrapped;
    unsigned countdown;
    unsigned orBits;
    unsigned andBits;
    unsigned xorBits;
    int token;
    int casCount;
    unsigned long long casCount64;
    unsigned bins[4];
    long long llOrBits;
    long long llAndBits;
    long long llXorBits;
    float2 f2sum;
    float4 f4sum;
};

constexpr int contendingBlocks = 64;
constexpr int contendingThreads = 128;
constexpr int contenders = contendingBlocks * contendingThreads;

// Every thread of the grid applies every atomic once to the same counters.
__global__ void contend(Counters* c, int* tokens) {
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    atomicAdd(&c->sum, 1);
    atomicAdd_block(&c->usum, 2u);
    atomicAdd_system(&c->ullsum, 1ull << 33);
    atomicAdd(&c->fsum, 0.5f);
    atomicAdd(&c->dsum, 0.25);
    atomicSub(&c->difference, 3);
    atomicMin(&c->minimum, 1000 - i);
    atomicMax(&c->maximum, i);
    atomicMin(&c->llMinimum, -(1ll << 35) * i);
    atomicMax(&c->ullMaximum, (unsigned long long)i << 40);
    atomicInc(&c->wrapped, 99u);
    atomicDec(&c->countdown, 99u);
    atomicOr(&c->orBits, 1u << (i % 32));
    atomicAnd(&c->andBits, ~(1u << (i % 32)));
    atomicXor(&c->xorBits, 1u << (i % 31));
    atomicOr_block(&c->llOrBits, 1ll << (i % 63));
    atomicAnd_system(&c->llAndBits, ~(1ll << (i % 63)));
    atomicXor(&c->llXorBits, 1ll << (i % 61));
    atomicAdd(&c->f2sum, float2{0.5f, 1.0f});
    atomicAdd_block(&c->f4sum, float4{0.25f, 0.5f, 1.0f, 2.0f});
    tokens[i] = atomicExch(&c->token, i);
    // The programming guide's compare-and-swap loops, 32 and 64 bits.
    int old = c->casCount, assumed;
    do {
        assumed = old;
        old = atomicCAS(&c->casCount, assumed, assumed + 1);
    } while (old != assumed);
    unsigned long long old64 = c->casCount64, assumed64;
    do {
        assumed64 = old64;
        old64 = atomicCAS(&c->casCount64, assumed64, assumed64 + 1);
    } while (old64 != assumed64);
    // Shared memory: a block's histogram, added to the grid's.
    __shared__ unsigned bins[4];
    if (threadIdx.x < 4)
        bins[threadIdx.x] = 0;
    __syncthreads();
    atomicAdd_block(&bins[threadIdx.x % 4], 1u);
    __syncthreads();
    if (threadIdx.x < 4)
        atomicAdd(&c->bins[threadIdx.x], bins[threadIdx.x]);
}

TEST(Atomics, EveryFormCountsEveryThreadOfAContendedGrid) {
    Counters start{};
    start.minimum = INT_MAX;
    start.maximum = INT_MIN;
    start.andBits = ~0u;
    start.llAndBits = ~0ll;
    start.token = -1;
    const DeviceVector<Counters> counters(std::vector<Counters>{start});
    const DeviceVector<int> tokens(contenders);
    cudaGetLastError();
    contend<<<dim3(contendingBlocks), dim3(contendingThreads)>>>(counters.data, tokens.data);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const Counters c = counters.download()[0];
    const int n = contenders;
    EXPECT_EQ(c.sum, n);
    EXPECT_EQ(c.usum, 2u * n);
    EXPECT_EQ(c.ullsum, (1ull << 33) * n);
    EXPECT_EQ(c.fsum, 0.5f * n);
    EXPECT_EQ(c.dsum, 0.25 * n);
    EXPECT_EQ(c.difference, -3 * n);
    EXPECT_EQ(c.minimum, 1000 - (n - 1));
    EXPECT_EQ(c.maximum, n - 1);
    EXPECT_EQ(c.llMinimum, -(1ll << 35) * (n - 1));
    EXPECT_EQ(c.ullMaximum, (unsigned long long)(n - 1) << 40);
    EXPECT_EQ(c.wrapped, unsigned(n % 100)) << "counts 0..99 and wraps";
    EXPECT_EQ(c.countdown, unsigned((100 - n % 100) % 100)) << "counts down from 0 through 99";
    EXPECT_EQ(c.orBits, ~0u);
    EXPECT_EQ(c.andBits, 0u);
    EXPECT_EQ(c.xorBits, (1u << (n % 31)) - 1) << "the low bits toggled an odd number of times";
    EXPECT_EQ(c.llOrBits, LLONG_MAX) << "every bit but the sign";
    EXPECT_EQ(c.llAndBits, LLONG_MIN) << "only the sign";
    EXPECT_EQ(c.llXorBits, (1ll << (n % 61)) - 1) << "the low bits toggled an odd number of times";
    EXPECT_EQ(c.f2sum.x, 0.5f * n);
    EXPECT_EQ(c.f2sum.y, 1.0f * n);
    EXPECT_EQ(c.f4sum.x, 0.25f * n);
    EXPECT_EQ(c.f4sum.y, 0.5f * n);
    EXPECT_EQ(c.f4sum.z, 1.0f * n);
    EXPECT_EQ(c.f4sum.w, 2.0f * n);
    EXPECT_EQ(c.casCount, n);
    EXPECT_EQ(c.casCount64, static_cast<unsigned long long>(n));
    for (const unsigned bin : c.bins)
        EXPECT_EQ(bin, unsigned(n / 4));
    // Each exchange returned the value another left: all of -1..n-1, the last one still there.
    std::vector<int> seen = tokens.download();
    seen.push_back(c.token);
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i <= n; ++i)
        ASSERT_EQ(seen[i], i - 1);
}

// The atomics that take an order and a scope (__nv_atomic_*), from every thread of a grid.
struct ScopedCounters {
    int sum;
    unsigned long long big;
    int maximum;
    unsigned bits;
    int casCount;
    int token;
    int loaded;
};

__global__ void contendWithOrders(ScopedCounters* c, int* tokens) {
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    __nv_atomic_fetch_add(&c->sum, 1, __NV_ATOMIC_RELAXED, __NV_THREAD_SCOPE_DEVICE);
    __nv_atomic_add(&c->big, 1ull << 33, __NV_ATOMIC_RELEASE);
    __nv_atomic_max(&c->maximum, i, __NV_ATOMIC_ACQ_REL, __NV_THREAD_SCOPE_BLOCK);
    __nv_atomic_fetch_or(&c->bits, 1u << (i % 32), __NV_ATOMIC_SEQ_CST, __NV_THREAD_SCOPE_SYSTEM);
    tokens[i] = __nv_atomic_exchange_n(&c->token, i, __NV_ATOMIC_ACQ_REL);
    int expected = __nv_atomic_load_n(&c->casCount, __NV_ATOMIC_ACQUIRE);
    while (!__nv_atomic_compare_exchange_n(&c->casCount, &expected, expected + 1, false, __NV_ATOMIC_ACQ_REL,
                                           __NV_ATOMIC_RELAXED))
        ;  // expected now holds what another thread left
    __nv_atomic_thread_fence(__NV_ATOMIC_SEQ_CST, __NV_THREAD_SCOPE_DEVICE);
    if (i == 0) {
        int stored = -7;
        __nv_atomic_store(&c->loaded, &stored, __NV_ATOMIC_RELEASE);
    }
}

TEST(Atomics, TheFormsWithAnOrderAndAScopeCountEveryThreadOfAContendedGrid) {
    static_assert(__NV_ATOMIC_RELAXED == 0 && __NV_ATOMIC_SEQ_CST == 5 && __NV_THREAD_SCOPE_SYSTEM == 4);
    ScopedCounters start{};
    start.token = -1;
    const DeviceVector<ScopedCounters> counters(std::vector<ScopedCounters>{start});
    const DeviceVector<int> tokens(contenders);
    cudaGetLastError();
    contendWithOrders<<<dim3(contendingBlocks), dim3(contendingThreads)>>>(counters.data, tokens.data);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    ScopedCounters c = counters.download()[0];
    EXPECT_EQ(c.sum, contenders);
    EXPECT_EQ(c.big, (1ull << 33) * contenders);
    EXPECT_EQ(c.maximum, contenders - 1);
    EXPECT_EQ(c.bits, ~0u);
    EXPECT_EQ(c.casCount, contenders);
    std::vector<int> seen = tokens.download();
    seen.push_back(c.token);
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i <= contenders; ++i)
        ASSERT_EQ(seen[i], i - 1);
    int loaded = 0;
    __nv_atomic_load(&c.loaded, &loaded, __NV_ATOMIC_ACQUIRE);
    EXPECT_EQ(loaded, -7);
    int held = 5, expected = 4;
    EXPECT_FALSE(__nv_atomic_compare_exchange_n(&held, &expected, 9, true, __NV_ATOMIC_SEQ_CST, __NV_ATOMIC_SEQ_CST));
    EXPECT_EQ(expected, 5) << "a failed exchange gives what was held";
    int desired = 9, old = 0;
    EXPECT_TRUE(__nv_atomic_compare_exchange(&held, &expected, &desired, false, __NV_ATOMIC_SEQ_CST,
                                             __NV_ATOMIC_SEQ_CST));
    __nv_atomic_exchange(&held, &expected, &old, __NV_ATOMIC_RELAXED);
    EXPECT_EQ(old, 9);
    EXPECT_EQ(held, 5);
}

// Blocks of the device's heap at each alignment that is a power of two, freed by free.
__global__ void allocateAligned(std::uintptr_t* misalignment, int* nulls) {
    const std::size_t align = std::size_t(1) << threadIdx.x;  // 1 .. 4096
    void* block = __nv_aligned_device_malloc(100, align);
    misalignment[threadIdx.x] = block == nullptr ? ~std::uintptr_t(0) : reinterpret_cast<std::uintptr_t>(block) % align;
    free(block);
    nulls[threadIdx.x] = __nv_aligned_device_malloc(100, align + 2 + threadIdx.x % 2) == nullptr &&
                         __nv_aligned_device_malloc(100, 0) == nullptr;
}

TEST(Intrinsics, AlignedBlocksOfTheDevicesHeapHaveTheirAlignment) {
    const DeviceVector<std::uintptr_t> misalignment(13);
    const DeviceVector<int> nulls(13);
    allocateAligned<<<1, 13>>>(misalignment.data, nulls.data);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (std::uintptr_t m : misalignment.download())
        EXPECT_EQ(m, 0u);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(nulls.download()[i], 1) << "alignment " << (1 << i) << " + 2 or 3 is no power of two";
}

// The stand-in's device functions are ordinary functions: single values are tested from the host.
TEST(Atomics, IncAndDecWrapAndCompareAndSwapAsDocumented) {
    struct Case {
        unsigned old, val, afterInc, afterDec;
    } cases[] = {
        // inc: (old >= val) ? 0 : old + 1; dec: (old == 0 || old > val) ? val : old - 1
        {0, 5, 1, 5},  {4, 5, 5, 3}, {5, 5, 0, 4}, {9, 5, 0, 5}, {0, 0, 0, 0},
        {1, 0, 0, 0},  {UINT_MAX, UINT_MAX, 0, UINT_MAX - 1}, {7, UINT_MAX, 8, 6},
    };
    for (const Case& c : cases) {
        unsigned inc = c.old, dec = c.old;
        EXPECT_EQ(atomicInc(&inc, c.val), c.old);
        EXPECT_EQ(atomicDec_block(&dec, c.val), c.old);
        EXPECT_EQ(inc, c.afterInc) << "atomicInc from " << c.old << " with " << c.val;
        EXPECT_EQ(dec, c.afterDec) << "atomicDec from " << c.old << " with " << c.val;
    }
    int i = 5;
    EXPECT_EQ(atomicCAS(&i, 4, 7), 5);
    EXPECT_EQ(i, 5) << "a compare that fails leaves the value";
    EXPECT_EQ(atomicCAS_system(&i, 5, 7), 5);
    EXPECT_EQ(i, 7);
    unsigned long long wide = 1ull << 40;
    EXPECT_EQ(atomicCAS(&wide, 1ull << 40, 3ull << 40), 1ull << 40);
    EXPECT_EQ(wide, 3ull << 40);
    unsigned short narrow = 65535;
    EXPECT_EQ(atomicCAS(&narrow, (unsigned short)65535, (unsigned short)1), 65535);
    EXPECT_EQ(narrow, 1);
    // Signed and unsigned compare as their types do.
    int negative = -1;
    unsigned large = UINT_MAX;
    atomicMin(&negative, 1);
    atomicMin(&large, 1u);
    EXPECT_EQ(negative, -1);
    EXPECT_EQ(large, 1u);
    float f = 1.5f;
    EXPECT_EQ(atomicExch(&f, -2.0f), 1.5f);
    EXPECT_EQ(f, -2.0f);
}

// ---- Intrinsics: bits against values that follow from IEEE 754 and the CUDA documentation.

template <typename T>
std::uint64_t bitsOf(T value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
}

struct BitsCase {
    const char* expression;
    std::uint64_t bits, expected;
};
#define BITS(expression, expected) \
    BitsCase { #expression, bitsOf(expression), bitsOf(static_cast<decltype(expression)>(expected)) }

void expectBits(const std::vector<BitsCase>& cases) {
    for (const BitsCase& c : cases)
        EXPECT_EQ(c.bits, c.expected) << c.expression << std::hex << ": bits 0x" << c.bits << ", expected 0x"
                                      << c.expected;
}

constexpr float third = 0x1.555556p-2f;          // 1/3 rounded to nearest (and up)
constexpr float thirdBelow = 0x1.555554p-2f;     // rounded down
constexpr float root2 = 0x1.6a09e6p0f;           // sqrt(2) rounded to nearest (and down)
constexpr float root2Above = 0x1.6a09e8p0f;
constexpr float tiny = 0x1p-149f;                // the smallest subnormal
constexpr double thirdD = 0x1.5555555555555p-2;  // 1/3 to nearest (and down)
constexpr double root2D = 0x1.6a09e667f3bcdp0;   // sqrt(2) to nearest (and up)

TEST(Intrinsics, FloatArithmeticInEachRoundingModeGivesTheIeeeResult) {
    expectBits({
        // 1 + 2^-24 lies halfway between 1 and the next float; far below, 2^-100 only decides the side.
        BITS(__fadd_rn(1.0f, 0x1p-24f), 1.0f),
        BITS(__fadd_ru(1.0f, 0x1p-24f), 0x1.000002p0f),
        BITS(__fadd_rd(1.0f, 0x1p-24f), 1.0f),
        BITS(__fadd_rz(-1.0f, -0x1p-24f), -1.0f),
        BITS(__fadd_rd(-1.0f, -0x1p-24f), -0x1.000002p0f),
        BITS(__fadd_ru(1.0f, 0x1p-100f), 0x1.000002p0f),
        BITS(__fadd_rd(1.0f, -0x1p-100f), 0x1.fffffep-1f),
        BITS(__fsub_rz(1.0f, 0x1p-100f), 0x1.fffffep-1f),
        BITS(__fsub_ru(1.0f, 0x1p-100f), 1.0f),
        // An exact zero is -0 only when rounding down, or when both terms are -0.
        BITS(__fadd_rd(1.0f, -1.0f), -0.0f),
        BITS(__fadd_ru(1.0f, -1.0f), 0.0f),
        BITS(__fadd_rz(1.0f, -1.0f), 0.0f),
        BITS(__fadd_rd(0.0f, 0.0f), 0.0f),
        BITS(__fadd_rd(0.0f, -0.0f), -0.0f),
        BITS(__fadd_ru(-0.0f, -0.0f), -0.0f),
        BITS(__fsub_rd(2.0f, 2.0f), -0.0f),
        // Overflow: to infinity only when rounding away from zero or to nearest.
        BITS(__fadd_rn(FLT_MAX, FLT_MAX), INFINITY),
        BITS(__fadd_ru(FLT_MAX, FLT_MAX), INFINITY),
        BITS(__fadd_rd(FLT_MAX, FLT_MAX), FLT_MAX),
        BITS(__fadd_rz(FLT_MAX, FLT_MAX), FLT_MAX),
        BITS(__fadd_ru(-FLT_MAX, -FLT_MAX), -FLT_MAX),
        BITS(__fadd_rd(-FLT_MAX, -FLT_MAX), -INFINITY),
        BITS(__fadd_rz(INFINITY, 1.0f), INFINITY),
        // (1 + 2^-23)^2 = 1 + 2^-22 + 2^-46.
        BITS(__fmul_rn(0x1.000002p0f, 0x1.000002p0f), 0x1.000004p0f),
        BITS(__fmul_ru(0x1.000002p0f, 0x1.000002p0f), 0x1.000006p0f),
        BITS(__fmul_rd(0x1.000002p0f, 0x1.000002p0f), 0x1.000004p0f),
        // Underflow: 2^-200 lies below the smallest subnormal.
        BITS(__fmul_rn(0x1p-100f, 0x1p-100f), 0.0f),
        BITS(__fmul_ru(0x1p-100f, 0x1p-100f), tiny),
        BITS(__fmul_rd(-0x1p-100f, 0x1p-100f), -tiny),
        BITS(__fmul_ru(-0x1p-100f, 0x1p-100f), -0.0f),
        BITS(__fmul_rz(-0x1p-100f, 0x1p-100f), -0.0f),
        BITS(__fmul_rz(FLT_MAX, 2.0f), FLT_MAX),
        BITS(__fmul_rz(0.0f, -3.0f), -0.0f),
        BITS(__fdiv_rn(1.0f, 3.0f), third),
        BITS(__fdiv_ru(1.0f, 3.0f), third),
        BITS(__fdiv_rd(1.0f, 3.0f), thirdBelow),
        BITS(__fdiv_rz(1.0f, 3.0f), thirdBelow),
        BITS(__fdiv_rd(-1.0f, 3.0f), -third),
        BITS(__fdiv_rz(-1.0f, 3.0f), -thirdBelow),
        BITS(__fdiv_ru(6.0f, 3.0f), 2.0f),
        BITS(__fdiv_rz(1.0f, 0.0f), INFINITY),
        BITS(__fdiv_rd(FLT_MAX, 0.5f), FLT_MAX),
        BITS(__fdiv_ru(tiny, 2.0f), tiny),
        BITS(__fdiv_rn(tiny, 2.0f), 0.0f),  // the tie goes to the even zero
        BITS(__fdiv_rn(3 * tiny, 2.0f), 2 * tiny),
        BITS(__frcp_rn(3.0f), third),
        BITS(__frcp_rd(3.0f), thirdBelow),
        BITS(__frcp_ru(-0.0f), -INFINITY),
        BITS(__fsqrt_rn(2.0f), root2),
        BITS(__fsqrt_rd(2.0f), root2),
        BITS(__fsqrt_rz(2.0f), root2),
        BITS(__fsqrt_ru(2.0f), root2Above),
        BITS(__fsqrt_ru(4.0f), 2.0f),
        BITS(__fsqrt_rd(-0.0f), -0.0f),
        BITS(__frsqrt_rn(4.0f), 0.5f),
        BITS(__frsqrt_rn(2.0f), root2 / 2),
        BITS(__frsqrt_rn(0.0f), INFINITY),
        // One rounding: (1 + 2^-12)^2 - 1 = 2^-11 + 2^-24 exactly, where the product alone would lose 2^-24.
        BITS(__fmaf_rn(0x1.001p0f, 0x1.001p0f, -1.0f), 0x1.0008p-11f),
        BITS(__fmaf_ru(1.0f, 1.0f, 0x1p-30f), 0x1.000002p0f),
        BITS(__fmaf_rd(1.0f, 1.0f, 0x1p-30f), 1.0f),
        BITS(__fmaf_rz(-1.0f, 1.0f, -0x1p-30f), -1.0f),
        // (1 + 2^-23)(1 - 2^-24) = 1 + 2^-24 - 2^-47: below the midpoint.
        BITS(__fmaf_rn(0x1.000002p0f, 0x1.fffffep-1f, 0.0f), 1.0f),
        BITS(__fmaf_ru(0x1.000002p0f, 0x1.fffffep-1f, 0.0f), 0x1.000002p0f),
        BITS(__fmaf_rd(1.0f, 1.0f, -1.0f), -0.0f),
        BITS(__fmaf_rn(1.0f, 1.0f, -1.0f), 0.0f),
        BITS(__fmaf_ru(0.0f, -1.0f, 0.0f), 0.0f),
        BITS(__fmaf_rd(0.0f, -1.0f, 0.0f), -0.0f),
        BITS(__fmaf_rz(INFINITY, 2.0f, 1.0f), INFINITY),
    });
}

// Paired arithmetic (sm_100) rounds each part on its own: the parts take cases of the test above
// whose results differ by mode.
TEST(Intrinsics, PairedFloatArithmeticRoundsEachPartOnItsOwn) {
    const float2 ones = make_float2(1.0f, -1.0f), halfUlps = make_float2(0x1p-24f, -0x1p-24f);
    const float2 above = make_float2(0x1.000002p0f, 0x1.000002p0f);
    const float2 zero = make_float2(0.0f, -1.0f);
    expectBits({
        BITS(__fadd2_rn(ones, halfUlps).x, 1.0f),
        BITS(__fadd2_rn(ones, halfUlps).y, -1.0f),
        BITS(__fadd2_ru(ones, halfUlps).x, 0x1.000002p0f),
        BITS(__fadd2_ru(ones, halfUlps).y, -1.0f),
        BITS(__fadd2_rd(ones, halfUlps).x, 1.0f),
        BITS(__fadd2_rd(ones, halfUlps).y, -0x1.000002p0f),
        BITS(__fadd2_rz(ones, halfUlps).y, -1.0f),
        BITS(__fmul2_rn(above, above).x, 0x1.000004p0f),
        BITS(__fmul2_ru(above, above).y, 0x1.000006p0f),
        BITS(__fmul2_rd(above, make_float2(1.0f, -0x1.000002p0f)).y, -0x1.000006p0f),
        BITS(__fmul2_rz(make_float2(FLT_MAX, -0x1p-100f), make_float2(2.0f, 0x1p-100f)).x, FLT_MAX),
        BITS(__fmul2_rz(make_float2(FLT_MAX, -0x1p-100f), make_float2(2.0f, 0x1p-100f)).y, -0.0f),
        BITS(__ffma2_rn(make_float2(0x1.001p0f, 1.0f), make_float2(0x1.001p0f, 1.0f), make_float2(-1.0f, -1.0f)).x,
             0x1.0008p-11f),
        BITS(__ffma2_rd(make_float2(1.0f, 1.0f), make_float2(1.0f, 1.0f), zero).y, -0.0f),
        BITS(__ffma2_ru(make_float2(1.0f, 1.0f), make_float2(1.0f, 1.0f), make_float2(0x1p-30f, 0.0f)).x,
             0x1.000002p0f),
        BITS(__ffma2_rz(make_float2(-1.0f, 1.0f), make_float2(1.0f, 1.0f), make_float2(-0x1p-30f, 0.0f)).x, -1.0f),
    });
}

TEST(Intrinsics, DoubleArithmeticInEachRoundingModeGivesTheIeeeResult) {
    expectBits({
        BITS(__dadd_ru(1.0, 0x1p-60), 0x1.0000000000001p0),
        BITS(__dadd_rd(1.0, -0x1p-60), 0x1.fffffffffffffp-1),
        BITS(__dadd_rz(1.0, 0x1p-53), 1.0),
        BITS(__dadd_rn(1.0, 0x1p-53), 1.0),
        BITS(__dadd_rd(1.0, -1.0), -0.0),
        BITS(__dsub_ru(DBL_MAX, -DBL_MAX), INFINITY),
        BITS(__dsub_rz(DBL_MAX, -DBL_MAX), DBL_MAX),
        // (1 + 2^-52)^2 = 1 + 2^-51 + 2^-104.
        BITS(__dmul_ru(0x1.0000000000001p0, 0x1.0000000000001p0), 0x1.0000000000003p0),
        BITS(__dmul_rd(0x1.0000000000001p0, 0x1.0000000000001p0), 0x1.0000000000002p0),
        BITS(__dmul_ru(0x1p-600, 0x1p-600), 0x1p-1074),
        BITS(__dmul_rd(0x1p-600, 0x1p-600), 0.0),
        BITS(__dmul_rn(0x1p-600, 0x1p-600), 0.0),
        BITS(__ddiv_rn(1.0, 3.0), thirdD),
        BITS(__ddiv_rz(1.0, 3.0), thirdD),
        BITS(__ddiv_ru(1.0, 3.0), 0x1.5555555555556p-2),
        BITS(__ddiv_rd(-1.0, 3.0), -0x1.5555555555556p-2),
        BITS(__drcp_ru(3.0), 0x1.5555555555556p-2),
        BITS(__dsqrt_rn(2.0), root2D),
        BITS(__dsqrt_ru(2.0), root2D),
        BITS(__dsqrt_rd(2.0), 0x1.6a09e667f3bccp0),
        BITS(__fma_ru(1.0, 1.0, 0x1p-60), 0x1.0000000000001p0),
        BITS(__fma_rd(1.0, 1.0, 0x1p-60), 1.0),
        BITS(__fma_rz(-1.0, 1.0, -0x1p-60), -1.0),
        BITS(__fma_rd(2.0, 3.0, -6.0), -0.0),
        BITS(__fma_rn(0x1.0000002p0, 0x1.0000002p0, -1.0), 0x1.0000001p-26),  // 2^-26 + 2^-54
    });
}

// The forms that take the mode as an argument round as the intrinsics of that mode do.
TEST(Intrinsics, FunctionsGivenARoundingModeRoundInIt) {
    expectBits({
        BITS(dadd(1.0, 0x1p-60, cudaRoundPosInf), 0x1.0000000000001p0),
        BITS(dadd(1.0, 0x1p-60), 1.0),
        BITS(dsub(1.0, 0x1p-60, cudaRoundZero), 0x1.fffffffffffffp-1),
        BITS(dsub(1.0, 0x1p-60, cudaRoundMinInf), 0x1.fffffffffffffp-1),
        BITS(dmul(0x1p-600, 0x1p-600, cudaRoundPosInf), 0x1p-1074),
        BITS(dmul(0x1p-600, 0x1p-600), 0.0),
        BITS(fma(1.0, 1.0, 0x1p-60, cudaRoundPosInf), 0x1.0000000000001p0),
        BITS(fma(2.0, 3.0, -6.0, cudaRoundMinInf), -0.0),
        BITS(fdivide(1.0, 3.0), thirdD),
        BITS(double2int(-2.5), -2),
        BITS(double2int(-2.5, cudaRoundNearest), -2),
        BITS(double2int(-2.5, cudaRoundMinInf), -3),
        BITS(double2uint(2.5, cudaRoundPosInf), 3u),
        BITS(double2ll(1e30), LLONG_MAX),
        BITS(double2ull(-1.0), 0ull),
        BITS(ll2double((1ll << 53) + 1, cudaRoundPosInf), 0x1.0000000000001p53),
        BITS(ll2double((1ll << 53) + 1), 0x1p53),
        BITS(ull2double(~0ull, cudaRoundZero), 0x1.fffffffffffffp63),
        BITS(int2double(-7, cudaRoundPosInf), -7.0),
        BITS(uint2double(4000000000u), 4e9),
        BITS(float2double(0.1f, cudaRoundMinInf), double(0.1f)),
        BITS(__fmaf_ieee_ru(1.0f, 1.0f, 0x1p-30f), 0x1.000002p0f),
        BITS(__fmaf_ieee_rd(1.0f, 1.0f, 0x1p-30f), 1.0f),
        BITS(__fmaf_ieee_rz(-1.0f, 1.0f, -0x1p-30f), -1.0f),
        BITS(__fmaf_ieee_rn(0x1.002p0f, 0x1.002p0f, -1.0f), 0x1.001p-10f),  // 2^-10 + 2^-22, which a product and a sum lose
    });
}

TEST(Intrinsics, ConversionsRoundInTheirModeAndSaturate) {
    expectBits({
        BITS(__float2int_rn(2.5f), 2),
        BITS(__float2int_rn(3.5f), 4),
        BITS(__float2int_rn(-2.5f), -2),
        BITS(__float2int_rz(-2.7f), -2),
        BITS(__float2int_ru(2.1f), 3),
        BITS(__float2int_rd(-2.1f), -3),
        BITS(__float2int_rn(3e9f), INT_MAX),
        BITS(__float2int_rd(-INFINITY), INT_MIN),
        BITS(__float2int_rz(NAN), 0),
        BITS(__float2uint_rn(-1.0f), 0u),
        BITS(__float2uint_ru(4294967296.0f), UINT_MAX),
        BITS(__float2ll_ru(0x1p62f), 1ll << 62),
        BITS(__float2ll_rz(-0x1p70f), LLONG_MIN),
        BITS(__float2ull_rn(INFINITY), ULLONG_MAX),
        BITS(__double2int_rn(-0.5), 0),
        BITS(__double2int_rn(1.5), 2),
        BITS(__double2int_rd(-1e10), INT_MIN),
        BITS(__double2uint_rz(4294967295.9), UINT_MAX),
        BITS(__double2ll_rd(-1e30), LLONG_MIN),
        BITS(__double2ull_ru(0.1), 1ull),
        // 2^24 + 1 is the first integer a float cannot hold.
        BITS(__int2float_rn(16777217), 16777216.0f),
        BITS(__int2float_rn(16777219), 16777220.0f),
        BITS(__int2float_rz(16777217), 16777216.0f),
        BITS(__int2float_ru(16777217), 16777218.0f),
        BITS(__int2float_rd(-16777217), -16777218.0f),
        BITS(__uint2float_ru(UINT_MAX), 0x1p32f),
        BITS(__uint2float_rz(UINT_MAX), 4294967040.0f),
        BITS(__ll2float_rz(LLONG_MAX), 0x1.fffffep62f),
        BITS(__ll2float_ru(LLONG_MAX), 0x1p63f),
        BITS(__ull2float_rn(ULLONG_MAX), 0x1p64f),
        BITS(__ull2float_rd(ULLONG_MAX), 0x1.fffffep63f),
        BITS(__ll2double_rz(LLONG_MAX), 0x1.fffffffffffffp62),
        BITS(__ll2double_ru(LLONG_MAX), 0x1p63),
        BITS(__ull2double_rd(ULLONG_MAX), 0x1.fffffffffffffp63),
        BITS(__double2float_rz(1.0 / 3), thirdBelow),
        BITS(__double2float_ru(1.0 / 3), third),
        BITS(__double2float_rn(0x1.000001p0), 1.0f),           // a tie, to even
        BITS(__double2float_rn(0x1.000003p0), 0x1.000004p0f),  // a tie, to even
        BITS(__double2float_ru(1e300), INFINITY),
        BITS(__double2float_rd(1e300), FLT_MAX),
        BITS(__double2float_rz(-1e300), -FLT_MAX),
        BITS(__double2float_rd(1e-300), 0.0f),
        BITS(__double2float_ru(1e-300), tiny),
        BITS(__double2float_ru(-INFINITY), -INFINITY),
    });
}

TEST(Intrinsics, ReinterpretationsSaturationAndTheFastDivision) {
    expectBits({
        BITS(__float_as_int(1.0f), 0x3f800000),
        BITS(__float_as_uint(-1.0f), 0xbf800000u),
        BITS(__int_as_float(0x3f800000), 1.0f),
        BITS(__uint_as_float(0x7f800000u), INFINITY),
        BITS(__double_as_longlong(1.0), 0x3ff0000000000000ll),
        BITS(__longlong_as_double(0x4000000000000000ll), 2.0),
        BITS(__double2hiint(-2.0), int(0xc0000000u)),
        BITS(__double2loint(0x1.0000000000001p0), 1),
        BITS(__hiloint2double(0x3ff00000, 1), 0x1.0000000000001p0),
        BITS(__saturatef(-0.5f), 0.0f),
        BITS(__saturatef(1.5f), 1.0f),
        BITS(__saturatef(0.25f), 0.25f),
        BITS(__saturatef(NAN), 0.0f),
        // For 2^126 < |y| < 2^128 the fast division gives 0, and NaN for an infinite x.
        BITS(__fdividef(1.0f, 0x1p127f), 0.0f),
        BITS(fdividef(-1.0f, 0x1p127f), -0.0f),
        BITS(__fdividef(6.0f, 3.0f), 2.0f),
    });
    EXPECT_TRUE(std::isnan(__fdividef(INFINITY, 0x1p127f)));
}

TEST(Intrinsics, IntegerIntrinsicsGiveTheDocumentedValues) {
    expectBits({
        BITS(__popc(0xffffffffu), 32),
        BITS(__nv_bswap16(0x1234), 0x3412),
        BITS(__nv_bswap32(0x12345678u), 0x78563412u),
        BITS(__nv_bswap64(0x0102030405060708ull), 0x0807060504030201ull),
        BITS(__popc(0u), 0),
        BITS(__popcll(~0ull), 64),
        BITS(__clz(0), 32),
        BITS(__clz(1), 31),
        BITS(__clz(-1), 0),
        BITS(__clzll(0), 64),
        BITS(__clzll(1), 63),
        BITS(__ffs(0), 0),
        BITS(__ffs(8), 4),
        BITS(__ffs(INT_MIN), 32),
        BITS(__ffsll(1ll << 40), 41),
        BITS(__brev(1u), 0x80000000u),
        BITS(__brev(0x12345678u), 0x1e6a2c48u),
        BITS(__brevll(1ull), 1ull << 63),
        // Bytes 0-3 are x's, 4-7 y's; each selector nibble picks one.
        BITS(__byte_perm(0x33221100u, 0x77665544u, 0x1234u), 0x11223344u),
        BITS(__byte_perm(0x33221100u, 0x77665544u, 0x0123u), 0x00112233u),
        BITS(__byte_perm(0x33221100u, 0x77665544u, 0x7654u), 0x77665544u),
        BITS(__funnelshift_l(0x80000000u, 1u, 1u), 3u),
        BITS(__funnelshift_l(0x80000000u, 1u, 33u), 3u),
        BITS(__funnelshift_lc(0x80000000u, 1u, 33u), 0x80000000u),
        BITS(__funnelshift_r(2u, 1u, 1u), 0x80000001u),
        BITS(__funnelshift_rc(2u, 1u, 40u), 1u),
        BITS(__mul24(0x01000003, 5), 15),
        BITS(__mul24(0xffffff, 3), -3),
        BITS(__umul24(0xffffffu, 0xffffffu), 0xfe000001u),
        BITS(__mulhi(0x40000000, 8), 2),
        BITS(__mulhi(-1, 1), -1),
        BITS(__umulhi(0xffffffffu, 0xffffffffu), 0xfffffffeu),
        BITS(__mul64hi(1ll << 62, 4ll), 1ll),
        BITS(__umul64hi(~0ull, ~0ull), ~0ull - 1),
        BITS(__sad(3, 10, 5u), 12u),
        BITS(__sad(INT_MIN, INT_MAX, 0u), 0xffffffffu),
        BITS(__usad(1u, 4u, 1u), 4u),
        BITS(__hadd(INT_MAX, INT_MAX), INT_MAX),
        BITS(__hadd(-3, 0), -2),
        BITS(__rhadd(1, 2), 2),
        BITS(__uhadd(0xffffffffu, 1u), 0x80000000u),
        BITS(__urhadd(0xffffffffu, 0xffffffffu), 0xffffffffu),
    });
}

TEST(Intrinsics, FnsFindsTheNthSetBitFromTheBase) {
    constexpr unsigned bits = 0x16;  // bits 1, 2 and 4
    constexpr unsigned none = 0xffffffffu;
    expectBits({
        BITS(__fns(bits, 0, 1), 1u),
        BITS(__fns(bits, 0, 3), 4u),
        BITS(__fns(bits, 0, 4), none),
        BITS(__fns(bits, 2, 1), 2u),
        BITS(__fns(bits, 3, 1), 4u),
        BITS(__fns(bits, 4, -1), 4u),
        BITS(__fns(bits, 4, -2), 2u),
        BITS(__fns(bits, 3, -1), 2u),
        BITS(__fns(bits, 0, -1), none),
        BITS(__fns(bits, 2, 0), 2u),
        BITS(__fns(bits, 3, 0), none),
        BITS(__fns(0x80000000u, 0, 1), 31u),
    });
}

// ---- Packed integers: the dot products and the SIMD video intrinsics against plain loops over
// the parts of each word, and the documentation's examples.

// Part i of x, `bits` wide, as a signed or an unsigned number.
long long partOf(unsigned x, int bits, int i, bool isSigned) {
    const long long field = (x >> (bits * i)) & ((1ll << bits) - 1);
    return isSigned && field >= (1ll << (bits - 1)) ? field - (1ll << bits) : field;
}

// Words with every part at an edge of its range, and random ones.
std::vector<unsigned> packedOperands() {
    std::vector<unsigned> words = {0u,          1u,          0x7fff7fffu, 0x80008000u, 0xffffffffu, 0x7f7f7f7fu,
                                   0x80808080u, 0x01010101u, 0xfffe0001u, 0x80ff7f00u, 0x00ff8001u};
    unsigned state = 12345;
    for (int i = 0; i < 200; ++i) {
        state = state * 1664525u + 1013904223u;
        words.push_back(state);
    }
    return words;
}

TEST(PackedIntegers, DotProductsAddTheProductsOfTheirParts) {
    expectBits({
        BITS(__dp4a(0x01020304u, 0x01010101u, 10u), 20u),
        BITS(__dp4a(-1, 0x01020304, 0), -10),
        BITS(__dp4a(0xffffffffu, 0x01020304u, 0u), 2550u),
        BITS(__dp4a(make_char4(-1, 2, -3, 4), make_char4(5, 6, 7, 8), 1), 19),
        BITS(__dp4a(make_uchar4(255, 1, 0, 2), make_uchar4(2, 3, 9, 4), 1u), 522u),
        BITS(__dp2a_lo(int(0xffff0002u), 0x0000fd03, 1), 10),
        BITS(__dp2a_hi(int(0xffff0002u), int(0xfd030000u), 1), 10),
        BITS(__dp2a_lo(0xffff0002u, 0x0000fd03u, 1u), 16580362u),
        BITS(__dp2a_lo(make_short2(2, -1), make_char4(3, -3, 9, 9), 1), 10),
        BITS(__dp2a_hi(make_ushort2(2, 1), make_uchar4(9, 9, 3, 4), 0u), 10u),
        BITS(__dp4a(0x7f7f7f7f, 0x7f7f7f7f, 0x7fffffff), int(0x7fffffffu + 4u * 127u * 127u)),
    });
    const std::vector<unsigned> words = packedOperands();
    for (unsigned a : words)
        for (unsigned b : {words[3], words[7], words[40], words[90]}) {
            long long dot4 = 7, dot4u = 7, lo = 7, hi = 7, lou = 7, hiu = 7;
            for (int i = 0; i < 4; ++i) {
                dot4 += partOf(a, 8, i, true) * partOf(b, 8, i, true);
                dot4u += partOf(a, 8, i, false) * partOf(b, 8, i, false);
            }
            for (int i = 0; i < 2; ++i) {
                lo += partOf(a, 16, i, true) * partOf(b, 8, i, true);
                hi += partOf(a, 16, i, true) * partOf(b, 8, 2 + i, true);
                lou += partOf(a, 16, i, false) * partOf(b, 8, i, false);
                hiu += partOf(a, 16, i, false) * partOf(b, 8, 2 + i, false);
            }
            EXPECT_EQ(unsigned(__dp4a(int(a), int(b), 7)), unsigned(dot4)) << std::hex << a << " " << b;
            EXPECT_EQ(__dp4a(a, b, 7u), unsigned(dot4u)) << std::hex << a << " " << b;
            EXPECT_EQ(unsigned(__dp2a_lo(int(a), int(b), 7)), unsigned(lo)) << std::hex << a << " " << b;
            EXPECT_EQ(unsigned(__dp2a_hi(int(a), int(b), 7)), unsigned(hi)) << std::hex << a << " " << b;
            EXPECT_EQ(__dp2a_lo(a, b, 7u), unsigned(lou)) << std::hex << a << " " << b;
            EXPECT_EQ(__dp2a_hi(a, b, 7u), unsigned(hiu)) << std::hex << a << " " << b;
        }
}

// What one part of the result is, from the parts x and y and the range [lo, hi] of a part.
using PartReference = long long (*)(long long x, long long y, long long lo, long long hi);

struct SimdCase {
    const char* name;
    unsigned (*intrinsic)(unsigned, unsigned);
    int bits;
    bool isSigned;
    PartReference reference;
};

long long clamped(long long v, long long lo, long long hi) { return std::min(std::max(v, lo), hi); }
long long halfAwayFromZero(long long sum) { return sum >= 0 ? (sum + 1) / 2 : -((-sum + 1) / 2); }

// Both widths of __v<name>; the one-argument forms take x alone.
#define SIMD_CASES(name, isSigned, ...)                                                                      \
    SimdCase{"__v" #name "2", [](unsigned a, unsigned b) { return __v##name##2(a, b); }, 16, isSigned,      \
             []([[maybe_unused]] long long x, [[maybe_unused]] long long y, [[maybe_unused]] long long lo,   \
                [[maybe_unused]] long long hi) -> long long { return __VA_ARGS__; }},                        \
        SimdCase {                                                                                           \
        "__v" #name "4", [](unsigned a, unsigned b) { return __v##name##4(a, b); }, 8, isSigned,             \
            []([[maybe_unused]] long long x, [[maybe_unused]] long long y, [[maybe_unused]] long long lo,    \
               [[maybe_unused]] long long hi) -> long long { return __VA_ARGS__; }                           \
    }
#define SIMD_UNARY_CASES(name, ...)                                                                          \
    SimdCase{"__v" #name "2", [](unsigned a, unsigned) { return __v##name##2(a); }, 16, true,               \
             []([[maybe_unused]] long long x, long long, [[maybe_unused]] long long lo,                      \
                [[maybe_unused]] long long hi) -> long long { return __VA_ARGS__; }},                        \
        SimdCase {                                                                                           \
        "__v" #name "4", [](unsigned a, unsigned) { return __v##name##4(a); }, 8, true,                      \
            []([[maybe_unused]] long long x, long long, [[maybe_unused]] long long lo,                       \
               [[maybe_unused]] long long hi) -> long long { return __VA_ARGS__; }                           \
    }
#define SIMD_COMPARISON_CASES(name, isSigned, condition) \
    SIMD_CASES(cmp##name, isSigned, (condition) ? -1 : 0), SIMD_CASES(set##name, isSigned, (condition) ? 1 : 0)

TEST(PackedIntegers, SimdIntrinsicsWorkPartByPart) {
    const SimdCase cases[] = {
        SIMD_CASES(add, false, x + y),
        SIMD_CASES(addss, true, clamped(x + y, lo, hi)),
        SIMD_CASES(addus, false, clamped(x + y, lo, hi)),
        SIMD_CASES(sub, false, x - y),
        SIMD_CASES(subss, true, clamped(x - y, lo, hi)),
        SIMD_CASES(subus, false, clamped(x - y, lo, hi)),
        SIMD_CASES(absdiffs, true, x > y ? x - y : y - x),
        SIMD_CASES(absdiffu, false, x > y ? x - y : y - x),
        SIMD_CASES(avgs, true, halfAwayFromZero(x + y)),
        SIMD_CASES(avgu, false, (x + y + 1) / 2),
        SIMD_CASES(haddu, false, (x + y) / 2),
        SIMD_CASES(maxs, true, x > y ? x : y),
        SIMD_CASES(maxu, false, x > y ? x : y),
        SIMD_CASES(mins, true, x < y ? x : y),
        SIMD_CASES(minu, false, x < y ? x : y),
        SIMD_UNARY_CASES(abs, x < 0 ? -x : x),
        SIMD_UNARY_CASES(absss, clamped(x < 0 ? -x : x, lo, hi)),
        SIMD_UNARY_CASES(neg, -x),
        SIMD_UNARY_CASES(negss, clamped(-x, lo, hi)),
        SIMD_COMPARISON_CASES(eq, false, x == y),
        SIMD_COMPARISON_CASES(ne, false, x != y),
        SIMD_COMPARISON_CASES(ges, true, x >= y),
        SIMD_COMPARISON_CASES(geu, false, x >= y),
        SIMD_COMPARISON_CASES(gts, true, x > y),
        SIMD_COMPARISON_CASES(gtu, false, x > y),
        SIMD_COMPARISON_CASES(les, true, x <= y),
        SIMD_COMPARISON_CASES(leu, false, x <= y),
        SIMD_COMPARISON_CASES(lts, true, x < y),
        SIMD_COMPARISON_CASES(ltu, false, x < y),
    };
    const std::vector<unsigned> words = packedOperands();
    for (const SimdCase& c : cases) {
        const long long lo = c.isSigned ? -(1ll << (c.bits - 1)) : 0;
        const long long hi = c.isSigned ? (1ll << (c.bits - 1)) - 1 : (1ll << c.bits) - 1;
        int failures = 0;
        for (unsigned a : words)
            for (unsigned b : words) {
                unsigned expected = 0;
                for (int i = 0; i < 32 / c.bits; ++i) {
                    const long long part =
                        c.reference(partOf(a, c.bits, i, c.isSigned), partOf(b, c.bits, i, c.isSigned), lo, hi);
                    expected |= unsigned(part & ((1ll << c.bits) - 1)) << (c.bits * i);
                }
                const unsigned actual = c.intrinsic(a, b);
                if (actual != expected && ++failures <= 3)
                    ADD_FAILURE() << c.name << std::hex << "(0x" << a << ", 0x" << b << ") = 0x" << actual
                                  << ", expected 0x" << expected;
            }
    }
}

TEST(PackedIntegers, SumsOfAbsoluteDifferencesAddUpTheParts) {
    const std::vector<unsigned> words = packedOperands();
    for (unsigned a : words)
        for (unsigned b : words) {
            long long s2 = 0, u2 = 0, s4 = 0, u4 = 0;
            for (int i = 0; i < 2; ++i) {
                s2 += std::llabs(partOf(a, 16, i, true) - partOf(b, 16, i, true));
                u2 += std::llabs(partOf(a, 16, i, false) - partOf(b, 16, i, false));
            }
            for (int i = 0; i < 4; ++i) {
                s4 += std::llabs(partOf(a, 8, i, true) - partOf(b, 8, i, true));
                u4 += std::llabs(partOf(a, 8, i, false) - partOf(b, 8, i, false));
            }
            ASSERT_EQ(__vsads2(a, b), unsigned(s2)) << std::hex << a << " " << b;
            ASSERT_EQ(__vsadu2(a, b), unsigned(u2)) << std::hex << a << " " << b;
            ASSERT_EQ(__vsads4(a, b), unsigned(s4)) << std::hex << a << " " << b;
            ASSERT_EQ(__vsadu4(a, b), unsigned(u4)) << std::hex << a << " " << b;
        }
}

// The examples the CUDA Math API documentation gives, and a few worked by hand.
TEST(PackedIntegers, SimdIntrinsicsGiveTheDocumentedExamples) {
    expectBits({
        BITS(__vcmpeq2(0x1234aba5u, 0x1234aba6u), 0xffff0000u),
        BITS(__vcmpges2(0x1234aba5u, 0x1234aba6u), 0xffff0000u),
        BITS(__vcmpgts2(0x1234aba5u, 0x1234aba6u), 0u),
        BITS(__vcmples2(0x1234aba5u, 0x1234aba6u), 0xffffffffu),
        BITS(__vcmplts2(0x1234aba5u, 0x1234aba6u), 0x0000ffffu),
        BITS(__vcmpne2(0x1234aba5u, 0x1234aba6u), 0x0000ffffu),
        BITS(__vcmpeq4(0x1234aba5u, 0x1234aba6u), 0xffffff00u),
        BITS(__vcmpltu4(0x1234aba5u, 0x1234aba6u), 0x000000ffu),
        BITS(__vcmpgtu4(0x1234aba5u, 0x1234aba6u), 0u),
        BITS(__vseteq2(0x00010002u, 0x00010003u), 0x00010000u),
        BITS(__vsetltu4(0x01020304u, 0x02020203u), 0x01000000u),
        BITS(__vaddss2(0x7fff0001u, 0x00010001u), 0x7fff0002u),
        BITS(__vaddus4(0xff010203u, 0x01010101u), 0xff020304u),
        BITS(__vsubus4(0x01020304u, 0x02020202u), 0x00000102u),
        BITS(__vabs4(0x80ff0102u), 0x80010102u),
        BITS(__vabsss4(0x80808080u), 0x7f7f7f7fu),
        BITS(__vnegss2(0x80000001u), 0x7fffffffu),
        BITS(__vavgs2(0xffff0001u, 0xfffe0002u), 0xfffe0002u),
        BITS(__vavgu4(0x01ff0000u, 0x02ff0001u), 0x02ff0001u),
        BITS(__vhaddu4(0x01ff0000u, 0x02ff0001u), 0x01ff0000u),
        BITS(__vabsdiffu4(0x01020304u, 0x04030201u), 0x03010103u),
        BITS(__vsadu4(0x01020304u, 0x04030201u), 8u),
    });
}

// ---- Loads and stores with cache hints: each moves the bytes of its type unchanged.

template <typename T>
void expectCacheHintedAccessesMoveTheBytes(const char* type) {
    T source;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&source);
    for (std::size_t i = 0; i < sizeof source; ++i)
        bytes[i] = static_cast<unsigned char>(0xa5 ^ (i * 37));
    const T loads[] = {__ldg(&source), __ldca(&source), __ldcg(&source), __ldcs(&source), __ldlu(&source),
                       __ldcv(&source)};
    for (const T& loaded : loads)
        EXPECT_EQ(std::memcmp(&loaded, &source, sizeof source), 0) << type;
    void (*const stores[])(T*, T) = {__stcg, __stcs, __stwb, __stwt};
    for (auto store : stores) {
        T target{};
        store(&target, source);
        EXPECT_EQ(std::memcmp(&target, &source, sizeof source), 0) << type;
    }
}

// sm_90's minima and maxima: of a sum (which wraps in its part), of three, of two with the side
// chosen, and with 0 (relu), worked out by hand.
TEST(PackedIntegers, MinimaAndMaximaOfSumsAndTriplesWorkPartByPart) {
    bool hi = false, lo = false, picked = false;
    expectBits({
        BITS(__viaddmax_s32(3, 4, 10), 10),
        BITS(__viaddmax_s32(3, 4, 5), 7),
        BITS(__viaddmax_s32(INT_MAX, 1, 0), 0) /* the sum wraps to INT_MIN */,
        BITS(__viaddmax_s32_relu(-5, -6, -20), 0),
        BITS(__viaddmin_s32_relu(5, 6, 20), 11),
        BITS(__viaddmax_u32(0xffffffffu, 2u, 0u), 1u),
        BITS(__viaddmin_u32(7u, 2u, 5u), 5u),
        BITS(__viaddmax_s16x2(0x0001fffeu, 0x00010001u, 0u), 0x00020000u),
        BITS(__viaddmax_s16x2(0x0001fffeu, 0x00010001u, 0xfff0fff0u), 0x0002ffffu),
        BITS(__viaddmax_s16x2_relu(0x0001fffeu, 0x00010001u, 0xfff0fff0u), 0x00020000u),
        BITS(__viaddmax_s16x2(0x7fff0000u, 0x00010000u, 0x00000000u), 0x00000000u) /* 0x7fff + 1 wraps */,
        BITS(__viaddmin_u16x2(0xffff0003u, 0x00020004u, 0x00050006u), 0x00010006u),
        BITS(__vimax3_s32(1, -5, 3), 3),
        BITS(__vimax3_s32_relu(-1, -5, -3), 0),
        BITS(__vimin3_s32(1, -5, 3), -5),
        BITS(__vimin3_u32(1u, 0xfffffffbu, 3u), 1u),
        BITS(__vimax3_u16x2(0x00010005u, 0x00040002u, 0x00030003u), 0x00040005u),
        BITS(__vimin3_s16x2(0xffff0001u, 0x00020002u, 0x00030000u), 0xffff0000u),
        BITS(__vimin3_s16x2_relu(0xffff0001u, 0x00020002u, 0x00030000u), 0u),
        BITS(__vimax_s16x2_relu(0xfffe0003u, 0xfffd0001u), 0x00000003u),
        BITS(__vimin_s32_relu(4, -2), 0),
        BITS(__vimin_s32_relu(4, 2), 2),
        BITS(__vibmin_u16x2(0x00050002u, 0x00030004u, &hi, &lo), 0x00030002u),
        BITS(__vibmax_s32(3, 7, &picked), 7),
    });
    EXPECT_FALSE(hi) << "5 <= 3";
    EXPECT_TRUE(lo) << "2 <= 4";
    EXPECT_FALSE(picked) << "3 >= 7";
    EXPECT_EQ(__vibmax_s16x2(0x0003fffeu, 0x0003ffffu, &hi, &lo), 0x0003ffffu);
    EXPECT_TRUE(hi) << "equal parts: a is picked";
    EXPECT_FALSE(lo) << "-2 >= -1";
    EXPECT_EQ(__vibmin_s32(-4, -4, &picked), -4);
    EXPECT_TRUE(picked);
}

TEST(Intrinsics, CacheHintedLoadsAndStoresMoveEveryTypesBytes) {
#define EXPECT_MOVED(T) expectCacheHintedAccessesMoveTheBytes<T>(#T);
    EXPECT_MOVED(char) EXPECT_MOVED(signed char) EXPECT_MOVED(unsigned char) EXPECT_MOVED(short)
    EXPECT_MOVED(unsigned short) EXPECT_MOVED(int) EXPECT_MOVED(unsigned int) EXPECT_MOVED(long)
    EXPECT_MOVED(unsigned long) EXPECT_MOVED(long long) EXPECT_MOVED(unsigned long long) EXPECT_MOVED(float)
    EXPECT_MOVED(double) EXPECT_MOVED(char2) EXPECT_MOVED(char4) EXPECT_MOVED(uchar2) EXPECT_MOVED(uchar4)
    EXPECT_MOVED(short2) EXPECT_MOVED(short4) EXPECT_MOVED(ushort2) EXPECT_MOVED(ushort4) EXPECT_MOVED(int2)
    EXPECT_MOVED(int4) EXPECT_MOVED(uint2) EXPECT_MOVED(uint4) EXPECT_MOVED(longlong2) EXPECT_MOVED(ulonglong2)
    EXPECT_MOVED(float2) EXPECT_MOVED(float4) EXPECT_MOVED(double2)
#undef EXPECT_MOVED
}

// ---- Clocks: cycles at the rate the device reports, in kernels; the host's clock() is still the
// C library's processor time.

__global__ void timeASleep(long long* cycles) {
    const long long start64 = clock64();
    const clock_t start = clock();
    __nanosleep(1000000);
    cycles[0] = clock64() - start64;
    cycles[1] = clock() - start;
}

TEST(Clocks, KernelsCountCyclesAtTheDevicesClockRate) {
    int rateKHz = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&rateKHz, cudaDevAttrClockRate, 0), cudaSuccess);
    DeviceVector<long long> cycles(2);
    const auto before = std::chrono::steady_clock::now();
    timeASleep<<<dim3(1), dim3(1)>>>(cycles.data);
    const auto after = std::chrono::steady_clock::now();
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    // The sleep of a millisecond, and at most the launch's time, in cycles.
    const long long atLeast = rateKHz;
    const long long launchNs = std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count();
    const long long atMost = launchNs * rateKHz / 1000000 + 1;
    for (long long counted : cycles.download()) {
        EXPECT_GE(counted, atLeast);
        EXPECT_LE(counted, atMost);
    }
}

TEST(Clocks, TheHostsClockIsStillTheProcessorTime) {
    const auto processorTicks = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return (long long)t.tv_sec * CLOCKS_PER_SEC + t.tv_nsec / (1000000000 / CLOCKS_PER_SEC);
    };
    const long long before = processorTicks();
    const long long during = clock();
    const long long after = processorTicks();
    EXPECT_LE(before, during);
    EXPECT_LE(during, after);
}

// ---- Address spaces: where each kind of variable lies, as a kernel sees it, before and after a
// barrier (after it, what a split thread keeps lies in its frame).

__constant__ int constantValue;
__device__ int deviceValue;

constexpr int spaceKinds = 6;  // the addresses classify() asks about, in order
struct Spaces {
    unsigned global, shared, local, constant;
    bool operator==(const Spaces& o) const {
        return global == o.global && shared == o.shared && local == o.local && constant == o.constant;
    }
};

__device__ void classifyAll(const void* const* addresses, Spaces* out) {
    for (int k = 0; k < spaceKinds; ++k)
        out[k] = Spaces{__isGlobal(addresses[k]), __isShared(addresses[k]), __isLocal(addresses[k]),
                        __isConstant(addresses[k])};
}

__global__ void classify(const int* device, Spaces* out, void** roundTrips) {
    extern __shared__ int dynamicShared[];
    __shared__ int staticShared[4];
    int local[4] = {};
    const void* const addresses[spaceKinds] = {device + 1, dynamicShared + 1, staticShared + 2, local + 3,
                                              &constantValue, &deviceValue};
    Spaces* mine = out + 2 * spaceKinds * (blockIdx.x * blockDim.x + threadIdx.x);
    classifyAll(addresses, mine);
    __syncthreads();
    classifyAll(addresses, mine + spaceKinds);
    if (blockIdx.x == 0 && threadIdx.x == 0) {
        roundTrips[0] = __cvta_shared_to_generic(__cvta_generic_to_shared(staticShared));
        roundTrips[1] = __cvta_local_to_generic(__cvta_generic_to_local(local));
        roundTrips[2] = __cvta_global_to_generic(__cvta_generic_to_global(device));
        roundTrips[3] = staticShared;
        roundTrips[4] = local;
    }
}

TEST(AddressSpaces, EachKindOfVariableLiesInItsSpace) {
    constexpr unsigned blocks = 2, threads = 40;
    DeviceVector<int> device(4);
    DeviceVector<Spaces> spaces(2 * spaceKinds * blocks * threads);
    DeviceVector<void*> roundTrips(5);
    classify<<<dim3(blocks), dim3(threads), 64>>>(device.data, spaces.data, roundTrips.data);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const Spaces global{1, 0, 0, 0}, shared{0, 1, 0, 0}, local{0, 0, 1, 0};
    // __constant__ variables are ordinary globals here, which the runtime cannot tell apart.
    const Spaces expected[spaceKinds] = {global, shared, shared, local, global, global};
    const char* names[spaceKinds] = {"device memory", "dynamic shared memory", "a __shared__ array",
                                     "a local array", "a __constant__ variable", "a __device__ variable"};
    const std::vector<Spaces> seen = spaces.download();
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i] == expected[i % spaceKinds])
            << names[i % spaceKinds] << (i / spaceKinds % 2 == 0 ? "" : " after a barrier") << ", thread "
            << i / (2 * spaceKinds) << " of the grid: global " << seen[i].global << ", shared " << seen[i].shared << ", local "
            << seen[i].local << ", constant " << seen[i].constant;
    const std::vector<void*> trips = roundTrips.download();
    EXPECT_EQ(trips[0], trips[3]);
    EXPECT_EQ(trips[1], trips[4]);
    EXPECT_EQ(trips[2], device.data);
}

// ---- A breakpoint stops only in a debugger; without one the thread goes on.

__global__ void passABreakpoint(int* out) {
    __brkpt();
    out[threadIdx.x] = 1;
}

TEST(Intrinsics, ABreakpointWithoutADebuggerLetsTheThreadGoOn) {
    DeviceVector<int> out(4);
    passABreakpoint<<<dim3(1), dim3(4)>>>(out.data);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(out.download(), std::vector<int>(4, 1));
}

// ---- The math library: within the error bound CUDA documents, in units in the last place.

template <typename T>
double ulpsFrom(T actual, double exact) {
    if (actual == exact || (std::isnan(actual) && std::isnan(exact)))
        return 0;
    const T e = T(exact);
    const double ulp = std::nextafter(std::fabs(e), T(INFINITY)) - std::fabs(e);
    return std::fabs(double(actual) - exact) / ulp;
}

TEST(MathLibrary, FunctionsAreWithinTheirDocumentedError) {
    struct Case {
        const char* expression;
        double ulps, allowed;
    };
#define WITHIN(expression, exact, allowed) \
    Case { #expression, ulpsFrom(expression, exact), allowed }
    const double inverseOf7 = 1.0 / 7;
    const Case cases[] = {
        WITHIN(sinpif(0.5f), 1, 0),
        WITHIN(sinpif(-0.5f), -1, 0),
        WITHIN(sinpif(1.0f / 6), 0.5, 1),
        WITHIN(sinpi(1.0 / 6), 0.5, 1),
        WITHIN(sinpi(1e20), 0, 0),
        WITHIN(cospif(1.0f), -1, 0),
        WITHIN(cospi(1.0 / 3), 0.5, 1),
        WITHIN(cospi(0.5), 0, 0),
        WITHIN(exp10f(2.0f), 100, 2),
        WITHIN(rsqrtf(4.0f), 0.5, 2),
        WITHIN(rsqrt(0.25), 2, 1),
        WITHIN(rcbrtf(8.0f), 0.5, 1),
        WITHIN(rcbrt(-0.125), -2, 1),
        WITHIN(rhypotf(3.0f, 4.0f), 0.2, 2),
        WITHIN(norm3df(2.0f, 3.0f, 6.0f), 7, 3),
        WITHIN(rnorm3d(2.0, 3.0, 6.0), inverseOf7, 2),
        WITHIN(norm4d(1.0, 2.0, 2.0, 4.0), 5, 2),
        WITHIN(rnorm4df(1.0f, 2.0f, 2.0f, 4.0f), 0.2, 2),
        WITHIN(norm4d(1e300, 1e300, 1e300, 1e300), 2e300, 2),
        WITHIN(erfinvf(0.5f), 0.476936276204469873, 2),
        WITHIN(erfinv(0.5), 0.476936276204469873, 5),
        WITHIN(erfinv(-0.999), -2.32675376551352467, 5),
        WITHIN(erfinvf(1.0f), INFINITY, 0),
        WITHIN(erfcinvf(1.0f), 0, 0),
        WITHIN(erfcinv(1e-10), 4.57282496738948528, 6),
        WITHIN(erfcinvf(0.0f), INFINITY, 0),
        WITHIN(erfcinv(2.0), -INFINITY, 0),
        WITHIN(erfcxf(10.0f), 0.0561409927438225859, 4),
        WITHIN(erfcx(30.0), 0.0187958888614167515, 4),
        WITHIN(erfcx(0.0), 1, 0),
        WITHIN(normcdff(0.0f), 0.5, 5),
        WITHIN(normcdf(1.96), 0.975002104851779566, 5),
        WITHIN(normcdfinvf(0.5f), 0, 5),
        WITHIN(normcdfinv(0.975), 1.95996398454005423, 8),
        WITHIN(cyl_bessel_i0f(1.0f), 1.26606587775200834, 6),
        WITHIN(cyl_bessel_i0(-1.0), 1.26606587775200834, 6),
        WITHIN(cyl_bessel_i1(-1.0), -0.565159103992485027, 6),
        WITHIN(sqrtf(2.0f), 1.41421356237309505, 0.5),   // correctly rounded
        WITHIN(fmaf(3.0f, 1.0f / 3, -1.0f), std::fma(3.0f, 1.0f / 3, -1.0f), 0),
    };
#undef WITHIN
    for (const Case& c : cases)
        EXPECT_LE(c.ulps, c.allowed) << c.expression;
    const float values[] = {3, 4, 12};
    EXPECT_EQ(normf(3, values), 13.0f);
    EXPECT_EQ(rnormf(2, values), 0.2f);
    float s = 0, co = 0;
    sincospif(1.5f, &s, &co);
    EXPECT_EQ(s, -1.0f);
    EXPECT_EQ(co, 0.0f);
    EXPECT_TRUE(std::signbit(sinpif(-2.0f))) << "sinpi(-2) is -0";
    EXPECT_TRUE(std::isnan(sinpif(INFINITY)));
}

// C++ code calls CUDA's math functions by the double name for floats too, as it does sqrt: each
// such call is the float function's, in type and in value.
TEST(MathLibrary, AFloatArgumentTakesTheFloatForm) {
    const float x = 0.3f;
    float s = 0, c = 0, sf = 0, cf = 0;
    sincospi(x, &s, &c);
    sincospif(x, &sf, &cf);
    EXPECT_TRUE(s == sf && c == cf) << "sincospi";
    sincos(x, &s, &c);
    sincosf(x, &sf, &cf);
    EXPECT_TRUE(s == sf && c == cf) << "sincos";
#define SAME_AS_FLOAT_FORM(call, floatCall)                                   \
    static_assert(std::is_same_v<decltype(call), float>, #call " is a float"); \
    EXPECT_EQ(call, floatCall) << #call;
    SAME_AS_FLOAT_FORM(rsqrt(x), rsqrtf(x))
    SAME_AS_FLOAT_FORM(rcbrt(x), rcbrtf(x))
    SAME_AS_FLOAT_FORM(sinpi(x), sinpif(x))
    SAME_AS_FLOAT_FORM(cospi(x), cospif(x))
    SAME_AS_FLOAT_FORM(exp10(x), exp10f(x))
    SAME_AS_FLOAT_FORM(erfinv(x), erfinvf(x))
    SAME_AS_FLOAT_FORM(erfcinv(x), erfcinvf(x))
    SAME_AS_FLOAT_FORM(erfcx(x), erfcxf(x))
    SAME_AS_FLOAT_FORM(normcdf(x), normcdff(x))
    SAME_AS_FLOAT_FORM(normcdfinv(x), normcdfinvf(x))
    SAME_AS_FLOAT_FORM(cyl_bessel_i0(x), cyl_bessel_i0f(x))
    SAME_AS_FLOAT_FORM(cyl_bessel_i1(x), cyl_bessel_i1f(x))
    SAME_AS_FLOAT_FORM(j0(x), j0f(x))
    SAME_AS_FLOAT_FORM(j1(x), j1f(x))
    SAME_AS_FLOAT_FORM(jn(2, x), jnf(2, x))
    SAME_AS_FLOAT_FORM(y0(x), y0f(x))
    SAME_AS_FLOAT_FORM(y1(x), y1f(x))
    SAME_AS_FLOAT_FORM(yn(2, x), ynf(2, x))
#undef SAME_AS_FLOAT_FORM
}

// ---- min and max: CUDA's overloads, beside the standard library's.

TEST(MinAndMax, EachArgumentTypeGivesCudasResultTypeAndValue) {
    static_assert(std::is_same_v<decltype(max(0.5f, 0.25f)), float>);
    static_assert(std::is_same_v<decltype(min(1.0, 2.0f)), double>);
    static_assert(std::is_same_v<decltype(max(0.5f, 3.0)), double>);
    static_assert(std::is_same_v<decltype(min(1, 2u)), unsigned>);
    static_assert(std::is_same_v<decltype(max(1l, 2ul)), unsigned long>);
    static_assert(std::is_same_v<decltype(min(1ll, 2ll)), long long>);
    static_assert(std::is_same_v<decltype(llmax(1, 2)), long long>);
    EXPECT_EQ(max(0.5f, 0.25f), 0.5f) << "a float is not truncated to an integer";
    EXPECT_EQ(min(0.5f, 0.75f), 0.5f);
    EXPECT_EQ(max(0.5f, 3.0), 3.0);
    EXPECT_EQ(max(NAN, 1.0f), 1.0f) << "as fmaxf: a NaN gives the other";
    EXPECT_EQ(min(-1, 1u), 1u) << "mixed signs compare as unsigned";
    EXPECT_EQ(max(-1, 1), 1);
    EXPECT_EQ(min(-5ll, 3ll), -5ll);
    EXPECT_EQ(umin(3u, 7u), 3u);
    EXPECT_EQ(umax(3u, 7u), 7u);
    EXPECT_EQ(ullmax(1ull << 40, 3ull), 1ull << 40);
    EXPECT_EQ(llmin(-(1ll << 40), 0ll), -(1ll << 40));
    // The standard library's own, qualified or found through a using-directive, still work.
    EXPECT_EQ(std::min(2, 3), 2);
    EXPECT_EQ(std::max<double>(1, 2.5), 2.5);
    EXPECT_EQ(std::min({4, 1, 3}), 1);
    using namespace std;
    EXPECT_EQ(min(2, 3), 2);
    EXPECT_EQ(max(size_t(7), size_t(9)), size_t(9));
}

// ---- Vector types: the sizes and alignments of CUDA's table.

TEST(VectorTypes, SizesAndAlignmentsAreCudas) {
    struct Layout {
        const char* type;
        std::size_t size, alignment, expectedSize, expectedAlignment;
    };
#define LAYOUT(T, size, alignment) \
    Layout { #T, sizeof(T), alignof(T), size, alignment }
    const Layout layouts[] = {
        LAYOUT(char1, 1, 1),      LAYOUT(uchar2, 2, 2),      LAYOUT(char3, 3, 1),      LAYOUT(uchar4, 4, 4),
        LAYOUT(short1, 2, 2),     LAYOUT(ushort2, 4, 4),     LAYOUT(short3, 6, 2),     LAYOUT(ushort4, 8, 8),
        LAYOUT(int1, 4, 4),       LAYOUT(uint2, 8, 8),       LAYOUT(int3, 12, 4),      LAYOUT(uint4, 16, 16),
        LAYOUT(long1, 8, 8),      LAYOUT(ulong2, 16, 16),    LAYOUT(long3, 24, 8),     LAYOUT(ulong4, 32, 16),
        LAYOUT(longlong1, 8, 8),  LAYOUT(ulonglong2, 16, 16), LAYOUT(longlong3, 24, 8), LAYOUT(ulonglong4, 32, 16),
        LAYOUT(float1, 4, 4),     LAYOUT(float2, 8, 8),      LAYOUT(float3, 12, 4),    LAYOUT(float4, 16, 16),
        LAYOUT(double1, 8, 8),    LAYOUT(double2, 16, 16),   LAYOUT(double3, 24, 8),   LAYOUT(double4, 32, 16),
        LAYOUT(double4_32a, 32, 32), LAYOUT(long4_16a, 32, 16), LAYOUT(uint3, 12, 4),  LAYOUT(dim3, 12, 4),
        LAYOUT(ulonglong4_32a, 32, 32), LAYOUT(double4_16a, 32, 16),
    };
#undef LAYOUT
    for (const Layout& l : layouts) {
        EXPECT_EQ(l.size, l.expectedSize) << "sizeof(" << l.type << ")";
        EXPECT_EQ(l.alignment, l.expectedAlignment) << "alignof(" << l.type << ")";
    }
    const char2 c = make_char2(-1, 2);
    const uchar3 u = make_uchar3(250, 1, 2);
    const double4 d = make_double4(1, 2, 3, 4);
    const double4_32a d32 = make_double4_32a(1, 2, 3, 4);
    const ulonglong4_16a u16 = make_ulonglong4_16a(1, 2, 3, ~0ull);
    EXPECT_EQ(c.x, -1) << "char vectors hold signed chars";
    EXPECT_EQ(u.x, 250);
    EXPECT_EQ(d.w, 4.0);
    EXPECT_EQ(d32.z, 3.0);
    EXPECT_EQ(u16.w, ~0ull);
    const dim3 grid(uint3{4, 5, 6});
    const uint3 back = grid;
    EXPECT_EQ(back.z, 6u);
}

// ---- printf from kernels

constexpr int printingBlocks = 64;
constexpr int printingThreads = 64;

// Long lines, each telling by its content which thread wrote it.
__global__ void printLines(int) {
    printf("block %3u thread %3u: %s %u\n", blockIdx.x, threadIdx.x,
           "................................................................................................"
           "................................................................................................",
           blockIdx.x * 1000 + threadIdx.x);
}

TEST(DevicePrintf, EachCallIsOneWholeLineAlsoFromBlocksOnSeveralWorkers) {
    const ProgramRun run = runInChild([] {
        printLines<<<dim3(printingBlocks), dim3(printingThreads)>>>(0);
        std::fflush(stdout);
    });
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        unsigned block = 0, thread = 0, tag = 0;
        char dots[200] = {};
        const int fields = std::sscanf(line.c_str(), "block %u thread %u: %199s %u", &block, &thread, dots, &tag);
        ASSERT_EQ(fields, 4) << "a broken line: " << line;
        ASSERT_EQ(tag, block * 1000 + thread) << "a line mixed from two calls: " << line;
        ASSERT_EQ(std::string(dots).find_first_not_of('.'), std::string::npos) << line;
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), std::size_t(printingBlocks) * printingThreads);
}

}  // namespace
