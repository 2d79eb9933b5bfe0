/*
 * Turns pairs of rand() draws into Gaussian samples and adds one to each matrix element in storage
 * order.
 */
#include "noise.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

float noise(float sigma) {
    float u1 = float(std::rand()) / 2147483648.0f;
    const float u2 = float(std::rand()) / 2147483648.0f;
    if (u1 < 1e-6f)
        u1 = 1e-6f;  // keeps the logarithm finite
    // With u1 at least 1e-6, r stays below 5.26, which bounds a sample's magnitude by 5.26 *
    // sigma.
    const float r = sqrtf(logf(u1) * -2.0f);
    const float a = r * sigma;
    const float theta = float(double(u2) * 6.283185307179586);
    return cosf(theta) * a;
}

void addNoise(cv::Mat& m, float sigma) {
    const std::size_t n = std::size_t(m.cols) * std::size_t(m.rows) * std::size_t(m.channels());
    float* data = m.ptr<float>();
    for (std::size_t i = 0; i < n; ++i)
        data[i] = data[i] + noise(sigma);
}
