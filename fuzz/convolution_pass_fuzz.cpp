// Every convolution kernel of the table on the CPU stand-in over arbitrary small sizes, masks
// and contents, against filter2D, and bit for bit against the global kernel. Samples lie in [-1, 1] or are NaN or infinite; weights are nonzero with
// magnitudes summing to at most 1. So no partial sum overflows in either order of summation,
// a result is NaN or infinite in both or in neither, and finite results differ only by the
// roundings of the two sums.
#include "convolution_pass.h"
#include "convolution_reference.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr std::size_t guard = 16;
constexpr float guardValue = -12345.0f;

// One code in 256 is NaN, +inf or -inf; the rest spread over [-1, 1].
float sample(std::uint16_t code) {
    if ((code & 0xff) == 0xff) {
        constexpr float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity()};
        return special[(code >> 8) % 3];
    }
    return float(code) / 32767.5f - 1.0f;
}

// Never 0: filter2D skips zero weights, which would hide a NaN sample from it.
float weight(std::uint16_t code, int count) {
    const float magnitude = float((code >> 1) + 1) / 32768.0f / float(count);
    return code & 1 ? -magnitude : magnitude;
}

std::vector<float> decode(FuzzedDataProvider& input, std::size_t n, float (*value)(std::uint16_t, int), int count) {
    std::vector<float> values(n);
    for (float& v : values)
        v = value(input.ConsumeIntegral<std::uint16_t>(), count);
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const ConvolutionKernel& kernel = input.PickValueInArray(convolutionKernels);
    // A launch needs one block in each direction, and a block of 16 x 4 x nc threads stays
    // within the runtime's limit for nc up to 4.
    const int w = input.ConsumeIntegralInRange(1, 40);
    const int h = input.ConsumeIntegralInRange(1, 40);
    const int nc = input.ConsumeIntegralInRange(1, 4);
    const int rad = input.ConsumeIntegralInRange(0, std::min(5, kernel.maxRad));
    const int side = maskSide(rad);
    const int count = side * side;

    const std::vector<float> mask = decode(input, std::size_t(count), weight, count);
    const std::vector<float> imgIn =
        decode(input, std::size_t(w) * h * nc, [](std::uint16_t code, int) { return sample(code); }, count);

    const std::size_t n = imgIn.size();
    std::vector<float> out(n + guard, std::numeric_limits<float>::quiet_NaN());
    std::fill(out.begin() + std::ptrdiff_t(n), out.end(), guardValue);
    kernel.pass(imgIn.data(), mask.data(), out.data(), rad, w, h, nc);

    for (std::size_t i = n; i < out.size(); ++i)
        FUZZ_REQUIRE(out[i] == guardValue, "written past the result at %zu", i);
    const std::vector<float> expected = referenceConvolution(imgIn, mask, rad, w, h, nc);
    // Each of the count steps of either sum rounds by at most half a unit of a partial sum
    // no larger than 1.
    const float tolerance = float(count) * FLT_EPSILON;
    for (std::size_t i = 0; i < n; ++i) {
        const bool finite = std::isfinite(expected[i]);
        const bool close = finite ? std::fabs(out[i] - expected[i]) <= tolerance : sameValue(out[i], expected[i]);
        FUZZ_REQUIRE(close, "%s: %g, expected %g, at value %zu of %d x %d x %d, radius %d", kernel.name, out[i],
                     expected[i], i, w, h, nc, rad);
    }
    if (&kernel != &convolutionKernels[0]) {
        std::vector<float> global(n);
        convolutionKernels[0].pass(imgIn.data(), mask.data(), global.data(), rad, w, h, nc);
        for (std::size_t i = 0; i < n; ++i)
            FUZZ_REQUIRE(sameValue(out[i], global[i]), "%s: %g, the global kernel %g, at value %zu", kernel.name, out[i],
                         global[i], i);
    }
    return 0;
}
