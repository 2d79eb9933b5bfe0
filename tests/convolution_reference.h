// An independent reference for the GPU convolution pass, through OpenCV's filter2D; shared
// by the pass tests and the fuzz targets.
#pragma once

#include "gaussian_mask.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstddef>
#include <vector>

// Each channel plane filtered on its own; filter2D correlates, as the pass does.
inline std::vector<float> referenceConvolution(const std::vector<float>& imgIn, const std::vector<float>& mask,
                                               int rad, int w, int h, int nc) {
    std::vector<float> out(imgIn.size());
    const int side = maskSide(rad);
    const cv::Mat kernel(side, side, CV_32F, const_cast<float*>(mask.data()));
    for (int c = 0; c < nc; ++c) {
        const cv::Mat plane(h, w, CV_32F, const_cast<float*>(imgIn.data()) + std::size_t(w) * h * c);
        cv::Mat result(h, w, CV_32F, out.data() + std::size_t(w) * h * c);
        cv::filter2D(plane, result, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    }
    return out;
}
