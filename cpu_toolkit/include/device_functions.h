// Functions of device code: the barriers (with those that count or vote, and the named ones) and
// the intrinsics (arithmetic in each rounding mode, paired too, conversions, reinterpretations, the
// integer intrinsics, the SIMD video intrinsics, the fast approximate functions, clocks, the device
// heap's aligned blocks, the cache-hinted loads and stores, address spaces, and __trap).
//
// The correctly rounded ones (every _rn, _rz, _ru and _rd form) give the GPU's bits, NaN payloads
// aside. The approximate ones (__expf, __sinf, __powf...) give the host library's results, which
// are at least as accurate as the GPU's but not its bits.
#pragma once

#include "cpu_runtime/block.h"
#include "cpu_runtime/rounding.h"
#include "device_types.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <stdlib.h>  // posix_memalign
#include <thread>

#define __syncthreads() cpu_runtime::detail::syncThreads(__FILE__, __LINE__)

// ---- Barriers that count or vote: how many of the block's threads, all or any, pass a nonzero
// predicate, given to every thread when all have arrived.

namespace cpu_runtime {
namespace detail {

// The vote's count, in the block's shared memory as a GPU keeps it (one for each worker).
inline thread_local std::atomic<int> blockVoteCount{0};

// Three barriers: the last vote's count has been read before it is cleared, cleared before any
// thread counts, and counted by all before any reads it.
__attribute__((always_inline)) inline int countOfBlock(int predicate, const char* file, int line) {
    syncThreads(file, line);
    if (threadIdx.x == 0 && threadIdx.y == 0 && threadIdx.z == 0)
        blockVoteCount.store(0, std::memory_order_relaxed);
    syncThreads(file, line);
    if (predicate != 0)
        blockVoteCount.fetch_add(1, std::memory_order_relaxed);
    syncThreads(file, line);
    return blockVoteCount.load(std::memory_order_relaxed);
}

}  // namespace detail
}  // namespace cpu_runtime

__attribute__((always_inline)) inline int __syncthreads_count(int predicate, const char* file = __builtin_FILE(),
                                                              int line = __builtin_LINE()) {
    return cpu_runtime::detail::countOfBlock(predicate, file, line);
}
__attribute__((always_inline)) inline int __syncthreads_and(int predicate, const char* file = __builtin_FILE(),
                                                            int line = __builtin_LINE()) {
    return cpu_runtime::detail::countOfBlock(predicate == 0, file, line) == 0;
}
__attribute__((always_inline)) inline int __syncthreads_or(int predicate, const char* file = __builtin_FILE(),
                                                           int line = __builtin_LINE()) {
    return cpu_runtime::detail::countOfBlock(predicate, file, line) != 0;
}
__attribute__((always_inline)) inline int syncthreads_count(bool predicate, const char* file = __builtin_FILE(),
                                                            int line = __builtin_LINE()) {
    return __syncthreads_count(predicate, file, line);
}
__attribute__((always_inline)) inline bool syncthreads_and(bool predicate, const char* file = __builtin_FILE(),
                                                           int line = __builtin_LINE()) {
    return __syncthreads_and(predicate, file, line) != 0;
}
__attribute__((always_inline)) inline bool syncthreads_or(bool predicate, const char* file = __builtin_FILE(),
                                                          int line = __builtin_LINE()) {
    return __syncthreads_or(predicate, file, line) != 0;
}

// ---- Named barriers (bar.sync): each is the block's barrier here, which all of the block's threads
// reach. A barrier of only some of them (a count below the block's threads, in whole warps) is not
// provided: it fails the launch with a line that says so.

namespace cpu_runtime {
namespace detail {
[[noreturn]] void barrierOfSomeThreads(unsigned id, unsigned count, const char* file, int line) noexcept;
}  // namespace detail
}  // namespace cpu_runtime

__attribute__((always_inline)) inline void __barrier_sync(unsigned int, const char* file = __builtin_FILE(),
                                                          int line = __builtin_LINE()) {
    cpu_runtime::detail::syncThreads(file, line);
}
__attribute__((always_inline)) inline void __barrier_sync_count(unsigned int id, unsigned int count,
                                                                const char* file = __builtin_FILE(),
                                                                int line = __builtin_LINE()) {
    const unsigned threads = blockDim.x * blockDim.y * blockDim.z;
    if (count < (threads + 31) / 32 * 32)
        cpu_runtime::detail::barrierOfSomeThreads(id, count, file, line);
    cpu_runtime::detail::syncThreads(file, line);
}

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

// The operations rounded as written are never fused with others, as on a GPU, also where -fmad=true
// lets the compiler fuse the rest (clang honours the pragma; g++ fuses nothing without FMA
// instructions, and the toolkit's g++ builds are for the baseline x86-64).
#if defined(__clang__)
#define CPU_RUNTIME_AS_WRITTEN _Pragma("clang fp contract(off)")
#else
#define CPU_RUNTIME_AS_WRITTEN
#endif
// The arithmetic of one type T, under the type's names (__fadd_, __dadd_...): to nearest, the
// processor's own operations; in a directed mode, computed exactly.
#define CPU_RUNTIME_NEAREST(T, addName, subName, mulName, divName, fmaName, rcpName, sqrtName) \
    inline T addName##rn(T a, T b) {                                                           \
        CPU_RUNTIME_AS_WRITTEN return a + b;                                                   \
    }                                                                                          \
    inline T subName##rn(T a, T b) {                                                           \
        CPU_RUNTIME_AS_WRITTEN return a - b;                                                   \
    }                                                                                          \
    inline T mulName##rn(T a, T b) {                                                           \
        CPU_RUNTIME_AS_WRITTEN return a * b;                                                   \
    }                                                                                          \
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
#undef CPU_RUNTIME_AS_WRITTEN
#undef CPU_RUNTIME_FLOAT_NAMES
#undef CPU_RUNTIME_DOUBLE_NAMES
#undef CPU_RUNTIME_EXPAND
#undef CPU_RUNTIME_CONVERSION

// The paired float arithmetic of sm_100: each part of a float2 rounded on its own, as the float
// forms of the same rounding mode round it.
#define CPU_RUNTIME_PAIRED(suffix)                                                             \
    inline float2 __fadd2_##suffix(float2 a, float2 b) {                                       \
        return float2{__fadd_##suffix(a.x, b.x), __fadd_##suffix(a.y, b.y)};                   \
    }                                                                                          \
    inline float2 __fmul2_##suffix(float2 a, float2 b) {                                       \
        return float2{__fmul_##suffix(a.x, b.x), __fmul_##suffix(a.y, b.y)};                   \
    }                                                                                          \
    inline float2 __ffma2_##suffix(float2 a, float2 b, float2 c) {                             \
        return float2{__fmaf_##suffix(a.x, b.x, c.x), __fmaf_##suffix(a.y, b.y, c.y)};         \
    }
CPU_RUNTIME_PAIRED(rn)
CPU_RUNTIME_PAIRED(rz)
CPU_RUNTIME_PAIRED(ru)
CPU_RUNTIME_PAIRED(rd)
#undef CPU_RUNTIME_PAIRED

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

// ---- The double functions that take their rounding mode as an argument, and the float fused
// multiply-add in IEEE form.

namespace cpu_runtime {
namespace detail {

inline Rounding roundingOf(cudaRoundMode mode) {
    switch (mode) {
    case cudaRoundZero: return Rounding::towardZero;
    case cudaRoundPosInf: return Rounding::up;
    case cudaRoundMinInf: return Rounding::down;
    default: return Rounding::nearest;
    }
}

}  // namespace detail
}  // namespace cpu_runtime

inline double dadd(double a, double b, cudaRoundMode mode = cudaRoundNearest) {
    return cpu_runtime::detail::add(a, b, cpu_runtime::detail::roundingOf(mode));
}
inline double dsub(double a, double b, cudaRoundMode mode = cudaRoundNearest) {
    return cpu_runtime::detail::add(a, -b, cpu_runtime::detail::roundingOf(mode));
}
inline double dmul(double a, double b, cudaRoundMode mode = cudaRoundNearest) {
    return cpu_runtime::detail::multiply(a, b, cpu_runtime::detail::roundingOf(mode));
}
inline double fma(double a, double b, double c, cudaRoundMode mode) {
    return cpu_runtime::detail::fusedMultiplyAdd(a, b, c, cpu_runtime::detail::roundingOf(mode));
}
inline double fdivide(double x, double y) { return x / y; }
inline int double2int(double a, cudaRoundMode mode = cudaRoundZero) {
    return cpu_runtime::detail::toInteger<int>(a, cpu_runtime::detail::roundingOf(mode));
}
inline unsigned int double2uint(double a, cudaRoundMode mode = cudaRoundZero) {
    return cpu_runtime::detail::toInteger<unsigned>(a, cpu_runtime::detail::roundingOf(mode));
}
inline long long int double2ll(double a, cudaRoundMode mode = cudaRoundZero) {
    return cpu_runtime::detail::toInteger<long long>(a, cpu_runtime::detail::roundingOf(mode));
}
inline unsigned long long int double2ull(double a, cudaRoundMode mode = cudaRoundZero) {
    return cpu_runtime::detail::toInteger<unsigned long long>(a, cpu_runtime::detail::roundingOf(mode));
}
inline double ll2double(long long int a, cudaRoundMode mode = cudaRoundNearest) {
    return cpu_runtime::detail::converted<double>(a, cpu_runtime::detail::roundingOf(mode));
}
inline double ull2double(unsigned long long int a, cudaRoundMode mode = cudaRoundNearest) {
    return cpu_runtime::detail::converted<double>(a, cpu_runtime::detail::roundingOf(mode));
}
// A double holds these exactly, in every mode.
inline double int2double(int a, cudaRoundMode = cudaRoundNearest) { return a; }
inline double uint2double(unsigned int a, cudaRoundMode = cudaRoundNearest) { return a; }
inline double float2double(float a, cudaRoundMode = cudaRoundNearest) { return a; }

inline float __fmaf_ieee_rn(float x, float y, float z) { return __fmaf_rn(x, y, z); }
inline float __fmaf_ieee_rz(float x, float y, float z) { return __fmaf_rz(x, y, z); }
inline float __fmaf_ieee_ru(float x, float y, float z) { return __fmaf_ru(x, y, z); }
inline float __fmaf_ieee_rd(float x, float y, float z) { return __fmaf_rd(x, y, z); }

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
inline unsigned short __nv_bswap16(unsigned short x) { return __builtin_bswap16(x); }
inline unsigned int __nv_bswap32(unsigned int x) { return __builtin_bswap32(x); }
inline unsigned long long __nv_bswap64(unsigned long long x) { return __builtin_bswap64(x); }

// The n-th set bit of mask, counted from bit base (which counts) upwards for n = offset > 0,
// downwards for n = -offset > 0; for offset 0, base itself where it is set. 0xffffffff where
// there is none.
inline unsigned __fns(unsigned mask, unsigned base, int offset) {
    if (offset == 0)
        return (mask >> (base & 31) & 1) != 0 ? base : 0xffffffffu;
    const int step = offset > 0 ? 1 : -1;
    int count = offset > 0 ? offset : -offset;
    for (int bit = int(base); bit >= 0 && bit < 32; bit += step)
        if ((mask >> bit & 1) != 0 && --count == 0)
            return unsigned(bit);
    return 0xffffffffu;
}

// ---- Dot products of packed integers, modulo 2^32 as the instructions add: four bytes of a by
// four of b, or the two halfwords of a by two bytes of b (the low two for _lo, the high two for
// _hi), each plus c.

namespace cpu_runtime {
namespace detail {

// Part i of x, `bits` wide, sign- or zero-extended.
inline int packedPart(unsigned x, unsigned bits, unsigned i, bool isSigned) {
    const unsigned shift = 32 - bits;
    const unsigned field = x >> (bits * i) << shift;
    return isSigned ? int(field) >> shift : int(field >> shift);
}

inline unsigned dot4(unsigned a, unsigned b, unsigned c, bool isSigned) {
    for (unsigned i = 0; i < 4; ++i)
        c += unsigned(packedPart(a, 8, i, isSigned) * packedPart(b, 8, i, isSigned));
    return c;
}

inline unsigned dot2(unsigned a, unsigned b, unsigned c, unsigned firstByte, bool isSigned) {
    for (unsigned i = 0; i < 2; ++i)
        c += unsigned(packedPart(a, 16, i, isSigned) * packedPart(b, 8, firstByte + i, isSigned));
    return c;
}

template <typename Vector>
unsigned packed(Vector v) {
    static_assert(sizeof v == 4);
    return reinterpreted<unsigned>(v);
}

}  // namespace detail
}  // namespace cpu_runtime

inline int __dp4a(int srcA, int srcB, int c) { return int(cpu_runtime::detail::dot4(srcA, srcB, c, true)); }
inline unsigned __dp4a(unsigned srcA, unsigned srcB, unsigned c) {
    return cpu_runtime::detail::dot4(srcA, srcB, c, false);
}
inline int __dp4a(char4 srcA, char4 srcB, int c) {
    return __dp4a(int(cpu_runtime::detail::packed(srcA)), int(cpu_runtime::detail::packed(srcB)), c);
}
inline unsigned __dp4a(uchar4 srcA, uchar4 srcB, unsigned c) {
    return __dp4a(cpu_runtime::detail::packed(srcA), cpu_runtime::detail::packed(srcB), c);
}

// The four forms of __dp2a_lo or __dp2a_hi, whose b bytes start at firstByte.
#define CPU_RUNTIME_DOT2(name, firstByte)                                                                  \
    inline int name(int srcA, int srcB, int c) {                                                           \
        return int(cpu_runtime::detail::dot2(srcA, srcB, c, firstByte, true));                             \
    }                                                                                                      \
    inline unsigned name(unsigned srcA, unsigned srcB, unsigned c) {                                       \
        return cpu_runtime::detail::dot2(srcA, srcB, c, firstByte, false);                                 \
    }                                                                                                      \
    inline int name(short2 srcA, char4 srcB, int c) {                                                      \
        return name(int(cpu_runtime::detail::packed(srcA)), int(cpu_runtime::detail::packed(srcB)), c);    \
    }                                                                                                      \
    inline unsigned name(ushort2 srcA, uchar4 srcB, unsigned c) {                                          \
        return name(cpu_runtime::detail::packed(srcA), cpu_runtime::detail::packed(srcB), c);              \
    }
CPU_RUNTIME_DOT2(__dp2a_lo, 0)
CPU_RUNTIME_DOT2(__dp2a_hi, 2)
#undef CPU_RUNTIME_DOT2

// ---- SIMD video intrinsics: the halfwords (the ...2 forms) or the bytes (the ...4 forms) of 32-bit
// words, part by part. A result that does not fit its part wraps, unless the name asks for signed
// (ss) or unsigned (us) saturation; the rounded averages round halves away from zero. The
// comparisons give each part all ones (vcmp) or 1 (vset) where they hold, and 0 where not.

namespace cpu_runtime {
namespace detail {

// The range of a part, for saturation.
struct PartRange {
    int lowest, highest;
    int clamp(int v) const { return v < lowest ? lowest : v > highest ? highest : v; }
};

// `op(x, y, range)` of each pair of parts of a and b, taken as signed or unsigned, each result
// cut to its part.
template <unsigned bits, bool isSigned, typename Op>
unsigned partwise(unsigned a, unsigned b, Op op) {
    const PartRange range =
        isSigned ? PartRange{-(1 << (bits - 1)), (1 << (bits - 1)) - 1} : PartRange{0, (1 << bits) - 1};
    const unsigned mask = (1u << bits) - 1;
    unsigned result = 0;
    for (unsigned i = 0; i < 32 / bits; ++i)
        result |= (unsigned(op(packedPart(a, bits, i, isSigned), packedPart(b, bits, i, isSigned), range)) & mask)
                  << (bits * i);
    return result;
}

// The sum of |x - y| over the pairs of parts.
template <unsigned bits, bool isSigned>
unsigned sumOfAbsoluteDifferences(unsigned a, unsigned b) {
    unsigned sum = 0;
    for (unsigned i = 0; i < 32 / bits; ++i)
        sum += unsigned(std::abs(packedPart(a, bits, i, isSigned) - packedPart(b, bits, i, isSigned)));
    return sum;
}

inline int roundedAverage(int x, int y) { return x + y >= 0 ? (x + y + 1) >> 1 : (x + y) >> 1; }

}  // namespace detail
}  // namespace cpu_runtime

// The operation on one pair of parts x and y, whose range is r.
#define CPU_RUNTIME_PART_OPERATION(...)                                                    \
    []([[maybe_unused]] int x, [[maybe_unused]] int y, [[maybe_unused]] cpu_runtime::detail::PartRange r) { \
        return __VA_ARGS__;                                                                \
    }
// __v<name>2 and __v<name>4 of a and b.
#define CPU_RUNTIME_SIMD(name, isSigned, ...)                                                                 \
    inline unsigned int __v##name##2(unsigned int a, unsigned int b) {                                        \
        return cpu_runtime::detail::partwise<16, isSigned>(a, b, CPU_RUNTIME_PART_OPERATION(__VA_ARGS__));    \
    }                                                                                                         \
    inline unsigned int __v##name##4(unsigned int a, unsigned int b) {                                        \
        return cpu_runtime::detail::partwise<8, isSigned>(a, b, CPU_RUNTIME_PART_OPERATION(__VA_ARGS__));     \
    }
// The signed forms of one argument, a, whose parts are x.
#define CPU_RUNTIME_SIMD_UNARY(name, ...)                                                                     \
    inline unsigned int __v##name##2(unsigned int a) {                                                        \
        return cpu_runtime::detail::partwise<16, true>(a, 0, CPU_RUNTIME_PART_OPERATION(__VA_ARGS__));        \
    }                                                                                                         \
    inline unsigned int __v##name##4(unsigned int a) {                                                        \
        return cpu_runtime::detail::partwise<8, true>(a, 0, CPU_RUNTIME_PART_OPERATION(__VA_ARGS__));         \
    }
// A comparison in both forms: all ones (vcmp) or 1 (vset) where it holds.
#define CPU_RUNTIME_SIMD_COMPARISON(name, isSigned, condition) \
    CPU_RUNTIME_SIMD(cmp##name, isSigned, -int(condition))     \
    CPU_RUNTIME_SIMD(set##name, isSigned, int(condition))

CPU_RUNTIME_SIMD(add, false, x + y)
CPU_RUNTIME_SIMD(addss, true, r.clamp(x + y))
CPU_RUNTIME_SIMD(addus, false, r.clamp(x + y))
CPU_RUNTIME_SIMD(sub, false, x - y)
CPU_RUNTIME_SIMD(subss, true, r.clamp(x - y))
CPU_RUNTIME_SIMD(subus, false, r.clamp(x - y))
CPU_RUNTIME_SIMD(absdiffs, true, std::abs(x - y))
CPU_RUNTIME_SIMD(absdiffu, false, std::abs(x - y))
CPU_RUNTIME_SIMD(avgs, true, cpu_runtime::detail::roundedAverage(x, y))
CPU_RUNTIME_SIMD(avgu, false, (x + y + 1) >> 1)
CPU_RUNTIME_SIMD(haddu, false, (x + y) >> 1)
CPU_RUNTIME_SIMD(maxs, true, std::max(x, y))
CPU_RUNTIME_SIMD(maxu, false, std::max(x, y))
CPU_RUNTIME_SIMD(mins, true, std::min(x, y))
CPU_RUNTIME_SIMD(minu, false, std::min(x, y))
CPU_RUNTIME_SIMD_UNARY(abs, std::abs(x))
CPU_RUNTIME_SIMD_UNARY(absss, r.clamp(std::abs(x)))
CPU_RUNTIME_SIMD_UNARY(neg, -x)
CPU_RUNTIME_SIMD_UNARY(negss, r.clamp(-x))
CPU_RUNTIME_SIMD_COMPARISON(eq, false, x == y)
CPU_RUNTIME_SIMD_COMPARISON(ne, false, x != y)
CPU_RUNTIME_SIMD_COMPARISON(ges, true, x >= y)
CPU_RUNTIME_SIMD_COMPARISON(geu, false, x >= y)
CPU_RUNTIME_SIMD_COMPARISON(gts, true, x > y)
CPU_RUNTIME_SIMD_COMPARISON(gtu, false, x > y)
CPU_RUNTIME_SIMD_COMPARISON(les, true, x <= y)
CPU_RUNTIME_SIMD_COMPARISON(leu, false, x <= y)
CPU_RUNTIME_SIMD_COMPARISON(lts, true, x < y)
CPU_RUNTIME_SIMD_COMPARISON(ltu, false, x < y)
#undef CPU_RUNTIME_SIMD_COMPARISON
#undef CPU_RUNTIME_SIMD_UNARY
#undef CPU_RUNTIME_SIMD
#undef CPU_RUNTIME_PART_OPERATION

// The minimum and maximum forms of sm_90, on the halfwords (s16x2, u16x2) or the whole words (s32,
// u32): of a sum (viaddmax: max(a + b, c), the sum wrapping as the part's arithmetic does), of
// three (vimax3), of two giving whether a was chosen (vibmax: a >= b, vibmin: a <= b); the relu
// forms then take the maximum with 0.

namespace cpu_runtime {
namespace detail {

// `op(x, y, z)` of each triple of halfwords of a, b and c, taken as signed or unsigned, each result
// cut to its halfword.
template <bool isSigned, typename Op>
unsigned halfwords(unsigned a, unsigned b, unsigned c, Op op) {
    unsigned result = 0;
    for (unsigned i = 0; i < 2; ++i)
        result |= (unsigned(op(packedPart(a, 16, i, isSigned), packedPart(b, 16, i, isSigned),
                               packedPart(c, 16, i, isSigned))) &
                   0xffffu)
                  << (16 * i);
    return result;
}

// A halfword's sum, wrapped into the halfword as signed or unsigned.
template <bool isSigned>
int halfwordSum(int x, int y) {
    return packedPart(unsigned(x + y), 16, 0, isSigned);
}

inline int relu(int x) { return x > 0 ? x : 0; }

}  // namespace detail
}  // namespace cpu_runtime

#define CPU_RUNTIME_MIN_MAX(mm)                                                                                    \
    inline unsigned int __viadd##mm##_s16x2(unsigned int a, unsigned int b, unsigned int c) {                      \
        return cpu_runtime::detail::halfwords<true>(                                                               \
            a, b, c, [](int x, int y, int z) { return std::mm(cpu_runtime::detail::halfwordSum<true>(x, y), z); }); \
    }                                                                                                              \
    inline unsigned int __viadd##mm##_s16x2_relu(unsigned int a, unsigned int b, unsigned int c) {                 \
        return cpu_runtime::detail::halfwords<true>(a, b, c, [](int x, int y, int z) {                             \
            return cpu_runtime::detail::relu(std::mm(cpu_runtime::detail::halfwordSum<true>(x, y), z));            \
        });                                                                                                        \
    }                                                                                                              \
    inline unsigned int __viadd##mm##_u16x2(unsigned int a, unsigned int b, unsigned int c) {                      \
        return cpu_runtime::detail::halfwords<false>(                                                              \
            a, b, c, [](int x, int y, int z) { return std::mm(cpu_runtime::detail::halfwordSum<false>(x, y), z); }); \
    }                                                                                                              \
    inline int __viadd##mm##_s32(int a, int b, int c) { return std::mm(int(unsigned(a) + unsigned(b)), c); }       \
    inline int __viadd##mm##_s32_relu(int a, int b, int c) {                                                       \
        return cpu_runtime::detail::relu(__viadd##mm##_s32(a, b, c));                                              \
    }                                                                                                              \
    inline unsigned int __viadd##mm##_u32(unsigned int a, unsigned int b, unsigned int c) {                        \
        return std::mm(a + b, c);                                                                                  \
    }                                                                                                              \
    inline unsigned int __vi##mm##3_s16x2(unsigned int a, unsigned int b, unsigned int c) {                        \
        return cpu_runtime::detail::halfwords<true>(a, b, c, [](int x, int y, int z) { return std::mm({x, y, z}); }); \
    }                                                                                                              \
    inline unsigned int __vi##mm##3_s16x2_relu(unsigned int a, unsigned int b, unsigned int c) {                   \
        return cpu_runtime::detail::halfwords<true>(                                                               \
            a, b, c, [](int x, int y, int z) { return cpu_runtime::detail::relu(std::mm({x, y, z})); });           \
    }                                                                                                              \
    inline unsigned int __vi##mm##3_u16x2(unsigned int a, unsigned int b, unsigned int c) {                        \
        return cpu_runtime::detail::halfwords<false>(a, b, c, [](int x, int y, int z) { return std::mm({x, y, z}); }); \
    }                                                                                                              \
    inline int __vi##mm##3_s32(int a, int b, int c) { return std::mm({a, b, c}); }                                 \
    inline int __vi##mm##3_s32_relu(int a, int b, int c) { return cpu_runtime::detail::relu(std::mm({a, b, c})); } \
    inline unsigned int __vi##mm##3_u32(unsigned int a, unsigned int b, unsigned int c) { return std::mm({a, b, c}); } \
    inline unsigned int __vi##mm##_s16x2_relu(unsigned int a, unsigned int b) {                                    \
        return cpu_runtime::detail::halfwords<true>(                                                               \
            a, b, 0, [](int x, int y, int) { return cpu_runtime::detail::relu(std::mm(x, y)); });                  \
    }                                                                                                              \
    inline int __vi##mm##_s32_relu(int a, int b) { return cpu_runtime::detail::relu(std::mm(a, b)); }
CPU_RUNTIME_MIN_MAX(min)
CPU_RUNTIME_MIN_MAX(max)
#undef CPU_RUNTIME_MIN_MAX

// The pick of two, and whether a was picked (a >= b for the maximum, a <= b for the minimum).
#define CPU_RUNTIME_PICK(mm, picksA)                                                                             \
    inline int __vib##mm##_s32(int a, int b, bool* pred) {                                                       \
        *pred = a picksA b;                                                                                      \
        return std::mm(a, b);                                                                                    \
    }                                                                                                            \
    inline unsigned int __vib##mm##_u32(unsigned int a, unsigned int b, bool* pred) {                            \
        *pred = a picksA b;                                                                                      \
        return std::mm(a, b);                                                                                    \
    }                                                                                                            \
    inline unsigned int __vib##mm##_s16x2(unsigned int a, unsigned int b, bool* pred_hi, bool* pred_lo) {        \
        using cpu_runtime::detail::packedPart;                                                                   \
        *pred_hi = packedPart(a, 16, 1, true) picksA packedPart(b, 16, 1, true);                                 \
        *pred_lo = packedPart(a, 16, 0, true) picksA packedPart(b, 16, 0, true);                                 \
        return cpu_runtime::detail::halfwords<true>(a, b, 0, [](int x, int y, int) { return std::mm(x, y); });   \
    }                                                                                                            \
    inline unsigned int __vib##mm##_u16x2(unsigned int a, unsigned int b, bool* pred_hi, bool* pred_lo) {        \
        using cpu_runtime::detail::packedPart;                                                                   \
        *pred_hi = packedPart(a, 16, 1, false) picksA packedPart(b, 16, 1, false);                               \
        *pred_lo = packedPart(a, 16, 0, false) picksA packedPart(b, 16, 0, false);                               \
        return cpu_runtime::detail::halfwords<false>(a, b, 0, [](int x, int y, int) { return std::mm(x, y); });  \
    }
CPU_RUNTIME_PICK(max, >=)
CPU_RUNTIME_PICK(min, <=)
#undef CPU_RUNTIME_PICK

#define CPU_RUNTIME_SAD(name, bits, isSigned)                                       \
    inline unsigned int name(unsigned int a, unsigned int b) {                      \
        return cpu_runtime::detail::sumOfAbsoluteDifferences<bits, isSigned>(a, b); \
    }
CPU_RUNTIME_SAD(__vsads2, 16, true)
CPU_RUNTIME_SAD(__vsads4, 8, true)
CPU_RUNTIME_SAD(__vsadu2, 16, false)
CPU_RUNTIME_SAD(__vsadu4, 8, false)
#undef CPU_RUNTIME_SAD

// ---- Clocks and sleep.

namespace cpu_runtime {
namespace detail {
// The device's cycles: its clock rate (cudaDevAttrClockRate) times the time since an arbitrary
// start. The runtime also gives kernels a clock() of these cycles, as clock_t, and host code the C
// library's.
long long deviceCycles() noexcept;
}  // namespace detail
}  // namespace cpu_runtime

inline long long clock64() { return cpu_runtime::detail::deviceCycles(); }
// At most a millisecond, as on a GPU.
inline void __nanosleep(unsigned ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(ns, 1000000u))); }

// ---- The device's heap is the C library's, which malloc and free in kernels use: an aligned
// block (a power of two) is freed by free as well; another alignment gives null, as on a GPU.
inline void* __nv_aligned_device_malloc(std::size_t size, std::size_t align) {
    void* block = nullptr;
    if (align == 0 || (align & (align - 1)) != 0)
        return nullptr;
    return posix_memalign(&block, std::max(align, sizeof(void*)), size) == 0 ? block : nullptr;
}

// ---- Loads and stores with cache hints, for every type CUDA gives them (CPU_RUNTIME_CACHE_HINTED
// also gives them the types of <cuda_fp16.h> and <cuda_bf16.h>): the processor's caches
// are coherent, so each is a plain access. __ldcg and __ldcv (cached in L2 only, and fetched
// again) read memory at each call, and __stcg and __stwt (L2, write-through) write it at once, as
// loops that wait for another block's writes, or publish their own, need; the others the compiler
// may keep in registers, as __ldg's read-only data may be.

namespace cpu_runtime {
namespace detail {
// Keeps the compiler from moving memory accesses across this point, or from merging those on either
// side: the processor's accesses stay as they are.
inline void memoryAccessedHere() { std::atomic_signal_fence(std::memory_order_seq_cst); }
}  // namespace detail
}  // namespace cpu_runtime

#define CPU_RUNTIME_CACHE_HINTED(T)                                \
    inline T __ldg(const T* ptr) { return *ptr; }                  \
    inline T __ldca(const T* ptr) { return *ptr; }                 \
    inline T __ldcs(const T* ptr) { return *ptr; }                 \
    inline T __ldlu(const T* ptr) { return *ptr; }                 \
    inline T __ldcg(const T* ptr) {                                \
        cpu_runtime::detail::memoryAccessedHere();                 \
        return *ptr;                                               \
    }                                                              \
    inline T __ldcv(const T* ptr) {                                \
        cpu_runtime::detail::memoryAccessedHere();                 \
        return *ptr;                                               \
    }                                                              \
    inline void __stcs(T* ptr, T value) { *ptr = value; }          \
    inline void __stwb(T* ptr, T value) { *ptr = value; }          \
    inline void __stcg(T* ptr, T value) {                          \
        *ptr = value;                                              \
        cpu_runtime::detail::memoryAccessedHere();                 \
    }                                                              \
    inline void __stwt(T* ptr, T value) {                          \
        *ptr = value;                                              \
        cpu_runtime::detail::memoryAccessedHere();                 \
    }
#define CPU_RUNTIME_CACHE_HINTED_TYPES(forType)                                                              \
    forType(char) forType(signed char) forType(unsigned char) forType(short) forType(unsigned short)         \
    forType(int) forType(unsigned int) forType(long) forType(unsigned long) forType(long long)               \
    forType(unsigned long long) forType(float) forType(double) forType(char2) forType(char4) forType(uchar2) \
    forType(uchar4) forType(short2) forType(short4) forType(ushort2) forType(ushort4) forType(int2)          \
    forType(int4) forType(uint2) forType(uint4) forType(longlong2) forType(ulonglong2) forType(float2)       \
    forType(float4) forType(double2)
CPU_RUNTIME_CACHE_HINTED_TYPES(CPU_RUNTIME_CACHE_HINTED)
#undef CPU_RUNTIME_CACHE_HINTED_TYPES

// ---- Address spaces. Device, host and shared memory, constants and each GPU thread's stack share
// one address space here, so a conversion to a space's own addresses keeps the address, and the
// runtime tells the spaces apart by where the address lies: in the running block's shared memory
// (its dynamic part, or a __shared__ variable), on the running GPU thread's stack (local memory),
// or anywhere else, which is global memory, as on a GPU, whose global window is what the others
// leave. __constant__ variables are ordinary globals that the runtime cannot tell from the
// others: they count as global memory.

namespace cpu_runtime {
namespace detail {
enum class AddressSpace { global, shared, local };
AddressSpace addressSpaceOf(const void* ptr) noexcept;
}  // namespace detail
}  // namespace cpu_runtime

inline unsigned int __isGlobal(const void* ptr) {
    return cpu_runtime::detail::addressSpaceOf(ptr) == cpu_runtime::detail::AddressSpace::global;
}
inline unsigned int __isShared(const void* ptr) {
    return cpu_runtime::detail::addressSpaceOf(ptr) == cpu_runtime::detail::AddressSpace::shared;
}
inline unsigned int __isLocal(const void* ptr) {
    return cpu_runtime::detail::addressSpaceOf(ptr) == cpu_runtime::detail::AddressSpace::local;
}
inline unsigned int __isConstant(const void*) { return 0; }
inline unsigned int __isGridConstant(const void*) { return 0; }

#define CPU_RUNTIME_CONVERSIONS(space)                                                      \
    inline std::size_t __cvta_generic_to_##space(const void* ptr) { return std::size_t(ptr); } \
    inline void* __cvta_##space##_to_generic(std::size_t rawbits) { return reinterpret_cast<void*>(rawbits); }
CPU_RUNTIME_CONVERSIONS(global)
CPU_RUNTIME_CONVERSIONS(shared)
CPU_RUNTIME_CONVERSIONS(constant)
CPU_RUNTIME_CONVERSIONS(local)
CPU_RUNTIME_CONVERSIONS(grid_constant)
#undef CPU_RUNTIME_CONVERSIONS

// ---- Ending a kernel.

namespace cpu_runtime {
namespace detail {
[[noreturn]] void trap() noexcept;
void breakpoint() noexcept;
}  // namespace detail
}  // namespace cpu_runtime

// Ends the launch as a GPU's trap instruction does: cudaErrorIllegalInstruction, kept until
// cudaDeviceReset, with a line on standard error that names the kernel, block and thread.
[[noreturn]] inline void __trap() { cpu_runtime::detail::trap(); }
// Stops in a debugger attached to the process, where the thread goes on after it; without one,
// the thread goes on at once.
inline void __brkpt() { cpu_runtime::detail::breakpoint(); }

// ---- Programmatic dependent launch. A launch has ended when its call returns, so a kernel's
// grid never runs beside the one before it in its stream: that grid's memory is complete when this
// one starts, and there is nothing to wait for or to let start early.
inline void cudaGridDependencySynchronize() {}
inline void cudaTriggerProgrammaticLaunchCompletion() {}
