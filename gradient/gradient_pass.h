// The GPU gradient pass: for every pixel the magnitude of the forward-difference gradient,
// summed over the colour channels.
#pragma once

#include "gpu_limits.h"

// A block covers 32 x 8 pixels; the grid's y extent limits the image's height.
constexpr unsigned gradientBlockWidth = 32;
constexpr unsigned gradientBlockRows = 8;
constexpr int gradientMaxRows = int(maxGridRows * gradientBlockRows);

// Computes the one-plane magnitude image `imgOut` (w * h floats) of the layered image
// `imgIn` (w * h * nc floats) on the GPU. On a GPU error the process ends in cuda_check.
void runGradientPass(const float* imgIn, float* imgOut, int w, int h, int nc);
