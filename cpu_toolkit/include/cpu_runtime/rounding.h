// Private layer of the CPU runtime: correctly rounded arithmetic in each of the GPU's rounding
// modes, computed exactly, without the processor's rounding mode (which the compiler assumes to be
// round-to-nearest and may fold around).
//
// An operation finds the neighbours of its exact result among the values of its type, with an
// exact test of which side of the result a candidate lies on, and chooses between them. Results
// of float operations are tested in double, of double operations in __float128: their products
// and the midpoints between neighbours are exact there.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace cpu_runtime {
namespace detail {

enum class Rounding { nearest, towardZero, up, down };

template <typename T>
int signOf(T x) {
    return (T(0) < x) - (x < T(0));
}

// The type in which the products and sums of two T are exact.
template <typename T>
struct Exact;
template <>
struct Exact<float> {
    using type = double;
};
template <>
struct Exact<double> {
    using type = __float128;
};

// The exact result v rounded to T. `approximation` lies within a few units in the last place of
// v; side(t) is the sign of t - v for a T, or the midpoint of two neighbouring T, held exactly in a
// long double (whose 64-bit significand holds both).
template <typename T, typename Side>
T rounded(T approximation, Side side, Rounding mode) {
    const T infinity = std::numeric_limits<T>::infinity();
    // Beyond the largest finite T, the next value of the grid: the midpoint below it is where
    // rounding to nearest overflows.
    const long double beyond = std::ldexp(1.0L, std::numeric_limits<T>::max_exponent);
    const auto onGrid = [&](T t) { return std::isinf(t) ? std::copysign(beyond, (long double)t) : (long double)t; };
    const auto sideOf = [&](T t) { return std::isinf(t) ? signOf(t) : side((long double)t); };
    T below = approximation;
    while (sideOf(below) > 0)
        below = std::nextafter(below, -infinity);
    for (T next = std::nextafter(below, infinity); sideOf(next) <= 0; next = std::nextafter(below, infinity))
        below = next;
    if (sideOf(below) == 0)
        return below;
    T above = std::nextafter(below, infinity);
    // Zeros take the sign of the value they stand for.
    if (below == 0)
        below = T(0);
    if (above == 0)
        above = -T(0);
    switch (mode) {
    case Rounding::down: return below;
    case Rounding::up: return above;
    case Rounding::towardZero: return below < 0 ? above : below;
    case Rounding::nearest: break;
    }
    const int midpoint = side((onGrid(below) + onGrid(above)) / 2);
    if (midpoint != 0)
        return midpoint < 0 ? above : below;
    std::uint64_t bits = 0;  // a tie goes to the even significand
    std::memcpy(&bits, &below, sizeof below);
    return bits % 2 == 0 ? below : above;
}

// An exact sum that is zero: -0 when both terms are negative (or, rounding down, when either is).
template <typename T>
T zeroSum(bool xNegative, bool yNegative, Rounding mode) {
    const bool negative = mode == Rounding::down ? xNegative || yNegative : xNegative && yNegative;
    return negative ? -T(0) : T(0);
}

// x + y for exact terms x, y (of Exact<T>) whose sum needs rounding to T.
template <typename T, typename W>
T roundedSum(W x, W y, bool xNegative, bool yNegative, Rounding mode) {
    const W s = x + y;  // with the error e, s + e is the exact sum
    const W yPart = s - x;
    const W e = (x - (s - yPart)) + (y - yPart);
    if (s == 0)
        return zeroSum<T>(xNegative, yNegative, mode);
    return rounded<T>(T(s), [=](long double t) { return signOf((W(t) - s) - e); }, mode);
}

template <typename T>
T add(T a, T b, Rounding mode) {
    using W = typename Exact<T>::type;
    if (!std::isfinite(a) || !std::isfinite(b))
        return a + b;
    return roundedSum<T>(W(a), W(b), std::signbit(a), std::signbit(b), mode);
}

template <typename T>
T multiply(T a, T b, Rounding mode) {
    using W = typename Exact<T>::type;
    if (!std::isfinite(a) || !std::isfinite(b) || a == 0 || b == 0)
        return a * b;
    const W product = W(a) * W(b);
    return rounded<T>(T(product), [=](long double t) { return signOf(W(t) - product); }, mode);
}

template <typename T>
T fusedMultiplyAdd(T a, T b, T c, Rounding mode) {
    using W = typename Exact<T>::type;
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c))
        return std::fma(a, b, c);
    return roundedSum<T>(W(a) * W(b), W(c), std::signbit(a) != std::signbit(b), std::signbit(c), mode);
}

template <typename T>
T divide(T a, T b, Rounding mode) {
    using W = typename Exact<T>::type;
    if (!std::isfinite(a) || !std::isfinite(b) || a == 0 || b == 0)
        return a / b;
    // t - a/b has the sign of (t*b - a)/b.
    return rounded<T>(a / b, [=](long double t) { return signOf(W(t) * W(b) - W(a)) * signOf(b); }, mode);
}

template <typename T>
T squareRoot(T a, Rounding mode) {
    using W = typename Exact<T>::type;
    if (!(a > 0) || std::isinf(a))
        return std::sqrt(a);
    return rounded<T>(std::sqrt(a), [=](long double t) { return signOf(W(t) * W(t) - W(a)); }, mode);
}

// 1/sqrt(a) to nearest: t - 1/sqrt(a) has the sign of t*t*a - 1, which one fused operation on the
// exact t*t gives.
inline float reciprocalSquareRoot(float a) {
    if (!(a > 0) || std::isinf(a))
        return 1 / std::sqrt(a);
    return rounded<float>(
        float(1 / std::sqrt(double(a))),
        [=](long double t) { return signOf(std::fma(double(t) * double(t), double(a), -1.0)); }, Rounding::nearest);
}

// An integer or a double converted to T (float or double).
template <typename T, typename From>
T converted(From x, Rounding mode) {
    if constexpr (std::is_floating_point_v<From>)
        if (!std::isfinite(x))
            return T(x);
    return rounded<T>(T(x), [=](long double t) { return signOf(t - (long double)x); }, mode);
}

// x rounded to an integer of type I, as the GPU's conversions do: saturated at I's limits, NaN
// giving 0.
template <typename I, typename T>
I toInteger(T x, Rounding mode) {
    if (std::isnan(x))
        return 0;
    T whole = x;
    switch (mode) {
    case Rounding::nearest:  // ties to even, exactly
        if (std::isfinite(x))
            whole = x - std::remainder(x, T(1));
        break;
    case Rounding::towardZero: whole = std::trunc(x); break;
    case Rounding::up: whole = std::ceil(x); break;
    case Rounding::down: whole = std::floor(x); break;
    }
    const long double value = whole;
    if (value < (long double)std::numeric_limits<I>::min())
        return std::numeric_limits<I>::min();
    if (value >= (long double)std::numeric_limits<I>::max() + 1)
        return std::numeric_limits<I>::max();
    return I(whole);
}

}  // namespace detail
}  // namespace cpu_runtime
