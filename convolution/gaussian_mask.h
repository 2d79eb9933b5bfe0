// The Gaussian mask with which the convolution program blurs its frames.
#pragma once

#include <cuda_runtime.h>

#include <memory>

// Largest sigma accepted: a mask of 601 x 601 weights, already far wider than the blur
// anyone wants from a camera frame, and well before the weight counts could overflow.
constexpr float maxSigma = 100.0f;

// Weights per row and column of a mask of radius `rad`: offsets -rad ... rad, centred.
__host__ __device__ constexpr int maskSide(int rad) { return 2 * rad + 1; }

// The mask radius for a sigma from 0 to maxSigma: ceil(3 sigma), the product in single precision.
constexpr int maskRadius(float sigma) {
    const float reach = 3.0f * sigma;
    const int whole = int(reach);
    return float(whole) < reach ? whole + 1 : whole;
}

// The largest sigma, at most maxSigma, whose mask radius is at most `rad`.
float largestSigmaFor(int rad);

// Builds the mask for `sigma`: rad = maskRadius(sigma); `mask` (weights summing to 1) and
// `maskDisplay` (largest weight 1) become new arrays of maskSide(rad)^2 floats, row-major, the
// weight for (dy, dx) at (dy + rad) * maskSide(rad) + (dx + rad). Returns false, with
// nothing allocated or changed, for a sigma that gives no usable mask: not a number, at or
// below 0, above maxSigma, or so small (below about 2.2e-20) that the weights overflow.
bool buildGaussianMask(float sigma, int& rad, std::unique_ptr<float[]>& mask, std::unique_ptr<float[]>& maskDisplay);
