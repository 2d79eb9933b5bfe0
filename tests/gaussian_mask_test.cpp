// The Gaussian mask, against the formula evaluated independently in double precision.
#include "gaussian_mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct Mask {
    int rad = -1;
    std::unique_ptr<float[]> weights;
    std::unique_ptr<float[]> display;
    int side() const { return maskSide(rad); }
    float at(const std::unique_ptr<float[]>& m, int dy, int dx) const { return m[(dy + rad) * side() + (dx + rad)]; }
};

Mask build(float sigma) {
    Mask m;
    EXPECT_TRUE(buildGaussianMask(sigma, m.rad, m.weights, m.display)) << "sigma " << sigma;
    return m;
}

class GaussianMask : public testing::TestWithParam<float> {};

TEST_P(GaussianMask, IsACentredNormalisedGaussian) {
    const float sigma = GetParam();
    const Mask m = build(sigma);
    ASSERT_TRUE(m.weights && m.display);
    EXPECT_EQ(m.rad, int(std::ceil(3.0 * sigma)));

    double referenceSum = 0.0;
    for (int dy = -m.rad; dy <= m.rad; ++dy)
        for (int dx = -m.rad; dx <= m.rad; ++dx)
            referenceSum += std::exp(-(dx * dx + dy * dy) / (2.0 * sigma * sigma));
    double sum = 0.0;
    for (int dy = -m.rad; dy <= m.rad; ++dy)
        for (int dx = -m.rad; dx <= m.rad; ++dx) {
            const double gauss = std::exp(-(dx * dx + dy * dy) / (2.0 * sigma * sigma));
            EXPECT_NEAR(m.at(m.weights, dy, dx), gauss / referenceSum, 1e-6) << dy << ", " << dx;
            EXPECT_NEAR(m.at(m.display, dy, dx), gauss, 1e-6) << dy << ", " << dx;
            // Mirror images in both axes and in the diagonal hold the same weight.
            for (const auto& [my, mx] : {std::pair{-dy, dx}, {dy, -dx}, {dx, dy}})
                EXPECT_EQ(m.at(m.weights, dy, dx), m.at(m.weights, my, mx)) << dy << ", " << dx;
            sum += m.at(m.weights, dy, dx);
        }
    EXPECT_NEAR(sum, 1.0, 1e-5);
    EXPECT_EQ(m.at(m.display, 0, 0), 1.0f);
}

// 0.5 is the default; 1 makes 3 sigma whole; 0.05 is so small that every weight but the
// centre underflows to 0, and 1e-19 is just above where the weights overflow.
INSTANTIATE_TEST_SUITE_P(Sigmas, GaussianMask, testing::Values(0.5f, 1.0f, 0.3f, 2.7f, 0.05f, 1e-19f));

TEST(GaussianMaskTiny, IsAnImpulse) {
    for (const float sigma : {0.05f, 1e-19f}) {
        const Mask m = build(sigma);
        ASSERT_EQ(m.rad, 1);
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(m.weights[k], k == 4 ? 1.0f : 0.0f) << "sigma " << sigma << ", entry " << k;
            EXPECT_EQ(m.display[k], k == 4 ? 1.0f : 0.0f) << "sigma " << sigma << ", entry " << k;
        }
    }
}

TEST(GaussianMaskBounds, TheLargestSigmaGivesAFiniteMask) {
    const Mask m = build(maxSigma);
    EXPECT_EQ(m.rad, 300);
    EXPECT_EQ(m.at(m.display, 0, 0), 1.0f);
    EXPECT_GT(m.at(m.weights, m.rad, m.rad), 0.0f);
}

TEST(GaussianMaskBounds, UnusableSigmasAreRefusedWithNothingAllocated) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const float sigma : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.0f, -0.0f, -0.5f, 1e-20f,
                              1e-30f, std::numeric_limits<float>::denorm_min(), std::nextafter(maxSigma, inf), 1e6f}) {
        int rad = -7;
        std::unique_ptr<float[]> mask;
        std::unique_ptr<float[]> display;
        EXPECT_FALSE(buildGaussianMask(sigma, rad, mask, display)) << "sigma " << sigma;
        EXPECT_EQ(rad, -7);
        EXPECT_EQ(mask, nullptr);
        EXPECT_EQ(display, nullptr);
    }
}

}  // namespace

// A limit on the radius is a limit on sigma: the largest sigma for a radius gives that radius
// (computed as ceil(3 sigma), independently of the code), and the next float above it more.
TEST(GaussianMaskBounds, TheLargestSigmaForARadiusIsExact) {
    for (const int rad : {1, 2, 7, 50, 51, 299, 300}) {
        const float sigma = largestSigmaFor(rad);
        const float above = std::nextafter(sigma, maxSigma + 1.0f);
        EXPECT_EQ(int(std::ceil(3.0f * sigma)), rad) << rad;
        EXPECT_GT(int(std::ceil(3.0f * above)), rad) << rad;
        EXPECT_EQ(build(sigma).rad, rad) << rad;
    }
    EXPECT_EQ(largestSigmaFor(300), maxSigma);
    EXPECT_EQ(largestSigmaFor(1000), maxSigma);
}
