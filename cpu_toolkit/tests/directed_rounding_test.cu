// The directed roundings of the device intrinsics against the processor's own rounding modes, over
// random operands of every magnitude. This file alone is built with -frounding-math, so that the
// compiler keeps each operation in the mode it is meant for.
#include <cuda_runtime.h>

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>

namespace {

template <typename T>
struct RandomOperands {
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    std::mt19937_64 generator{20261221};
    // Any bit pattern but NaN; every other one close to `near` in magnitude, where sums cancel.
    T next(T near = 0) {
        for (;;) {
            Bits bits = Bits(generator());
            if (near != 0 && bits % 2 == 0) {
                std::memcpy(&bits, &near, sizeof bits);
                bits ^= Bits(generator()) & 0xfff;
            }
            T value;
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isnan(value))
                return value;
        }
    }
};

template <typename F>
auto inMode(int mode, F operation) {
    std::fesetround(mode);
    const auto result = operation();
    std::fesetround(FE_TONEAREST);
    return result;
}

template <typename T>
void expectTheProcessorsRounding() {
    using cpu_runtime::detail::Rounding;
    const struct {
        Rounding rounding;
        int mode;
    } modes[] = {{Rounding::towardZero, FE_TOWARDZERO}, {Rounding::up, FE_UPWARD}, {Rounding::down, FE_DOWNWARD}};
    RandomOperands<T> random;
    int mismatches = 0;
    const auto check = [&](const char* what, T a, T b, T mine, T reference) {
        if (std::memcmp(&mine, &reference, sizeof mine) != 0 && !(std::isnan(mine) && std::isnan(reference)) && ++mismatches <= 10)
            ADD_FAILURE() << what << std::hexfloat << "(" << a << ", " << b << "): " << mine << ", expected " << reference;
    };
    for (const auto& m : modes)
        for (int i = 0; i < 100000; ++i) {
            const volatile T a = random.next();
            const volatile T b = random.next(-a);
            const volatile T c = random.next(-a * b);
            check("add", a, b, cpu_runtime::detail::add(T(a), T(b), m.rounding), inMode(m.mode, [&] { return T(a + b); }));
            check("multiply", a, b, cpu_runtime::detail::multiply(T(a), T(b), m.rounding),
                  inMode(m.mode, [&] { return T(a * b); }));
            check("divide", a, b, cpu_runtime::detail::divide(T(a), T(b), m.rounding),
                  inMode(m.mode, [&] { return T(a / b); }));
            check("square root", a, a, cpu_runtime::detail::squareRoot(T(a), m.rounding),
                  inMode(m.mode, [&] { return T(std::sqrt(T(a))); }));
            check("fused multiply-add", a, b, cpu_runtime::detail::fusedMultiplyAdd(T(a), T(b), T(c), m.rounding),
                  inMode(m.mode, [&] { return T(std::fma(T(a), T(b), T(c))); }));
            const volatile long long integer = (long long)random.generator() >> (random.generator() % 64);
            check("from long long", T(0), T(0), cpu_runtime::detail::converted<T>((long long)integer, m.rounding),
                  inMode(m.mode, [&] { return T(integer); }));
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(Intrinsics, DirectedRoundingsAgreeWithTheProcessorsOnRandomOperands) {
    expectTheProcessorsRounding<float>();
    expectTheProcessorsRounding<double>();
    RandomOperands<double> random;
    int mismatches = 0;
    for (const int mode : {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD})
        for (int i = 0; i < 100000; ++i) {
            const volatile double d = random.next();
            const cpu_runtime::detail::Rounding rounding = mode == FE_TOWARDZERO ? cpu_runtime::detail::Rounding::towardZero
                                                           : mode == FE_UPWARD   ? cpu_runtime::detail::Rounding::up
                                                                                 : cpu_runtime::detail::Rounding::down;
            const float mine = cpu_runtime::detail::converted<float>(double(d), rounding);
            const float reference = inMode(mode, [&] { return float(d); });
            if (std::memcmp(&mine, &reference, sizeof mine) != 0 && ++mismatches <= 10)
                ADD_FAILURE() << std::hexfloat << "double to float of " << d << ": " << mine << ", expected " << reference;
        }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
