// Private: the types of <cuda_fp16.h> and <cuda_bf16.h>, defined alike for each format: the raw
// forms (bits only), the scalar (converting to and from float, double and the integers, rounding to
// nearest) and its pair of two scalars, x the low half.
#pragma once

#include "../cuda_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>

// BEGIN and END must stay paired around this include. The type macro below relies on
// cpu_runtime::detail names, which must be declared by the time it is expanded. In those types,
// integers reach nearest() through long double, which on x86-64 Linux holds every 64-bit integer
// exactly, so they round once. A pair built from its raw form passes {} as the RawBits tag to keep
// each lane's bits: in binary16, 0x3c00 stays 1.0 and is not converted to 15360. The defaulted
// constructors leave the bits unset in a plain local variable.
CPU_RUNTIME_DEVICE_API_BEGIN
#include "narrow_floats.h"
CPU_RUNTIME_DEVICE_API_END

#define CPU_RUNTIME_NARROW_TYPES(Type, Pair, Raw, PairRaw, Format)                                          \
    struct Raw {                                                                                            \
        unsigned short x;                                                                                   \
    };                                                                                                      \
    struct __align__(4) PairRaw {                                                                                        \
        unsigned short x, y;                                                                                \
    };                                                                                                      \
    struct __align__(2) Type {                                                                              \
        unsigned short __x;                                                                                 \
        Type() = default;                                                                                   \
        constexpr Type(unsigned short bits, cpu_runtime::detail::RawBits) : __x(bits) {}                   \
        constexpr Type(const Raw& raw) : __x(raw.x) {}                                                      \
        Type(float f) : __x(nearest(f)) {}                                                                  \
        Type(double d) : __x(nearest(d)) {}                                                                 \
        template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>>                           \
        Type(I i) : __x(nearest((long double)i)) {}                                                         \
        Type& operator=(const Raw& raw) {                                                                   \
            __x = raw.x;                                                                                    \
            return *this;                                                                                   \
        }                                                                                                   \
        operator Raw() const { return Raw{__x}; }                                                           \
        operator float() const { return float(cpu_runtime::detail::Narrow<cpu_runtime::detail::Format>::value(__x)); } \
                                                                                                            \
      private:                                                                                              \
        static unsigned short nearest(long double x) {                                                      \
            return cpu_runtime::detail::Narrow<cpu_runtime::detail::Format>::nearest(x);                    \
        }                                                                                                   \
    };                                                                                                      \
    struct __align__(4) Pair {                                                                              \
        Type x, y;                                                                                          \
        Pair() = default;                                                                                   \
        constexpr Pair(Type low, Type high) : x(low), y(high) {}                                            \
        constexpr Pair(const PairRaw& raw) : x(raw.x, {}), y(raw.y, {}) {}                                  \
        operator PairRaw() const { return PairRaw{x.__x, y.__x}; }                                          \
    };
