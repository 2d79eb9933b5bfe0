// Private layer of the CPU runtime: the 16-bit floating-point formats of <cuda_fp16.h> (IEEE
// binary16) and <cuda_bf16.h> (bfloat16), as bits, with the conversions and arithmetic a GPU
// does on them, each correctly rounded.
//
// Every value of either format is exact in a long double, whose 64-bit significand also holds
// every integer of 64 bits. An operation computes its result in long double and rounds it once to
// the format: sums, products, quotients and square roots of two 16-bit values rounded to nearest
// in long double and then in the format are rounded correctly (64 >= 2 * 11 + 2 bits), and a
// fused multiply-add, whose product is exact, keeps its sum's lost bits by rounding to odd.
#pragma once

#include "rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace cpu_runtime {
namespace detail {

// A format's significand bits after the leading one, and its exponent bits.
struct Binary16 {
    static constexpr int significandBits = 10, exponentBits = 5;
};
struct BFloat16 {
    static constexpr int significandBits = 7, exponentBits = 8;
};

template <typename Format>
struct Narrow {
    static constexpr int significandBits = Format::significandBits;
    static constexpr int bias = (1 << (Format::exponentBits - 1)) - 1;
    static constexpr std::uint16_t signBit = 0x8000;
    static constexpr std::uint16_t infinity = std::uint16_t(((1 << Format::exponentBits) - 1) << significandBits);
    static constexpr std::uint16_t largestFinite = infinity - 1;
    // What a GPU gives for every NaN result.
    static constexpr std::uint16_t canonicalNaN = 0x7fff;

    static bool isNaN(std::uint16_t bits) { return (bits & ~signBit) > infinity; }
    static bool isInfinite(std::uint16_t bits) { return (bits & ~signBit) == infinity; }

    // The value, exactly (a NaN keeps only its sign).
    static long double value(std::uint16_t bits) {
        const int exponentField = (bits & ~signBit) >> significandBits;
        const int significand = bits & ((1 << significandBits) - 1);
        long double magnitude;
        if (exponentField == infinity >> significandBits)
            magnitude = significand ? std::numeric_limits<long double>::quiet_NaN()
                                    : std::numeric_limits<long double>::infinity();
        else if (exponentField == 0)
            magnitude = std::ldexp((long double)significand, 1 - bias - significandBits);
        else
            magnitude = std::ldexp((long double)(significand | (1 << significandBits)),
                                   exponentField - bias - significandBits);
        return bits & signBit ? -magnitude : magnitude;
    }

    // x rounded once to the format, in the given mode.
    static std::uint16_t rounded(long double x, Rounding mode) {
        if (std::isnan(x))
            return canonicalNaN;
        const bool negative = std::signbit(x);
        const std::uint16_t sign = negative ? signBit : 0;
        const long double magnitude = std::fabs(x);
        if (std::isinf(magnitude))
            return sign | infinity;
        if (magnitude == 0)
            return sign;
        int exponent;
        std::frexp(magnitude, &exponent);  // magnitude in [2^(exponent-1), 2^exponent)
        const int smallestNormal = 1 - bias;
        const int leading = std::max(exponent - 1, smallestNormal);
        // The significand as an integer count of the format's quantum there, and the rest.
        const long double scaled = std::ldexp(magnitude, significandBits - leading);
        const long double whole = std::floor(scaled);
        const long double rest = scaled - whole;
        std::int64_t count = std::int64_t(whole);
        const bool awayFromZero = rest != 0 && (mode == Rounding::nearest
                                                    ? rest > 0.5L || (rest == 0.5L && count % 2 == 1)
                                                    : mode == (negative ? Rounding::down : Rounding::up));
        count += awayFromZero;
        // A carry out of the significand moves into the exponent field by itself.
        const std::int64_t bits = exponent - 1 < smallestNormal
                                      ? count
                                      : (std::int64_t(leading + bias) << significandBits) + count -
                                            (std::int64_t(1) << significandBits);
        if (bits < infinity)
            return sign | std::uint16_t(bits);
        const bool toInfinity = mode == Rounding::nearest || mode == (negative ? Rounding::down : Rounding::up);
        return sign | (toInfinity ? infinity : largestFinite);
    }

    static std::uint16_t nearest(long double x) { return rounded(x, Rounding::nearest); }

    // a * b + c, rounded once: the product is exact, and the sum rounded to odd in long double
    // keeps the side of the exact result that the format's rounding needs.
    static std::uint16_t fusedMultiplyAdd(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        const long double product = value(a) * value(b), addend = value(c);
        long double sum = product + addend;
        if (std::isfinite(sum) && sum != 0) {
            const long double addendPart = sum - product;
            const long double error = (product - (sum - addendPart)) + (addend - addendPart);
            int exponent;
            const long double significand = std::ldexp(std::frexp(sum, &exponent), 64);  // an integer
            if (error != 0 && std::fmod(significand, 2.0L) == 0)
                sum = std::nextafter(sum, error > 0 ? std::numeric_limits<long double>::infinity()
                                                    : -std::numeric_limits<long double>::infinity());
        }
        return nearest(sum);
    }

    // An integer of type I from the value, rounded in the mode: NaN gives 0, and values beyond
    // the type's range its nearest end, as a GPU's conversion saturates.
    template <typename I>
    static I toInteger(std::uint16_t bits, Rounding mode) {
        if (isNaN(bits))
            return 0;
        const long double x = value(bits);
        const long double whole = mode == Rounding::towardZero ? std::trunc(x)
                                  : mode == Rounding::up       ? std::ceil(x)
                                  : mode == Rounding::down     ? std::floor(x)
                                                               : std::nearbyint(x);  // the processor's mode: to even
        if (whole <= (long double)std::numeric_limits<I>::min())
            return std::numeric_limits<I>::min();
        if (whole >= (long double)std::numeric_limits<I>::max())
            return std::numeric_limits<I>::max();
        return I(whole);
    }

    // Ordered comparisons are false with a NaN; `unordered` ones are then true.
    template <typename Compare>
    static bool compare(std::uint16_t a, std::uint16_t b, Compare relation, bool unordered) {
        if (isNaN(a) || isNaN(b))
            return unordered;
        return relation(value(a), value(b));
    }

    // The larger (or smaller) of two values: a NaN gives way to a number, unless `nanWins`.
    static std::uint16_t extreme(std::uint16_t a, std::uint16_t b, bool larger, bool nanWins) {
        if (isNaN(a) || isNaN(b))
            return nanWins || (isNaN(a) && isNaN(b)) ? canonicalNaN : isNaN(a) ? b : a;
        const long double x = value(a), y = value(b);
        // -0 is below +0.
        const bool aFirst = x != y ? (x > y) == larger : std::signbit(x) != larger;
        return aFirst ? a : b;
    }
};

// The format of a type of <cuda_fp16.h> or <cuda_bf16.h>, and make(bits) of the type
// (cpu_runtime/narrow_functions.h specialises it for each).
template <typename T>
struct NarrowOf;
// The constructor's tag for a value given as its bits.
struct RawBits {};

template <typename T>
long double valueOf(T h) {
    return NarrowOf<T>::value(h.__x);
}
template <typename T, typename Source>
T narrowed(Source x, Rounding mode) {
    return NarrowOf<T>::make(NarrowOf<T>::rounded((long double)x, mode));
}
template <typename I, typename T>
I integerOf(T h, Rounding mode) {
    return NarrowOf<T>::template toInteger<I>(h.__x, mode);
}
// operation(a, b) rounded once to nearest.
template <typename T, typename Operation>
T rounded(T a, T b, Operation operation) {
    return NarrowOf<T>::make(NarrowOf<T>::nearest(operation(valueOf(a), valueOf(b))));
}
template <typename T, typename Compare>
bool compared(T a, T b, Compare compare, bool unordered) {
    return NarrowOf<T>::compare(a.__x, b.__x, compare, unordered);
}
template <typename T>
T extremeOf(T a, T b, bool larger, bool nanWins) {
    return NarrowOf<T>::make(NarrowOf<T>::extreme(a.__x, b.__x, larger, nanWins));
}

}  // namespace detail
}  // namespace cpu_runtime
