// Gaussian noise.
#pragma once

#include <opencv2/core.hpp>

// One zero-mean Gaussian sample with standard deviation `sigma` (Box-Muller, two rand() draws).
float noise(float sigma);
// Adds a fresh sample to every element of a continuous CV_32F matrix.
void addNoise(cv::Mat& m, float sigma);
