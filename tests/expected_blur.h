// What the convolution program should write for a frame: the Gaussian mask applied with
// replicated borders, through OpenCV's filter2D; shared by its command-line and window tests.
#pragma once

#include "gaussian_mask.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>

// The blur the program should produce, in 8-bit units: the Gaussian mask applied with
// replicated borders to the frame as floats in [0, 1].
inline cv::Mat expectedBlur(const cv::Mat& frame8, float sigma) {
    int rad = 0;
    std::unique_ptr<float[]> mask;
    std::unique_ptr<float[]> display;
    EXPECT_TRUE(buildGaussianMask(sigma, rad, mask, display));
    const cv::Mat kernel(maskSide(rad), maskSide(rad), CV_32F, mask.get());
    cv::Mat unit;
    frame8.convertTo(unit, CV_32F, 1.0 / 255.0);
    cv::Mat blurred;
    cv::filter2D(unit, blurred, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    return blurred * 255.0;
}

