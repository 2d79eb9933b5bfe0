// The GPU gradient pass against plain loops, on small layered images.
#include "gradient_pass.h"
#include "gpu_test_support.h"
#include "gradient_reference.h"

#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr int guardSize = 64;
constexpr float guardValue = -12345.0f;

class GradientPass : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_GPU(); }

    // Runs the pass into a result buffer that starts as NaN, so that every element must be
    // written, and is followed by guard values that must stay.
    static std::vector<float> gradient(const Image& in) {
        const std::size_t p = std::size_t(in.w) * in.h;
        std::vector<float> out(p + guardSize, std::numeric_limits<float>::quiet_NaN());
        std::fill(out.begin() + std::ptrdiff_t(p), out.end(), guardValue);
        runGradientPass(in.planes.data(), out.data(), in.w, in.h, in.nc);
        for (std::size_t i = p; i < out.size(); ++i)
            EXPECT_EQ(out[i], guardValue) << "written past the result at " << i;
        out.resize(p);
        return out;
    }
};

Image randomImage(int w, int h, int nc) {
    std::mt19937 generator(std::uint32_t(w * 7919 + h * 104729 + nc));
    std::uniform_real_distribution<float> sample(0.0f, 1.0f);
    Image image(w, h, nc);
    for (float& v : image.planes)
        v = sample(generator);
    return image;
}

TEST_F(GradientPass, AConstantImageHasNoGradient) {
    Image in(45, 13, 3);
    std::fill(in.planes.begin(), in.planes.end(), 0.7f);
    for (float v : gradient(in))
        ASSERT_EQ(v, 0.0f);
}

// A ramp of step 0.25 differs by exactly 0.25 between neighbours along it.
TEST_F(GradientPass, RampsGiveTheirSlopeUpToTheLastColumnOrRow) {
    const int w = 40, h = 11;
    Image horizontal(w, h, 1);
    Image vertical(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            horizontal.at(x, y, 0) = 0.25f * x;
            vertical.at(x, y, 0) = 0.25f * y;
        }
    const std::vector<float> alongX = gradient(horizontal);
    const std::vector<float> alongY = gradient(vertical);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t o = std::size_t(x) + std::size_t(w) * y;
            EXPECT_EQ(alongX[o], x + 1 < w ? 0.25f : 0.0f) << "horizontal ramp at " << x << ", " << y;
            EXPECT_EQ(alongY[o], y + 1 < h ? 0.25f : 0.0f) << "vertical ramp at " << x << ", " << y;
        }
}

// Channel 0 rises along x by 0.75, channel 1 along y by 1.0, channel 2 is constant: inside
// the image every pixel has the magnitude 1.25 only if no difference reaches across planes.
TEST_F(GradientPass, ChannelsAreDifferencedSeparatelyAndSummed) {
    const int w = 9, h = 6;
    Image in(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            in.at(x, y, 0) = 0.75f * x;
            in.at(x, y, 1) = 1.0f * y;
            in.at(x, y, 2) = 5.0f;
        }
    const std::vector<float> out = gradient(in);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = x + 1 < w ? 0.75f : 0.0f;
            const float dy = y + 1 < h ? 1.0f : 0.0f;
            EXPECT_FLOAT_EQ(out[std::size_t(x) + std::size_t(w) * y], std::sqrt(dx * dx + dy * dy))
                << "at " << x << ", " << y;
        }
}

struct Shape {
    int w, h, nc;
};

void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.w << " x " << s.h << " x " << s.nc;
}

class GradientPassShapes : public GradientPass, public ::testing::WithParamInterface<Shape> {};

// The rounding of squares and sums is fixed, and sqrt is correctly rounded on both
// backends, so the pass must match the loops bit for bit.
TEST_P(GradientPassShapes, MatchesTheReferenceExactly) {
    const Shape s = GetParam();
    const Image in = randomImage(s.w, s.h, s.nc);
    const std::vector<float> expected = referenceGradient(in);
    const std::vector<float> actual = gradient(in);
    for (std::size_t o = 0; o < expected.size(); ++o)
        ASSERT_EQ(actual[o], expected[o]) << "at x " << o % s.w << ", y " << o / s.w;
}

INSTANTIATE_TEST_SUITE_P(Sizes, GradientPassShapes,
                         ::testing::Values(Shape{100, 37, 1}, Shape{100, 37, 3}, Shape{100, 480, 4},
                                           Shape{32, 8, 1}, Shape{33, 9, 2}, Shape{1, 50, 1}, Shape{50, 1, 3},
                                           Shape{1, 1, 3}, Shape{2, 2, 1}));

}  // namespace
