// Layered images: nc planes of h rows of w floats; plane c holds channel nc - 1 - c of the
// interleaved image, so a blue-green-red matrix becomes planes red, green, blue.
#pragma once

#include <opencv2/core.hpp>

void convert_interleaved_to_layered(float* aOut, const float* aIn, int w, int h, int nc);
void convert_layered_to_interleaved(float* aOut, const float* aIn, int w, int h, int nc);
void convert_mat_to_layered(float* aOut, const cv::Mat& mIn);
void convert_layered_to_mat(cv::Mat& mOut, const float* aIn);
