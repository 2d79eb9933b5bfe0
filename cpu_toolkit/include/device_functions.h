// Functions of device code: the barrier and the intrinsics (arithmetic in each rounding mode,
// conversions, reinterpretations, the integer intrinsics, the fast approximate functions, clocks
// and __ldg).
//
// The correctly rounded ones (every _rn, _rz, _ru and _rd form) give the GPU's bits, NaN payloads
// aside. The approximate ones (__expf, __sinf, __powf...) give the host library's results, which
// are at least as accurate as the GPU's but not its bits.
#pragma once

#include "cpu_runtime/block.h"
#include "cpu_runtime/rounding.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>

#define __syncthreads() cpu_runtime::detail::syncThreads(__FILE__, __LINE__)

namespace cpu_runtime {
namespace detail {

template <typename To, typename From>
To reinterpreted(From from) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

inline unsigned reversedBits(unsigned x) {
    x = (x >> 1 & 0x55555555u) | (x & 0x55555555u) << 1;
    x = (x >> 2 & 0x33333333u) | (x & 0x33333333u) << 2;
    x = (x >> 4 & 0x0f0f0f0fu) | (x & 0x0f0f0f0fu) << 4;
    return __builtin_bswap32(x);
}

}  // namespace detail
}  // namespace cpu_runtime

// ---- Arithmetic. The build turns off floating-point contraction, so a product and a sum stay two
// roundings unless a kernel asks for a fused multiply-add.

// The arithmetic of one type T, under the type's names (__fadd_, __dadd_...): to nearest, the
// processor's own operations; in a directed mode, computed exactly.
#define CPU_RUNTIME_NEAREST(T, addName, subName, mulName, divName, fmaName, rcpName, sqrtName) \
    inline T addName##rn(T a, T b) { return a + b; }                                           \
    inline T subName##rn(T a, T b) { return a - b; }                                           \
    inline T mulName##rn(T a, T b) { return a * b; }                                           \
    inline T divName##rn(T a, T b) { return a / b; }                                           \
    inline T fmaName##rn(T a, T b, T c) { return std::fma(a, b, c); }                          \
    inline T rcpName##rn(T a) { return 1 / a; }                                                \
    inline T sqrtName##rn(T a) { return std::sqrt(a); }
#define CPU_RUNTIME_ARITHMETIC(T, addName, subName, mulName, divName, fmaName, rcpName, sqrtName, suffix, mode) \
    inline T addName##suffix(T a, T b) { return cpu_runtime::detail::add(a, b, mode); }                         \
    inline T subName##suffix(T a, T b) { return cpu_runtime::detail::add(a, -b, mode); }                        \
    inline T mulName##suffix(T a, T b) { return cpu_runtime::detail::multiply(a, b, mode); }                    \
    inline T divName##suffix(T a, T b) { return cpu_runtime::detail::divide(a, b, mode); }                      \
    inline T fmaName##suffix(T a, T b, T c) { return cpu_runtime::detail::fusedMultiplyAdd(a, b, c, mode); }    \
    inline T rcpName##suffix(T a) { return cpu_runtime::detail::divide(T(1), a, mode); }                        \
    inline T sqrtName##suffix(T a) { return cpu_runtime::detail::squareRoot(a, mode); }
#define CPU_RUNTIME_FLOAT_NAMES __fadd_, __fsub_, __fmul_, __fdiv_, __fmaf_, __frcp_, __fsqrt_
#define CPU_RUNTIME_DOUBLE_NAMES __dadd_, __dsub_, __dmul_, __ddiv_, __fma_, __drcp_, __dsqrt_
#define CPU_RUNTIME_EXPAND(macro, ...) macro(__VA_ARGS__)

CPU_RUNTIME_EXPAND(CPU_RUNTIME_NEAREST, float, CPU_RUNTIME_FLOAT_NAMES)
CPU_RUNTIME_EXPAND(CPU_RUNTIME_NEAREST, double, CPU_RUNTIME_DOUBLE_NAMES)
inline float __frsqrt_rn(float a) { return cpu_runtime::detail::reciprocalSquareRoot(a); }
inline float __int2float_rn(int x) { return float(x); }
inline float __uint2float_rn(unsigned x) { return float(x); }
inline float __ll2float_rn(long long x) { return float(x); }
inline float __ull2float_rn(unsigned long long x) { return float(x); }
inline float __double2float_rn(double x) { return float(x); }
inline double __ll2double_rn(long long x) { return double(x); }
inline double __ull2double_rn(unsigned long long x) { return double(x); }
inline double __int2double_rn(int x) { return x; }
inline double __uint2double_rn(unsigned x) { return x; }

// A conversion to T (float or double) in one rounding mode.
#define CPU_RUNTIME_CONVERSION(name, From, T, suffix, mode) \
    inline T name##suffix(From x) { return cpu_runtime::detail::converted<T>(x, mode); }

#define CPU_RUNTIME_DIRECTED_ROUNDING(suffix, mode)                                            \
    CPU_RUNTIME_EXPAND(CPU_RUNTIME_ARITHMETIC, float, CPU_RUNTIME_FLOAT_NAMES, suffix, mode)   \
    CPU_RUNTIME_EXPAND(CPU_RUNTIME_ARITHMETIC, double, CPU_RUNTIME_DOUBLE_NAMES, suffix, mode) \
    CPU_RUNTIME_CONVERSION(__int2float_, int, float, suffix, mode)                             \
    CPU_RUNTIME_CONVERSION(__uint2float_, unsigned, float, suffix, mode)                       \
    CPU_RUNTIME_CONVERSION(__ll2float_, long long, float, suffix, mode)                        \
    CPU_RUNTIME_CONVERSION(__ull2float_, unsigned long long, float, suffix, mode)              \
    CPU_RUNTIME_CONVERSION(__double2float_, double, float, suffix, mode)                       \
    CPU_RUNTIME_CONVERSION(__ll2double_, long long, double, suffix, mode)                      \
    CPU_RUNTIME_CONVERSION(__ull2double_, unsigned long long, double, suffix, mode)

CPU_RUNTIME_DIRECTED_ROUNDING(rz, cpu_runtime::detail::Rounding::towardZero)
CPU_RUNTIME_DIRECTED_ROUNDING(ru, cpu_runtime::detail::Rounding::up)
CPU_RUNTIME_DIRECTED_ROUNDING(rd, cpu_runtime::detail::Rounding::down)
#undef CPU_RUNTIME_DIRECTED_ROUNDING
#undef CPU_RUNTIME_ARITHMETIC
#undef CPU_RUNTIME_NEAREST
#undef CPU_RUNTIME_FLOAT_NAMES
#undef CPU_RUNTIME_DOUBLE_NAMES
#undef CPU_RUNTIME_EXPAND
#undef CPU_RUNTIME_CONVERSION

// Conversions to integers, saturated at the integer's limits; NaN gives 0.
#define CPU_RUNTIME_TO(name, From, I, suffix, mode) \
    inline I name##suffix(From x) { return cpu_runtime::detail::toInteger<I>(x, mode); }
#define CPU_RUNTIME_TO_INTEGER(suffix, mode)                              \
    CPU_RUNTIME_TO(__float2int_, float, int, suffix, mode)                \
    CPU_RUNTIME_TO(__float2uint_, float, unsigned, suffix, mode)          \
    CPU_RUNTIME_TO(__float2ll_, float, long long, suffix, mode)           \
    CPU_RUNTIME_TO(__float2ull_, float, unsigned long long, suffix, mode) \
    CPU_RUNTIME_TO(__double2int_, double, int, suffix, mode)              \
    CPU_RUNTIME_TO(__double2uint_, double, unsigned, suffix, mode)        \
    CPU_RUNTIME_TO(__double2ll_, double, long long, suffix, mode)         \
    CPU_RUNTIME_TO(__double2ull_, double, unsigned long long, suffix, mode)

CPU_RUNTIME_TO_INTEGER(rn, cpu_runtime::detail::Rounding::nearest)
CPU_RUNTIME_TO_INTEGER(rz, cpu_runtime::detail::Rounding::towardZero)
CPU_RUNTIME_TO_INTEGER(ru, cpu_runtime::detail::Rounding::up)
CPU_RUNTIME_TO_INTEGER(rd, cpu_runtime::detail::Rounding::down)
#undef CPU_RUNTIME_TO_INTEGER
#undef CPU_RUNTIME_TO

// Clamped to [0, 1]; NaN gives 0.
inline float __saturatef(float x) { return x >= 1 ? 1.0f : x > 0 ? x : 0.0f; }

// ---- Reinterpretations.

inline int __float_as_int(float x) { return cpu_runtime::detail::reinterpreted<int>(x); }
inline unsigned __float_as_uint(float x) { return cpu_runtime::detail::reinterpreted<unsigned>(x); }
inline float __int_as_float(int x) { return cpu_runtime::detail::reinterpreted<float>(x); }
inline float __uint_as_float(unsigned x) { return cpu_runtime::detail::reinterpreted<float>(x); }
inline long long __double_as_longlong(double x) { return cpu_runtime::detail::reinterpreted<long long>(x); }
inline double __longlong_as_double(long long x) { return cpu_runtime::detail::reinterpreted<double>(x); }
inline int __double2hiint(double x) { return int(__double_as_longlong(x) >> 32); }
inline int __double2loint(double x) { return int(__double_as_longlong(x)); }
inline double __hiloint2double(int hi, int lo) {
    return __longlong_as_double(static_cast<long long>((unsigned long long)unsigned(hi) << 32 | unsigned(lo)));
}

// ---- Fast approximate functions: the GPU computes them with less accuracy, in hardware.

inline float __expf(float x) { return std::exp(x); }
inline float __exp10f(float x) { return std::pow(10.0f, x); }
inline float __logf(float x) { return std::log(x); }
inline float __log2f(float x) { return std::log2(x); }
inline float __log10f(float x) { return std::log10(x); }
inline float __sinf(float x) { return std::sin(x); }
inline float __cosf(float x) { return std::cos(x); }
inline float __tanf(float x) { return std::tan(x); }
inline void __sincosf(float x, float* sine, float* cosine) {
    *sine = std::sin(x);
    *cosine = std::cos(x);
}
inline float __powf(float x, float y) { return std::pow(x, y); }
// x times the reciprocal of y, which the GPU flushes to zero for 2^126 < |y| < 2^128: the quotient
// is then 0, or NaN for an infinite x.
inline float __fdividef(float x, float y) {
    if (std::isfinite(y) && std::fabs(y) > 0x1p126f)
        return x * std::copysign(0.0f, y);
    return x / y;
}
inline float fdividef(float x, float y) { return __fdividef(x, y); }

// ---- Integer intrinsics.

inline int __popc(unsigned x) { return __builtin_popcount(x); }
inline int __popcll(unsigned long long x) { return __builtin_popcountll(x); }
inline int __clz(int x) { return x == 0 ? 32 : __builtin_clz(unsigned(x)); }
inline int __clzll(long long x) { return x == 0 ? 64 : __builtin_clzll((unsigned long long)x); }
inline int __ffs(int x) { return __builtin_ffs(x); }
inline int __ffsll(long long x) { return __builtin_ffsll(x); }
inline unsigned __brev(unsigned x) { return cpu_runtime::detail::reversedBits(x); }
inline unsigned long long __brevll(unsigned long long x) {
    return (unsigned long long)__brev(unsigned(x)) << 32 | __brev(unsigned(x >> 32));
}
// Byte n of the result is byte (s >> 4n) & 7 of the eight bytes y:x.
inline unsigned __byte_perm(unsigned x, unsigned y, unsigned s) {
    const unsigned long long bytes = (unsigned long long)y << 32 | x;
    unsigned result = 0;
    for (unsigned n = 0; n < 4; ++n)
        result |= unsigned(bytes >> 8 * (s >> 4 * n & 7) & 0xff) << 8 * n;
    return result;
}
// hi:lo shifted left (the high word kept) or right (the low word kept), by shift modulo 32 or, for
// the clamped forms (c), by at most 32.
inline unsigned __funnelshift_l(unsigned lo, unsigned hi, unsigned shift) {
    return unsigned(((unsigned long long)hi << 32 | lo) << (shift & 31) >> 32);
}
inline unsigned __funnelshift_lc(unsigned lo, unsigned hi, unsigned shift) {
    return unsigned(((unsigned long long)hi << 32 | lo) << std::min(shift, 32u) >> 32);
}
inline unsigned __funnelshift_r(unsigned lo, unsigned hi, unsigned shift) {
    return unsigned(((unsigned long long)hi << 32 | lo) >> (shift & 31));
}
inline unsigned __funnelshift_rc(unsigned lo, unsigned hi, unsigned shift) {
    return unsigned(((unsigned long long)hi << 32 | lo) >> std::min(shift, 32u));
}
// Products of the low 24 bits (signed for __mul24), low 32 bits of the result.
inline int __mul24(int x, int y) {
    const auto low24 = [](int v) { return (long long)(int(unsigned(v) << 8) >> 8); };
    return int(unsigned(low24(x) * low24(y)));
}
inline unsigned __umul24(unsigned x, unsigned y) { return (x & 0xffffffu) * (y & 0xffffffu); }
// The high half of the full product.
inline int __mulhi(int x, int y) { return int((long long)x * y >> 32); }
inline unsigned __umulhi(unsigned x, unsigned y) { return unsigned((unsigned long long)x * y >> 32); }
inline long long __mul64hi(long long x, long long y) { return (long long)((__int128)x * y >> 64); }
inline unsigned long long __umul64hi(unsigned long long x, unsigned long long y) {
    return (unsigned long long)((unsigned __int128)x * y >> 64);
}
// |x - y| + z.
inline unsigned __sad(int x, int y, unsigned z) {
    return (x > y ? unsigned(x) - unsigned(y) : unsigned(y) - unsigned(x)) + z;
}
inline unsigned __usad(unsigned x, unsigned y, unsigned z) { return (x > y ? x - y : y - x) + z; }
// Halved sums, without overflow; the r forms round up.
inline int __hadd(int x, int y) { return int(((long long)x + y) >> 1); }
inline int __rhadd(int x, int y) { return int(((long long)x + y + 1) >> 1); }
inline unsigned __uhadd(unsigned x, unsigned y) { return unsigned(((unsigned long long)x + y) >> 1); }
inline unsigned __urhadd(unsigned x, unsigned y) { return unsigned(((unsigned long long)x + y + 1) >> 1); }

// ---- Clocks, sleep and loads through the read-only cache.

// clock() is the C library's processor time of the process; clock64() counts nanoseconds, where a
// GPU counts its cycles: both only ever grow within a kernel.
inline long long clock64() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// At most a millisecond, as on a GPU.
inline void __nanosleep(unsigned ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(ns, 1000000u))); }

template <typename T>
T __ldg(const T* p) {
    return *p;
}
