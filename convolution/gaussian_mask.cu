#include "gaussian_mask.h"

#include <cmath>
#include <cstddef>

namespace {

// The Gaussian's scale factor; infinite when sigma is too small for single precision.
float gaussianFactor(float sigma) {
    const double s = sigma;
    return float(1.0 / (s * (6.285714 * s)));
}

float gaussianWeight(int dy, int dx, float sigma, float factor) {
    const float a = float(dy);
    const float b = float(dx);
    return std::exp(-(b * b + a * a) / ((sigma + sigma) * sigma)) * factor;
}

}  // namespace

bool buildGaussianMask(float sigma, int& rad, std::unique_ptr<float[]>& mask, std::unique_ptr<float[]>& maskDisplay) {
    if (!(sigma > 0.0f && sigma <= maxSigma))
        return false;
    const float factor = gaussianFactor(sigma);
    if (!std::isfinite(factor))
        return false;

    rad = maskRadius(sigma);
    const int side = maskSide(rad);
    const int count = side * side;
    mask = std::make_unique<float[]>(std::size_t(count));
    maskDisplay = std::make_unique<float[]>(std::size_t(count));

    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            mask[i * side + j] = gaussianWeight(i - rad, j - rad, sigma, factor);

    float peak = 0.0f;
    float sum = 0.0f;
    for (int k = 0; k < count; ++k) {
        peak = std::fmax(peak, mask[k]);
        sum += mask[k];
    }
    for (int k = 0; k < count; ++k) {
        maskDisplay[k] = mask[k] / peak;
        mask[k] = mask[k] / sum;
    }
    return true;
}

float largestSigmaFor(int rad) {
    // Near rad / 3, step to the last float whose radius still fits.
    float sigma = std::fmin(float(rad) / 3.0f, maxSigma);
    while (sigma > 0.0f && maskRadius(sigma) > rad)
        sigma = std::nextafter(sigma, 0.0f);
    while (sigma < maxSigma && maskRadius(std::nextafter(sigma, maxSigma)) <= rad)
        sigma = std::nextafter(sigma, maxSigma);
    return sigma;
}
