// <cuda_fp16.h> and <cuda_bf16.h> against an independent reference: every value of each format
// decoded by the compiler's _Float16 (binary16) or as the upper half of a float (bfloat16), and
// every result rounded by a search of the sorted values for the neighbours of the exact result,
// told apart by an exact test in __float128 of which side of it a candidate lies on.
#include <cuda_bf16.h>
#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

using Quad = __float128;
enum class Mode { rn, rz, ru, rd };
const Mode modes[] = {Mode::rn, Mode::rz, Mode::ru, Mode::rd};
constexpr std::uint16_t canonicalNaN = 0x7fff;

double decodeBinary16(std::uint16_t bits) {
    _Float16 h;
    std::memcpy(&h, &bits, sizeof h);
    return double(h);
}
double decodeBFloat16(std::uint16_t bits) {
    const std::uint32_t wide = std::uint32_t(bits) << 16;
    float f;
    std::memcpy(&f, &wide, sizeof f);
    return f;
}

int sign(Quad q) { return (q > 0) - (q < 0); }

// The finite values of a format in ascending order (one zero), between the values one step of the
// grid beyond the largest, where rounding overflows to the infinities.
struct Grid {
    std::vector<Quad> values;
    std::vector<std::uint16_t> bits;
    double (*decode)(std::uint16_t);

    explicit Grid(double (*decoder)(std::uint16_t)) : decode(decoder) {
        std::vector<std::pair<double, std::uint16_t>> finite;
        for (unsigned b = 0; b < 65536; ++b)
            if (std::isfinite(decode(std::uint16_t(b))) && b != 0x8000)
                finite.push_back({decode(std::uint16_t(b)), std::uint16_t(b)});
        std::sort(finite.begin(), finite.end());
        const double largest = finite.back().first;
        const double beyond = std::ldexp(1.0, std::ilogb(largest) + 1);
        values.push_back(-beyond);
        bits.push_back(0xffff);  // -infinity, set below
        for (auto& [value, b] : finite) {
            values.push_back(value);
            bits.push_back(b);
        }
        values.push_back(beyond);
        bits.push_back(0);
        const std::uint16_t infinity = std::uint16_t(bits[bits.size() - 2] + 1);
        bits.front() = infinity | 0x8000;
        bits.back() = infinity;
    }

    // The exact result's rounding, where side(t) is the sign of t minus the result; negative: the
    // result's sign, for a zero.
    std::uint16_t round(const std::function<int(Quad)>& side, Mode mode, bool negative) const {
        // The last value not above the result.
        std::size_t low = 0, high = values.size() - 1;
        // Beyond the grid: the infinity, or the largest finite value toward zero.
        if (side(values[high]) < 0)
            return bits[mode == Mode::rn || mode == Mode::ru ? high : high - 1];
        if (side(values[low]) > 0)
            return bits[mode == Mode::rn || mode == Mode::rd ? low : low + 1];
        while (high - low > 1) {
            const std::size_t middle = (low + high) / 2;
            (side(values[middle]) <= 0 ? low : high) = middle;
        }
        if (side(values[high]) == 0)
            low = high;
        if (side(values[low]) == 0)
            return withZeroSign(bits[low], negative);
        const bool belowZero = values[high] <= 0;
        std::size_t chosen = low;
        switch (mode) {
        case Mode::rd: break;
        case Mode::ru: chosen = high; break;
        case Mode::rz: chosen = belowZero ? high : low; break;
        case Mode::rn: {
            const int midpoint = side((values[low] + values[high]) / 2);
            chosen = midpoint > 0 ? low : midpoint < 0 ? high : (bits[low] % 2 == 0 ? low : high);
            break;
        }
        }
        // Directed rounding stops at the largest finite value.
        if (chosen == 0 && mode != Mode::rd && mode != Mode::rn)
            chosen = 1;
        if (chosen == values.size() - 1 && mode != Mode::ru && mode != Mode::rn)
            chosen = values.size() - 2;
        return withZeroSign(bits[chosen], belowZero);
    }

    std::uint16_t roundValue(Quad exact, Mode mode) const {
        return round([=](Quad t) { return sign(t - exact); }, mode, exact < 0 || (exact == 0 && std::signbit(double(exact))));
    }

    static std::uint16_t withZeroSign(std::uint16_t b, bool negative) {
        return (b & 0x7fff) == 0 ? std::uint16_t(negative ? 0x8000 : 0) : b;
    }
};

const Grid& binary16Grid() {
    static const Grid grid(decodeBinary16);
    return grid;
}
const Grid& bfloat16Grid() {
    static const Grid grid(decodeBFloat16);
    return grid;
}

// What a test needs of a format: its grid and its header's functions, by bits.
struct Format {
    const char* name;
    const Grid& (*grid)();
    float (*toFloat)(std::uint16_t);
    std::uint16_t (*fromFloat)(float, Mode);
    std::uint16_t (*fromDouble)(double);
    std::uint16_t (*fromLongLong)(long long, Mode);
    int (*toInt)(std::uint16_t, Mode);
    std::uint16_t (*binary)(int op, std::uint16_t, std::uint16_t);
    std::uint16_t (*fma)(std::uint16_t, std::uint16_t, std::uint16_t);
    int (*compare)(int relation, std::uint16_t, std::uint16_t);
};

template <typename T>
T fromBits(std::uint16_t b);
template <>
__half fromBits<__half>(std::uint16_t b) { return __ushort_as_half(b); }
template <>
__nv_bfloat16 fromBits<__nv_bfloat16>(std::uint16_t b) { return __ushort_as_bfloat16(b); }
std::uint16_t bitsOf(__half h) { return __half_as_ushort(h); }
std::uint16_t bitsOf(__nv_bfloat16 h) { return __bfloat16_as_ushort(h); }

// The header's binary operations, by number: add, sub, mul, div, add_sat, mul_sat, max, min,
// max_nan, min_nan.
const char* binaryNames[] = {"add", "sub", "mul", "div", "add_sat", "mul_sat", "max", "min", "max_nan", "min_nan"};
template <typename T>
std::uint16_t binaryOf(int op, std::uint16_t a, std::uint16_t b) {
    const T x = fromBits<T>(a), y = fromBits<T>(b);
    switch (op) {
    case 0: return bitsOf(__hadd(x, y));
    case 1: return bitsOf(__hsub(x, y));
    case 2: return bitsOf(__hmul(x, y));
    case 3: return bitsOf(__hdiv(x, y));
    case 4: return bitsOf(__hadd_sat(x, y));
    case 5: return bitsOf(__hmul_sat(x, y));
    case 6: return bitsOf(__hmax(x, y));
    case 7: return bitsOf(__hmin(x, y));
    case 8: return bitsOf(__hmax_nan(x, y));
    default: return bitsOf(__hmin_nan(x, y));
    }
}
// The comparisons, by number: eq, ne, lt, le, gt, ge, then their unordered forms.
template <typename T>
int compareOf(int relation, std::uint16_t a, std::uint16_t b) {
    const T x = fromBits<T>(a), y = fromBits<T>(b);
    using F = bool (*)(T, T);
    const F functions[] = {__heq, __hne, __hlt, __hle, __hgt, __hge, __hequ, __hneu, __hltu, __hleu, __hgtu, __hgeu};
    return functions[relation](x, y);
}

#define NARROW_FORMAT(T, N, gridFunction)                                                                         \
    Format {                                                                                                      \
        #T, gridFunction, [](std::uint16_t b) { return __##N##2float(fromBits<T>(b)); },                         \
            [](float f, Mode m) {                                                                                 \
                const T results[] = {__float2##N##_rn(f), __float2##N##_rz(f), __float2##N##_ru(f), __float2##N##_rd(f)}; \
                return bitsOf(results[int(m)]);                                                                   \
            },                                                                                                    \
            [](double d) { return bitsOf(__double2##N(d)); },                                                     \
            [](long long i, Mode m) {                                                                             \
                const T results[] = {__ll2##N##_rn(i), __ll2##N##_rz(i), __ll2##N##_ru(i), __ll2##N##_rd(i)};     \
                return bitsOf(results[int(m)]);                                                                   \
            },                                                                                                    \
            [](std::uint16_t b, Mode m) {                                                                         \
                const T h = fromBits<T>(b);                                                                       \
                const int results[] = {__##N##2int_rn(h), __##N##2int_rz(h), __##N##2int_ru(h), __##N##2int_rd(h)}; \
                return results[int(m)];                                                                           \
            },                                                                                                    \
            binaryOf<T>, [](std::uint16_t a, std::uint16_t b, std::uint16_t c) {                                  \
                return bitsOf(__hfma(fromBits<T>(a), fromBits<T>(b), fromBits<T>(c)));                            \
            },                                                                                                    \
            compareOf<T>                                                                                          \
    }
const Format formats[] = {NARROW_FORMAT(__half, half, binary16Grid),
                          NARROW_FORMAT(__nv_bfloat16, bfloat16, bfloat16Grid)};

void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

class NarrowFloats : public testing::TestWithParam<Format> {};
INSTANTIATE_TEST_SUITE_P(Formats, NarrowFloats, testing::ValuesIn(formats),
                         [](const auto& info) { return std::string(info.param.name).substr(2); });

TEST_P(NarrowFloats, EveryValueConvertsToFloatExactlyAndBack) {
    const Format& format = GetParam();
    for (unsigned b = 0; b < 65536; ++b) {
        const double expected = format.grid().decode(std::uint16_t(b));
        const float f = format.toFloat(std::uint16_t(b));
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(f)) << b;
            for (Mode mode : modes)
                EXPECT_EQ(format.fromFloat(f, mode), canonicalNaN) << b;
            continue;
        }
        ASSERT_EQ(double(f), expected) << b;
        ASSERT_EQ(std::signbit(f), std::signbit(expected)) << b;
        for (Mode mode : modes)
            ASSERT_EQ(format.fromFloat(f, mode), b) << b << " mode " << int(mode);
    }
}

// Floats at and around every midpoint of neighbouring values, and random ones: each mode.
TEST_P(NarrowFloats, FloatsRoundInEachModeAsTheReference) {
    const Format& format = GetParam();
    const Grid& grid = format.grid();
    std::vector<float> inputs;
    for (std::size_t i = 0; i + 1 < grid.values.size(); ++i) {
        const float midpoint = float((grid.values[i] + grid.values[i + 1]) / 2);
        for (float f : {midpoint, std::nextafter(midpoint, -INFINITY), std::nextafter(midpoint, INFINITY)})
            inputs.push_back(f);
    }
    std::mt19937 random(27);
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t b = random();
        float f;
        std::memcpy(&f, &b, sizeof f);
        if (!std::isnan(f))
            inputs.push_back(f);
    }
    for (float f : {INFINITY, -INFINITY, 0.0f, -0.0f, FLT_MAX, -FLT_MAX, FLT_TRUE_MIN, -FLT_TRUE_MIN})
        inputs.push_back(f);
    for (float f : inputs)
        for (Mode mode : modes) {
            const std::uint16_t expected = std::isinf(f) ? grid.bits[f < 0 ? 0 : grid.bits.size() - 1]
                                                         : grid.roundValue(Quad(f), mode);
            ASSERT_EQ(format.fromFloat(f, mode), expected) << std::hexfloat << f << " mode " << int(mode);
        }
}

// Doubles one unit of their own beside the midpoints, which a conversion through float rounds
// twice, and integers of 64 bits in each mode.
TEST_P(NarrowFloats, DoublesAndIntegersRoundAsTheReference) {
    const Format& format = GetParam();
    const Grid& grid = format.grid();
    for (std::size_t i = 1; i + 2 < grid.values.size(); ++i) {
        const double midpoint = double((grid.values[i] + grid.values[i + 1]) / 2);
        for (double d : {midpoint, std::nextafter(midpoint, -INFINITY), std::nextafter(midpoint, INFINITY)})
            ASSERT_EQ(format.fromDouble(d), grid.roundValue(Quad(d), Mode::rn)) << std::hexfloat << d;
    }
    const long long integers[] = {0,      1,       -1,      3,          2049,  -2049,     65504, 65519, 65520,
                                  -65520, 1 << 24, 16777217, 0x7fffffff, -0x7fffffff - 1, (1LL << 60) + (1LL << 52) + 1,
                                  -(1LL << 60) - (1LL << 52) - 1, std::numeric_limits<long long>::max(),
                                  std::numeric_limits<long long>::min()};
    for (long long n : integers)
        for (Mode mode : modes)
            EXPECT_EQ(format.fromLongLong(n, mode), grid.roundValue(Quad(n), mode)) << n << " mode " << int(mode);
}

TEST_P(NarrowFloats, EveryValueConvertsToAnIntegerInEachModeSaturating) {
    const Format& format = GetParam();
    for (unsigned b = 0; b < 65536; ++b) {
        const double x = format.grid().decode(std::uint16_t(b));
        const double wholes[] = {std::nearbyint(x), std::trunc(x), std::ceil(x), std::floor(x)};
        for (Mode mode : modes) {
            const double whole = wholes[int(mode)];
            const int expected = std::isnan(x) ? 0 : whole >= 2147483647.0 ? INT_MAX : whole <= -2147483648.0 ? INT_MIN : int(whole);
            ASSERT_EQ(format.toInt(std::uint16_t(b), mode), expected) << b << " mode " << int(mode);
        }
    }
}

// Pairs of values: random ones and every pair of the edge values.
std::vector<std::pair<std::uint16_t, std::uint16_t>> operandPairs(const Format& format) {
    const Grid& grid = format.grid();
    const std::uint16_t largest = grid.bits[grid.bits.size() - 2], infinity = grid.bits.back();
    const std::uint16_t edges[] = {0,        0x8000,       1,       0x8001, largest, std::uint16_t(largest | 0x8000),
                                   infinity, std::uint16_t(infinity | 0x8000), canonicalNaN, std::uint16_t(infinity + 1),
                                   0xfe00,   format.fromFloat(1.0f, Mode::rn), format.fromFloat(-1.0f, Mode::rn),
                                   format.fromFloat(0.5f, Mode::rn), std::uint16_t(infinity >> 1)};
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
    for (std::uint16_t a : edges)
        for (std::uint16_t b : edges)
            pairs.push_back({a, b});
    std::mt19937 random(16);
    for (int i = 0; i < 300000; ++i)
        pairs.push_back({std::uint16_t(random()), std::uint16_t(random())});
    return pairs;
}

// The reference of each binary operation: the exact result's sign test, or the result itself.
std::uint16_t referenceBinary(const Grid& grid, int op, std::uint16_t a, std::uint16_t b) {
    const double x = grid.decode(a), y = grid.decode(b);
    if (op >= 6) {  // max, min: a NaN gives way to a number, unless the _nan form
        const bool larger = op % 2 == 0, nanWins = op >= 8;
        if (std::isnan(x) || std::isnan(y))
            return nanWins || (std::isnan(x) && std::isnan(y)) ? canonicalNaN : std::isnan(x) ? b : a;
        if (x == y)
            return std::signbit(x) == larger ? b : a;
        return (x > y) == larger ? a : b;
    }
    const double results[] = {x + y, x - y, x * y, x / y, x + y, x * y};
    const double approximate = results[op];
    std::uint16_t r;
    if (std::isnan(approximate))
        r = canonicalNaN;
    else if (std::isinf(approximate) || std::isinf(x) || std::isinf(y) || approximate == 0)
        r = std::isinf(approximate) ? grid.bits[approximate < 0 ? 0 : grid.bits.size() - 1]
                                    : grid.roundValue(Quad(approximate), Mode::rn);
    else if (op == 3)  // t - x/y has the sign of (t*y - x)/y
        r = grid.round([=](Quad t) { return sign(t * Quad(y) - Quad(x)) * sign(Quad(y)); }, Mode::rn, approximate < 0);
    else {
        const Quad exacts[] = {Quad(x) + Quad(y), Quad(x) - Quad(y), Quad(x) * Quad(y)};
        r = grid.roundValue(exacts[op % 4 == 0 ? 0 : op == 5 ? 2 : op], Mode::rn);
    }
    if (op >= 4) {  // saturated to [0, 1]; NaN to 0
        const double v = grid.decode(r);
        r = std::isnan(v) || v <= 0 ? 0 : v >= 1 ? grid.roundValue(1, Mode::rn) : r;
    }
    return r;
}

TEST_P(NarrowFloats, ArithmeticIsRoundedOnceAsTheReference) {
    const Format& format = GetParam();
    for (auto [a, b] : operandPairs(format))
        for (int op = 0; op < 10; ++op)
            ASSERT_EQ(format.binary(op, a, b), referenceBinary(format.grid(), op, a, b))
                << binaryNames[op] << " of " << a << ", " << b;
}

TEST_P(NarrowFloats, AFusedMultiplyAddIsRoundedOnce) {
    const Format& format = GetParam();
    const Grid& grid = format.grid();
    std::mt19937 random(53);
    for (auto [a, b] : operandPairs(format)) {
        // An addend near the product, where the sum cancels, or anywhere.
        const double product = grid.decode(a) * grid.decode(b);
        std::uint16_t c = random() % 2 ? std::uint16_t(format.fromDouble(-product) ^ (random() % 8)) : std::uint16_t(random());
        const double x = grid.decode(a), y = grid.decode(b), z = grid.decode(c);
        const double approximate = std::fma(x, y, z);
        const Quad exact = Quad(x) * Quad(y) + Quad(z);
        const bool exactInQuad = std::isfinite(approximate) && std::fabs(std::logb(z) - std::logb(product + (product == 0))) < 100;
        if (!exactInQuad && std::isfinite(approximate))
            continue;  // beyond __float128's exact sums; bfloat16's range only
        const std::uint16_t expected = std::isnan(approximate)   ? canonicalNaN
                                       : std::isinf(approximate) ? grid.bits[approximate < 0 ? 0 : grid.bits.size() - 1]
                                       : exact == 0              ? grid.roundValue(Quad(approximate), Mode::rn)
                                                                 : grid.roundValue(exact, Mode::rn);
        ASSERT_EQ(format.fma(a, b, c), expected) << a << " * " << b << " + " << c;
    }
}

TEST_P(NarrowFloats, ComparisonsAreOrderedOrUnordered) {
    const Format& format = GetParam();
    for (auto [a, b] : operandPairs(format)) {
        const double x = format.grid().decode(a), y = format.grid().decode(b);
        const bool unordered = std::isnan(x) || std::isnan(y);
        const bool ordered[] = {x == y, x != y && !unordered, x < y, x <= y, x > y, x >= y};
        for (int relation = 0; relation < 12; ++relation)
            ASSERT_EQ(format.compare(relation, a, b), relation < 6 ? ordered[relation] : unordered || ordered[relation - 6])
                << relation << " of " << a << ", " << b;
    }
}

// The math functions of every value, within one unit in the last place of the reference.
TEST(HalfMath, EveryValueIsWithinAUnitOfTheReference) {
    struct Case {
        const char* name;
        __half (*function)(__half);
        double (*reference)(double);
    };
    const Case cases[] = {{"hsqrt", hsqrt, [](double x) { return std::sqrt(x); }},
                          {"hrsqrt", hrsqrt, [](double x) { return 1 / std::sqrt(x); }},
                          {"hrcp", hrcp, [](double x) { return 1 / x; }},
                          {"hexp", hexp, [](double x) { return std::exp(x); }},
                          {"hexp2", hexp2, [](double x) { return std::exp2(x); }},
                          {"hlog", hlog, [](double x) { return std::log(x); }},
                          {"hlog2", hlog2, [](double x) { return std::log2(x); }},
                          {"hsin", hsin, [](double x) { return std::sin(x); }},
                          {"hcos", hcos, [](double x) { return std::cos(x); }},
                          {"htanh", htanh, [](double x) { return std::tanh(x); }},
                          {"hfloor", hfloor, [](double x) { return std::floor(x); }}};
    const Grid& grid = binary16Grid();
    for (const Case& c : cases)
        for (unsigned b = 0; b < 65536; ++b) {
            const double expected = c.reference(grid.decode(std::uint16_t(b)));
            const std::uint16_t result = __half_as_ushort(c.function(__ushort_as_half(std::uint16_t(b))));
            if (std::isnan(expected)) {
                ASSERT_EQ(result, canonicalNaN) << c.name << " of " << b;
                continue;
            }
            const std::uint16_t nearest = std::isinf(expected) ? grid.bits[expected < 0 ? 0 : grid.bits.size() - 1]
                                                               : grid.roundValue(Quad(expected), Mode::rn);
            ASSERT_LE(std::abs(int(std::int16_t(result)) - int(std::int16_t(nearest))), 1) << c.name << " of " << b;
        }
}

// ---- Kernels: y = a*x + y in half, and sums by atomicAdd of each type and by shuffles.
__global__ void halfAxpy(int n, __half a, const __half* x, __half* y) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        y[i] = __hfma(a, x[i], y[i]);
}

template <typename T>
__global__ void sumByAtomics(int n, const T* values, T* sum) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        atomicAdd(sum, values[i]);
}

__global__ void warpSums(const __half2* values, __half2* sums) {
    __half2 v = values[blockIdx.x * 32 + threadIdx.x];
    for (int offset = 16; offset > 0; offset /= 2)
        v = __hadd2(v, __shfl_down_sync(0xffffffff, v, offset));
    if (threadIdx.x == 0)
        sums[blockIdx.x] = v;
}

TEST(NarrowKernels, AHalfAxpyGivesTheReferencesFusedResults) {
    const int n = 1000;
    __half *x, *y;
    ASSERT_EQ(cudaMallocManaged(&x, n * sizeof(__half)), cudaSuccess);
    ASSERT_EQ(cudaMallocManaged(&y, n * sizeof(__half)), cudaSuccess);
    std::vector<std::uint16_t> before(n);
    for (int i = 0; i < n; ++i) {
        x[i] = __float2half_rn(0.001f * float(i) - 0.3f);
        y[i] = __float2half_rn(std::sin(float(i)));
        before[i] = __half_as_ushort(y[i]);
    }
    const __half a = __float2half_rn(1.7f);
    halfAxpy<<<(n + 127) / 128, 128>>>(n, a, x, y);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const Grid& grid = binary16Grid();
    for (int i = 0; i < n; ++i) {
        const Quad exact = Quad(grid.decode(__half_as_ushort(a))) * Quad(grid.decode(__half_as_ushort(x[i]))) +
                           Quad(grid.decode(before[i]));
        ASSERT_EQ(__half_as_ushort(y[i]), grid.roundValue(exact, Mode::rn)) << i;
    }
    cudaFree(x);
    cudaFree(y);
}

// Small integers, whose sums are exact in any order.
template <typename T>
void expectAtomicSum(T (*make)(float), float (*toFloat)(T)) {
    const int n = 4096;
    T *values, *sum;
    ASSERT_EQ(cudaMallocManaged(&values, n * sizeof(T)), cudaSuccess);
    ASSERT_EQ(cudaMallocManaged(&sum, sizeof(T)), cudaSuccess);
    float expected = 0;
    for (int i = 0; i < n; ++i) {
        values[i] = make(i % 16 == 0 ? 1.0f : 0.0f);  // every partial sum is exact in bfloat16 too
        expected += toFloat(values[i]);
    }
    *sum = make(0);
    sumByAtomics<<<n / 256, 256>>>(n, values, sum);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(toFloat(*sum), expected);
    cudaFree(values);
    cudaFree(sum);
}

TEST(NarrowKernels, AtomicAddsOfEachTypeSumExactly) {
    expectAtomicSum<__half>(__float2half, __half2float);
    expectAtomicSum<__nv_bfloat16>(__float2bfloat16, __bfloat162float);
    expectAtomicSum<__half2>([](float f) { return __floats2half2_rn(f, 2 * f); }, __low2float);
    expectAtomicSum<__nv_bfloat162>([](float f) { return __floats2bfloat162_rn(f, -f); }, __high2float);
}

TEST(NarrowKernels, AWarpSumsPairsByShuffles) {
    __half2 *values, *sums;
    ASSERT_EQ(cudaMallocManaged(&values, 64 * sizeof(__half2)), cudaSuccess);
    ASSERT_EQ(cudaMallocManaged(&sums, 2 * sizeof(__half2)), cudaSuccess);
    for (int i = 0; i < 64; ++i)
        values[i] = __floats2half2_rn(float(i), 0.5f);
    warpSums<<<2, 32>>>(values, sums);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(__low2float(sums[0]), 496.0f);   // 0 + ... + 31
    EXPECT_EQ(__low2float(sums[1]), 1520.0f);  // 32 + ... + 63
    EXPECT_EQ(__high2float(sums[1]), 16.0f);
    cudaFree(values);
    cudaFree(sums);
}

}  // namespace
