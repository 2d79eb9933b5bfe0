// Private: the functions and operators that <cuda_fp16.h> and <cuda_bf16.h> give their types alike,
// written once. Each header defines, before including this file (which has no include guard):
//   CPU_RUNTIME_NARROW_TYPE   the scalar type (__half)      CPU_RUNTIME_NARROW_PAIR  its pair (__half2)
//   CPU_RUNTIME_NARROW_NAME   the scalar in names (half)    CPU_RUNTIME_PAIR_NAME    the pair's (half2)
//   CPU_RUNTIME_NARROW_FORMAT its cpu_runtime::detail format
// and includes it once; the macros are undefined at its end.
#define CPU_RUNTIME_N CPU_RUNTIME_NARROW_TYPE
// The short aliases stay unexpanded until they are used, so each inclusion picks up the types its
// own header defined; the #undef list at the end lets a second header set them again.
#define CPU_RUNTIME_N2 CPU_RUNTIME_NARROW_PAIR
// Pastes its arguments exactly as they arrive, so it must be reached through CPU_RUNTIME_JOIN,
// which has already expanded them.
#define CPU_RUNTIME_JOIN_(a, b, c) a##b##c
// The extra level is needed because operands of ## are not macro-expanded. Pasting here directly
// would put the text CPU_RUNTIME_NARROW_NAME into a function's name instead of half.
#define CPU_RUNTIME_JOIN(a, b, c) CPU_RUNTIME_JOIN_(a, b, c)
// __<before><scalar name><after>, as __float2half_rn from (__float2, _rn).
#define CPU_RUNTIME_NAMED(before, after) CPU_RUNTIME_JOIN(before, CPU_RUNTIME_NARROW_NAME, after)
// The same for the pair's name: (__float2, _rn) with half2 gives __float2half2_rn. An empty
// argument is allowed and adds nothing to the name.
#define CPU_RUNTIME_PAIR_NAMED(before, after) CPU_RUNTIME_JOIN(before, CPU_RUNTIME_PAIR_NAME, after)

namespace cpu_runtime {
namespace detail {
// Ties the scalar type to its format, so that templates given just the type can find the format's
// static functions (value, nearest, isNaN and so on). It has to come before the functions below,
// whose use of NarrowOf would otherwise instantiate the primary template.
template <>
struct NarrowOf<CPU_RUNTIME_N> : Narrow<CPU_RUNTIME_NARROW_FORMAT> {
    // The RawBits tag selects the constructor that stores the bits unchanged. Without it the
    // integer constructor would convert the number: for __half, bits 0x3c00 mean 1.0, while the
    // integer 0x3c00 converts to 15360.0.
    static CPU_RUNTIME_N make(std::uint16_t bits) { return CPU_RUNTIME_N(bits, RawBits{}); }
};
}  // namespace detail
}  // namespace cpu_runtime

// ---- Bits and conversions
inline CPU_RUNTIME_N CPU_RUNTIME_NAMED(__ushort_as_, )(unsigned short bits) {
    // Reinterprets and never rounds, unlike the __ushort2..._rn family below, which converts the
    // numeric value.
    return cpu_runtime::detail::NarrowOf<CPU_RUNTIME_N>::make(bits);
}
inline CPU_RUNTIME_N CPU_RUNTIME_NAMED(__short_as_, )(short bits) {
    // The cast keeps all sixteen bits, as conversion to unsigned is modulo 65536: -32768 becomes
    // 0x8000, which is negative zero.
    return CPU_RUNTIME_NAMED(__ushort_as_, )((unsigned short)bits);
}
inline unsigned short CPU_RUNTIME_NAMED(__, _as_ushort)(CPU_RUNTIME_N h) { return h.__x; }
// Patterns with the sign bit set come out as negative shorts, so 0x8000 gives -32768; __short_as_
// turns them back into the same bits.
inline short CPU_RUNTIME_NAMED(__, _as_short)(CPU_RUNTIME_N h) { return (short)h.__x; }

// The cast to float loses nothing, since float has more precision than either 16-bit format and at
// least its range.
inline float CPU_RUNTIME_NAMED(__, 2float)(CPU_RUNTIME_N h) { return float(cpu_runtime::detail::valueOf(h)); }
// Goes from double to the narrow type in one rounding. Passing through float first could round
// twice: for __half, 1 + 2^-11 + 2^-30 lies just above a midpoint and must round up, but float
// would drop the 2^-30 and leave an exact tie.
inline CPU_RUNTIME_N CPU_RUNTIME_NAMED(__double2, )(double x) { return CPU_RUNTIME_N(x); }
inline CPU_RUNTIME_N CPU_RUNTIME_NAMED(__float2, )(float x) { return CPU_RUNTIME_N(x); }

// Conversions from float and from each integer type, in each rounding mode.
#define CPU_RUNTIME_NARROW_FROM(source, type)                                                               \
    inline CPU_RUNTIME_N CPU_RUNTIME_NAMED(__##source##2, _rn)(type x) {                                    \
        return cpu_runtime::detail::narrowed<CPU_RUNTIME_N>(x, cpu_runtime::detail::Rounding::nearest);     \
    }                                                                                                       \
    inline CPU_RUNTIME_N CPU_RUNTIME_NAMED(__##source##2, _rz)(type x) {                                    \
        return cpu_runtime::detail::narrowed<CPU_RUNTIME_N>(x, cpu_runtime::detail::Rounding::towardZero);  \
    }                                                                                                       \
    inline CPU_RUNTIME_N CPU_RUNTIME_NAMED(__##source##2, _ru)(type x) {                                    \
        return cpu_runtime::detail::narrowed<CPU_RUNTIME_N>(x, cpu_runtime::detail::Rounding::up);          \
    }                                                                                                       \
    inline CPU_RUNTIME_N CPU_RUNTIME_NAMED(__##source##2, _rd)(type x) {                                    \
        return cpu_runtime::detail::narrowed<CPU_RUNTIME_N>(x, cpu_runtime::detail::Rounding::down);        \
    }
// The first argument is the word used in the function's name and the second is the C++ type,
// separate because a type such as unsigned short is two tokens and cannot be pasted. With __half,
// whose values are 2 apart above 2048, 2049 becomes 2050 by _ru and 2048 by _rz and _rd; -2049
// becomes -2048 by _ru and _rz but -2050 by _rd.
CPU_RUNTIME_NARROW_FROM(float, float)
CPU_RUNTIME_NARROW_FROM(short, short)
CPU_RUNTIME_NARROW_FROM(ushort, unsigned short)
CPU_RUNTIME_NARROW_FROM(int, int)
CPU_RUNTIME_NARROW_FROM(uint, unsigned int)
CPU_RUNTIME_NARROW_FROM(ll, long long)
CPU_RUNTIME_NARROW_FROM(ull, unsigned long long)
#undef CPU_RUNTIME_NARROW_FROM

// Conversions to each integer type, in each rounding mode.
#define CPU_RUNTIME_NARROW_TO(target, type)                                                               \
    inline type CPU_RUNTIME_NAMED(__, 2##target##_rn)(CPU_RUNTIME_N h) {                                  \
        return cpu_runtime::detail::integerOf<type>(h, cpu_runtime::detail::Rounding::nearest);           \
    }                                                                                                     \
    inline type CPU_RUNTIME_NAMED(__, 2##target##_rz)(CPU_RUNTIME_N h) {                                  \
        return cpu_runtime::detail::integerOf<type>(h, cpu_runtime::detail::Rounding::towardZero);        \
    }                                                                                                     \
    inline type CPU_RUNTIME_NAMED(__, 2##target##_ru)(CPU_RUNTIME_N h) {                                  \
        return cpu_runtime::detail::integerOf<type>(h, cpu_runtime::detail::Rounding::up);                \
    }                                                                                                     \
    inline type CPU_RUNTIME_NAMED(__, 2##target##_rd)(CPU_RUNTIME_N h) {                                  \
        return cpu_runtime::detail::integerOf<type>(h, cpu_runtime::detail::Rounding::down);              \
    }
CPU_RUNTIME_NARROW_TO(short, short)
CPU_RUNTIME_NARROW_TO(ushort, unsigned short)
CPU_RUNTIME_NARROW_TO(int, int)
CPU_RUNTIME_NARROW_TO(uint, unsigned int)
CPU_RUNTIME_NARROW_TO(ll, long long)
CPU_RUNTIME_NARROW_TO(ull, unsigned long long)
#undef CPU_RUNTIME_NARROW_TO
inline signed char CPU_RUNTIME_NAMED(__, 2char_rz)(CPU_RUNTIME_N h) {
    // The 8-bit targets exist just in the toward-zero mode, so they are written out here and not
    // through the macro. The fraction is dropped on either side of zero: 2.9 gives 2 and -2.9
    // gives -2.
    return cpu_runtime::detail::integerOf<signed char>(h, cpu_runtime::detail::Rounding::towardZero);
}
inline unsigned char CPU_RUNTIME_NAMED(__, 2uchar_rz)(CPU_RUNTIME_N h) {
    // Truncation comes first, so a fraction between -1 and 0, such as -0.5, gives 0.
    return cpu_runtime::detail::integerOf<unsigned char>(h, cpu_runtime::detail::Rounding::towardZero);
}

// ---- Pairs
inline CPU_RUNTIME_N2 CPU_RUNTIME_PAIR_NAMED(make_, )(CPU_RUNTIME_N x, CPU_RUNTIME_N y) { return CPU_RUNTIME_N2(x, y); }
inline CPU_RUNTIME_N2 CPU_RUNTIME_PAIR_NAMED(__halves2, )(CPU_RUNTIME_N low, CPU_RUNTIME_N high) {
    // The first argument becomes x, the low lane that the __low2 functions read, and the second y,
    // the high lane.
    return CPU_RUNTIME_N2(low, high);
}
// The name has three parts, so one join sits inside another: the inner one makes 2half2 and the
// outer one puts __half before it, giving __half2half2. This works because the inner call is
// expanded as an argument before the outer paste.
inline CPU_RUNTIME_N2 CPU_RUNTIME_JOIN(__, CPU_RUNTIME_NARROW_NAME, CPU_RUNTIME_JOIN(2, CPU_RUNTIME_PAIR_NAME, ))(
    CPU_RUNTIME_N h) {
    return CPU_RUNTIME_N2(h, h);
}
inline CPU_RUNTIME_N2 CPU_RUNTIME_PAIR_NAMED(__float2, _rn)(float x) { return CPU_RUNTIME_N2(CPU_RUNTIME_N(x), CPU_RUNTIME_N(x)); }
inline CPU_RUNTIME_N2 CPU_RUNTIME_PAIR_NAMED(__floats2, _rn)(float low, float high) {
    return CPU_RUNTIME_N2(CPU_RUNTIME_N(low), CPU_RUNTIME_N(high));
}
// The doubled 2 is intended: the first belongs to float2, the second means "to", as in
// __float22half2_rn.
inline CPU_RUNTIME_N2 CPU_RUNTIME_PAIR_NAMED(__float22, _rn)(float2 f) {
    return CPU_RUNTIME_N2(CPU_RUNTIME_N(f.x), CPU_RUNTIME_N(f.y));
}
// Widening is exact in both lanes, so converting a pair of numbers to float2 and back by
// __float22..._rn gives the same values.
inline float2 CPU_RUNTIME_PAIR_NAMED(__, 2float2)(CPU_RUNTIME_N2 h) {
    return make_float2(CPU_RUNTIME_NAMED(__, 2float)(h.x), CPU_RUNTIME_NAMED(__, 2float)(h.y));
}
inline CPU_RUNTIME_N CPU_RUNTIME_NAMED(__low2, )(CPU_RUNTIME_N2 h) { return h.x; }
inline CPU_RUNTIME_N CPU_RUNTIME_NAMED(__high2, )(CPU_RUNTIME_N2 h) { return h.y; }
// The name carries no type, so the versions for the two narrow types are overloads told apart by
// their pair parameter. The same holds for the __h... functions below.
inline float __low2float(CPU_RUNTIME_N2 h) { return float(h.x); }
inline float __high2float(CPU_RUNTIME_N2 h) { return float(h.y); }
// Copies the low lane into both, so (1, 2) becomes (1, 1); its high counterpart gives (2, 2).
inline CPU_RUNTIME_N2 CPU_RUNTIME_PAIR_NAMED(__low2, )(CPU_RUNTIME_N2 h) { return CPU_RUNTIME_N2(h.x, h.x); }
inline CPU_RUNTIME_N2 CPU_RUNTIME_PAIR_NAMED(__high2, )(CPU_RUNTIME_N2 h) { return CPU_RUNTIME_N2(h.y, h.y); }
// Gathers one lane from each argument, the first argument's going to x. With a = (1, 2) and b =
// (3, 4) this gives (1, 3), and the __highs2 form gives (2, 4).
inline CPU_RUNTIME_N2 CPU_RUNTIME_PAIR_NAMED(__lows2, )(CPU_RUNTIME_N2 a, CPU_RUNTIME_N2 b) { return CPU_RUNTIME_N2(a.x, b.x); }
inline CPU_RUNTIME_N2 CPU_RUNTIME_PAIR_NAMED(__highs2, )(CPU_RUNTIME_N2 a, CPU_RUNTIME_N2 b) { return CPU_RUNTIME_N2(a.y, b.y); }
inline CPU_RUNTIME_N2 __lowhigh2highlow(CPU_RUNTIME_N2 h) { return CPU_RUNTIME_N2(h.y, h.x); }

// ---- Arithmetic, each result rounded once to nearest; _sat clamps it to [0, 1], _relu negatives
// to 0, and the _rn forms are never contracted into a fused multiply-add (nor is anything here).
namespace cpu_runtime {
namespace detail {
// The NaN test must come before the range tests: every ordered comparison with NaN is false, so a
// NaN would fall through them and be returned unchanged.
inline CPU_RUNTIME_N saturated(CPU_RUNTIME_N h) {
    using N = NarrowOf<CPU_RUNTIME_N>;
    if (N::isNaN(h.__x))
        return N::make(0);  // as a GPU's .sat does
    // The three cases yield bits, not numbers: 0 is the pattern of +0, N::nearest(1) the pattern
    // of 1.0, and h.__x leaves a value within (0, 1] untouched. So -0.25 gives 0, 0.5 stays, 1.5
    // and +infinity give 1.
    return N::make(N::value(h.__x) <= 0 ? 0 : N::value(h.__x) > 1 ? N::nearest(1) : h.__x);  // -0 too
}
// Differs from saturated() in three ways: NaN passes through with its bits, there is no upper
// limit, and -0 stays -0 because it is not less than 0.
inline CPU_RUNTIME_N rectified(CPU_RUNTIME_N h) {
    using N = NarrowOf<CPU_RUNTIME_N>;
    return N::isNaN(h.__x) ? h : N::make(N::value(h.__x) < 0 ? 0 : h.__x);
}
}  // namespace detail
}  // namespace cpu_runtime

// The empty angle brackets make the functor generic, so rounded() may apply it in whatever wider
// type it computes in; std::plus<CPU_RUNTIME_N> would instead call the operator+ below, which
// leads back here.
inline CPU_RUNTIME_N __hadd(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::rounded(a, b, std::plus<>()); }
inline CPU_RUNTIME_N __hsub(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::rounded(a, b, std::minus<>()); }
inline CPU_RUNTIME_N __hmul(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::rounded(a, b, std::multiplies<>()); }
inline CPU_RUNTIME_N __hdiv(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::rounded(a, b, std::divides<>()); }
// The _rn forms can simply forward, because the unmarked operations already round to nearest.
inline CPU_RUNTIME_N __hadd_rn(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return __hadd(a, b); }
inline CPU_RUNTIME_N __hsub_rn(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return __hsub(a, b); }
inline CPU_RUNTIME_N __hmul_rn(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return __hmul(a, b); }
inline CPU_RUNTIME_N __hadd_sat(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::saturated(__hadd(a, b)); }
// A negative difference gives 0, as 0.25 - 0.5 does, and so does infinity minus infinity, whose
// NaN saturated() turns into 0.
inline CPU_RUNTIME_N __hsub_sat(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::saturated(__hsub(a, b)); }
inline CPU_RUNTIME_N __hmul_sat(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::saturated(__hmul(a, b)); }
inline CPU_RUNTIME_N __hfma(CPU_RUNTIME_N a, CPU_RUNTIME_N b, CPU_RUNTIME_N c) {
    using N = cpu_runtime::detail::NarrowOf<CPU_RUNTIME_N>;
    // Works on the raw bits so that the product is not rounded before the addition. For __half
    // with a = b = 1 + 2^-10 and c = -(1 + 2^-9), the exact result 2^-20 survives; __hmul followed
    // by __hadd would round the product to 1 + 2^-9 and give 0.
    return N::make(N::fusedMultiplyAdd(a.__x, b.__x, c.__x));
}
inline CPU_RUNTIME_N __hfma_sat(CPU_RUNTIME_N a, CPU_RUNTIME_N b, CPU_RUNTIME_N c) {
    // The clamp follows the single fused rounding, so a NaN from any operand ends as 0 here.
    return cpu_runtime::detail::saturated(__hfma(a, b, c));
}
inline CPU_RUNTIME_N __hfma_relu(CPU_RUNTIME_N a, CPU_RUNTIME_N b, CPU_RUNTIME_N c) {
    // Unlike the _sat form, a NaN result stays NaN, and results above 1 are kept.
    return cpu_runtime::detail::rectified(__hfma(a, b, c));
}
// Flips the sign bit, bit 15 in both formats, without arithmetic: nothing is rounded, and +0
// becomes -0, where 0 - h would give +0.
inline CPU_RUNTIME_N __hneg(CPU_RUNTIME_N h) { return CPU_RUNTIME_NAMED(__ushort_as_, )(h.__x ^ 0x8000); }
// Clears the sign bit alone, so -0 becomes +0 and -infinity becomes +infinity, while a NaN stays a
// NaN.
inline CPU_RUNTIME_N __habs(CPU_RUNTIME_N h) { return CPU_RUNTIME_NAMED(__ushort_as_, )(h.__x & 0x7fff); }
// The first flag is true for the two maxima and false for the minima; the second is true for the
// _nan forms. Swapping the two would still compile, as both are bool.
inline CPU_RUNTIME_N __hmax(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::extremeOf(a, b, true, false); }
inline CPU_RUNTIME_N __hmin(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::extremeOf(a, b, false, false); }
inline CPU_RUNTIME_N __hmax_nan(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::extremeOf(a, b, true, true); }
inline CPU_RUNTIME_N __hmin_nan(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::extremeOf(a, b, false, true); }

// ---- Comparisons: ordered, and the `u` forms, true where either is NaN.
inline bool __heq(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::compared(a, b, std::equal_to<>(), false); }
// The last argument is the answer when either operand is NaN. With false here, __hne(NaN, 1) is
// false just as __heq(NaN, 1) is, so __hne is not the negation of __heq.
inline bool __hne(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::compared(a, b, std::not_equal_to<>(), false); }
inline bool __hlt(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::compared(a, b, std::less<>(), false); }
inline bool __hle(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::compared(a, b, std::less_equal<>(), false); }
inline bool __hgt(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::compared(a, b, std::greater<>(), false); }
inline bool __hge(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::compared(a, b, std::greater_equal<>(), false); }
inline bool __hequ(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::compared(a, b, std::equal_to<>(), true); }
// This is the exact negation of __heq, NaN included, which is why operator!= uses it and not
// __hne.
inline bool __hneu(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::compared(a, b, std::not_equal_to<>(), true); }
// True when a is less or the two are unordered, which makes it the negation of __hge; likewise
// __hleu negates __hgt.
inline bool __hltu(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::compared(a, b, std::less<>(), true); }
inline bool __hleu(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::compared(a, b, std::less_equal<>(), true); }
inline bool __hgtu(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::compared(a, b, std::greater<>(), true); }
inline bool __hgeu(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return cpu_runtime::detail::compared(a, b, std::greater_equal<>(), true); }
inline bool __hisnan(CPU_RUNTIME_N h) { return cpu_runtime::detail::NarrowOf<CPU_RUNTIME_N>::isNaN(h.__x); }
// 1 for +infinity, -1 for -infinity, 0 otherwise.
inline int __hisinf(CPU_RUNTIME_N h) {
    // The sign is read from bit 15 once the value is known to be infinite: for __half, 0x7c00
    // gives 1 and 0xfc00 gives -1. A NaN gives 0 whatever its sign.
    return cpu_runtime::detail::NarrowOf<CPU_RUNTIME_N>::isInfinite(h.__x) ? (h.__x & 0x8000 ? -1 : 1) : 0;
}

// Each operation on a pair, lane by lane.
#define CPU_RUNTIME_PAIRWISE(pairName, name)                                                                  \
    inline CPU_RUNTIME_N2 pairName(CPU_RUNTIME_N2 a, CPU_RUNTIME_N2 b) { return CPU_RUNTIME_N2(name(a.x, b.x), name(a.y, b.y)); }
// Calling the scalar function per lane keeps clamping and NaN handling separate: a NaN in x does
// not affect y. The _rn pairs name the unmarked scalars, which round to nearest already.
CPU_RUNTIME_PAIRWISE(__hadd2, __hadd)
CPU_RUNTIME_PAIRWISE(__hsub2, __hsub)
CPU_RUNTIME_PAIRWISE(__hmul2, __hmul)
CPU_RUNTIME_PAIRWISE(__h2div, __hdiv)
CPU_RUNTIME_PAIRWISE(__hadd2_rn, __hadd)
CPU_RUNTIME_PAIRWISE(__hsub2_rn, __hsub)
CPU_RUNTIME_PAIRWISE(__hmul2_rn, __hmul)
CPU_RUNTIME_PAIRWISE(__hadd2_sat, __hadd_sat)
CPU_RUNTIME_PAIRWISE(__hsub2_sat, __hsub_sat)
CPU_RUNTIME_PAIRWISE(__hmul2_sat, __hmul_sat)
CPU_RUNTIME_PAIRWISE(__hmax2, __hmax)
CPU_RUNTIME_PAIRWISE(__hmin2, __hmin)
CPU_RUNTIME_PAIRWISE(__hmax2_nan, __hmax_nan)
CPU_RUNTIME_PAIRWISE(__hmin2_nan, __hmin_nan)
#undef CPU_RUNTIME_PAIRWISE
inline CPU_RUNTIME_N2 __hfma2(CPU_RUNTIME_N2 a, CPU_RUNTIME_N2 b, CPU_RUNTIME_N2 c) {
    // Each lane is fused by itself, with one rounding per lane and nothing carried between them.
    return CPU_RUNTIME_N2(__hfma(a.x, b.x, c.x), __hfma(a.y, b.y, c.y));
}
inline CPU_RUNTIME_N2 __hfma2_sat(CPU_RUNTIME_N2 a, CPU_RUNTIME_N2 b, CPU_RUNTIME_N2 c) {
    return CPU_RUNTIME_N2(__hfma_sat(a.x, b.x, c.x), __hfma_sat(a.y, b.y, c.y));
}
inline CPU_RUNTIME_N2 __hfma2_relu(CPU_RUNTIME_N2 a, CPU_RUNTIME_N2 b, CPU_RUNTIME_N2 c) {
    return CPU_RUNTIME_N2(__hfma_relu(a.x, b.x, c.x), __hfma_relu(a.y, b.y, c.y));
}
inline CPU_RUNTIME_N2 __hneg2(CPU_RUNTIME_N2 h) { return CPU_RUNTIME_N2(__hneg(h.x), __hneg(h.y)); }
inline CPU_RUNTIME_N2 __habs2(CPU_RUNTIME_N2 h) { return CPU_RUNTIME_N2(__habs(h.x), __habs(h.y)); }
inline CPU_RUNTIME_N2 __hisnan2(CPU_RUNTIME_N2 h) {
    // The answer is a pair of numbers, not of bools: (NaN, 2) gives (1.0, 0.0).
    return CPU_RUNTIME_N2(CPU_RUNTIME_N(__hisnan(h.x) ? 1.0f : 0.0f), CPU_RUNTIME_N(__hisnan(h.y) ? 1.0f : 0.0f));
}

// Comparisons of pairs: lane by lane as 1.0 or 0.0, as masks of 0xffff or 0 per lane, and __hb*2:
// true where both lanes are.
#define CPU_RUNTIME_PAIR_COMPARISON(pairName, name)                                                          \
    inline CPU_RUNTIME_N2 pairName##2(CPU_RUNTIME_N2 a, CPU_RUNTIME_N2 b) {                                  \
        return CPU_RUNTIME_N2(CPU_RUNTIME_N(name(a.x, b.x) ? 1.0f : 0.0f), CPU_RUNTIME_N(name(a.y, b.y) ? 1.0f : 0.0f)); \
    }                                                                                                         \
    inline unsigned pairName##2_mask(CPU_RUNTIME_N2 a, CPU_RUNTIME_N2 b) {                                   \
        return (name(a.x, b.x) ? 0xffffu : 0u) | (name(a.y, b.y) ? 0xffff0000u : 0u);                        \
    }
// The name is given twice because the first is only a stem: __heq yields __heq2 and __heq2_mask.
// The low lane fills the low 16 bits of the mask. For a = (1, 5) and b = (1, 4), __heq2 gives
// (1.0, 0.0) and __heq2_mask gives 0x0000ffff.
CPU_RUNTIME_PAIR_COMPARISON(__heq, __heq)
CPU_RUNTIME_PAIR_COMPARISON(__hne, __hne)
CPU_RUNTIME_PAIR_COMPARISON(__hlt, __hlt)
CPU_RUNTIME_PAIR_COMPARISON(__hle, __hle)
CPU_RUNTIME_PAIR_COMPARISON(__hgt, __hgt)
CPU_RUNTIME_PAIR_COMPARISON(__hge, __hge)
CPU_RUNTIME_PAIR_COMPARISON(__hequ, __hequ)
CPU_RUNTIME_PAIR_COMPARISON(__hneu, __hneu)
CPU_RUNTIME_PAIR_COMPARISON(__hltu, __hltu)
CPU_RUNTIME_PAIR_COMPARISON(__hleu, __hleu)
CPU_RUNTIME_PAIR_COMPARISON(__hgtu, __hgtu)
CPU_RUNTIME_PAIR_COMPARISON(__hgeu, __hgeu)
#undef CPU_RUNTIME_PAIR_COMPARISON
#define CPU_RUNTIME_BOTH_LANES(pairName, name) \
    inline bool pairName(CPU_RUNTIME_N2 a, CPU_RUNTIME_N2 b) { return name(a.x, b.x) && name(a.y, b.y); }
CPU_RUNTIME_BOTH_LANES(__hbeq2, __heq)
CPU_RUNTIME_BOTH_LANES(__hbne2, __hne)
CPU_RUNTIME_BOTH_LANES(__hblt2, __hlt)
CPU_RUNTIME_BOTH_LANES(__hble2, __hle)
CPU_RUNTIME_BOTH_LANES(__hbgt2, __hgt)
CPU_RUNTIME_BOTH_LANES(__hbge2, __hge)
CPU_RUNTIME_BOTH_LANES(__hbequ2, __hequ)
CPU_RUNTIME_BOTH_LANES(__hbneu2, __hneu)
CPU_RUNTIME_BOTH_LANES(__hbltu2, __hltu)
CPU_RUNTIME_BOTH_LANES(__hbleu2, __hleu)
CPU_RUNTIME_BOTH_LANES(__hbgtu2, __hgtu)
CPU_RUNTIME_BOTH_LANES(__hbgeu2, __hgeu)
#undef CPU_RUNTIME_BOTH_LANES

// ---- Math functions, h<name> and h2<name>, correctly rounded from long double (within every
// documented error).
#define CPU_RUNTIME_NARROW_MATH(name, expression)                                     \
    inline CPU_RUNTIME_N h##name(CPU_RUNTIME_N h) {                                   \
        const long double x = cpu_runtime::detail::valueOf(h);                        \
        return cpu_runtime::detail::narrowed<CPU_RUNTIME_N>(                          \
            (long double)(expression), cpu_runtime::detail::Rounding::nearest);       \
    }                                                                                 \
    inline CPU_RUNTIME_N2 h2##name(CPU_RUNTIME_N2 h) { return CPU_RUNTIME_N2(h##name(h.x), h##name(h.y)); }
CPU_RUNTIME_NARROW_MATH(sqrt, std::sqrt(x))
CPU_RUNTIME_NARROW_MATH(rsqrt, 1 / std::sqrt(x))
CPU_RUNTIME_NARROW_MATH(rcp, 1 / x)
CPU_RUNTIME_NARROW_MATH(exp, std::exp(x))
CPU_RUNTIME_NARROW_MATH(exp2, std::exp2(x))
CPU_RUNTIME_NARROW_MATH(exp10, std::pow(10.0L, x))
CPU_RUNTIME_NARROW_MATH(log, std::log(x))
CPU_RUNTIME_NARROW_MATH(log2, std::log2(x))
CPU_RUNTIME_NARROW_MATH(log10, std::log10(x))
CPU_RUNTIME_NARROW_MATH(sin, std::sin(x))
CPU_RUNTIME_NARROW_MATH(cos, std::cos(x))
CPU_RUNTIME_NARROW_MATH(tanh, std::tanh(x))
CPU_RUNTIME_NARROW_MATH(tanh_approx, std::tanh(x))
CPU_RUNTIME_NARROW_MATH(ceil, std::ceil(x))
CPU_RUNTIME_NARROW_MATH(floor, std::floor(x))
CPU_RUNTIME_NARROW_MATH(trunc, std::trunc(x))
CPU_RUNTIME_NARROW_MATH(rint, std::nearbyint(x))
#undef CPU_RUNTIME_NARROW_MATH

// ---- Operators: the arithmetic and comparisons above.
inline CPU_RUNTIME_N operator+(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return __hadd(a, b); }
// Each operator rounds its own result, so a * b - c rounds twice where __hfma(a, b, -c) rounds
// once. Without these overloads the scalars would convert to float and the result would be a
// float.
inline CPU_RUNTIME_N operator-(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return __hsub(a, b); }
inline CPU_RUNTIME_N operator*(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return __hmul(a, b); }
inline CPU_RUNTIME_N operator/(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return __hdiv(a, b); }
// Rounds at every step, so a long sum can stall: for __half, 2048 + 1 falls midway between 2048
// and 2050 and goes back to the even 2048. This is a plain read and write; threads sharing the
// target need atomicAdd.
inline CPU_RUNTIME_N& operator+=(CPU_RUNTIME_N& a, CPU_RUNTIME_N b) { return a = a + b; }
inline CPU_RUNTIME_N& operator-=(CPU_RUNTIME_N& a, CPU_RUNTIME_N b) { return a = a - b; }
inline CPU_RUNTIME_N& operator*=(CPU_RUNTIME_N& a, CPU_RUNTIME_N b) { return a = a * b; }
inline CPU_RUNTIME_N& operator/=(CPU_RUNTIME_N& a, CPU_RUNTIME_N b) { return a = a / b; }
inline CPU_RUNTIME_N operator-(CPU_RUNTIME_N h) { return __hneg(h); }
// Keeps the narrow type; the built-in unary plus would convert h to float.
inline CPU_RUNTIME_N operator+(CPU_RUNTIME_N h) { return h; }
inline bool operator==(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return __heq(a, b); }
// Takes the unordered form so that NaN != NaN is true and a != b is always the opposite of a == b.
inline bool operator!=(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return __hneu(a, b); }
// The four relational operators are ordered, so each is false when an operand is NaN; !(a < b)
// therefore does not imply a >= b.
inline bool operator<(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return __hlt(a, b); }
inline bool operator<=(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return __hle(a, b); }
inline bool operator>(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return __hgt(a, b); }
inline bool operator>=(CPU_RUNTIME_N a, CPU_RUNTIME_N b) { return __hge(a, b); }
inline CPU_RUNTIME_N2 operator+(CPU_RUNTIME_N2 a, CPU_RUNTIME_N2 b) { return __hadd2(a, b); }
inline CPU_RUNTIME_N2 operator-(CPU_RUNTIME_N2 a, CPU_RUNTIME_N2 b) { return __hsub2(a, b); }
// Multiplies lane by lane, so (1, 2) * (3, 4) is (3, 8); for the complex product use __hcmadd.
inline CPU_RUNTIME_N2 operator*(CPU_RUNTIME_N2 a, CPU_RUNTIME_N2 b) { return __hmul2(a, b); }
inline CPU_RUNTIME_N2 operator/(CPU_RUNTIME_N2 a, CPU_RUNTIME_N2 b) { return __h2div(a, b); }
inline CPU_RUNTIME_N2& operator+=(CPU_RUNTIME_N2& a, CPU_RUNTIME_N2 b) { return a = a + b; }
inline CPU_RUNTIME_N2& operator*=(CPU_RUNTIME_N2& a, CPU_RUNTIME_N2 b) { return a = a * b; }

// The complex product a * b + c of pairs (x real, y imaginary), by the fused steps documented.
inline CPU_RUNTIME_N2 __hcmadd(CPU_RUNTIME_N2 a, CPU_RUNTIME_N2 b, CPU_RUNTIME_N2 c) {
    // Each component takes two fused steps and so rounds twice, the inner step adding c first;
    // changing the order can change the last bit. For a = (1, 2), b = (3, 4), c = (5, 6), the real
    // part is 1*3 + 5 = 8, then -2*4 + 8 = 0; the imaginary part is 1*4 + 6 = 10, then 2*3 + 10 =
    // 16.
    return CPU_RUNTIME_N2(__hfma(__hneg(a.y), b.y, __hfma(a.x, b.x, c.x)), __hfma(a.y, b.x, __hfma(a.x, b.y, c.y)));
}

// ---- Loads and stores with cache hints, warp functions (the generic ones take both types) and
// atomics.
CPU_RUNTIME_CACHE_HINTED(CPU_RUNTIME_N)
CPU_RUNTIME_CACHE_HINTED(CPU_RUNTIME_N2)

inline CPU_RUNTIME_N atomicAdd(CPU_RUNTIME_N* address, CPU_RUNTIME_N val) {
    // The lambda computes the new value from the old one alone, with val captured by copy and no
    // side effects, so running it again on a newer old value does no harm.
    return cpu_runtime::detail::atomicUpdate(address, [=](CPU_RUNTIME_N old) { return __hadd(old, val); });
}
inline CPU_RUNTIME_N2 atomicAdd(CPU_RUNTIME_N2* address, CPU_RUNTIME_N2 val) {
    // Updates the pair as one value, both lanes being computed from the same old pair, where two
    // scalar atomicAdd calls would let another thread see one lane changed without the other.
    return cpu_runtime::detail::atomicUpdate(address, [=](CPU_RUNTIME_N2 old) { return __hadd2(old, val); });
}

#undef CPU_RUNTIME_PAIR_NAMED
#undef CPU_RUNTIME_NAMED
#undef CPU_RUNTIME_JOIN
#undef CPU_RUNTIME_JOIN_
#undef CPU_RUNTIME_N2
#undef CPU_RUNTIME_N
#undef CPU_RUNTIME_NARROW_FORMAT
#undef CPU_RUNTIME_PAIR_NAME
#undef CPU_RUNTIME_NARROW_NAME
#undef CPU_RUNTIME_NARROW_PAIR
#undef CPU_RUNTIME_NARROW_TYPE
