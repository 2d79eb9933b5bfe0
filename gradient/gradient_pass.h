// The GPU gradient pass: for every pixel the magnitude of the forward-difference gradient,
// summed over the colour channels.
#pragma once

// Computes the one-plane magnitude image `imgOut` (w * h floats) of the layered image
// `imgIn` (w * h * nc floats) on the GPU. On a GPU error the process ends in cuda_check.
void runGradientPass(const float* imgIn, float* imgOut, int w, int h, int nc);
