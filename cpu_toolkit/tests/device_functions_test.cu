// The functions of device code against what the CUDA documentation and IEEE 754 state: atomics
// under contention and their documented wrap, the intrinsics' bits in each rounding mode, the math
// library within its documented error, min and max with CUDA's overloads, the vector types'
// layout, and printf from many blocks at once.
#include "gpu_test_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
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

TEST(Intrinsics, ClocksGrowAndLoadsThroughTheReadOnlyCacheRead) {
    const long long before = clock64();
    __nanosleep(1000);
    EXPECT_GT(clock64(), before);
    const float4 value = make_float4(1, 2, 3, 4);
    EXPECT_EQ(__ldg(&value).w, 4.0f);
    const clock_t start = clock();
    EXPECT_GE(clock(), start);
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
    };
#undef LAYOUT
    for (const Layout& l : layouts) {
        EXPECT_EQ(l.size, l.expectedSize) << "sizeof(" << l.type << ")";
        EXPECT_EQ(l.alignment, l.expectedAlignment) << "alignof(" << l.type << ")";
    }
    const char2 c = make_char2(-1, 2);
    const uchar3 u = make_uchar3(250, 1, 2);
    const double4 d = make_double4(1, 2, 3, 4);
    EXPECT_EQ(c.x, -1) << "char vectors hold signed chars";
    EXPECT_EQ(u.x, 250);
    EXPECT_EQ(d.w, 4.0);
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
