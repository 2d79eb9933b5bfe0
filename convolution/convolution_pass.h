// The GPU convolution pass: blurs one layered image with a mask made by buildGaussianMask.
#pragma once

#include "launch.h"

// A block covers a 16 x 4 tile in every channel at once; the grid's y extent limits the
// image's height.
constexpr unsigned convolutionBlockWidth = 16;
constexpr unsigned convolutionBlockRows = 4;
constexpr int convolutionMaxRows = int(maxGridRows * convolutionBlockRows);

// Convolves the w x h x nc layered image `imgIn` with the centred mask `kernel` of radius
// `rad`, clamping samples to the image's edges, and writes the result into `imgOut` (same
// size). Allocates, uploads, launches, downloads, checks and frees; a GPU error ends the
// process in cuda_check.
void runConvolutionPass(const float* imgIn, const float* kernel, float* imgOut, int rad, int w, int h, int nc);
