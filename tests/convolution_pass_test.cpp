// The GPU convolution pass against OpenCV's filter2D with replicated borders, plane by plane.
#include "convolution_pass.h"
#include "gaussian_mask.h"

#include "gpu_test_support.h"
#include "convolution_reference.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace {

std::vector<float> randomValues(std::size_t n, float low, float high) {
    std::vector<float> values(n);
    cv::Mat view(1, int(n), CV_32F, values.data());
    cv::randu(view, low, high);
    return values;
}

std::vector<float> runPass(const std::vector<float>& imgIn, const std::vector<float>& mask, int rad, int w, int h,
                           int nc, ConvolutionPassFunction pass = runConvolutionPass) {
    std::vector<float> out(imgIn.size(), -1.0f);
    pass(imgIn.data(), mask.data(), out.data(), rad, w, h, nc);
    return out;
}

struct PassCase {
    int w, h, nc, rad;
};

void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.w << " x " << c.h << " x " << c.nc << ", radius " << c.rad;
}

class ConvolutionPass : public testing::TestWithParam<PassCase> {
protected:
    void SetUp() override { SKIP_WITHOUT_GPU(); }
};

// An uneven mask, so that a mirrored or shifted footprint cannot pass for the right one.
TEST_P(ConvolutionPass, MatchesFilter2DWithReplicatedBorders) {
    const auto [w, h, nc, rad] = GetParam();
    const int side = maskSide(rad);
    cv::theRNG().state = 12345;
    const std::vector<float> imgIn = randomValues(std::size_t(w) * h * nc, 0.0f, 1.0f);
    const std::vector<float> mask = randomValues(std::size_t(side) * side, 0.0f, 2.0f / float(side * side));
    const std::vector<float> expected = referenceConvolution(imgIn, mask, rad, w, h, nc);
    const std::vector<float> actual = runPass(imgIn, mask, rad, w, h, nc);
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], 1e-5f) << "value " << i << " of " << w << " x " << h << " x " << nc;
}

// 1 x 1 clamps every sample to one pixel; 17 x 5 leaves partial blocks in x and y; masks
// wider than the image reach across it to both borders.
INSTANTIATE_TEST_SUITE_P(Sizes, ConvolutionPass,
                         testing::Values(PassCase{1, 1, 1, 1}, PassCase{1, 1, 3, 2}, PassCase{17, 5, 1, 1},
                                         PassCase{17, 5, 3, 2}, PassCase{17, 5, 4, 3}, PassCase{16, 4, 3, 1},
                                         PassCase{40, 33, 3, 4}, PassCase{3, 20, 4, 6}, PassCase{64, 48, 1, 9}));

TEST(ConvolutionPassFootprint, AnImpulseSpreadsIntoTheCentredMask) {
    SKIP_WITHOUT_GPU();
    const int w = 20, h = 15, nc = 3;
    const int x0 = 8, y0 = 6, c0 = 1;
    const float v = 0.75f;
    int rad = 0;
    std::unique_ptr<float[]> maskData;
    std::unique_ptr<float[]> display;
    ASSERT_TRUE(buildGaussianMask(1.0f, rad, maskData, display));
    const int side = maskSide(rad);
    const std::vector<float> mask(maskData.get(), maskData.get() + side * side);

    std::vector<float> imgIn(std::size_t(w) * h * nc, 0.0f);
    imgIn[x0 + w * y0 + w * h * c0] = v;
    const std::vector<float> out = runPass(imgIn, mask, rad, w, h, nc);
    for (int c = 0; c < nc; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inside = c == c0 && std::abs(x - x0) <= rad && std::abs(y - y0) <= rad;
                const float expected = inside ? v * mask[(y0 - y + rad) * side + (x0 - x + rad)] : 0.0f;
                ASSERT_FLOAT_EQ(out[x + w * y + w * h * c], expected) << "(" << x << ", " << y << ") channel " << c;
            }
}

struct KernelCase {
    const ConvolutionKernel* kernel;
    int w, h, nc;
    float sigma;
};

void PrintTo(const KernelCase& c, std::ostream* os) {
    *os << c.kernel->name << ", " << c.w << " x " << c.h << " x " << c.nc << ", sigma " << c.sigma;
}

class EveryKernel : public testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override { SKIP_WITHOUT_GPU(); }
};

// Every kernel of the table computes every value with the global kernel's chain of
// multiply-adds, from the same clamped samples: the results must agree bit for bit, at the
// borders too. The global kernel itself is held to filter2D above.
TEST_P(EveryKernel, GivesTheGlobalKernelsBits) {
    const auto [kernel, w, h, nc, sigma] = GetParam();
    int rad = 0;
    std::unique_ptr<float[]> maskData;
    std::unique_ptr<float[]> display;
    ASSERT_TRUE(buildGaussianMask(sigma, rad, maskData, display));
    ASSERT_LE(rad, kernel->maxRad);
    const std::vector<float> mask(maskData.get(), maskData.get() + maskSide(rad) * maskSide(rad));
    cv::theRNG().state = 777;
    const std::vector<float> imgIn = randomValues(std::size_t(w) * h * nc, 0.0f, 1.0f);
    const std::vector<float> global = runPass(imgIn, mask, rad, w, h, nc, runConvolutionPass);
    const std::vector<float> actual = runPass(imgIn, mask, rad, w, h, nc, kernel->pass);
    for (std::size_t i = 0; i < global.size(); ++i)
        ASSERT_EQ(std::memcmp(&actual[i], &global[i], sizeof(float)), 0)
            << "value " << i << ": " << kernel->name << " " << actual[i] << ", global " << global[i];
}

// Odd sizes leave partial tiles in x and y; each kernel's largest sigma gives its largest radius,
// and masks far wider than the image clamp across all of it.
std::vector<KernelCase> kernelCases() {
    std::vector<KernelCase> cases;
    for (const ConvolutionKernel& kernel : convolutionKernels) {
        for (const KernelCase& c : {KernelCase{&kernel, 1, 1, 1, 0.5f}, KernelCase{&kernel, 17, 5, 1, 0.5f},
                                    KernelCase{&kernel, 17, 5, 3, 1.0f}, KernelCase{&kernel, 33, 7, 4, 1.0f},
                                    KernelCase{&kernel, 5, 37, 3, 3.0f}, KernelCase{&kernel, 101, 23, 4, 3.0f},
                                    KernelCase{&kernel, 64, 48, 1, 7.5f}})
            cases.push_back(c);
        cases.push_back({&kernel, 19, 9, 3, std::min(maxSigmaOf(kernel), 16.7f)});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, EveryKernel, testing::ValuesIn(kernelCases()));

}  // namespace
