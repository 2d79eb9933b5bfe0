// runGradientPass on the CPU stand-in over arbitrary small sizes and float bits, against the
// plain-loop reference. The rounding of every step is fixed, so results must match exactly;
// NaNs match any NaN.
#include "gradient_pass.h"
#include "gradient_reference.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr std::size_t guard = 16;
constexpr float guardValue = -12345.0f;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Sizes of at least 1: a launch needs one block in each direction.
    const int w = input.ConsumeIntegralInRange(1, 40);
    const int h = input.ConsumeIntegralInRange(1, 40);
    const int nc = input.ConsumeIntegralInRange(1, 4);

    Image in(w, h, nc);
    const std::vector<std::uint8_t> contents = input.ConsumeRemainingBytes<std::uint8_t>();
    copyContents(in.planes.data(), contents, in.planes.size() * sizeof(float));

    // The result starts as NaN, so an element the pass leaves out cannot pass for a result
    // of NaN unless the reference is NaN there too; the guard after it must stay.
    const std::size_t p = std::size_t(w) * h;
    std::vector<float> out(p + guard, std::numeric_limits<float>::quiet_NaN());
    std::fill(out.begin() + std::ptrdiff_t(p), out.end(), guardValue);
    runGradientPass(in.planes.data(), out.data(), w, h, nc);

    for (std::size_t i = p; i < out.size(); ++i)
        FUZZ_REQUIRE(out[i] == guardValue, "written past the result at %zu", i);
    const std::vector<float> expected = referenceGradient(in);
    for (std::size_t o = 0; o < p; ++o)
        FUZZ_REQUIRE(sameValue(out[o], expected[o]), "%g, expected %g, at (%zu, %zu) of %d x %d x %d", out[o],
                     expected[o], o % std::size_t(w), o / std::size_t(w), w, h, nc);
    return 0;
}
