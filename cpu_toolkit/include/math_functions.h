// The CUDA math library: min and max with CUDA's overload set, and the float and double functions
// the C library lacks (sinpif, erfinvf, normcdff, rsqrtf...). The C library's own (sinf, expf,
// fminf, sincosf, exp10f...) come from <math.h>, with their C++ overloads in the global namespace.
//
// The functions CUDA documents as correctly rounded (sqrt, fma, fmin, floor, fmod, ...) give the
// GPU's bits. The others give the host library's results, or, for the ones defined here, results
// computed in double: as accurate as the GPU's, but not always the same bits.
#pragma once

#include <math.h>

#include <cmath>

// min and max of every pair CUDA defines them for. Mixed signed and unsigned integers compare as
// unsigned, as C's conversions do; floating-point ones as fmin/fmax do (a NaN gives the other).
#define CPU_RUNTIME_MIN_MAX(R, A, B)                                                 \
    inline R min(A a, B b) { return static_cast<R>(a) < static_cast<R>(b) ? a : b; } \
    inline R max(A a, B b) { return static_cast<R>(a) > static_cast<R>(b) ? a : b; }
#define CPU_RUNTIME_INTEGER_MIN_MAX(S, U) \
    CPU_RUNTIME_MIN_MAX(S, S, S)          \
    CPU_RUNTIME_MIN_MAX(U, U, U)          \
    CPU_RUNTIME_MIN_MAX(U, S, U)          \
    CPU_RUNTIME_MIN_MAX(U, U, S)
CPU_RUNTIME_INTEGER_MIN_MAX(int, unsigned int)
CPU_RUNTIME_INTEGER_MIN_MAX(long, unsigned long)
CPU_RUNTIME_INTEGER_MIN_MAX(long long, unsigned long long)
#undef CPU_RUNTIME_INTEGER_MIN_MAX
#undef CPU_RUNTIME_MIN_MAX

inline float min(float a, float b) { return std::fmin(a, b); }
inline float max(float a, float b) { return std::fmax(a, b); }
inline double min(double a, double b) { return std::fmin(a, b); }
inline double max(double a, double b) { return std::fmax(a, b); }
inline double min(float a, double b) { return std::fmin(double(a), b); }
inline double max(float a, double b) { return std::fmax(double(a), b); }
inline double min(double a, float b) { return std::fmin(a, double(b)); }
inline double max(double a, float b) { return std::fmax(a, double(b)); }
inline unsigned int umin(unsigned int a, unsigned int b) { return min(a, b); }
inline unsigned int umax(unsigned int a, unsigned int b) { return max(a, b); }
inline long long llmin(long long a, long long b) { return min(a, b); }
inline long long llmax(long long a, long long b) { return max(a, b); }
inline unsigned long long ullmin(unsigned long long a, unsigned long long b) { return min(a, b); }
inline unsigned long long ullmax(unsigned long long a, unsigned long long b) { return max(a, b); }

namespace cpu_runtime {
namespace detail {

// sin(pi x) and cos(pi x), reduced exactly to |r| <= 1/4 around a multiple of 1/2.
inline double sinPi(double x) {
    const double r = std::remainder(x, 2.0);  // in [-1, 1], exact
    const double a = std::fabs(r);
    const double s = a <= 0.25 ? std::sin(M_PI * a)
                     : a <= 0.75 ? std::cos(M_PI * (0.5 - a))
                                 : std::sin(M_PI * (1 - a));
    return std::copysign(s, r);
}
inline double cosPi(double x) {
    const double a = std::fabs(std::remainder(x, 2.0));
    if (a <= 0.25)
        return std::cos(M_PI * a);
    if (a <= 0.75)
        return std::sin(M_PI * (0.5 - a));
    return -std::cos(M_PI * (1 - a));
}

// exp(x*x) erfc(x), without the overflow of either factor: x*x is split exactly into x2 + e.
inline double scaledErfc(double x) {
    if (x < 26) {
        const double x2 = x * x;
        const double e = std::fma(x, x, -x2);
        return std::exp(x2) * (1 + e) * std::erfc(x);
    }
    // The asymptotic series, whose terms fall fast this far out.
    const double inverse2x2 = 1 / (2 * x * x);
    double term = 1, sum = 1;
    for (int n = 1; n <= 6; ++n) {
        term *= -(2 * n - 1) * inverse2x2;
        sum += term;
    }
    return sum / (x * std::sqrt(M_PI));
}

// Winitzki's approximation of erfinv(y), within 0.2 %, from log(1 - y*y) given by the caller.
inline double roughInverseErf(double y, double log1MinusY2) {
    constexpr double a = 0.147;
    const double b = 2 / (M_PI * a) + log1MinusY2 / 2;
    return std::copysign(std::sqrt(std::sqrt(b * b - log1MinusY2 / a) - b), y);
}

// erfcinv(z) for 0 < z < 0.5, by Newton's method on log erfc, which stays accurate where erfc is tiny.
inline double inverseErfcOfSmall(double z) {
    double x = roughInverseErf(1, std::log(z) + std::log(2 - z));
    for (int i = 0; i < 20; ++i) {
        const double scaled = scaledErfc(x);
        const double step = (std::log(scaled) - x * x - std::log(z)) * scaled * std::sqrt(M_PI) / 2;
        x += step;
        if (std::fabs(step) <= 1e-17 * x)
            break;
    }
    return x;
}

// erfinv(y) for |y| <= 1/2, by Newton's method on erf.
inline double inverseErfOfSmall(double y) {
    if (y == 0)
        return y;
    double x = roughInverseErf(y, std::log1p(-y * y));
    for (int i = 0; i < 20; ++i) {
        const double step = (std::erf(x) - y) * std::sqrt(M_PI) / 2 * std::exp(x * x);
        x -= step;
        if (std::fabs(step) <= 1e-17 * std::fabs(x))
            break;
    }
    return x;
}

inline double inverseErfc(double z) {
    if (!(z > 0 && z < 2))
        return z == 0 ? INFINITY : z == 2 ? -INFINITY : NAN;
    if (z > 1)
        return -inverseErfc(2 - z);  // exact
    return z < 0.5 ? inverseErfcOfSmall(z) : inverseErfOfSmall(1 - z);
}

inline double inverseErf(double y) {
    if (std::fabs(y) <= 0.5)
        return inverseErfOfSmall(y);
    return std::copysign(inverseErfc(1 - std::fabs(y)), y);  // 1 - |y| is exact
}

// sqrt of the sum of squares, scaled by the largest magnitude so that nothing overflows.
inline double norm(int dim, const double* a) {
    double largest = 0;
    for (int i = 0; i < dim; ++i) {
        if (std::isinf(a[i]))
            return INFINITY;
        largest = std::fmax(largest, std::fabs(a[i]));
    }
    if (largest == 0 || std::isnan(largest))
        return largest;
    double sum = 0;
    for (int i = 0; i < dim; ++i)
        sum += (a[i] / largest) * (a[i] / largest);
    return largest * std::sqrt(sum);
}

}  // namespace detail
}  // namespace cpu_runtime

inline double rsqrt(double x) { return 1 / std::sqrt(x); }
inline float rsqrtf(float x) { return 1 / std::sqrt(x); }
inline double rcbrt(double x) { return 1 / std::cbrt(x); }
inline float rcbrtf(float x) { return float(rcbrt(x)); }
inline double sinpi(double x) { return cpu_runtime::detail::sinPi(x); }
inline float sinpif(float x) { return float(sinpi(x)); }
inline double cospi(double x) { return cpu_runtime::detail::cosPi(x); }
inline float cospif(float x) { return float(cospi(x)); }
inline void sincospi(double x, double* s, double* c) {
    *s = sinpi(x);
    *c = cospi(x);
}
inline void sincospif(float x, float* s, float* c) {
    *s = sinpif(x);
    *c = cospif(x);
}
inline double erfinv(double y) { return cpu_runtime::detail::inverseErf(y); }
inline float erfinvf(float y) { return float(erfinv(y)); }
inline double erfcinv(double z) { return cpu_runtime::detail::inverseErfc(z); }
inline float erfcinvf(float z) { return float(erfcinv(z)); }
inline double erfcx(double x) { return cpu_runtime::detail::scaledErfc(x); }
inline float erfcxf(float x) { return float(erfcx(x)); }
// The standard normal distribution and its inverse.
inline double normcdf(double x) { return std::erfc(-x * M_SQRT1_2) / 2; }
inline float normcdff(float x) { return float(normcdf(x)); }
inline double normcdfinv(double p) { return -M_SQRT2 * erfcinv(2 * p); }
inline float normcdfinvf(float p) { return float(normcdfinv(p)); }
inline double rhypot(double x, double y) { return 1 / std::hypot(x, y); }
inline float rhypotf(float x, float y) { return float(rhypot(x, y)); }
inline double norm3d(double a, double b, double c) { return std::hypot(a, b, c); }
inline float norm3df(float a, float b, float c) { return float(norm3d(a, b, c)); }
inline double rnorm3d(double a, double b, double c) { return 1 / norm3d(a, b, c); }
inline float rnorm3df(float a, float b, float c) { return float(rnorm3d(a, b, c)); }
inline double norm4d(double a, double b, double c, double d) {
    const double all[] = {a, b, c, d};
    return cpu_runtime::detail::norm(4, all);
}
inline float norm4df(float a, float b, float c, float d) { return float(norm4d(a, b, c, d)); }
inline double rnorm4d(double a, double b, double c, double d) { return 1 / norm4d(a, b, c, d); }
inline float rnorm4df(float a, float b, float c, float d) { return float(rnorm4d(a, b, c, d)); }
inline double norm(int dim, const double* a) { return cpu_runtime::detail::norm(dim, a); }
inline double rnorm(int dim, const double* a) { return 1 / norm(dim, a); }
inline float normf(int dim, const float* a) {
    double sum = 0;  // no sum of float squares overflows a double
    for (int i = 0; i < dim; ++i) {
        if (std::isinf(a[i]))
            return INFINITY;
        sum += double(a[i]) * a[i];
    }
    return float(std::sqrt(sum));
}
inline float rnormf(int dim, const float* a) { return 1 / normf(dim, a); }
// The modified Bessel functions of the first kind, of orders 0 (even) and 1 (odd).
inline double cyl_bessel_i0(double x) { return std::cyl_bessel_i(0.0, std::fabs(x)); }
inline float cyl_bessel_i0f(float x) { return float(cyl_bessel_i0(x)); }
inline double cyl_bessel_i1(double x) { return std::copysign(std::cyl_bessel_i(1.0, std::fabs(x)), x); }
inline float cyl_bessel_i1f(float x) { return float(cyl_bessel_i1(x)); }

// The float overloads that C++ code calls by the double name, as with sqrt: rsqrt of a float is
// rsqrtf.
inline float rsqrt(float x) { return rsqrtf(x); }
inline float rcbrt(float x) { return rcbrtf(x); }
inline float sinpi(float x) { return sinpif(x); }
inline float cospi(float x) { return cospif(x); }
inline void sincospi(float x, float* s, float* c) { sincospif(x, s, c); }
inline void sincos(float x, float* s, float* c) { ::sincosf(x, s, c); }
inline float exp10(float x) { return ::exp10f(x); }
inline float erfinv(float y) { return erfinvf(y); }
inline float erfcinv(float z) { return erfcinvf(z); }
inline float erfcx(float x) { return erfcxf(x); }
inline float normcdf(float x) { return normcdff(x); }
inline float normcdfinv(float p) { return normcdfinvf(p); }
inline float cyl_bessel_i0(float x) { return cyl_bessel_i0f(x); }
inline float cyl_bessel_i1(float x) { return cyl_bessel_i1f(x); }
inline float j0(float x) { return ::j0f(x); }
inline float j1(float x) { return ::j1f(x); }
inline float jn(int n, float x) { return ::jnf(n, x); }
inline float y0(float x) { return ::y0f(x); }
inline float y1(float x) { return ::y1f(x); }
inline float yn(int n, float x) { return ::ynf(n, x); }
