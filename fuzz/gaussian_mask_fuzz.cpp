// buildGaussianMask over arbitrary floats: refused with nothing touched, or a mask of radius
// ceil(3 sigma) that is finite, normalised and symmetric, with a display copy peaking at 1.
#include "gaussian_mask.h"
#include "fuzz_check.h"

#include <cfloat>
#include <cstdint>
#include <memory>

namespace {

void checkMask(float sigma, int rad, const float* mask, const float* display) {
    FUZZ_REQUIRE(rad == int(std::ceil(3.0f * sigma)), "radius %d for sigma %g", rad, sigma);
    const int side = maskSide(rad);
    const int count = side * side;
    double sum = 0.0;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const float w = mask[i * side + j];
            const float d = display[i * side + j];
            FUZZ_REQUIRE(std::isfinite(w) && w >= 0.0f && w <= 1.0f, "weight %g at %d, %d", w, i, j);
            FUZZ_REQUIRE(d >= 0.0f && d <= 1.0f, "display %g at %d, %d", d, i, j);
            const float mirrors[] = {mask[(side - 1 - i) * side + j], mask[i * side + (side - 1 - j)],
                                     mask[j * side + i]};
            for (float m : mirrors)
                FUZZ_REQUIRE(m == w, "weight %g at %d, %d has a mirror %g", w, i, j, m);
            sum += w;
        }
    // A float sum of n terms is off by at most (n - 1) half-units of its magnitude.
    FUZZ_REQUIRE(std::fabs(sum - 1.0) <= double(count) * FLT_EPSILON, "weights sum to %.9g for sigma %g", sum, sigma);
    FUZZ_REQUIRE(display[rad * side + rad] == 1.0f, "display centre %g", display[rad * side + rad]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size != sizeof(float))
        return -1;  // not a sigma; keeps the corpus to single floats
    float sigma;
    std::memcpy(&sigma, data, sizeof sigma);

    int rad = -7;
    std::unique_ptr<float[]> mask = std::make_unique<float[]>(1);
    std::unique_ptr<float[]> display = std::make_unique<float[]>(1);
    const float* const untouchedMask = mask.get();
    const float* const untouchedDisplay = display.get();
    if (!buildGaussianMask(sigma, rad, mask, display)) {
        FUZZ_REQUIRE(rad == -7 && mask.get() == untouchedMask && display.get() == untouchedDisplay,
                     "refusing sigma %g changed the outputs", sigma);
        // Every sigma from a sensible blur up to the largest offered must be accepted.
        FUZZ_REQUIRE(!(sigma >= 1e-19f && sigma <= maxSigma), "sigma %g refused", sigma);
        return 0;
    }
    FUZZ_REQUIRE(sigma > 0.0f && sigma <= maxSigma, "sigma %g accepted", sigma);
    checkMask(sigma, rad, mask.get(), display.get());
    return 0;
}
