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

const struct {
    cpu_runtime::detail::Rounding rounding;
    int mode;
} modes[] = {{cpu_runtime::detail::Rounding::towardZero, FE_TOWARDZERO},
             {cpu_runtime::detail::Rounding::up, FE_UPWARD},
             {cpu_runtime::detail::Rounding::down, FE_DOWNWARD}};

// Each operation on 100000 operands in each directed mode; conversions to float from doubles too.
template <typename T>
void expectTheProcessorsRounding() {
    namespace rounding = cpu_runtime::detail;
    RandomOperands<T> random;
    int mismatches = 0;
    const auto check = [&](const char* what, T a, T b, auto mine, auto reference) {
        const bool same =
            std::memcmp(&mine, &reference, sizeof mine) == 0 || (std::isnan(mine) && std::isnan(reference));
        if (!same && ++mismatches <= 10)
            ADD_FAILURE() << what << std::hexfloat << "(" << a << ", " << b << "): " << mine << ", expected "
                          << reference;
    };
    for (const auto& m : modes)
        for (int i = 0; i < 100000; ++i) {
            const volatile T a = random.next();
            const volatile T b = random.next(-a);
            const volatile T c = random.next(-a * b);
            const auto r = m.rounding;
            check("add", a, b, rounding::add(T(a), T(b), r), inMode(m.mode, [&] { return T(a + b); }));
            check("multiply", a, b, rounding::multiply(T(a), T(b), r), inMode(m.mode, [&] { return T(a * b); }));
            check("divide", a, b, rounding::divide(T(a), T(b), r), inMode(m.mode, [&] { return T(a / b); }));
            check("square root", a, a, rounding::squareRoot(T(a), r),
                  inMode(m.mode, [&] { return T(std::sqrt(T(a))); }));
            check("fused multiply-add", a, b, rounding::fusedMultiplyAdd(T(a), T(b), T(c), r),
                  inMode(m.mode, [&] { return T(std::fma(T(a), T(b), T(c))); }));
            const volatile long long integer = (long long)random.generator() >> (random.generator() % 64);
            check("from long long", T(0), T(0), rounding::converted<T>((long long)integer, r),
                  inMode(m.mode, [&] { return T(integer); }));
            if constexpr (std::is_same_v<T, double>)
                check("to float", a, a, rounding::converted<float>(double(a), r),
                      inMode(m.mode, [&] { return float(a); }));
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(Intrinsics, DirectedRoundingsAgreeWithTheProcessorsOnRandomOperands) {
    expectTheProcessorsRounding<float>();
    expectTheProcessorsRounding<double>();
}

}  // namespace
