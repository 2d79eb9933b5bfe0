// The GPU convolution pass: blurs one layered image with a mask made by buildGaussianMask.
#pragma once

#include "gaussian_mask.h"
#include "gpu_limits.h"

#include <cstddef>

// A block of the global kernel covers a 16 x 4 tile in every channel at once, one of the tiled
// kernel the same tile in one channel; the grid's y extent limits the image's height.
constexpr unsigned convolutionBlockWidth = 16;
constexpr unsigned convolutionBlockRows = 4;
constexpr int convolutionMaxRows = int(maxGridRows * convolutionBlockRows);

// Convolves the w x h x nc layered image `imgIn` with the centred mask `kernel` of radius
// `rad`, clamping samples to the image's edges, and writes the result into `imgOut` (same
// size). Allocates, uploads, launches, downloads, checks and frees; a GPU error ends the
// process in cuda_check.
void runConvolutionPass(const float* imgIn, const float* kernel, float* imgOut, int rad, int w, int h, int nc);

// The same blur by the tiled kernel: each block loads its tile of one channel, with the mask's
// halo, into shared memory, and every thread reads the mask from constant memory. Each value is
// the same chain of multiply-adds as in runConvolutionPass, so both give the same bits. Takes a
// radius of at most tiledMaxRad.
void runTiledConvolutionPass(const float* imgIn, const float* kernel, float* imgOut, int rad, int w, int h, int nc);

// Bytes of the tiled kernel's tile, and of the mask, for a radius.
constexpr std::size_t tileBytes(int rad) {
    return std::size_t(convolutionBlockWidth + 2 * rad) * std::size_t(convolutionBlockRows + 2 * rad) * sizeof(float);
}
constexpr std::size_t maskBytes(int rad) { return std::size_t(maskSide(rad)) * std::size_t(maskSide(rad)) * sizeof(float); }

constexpr bool tiledKernelFits(int rad) {
    return tileBytes(rad) <= maxSharedBytesPerBlock && maskBytes(rad) <= maxConstantBytes;
}

// The largest radius whose tile fits the shared memory of a block and whose mask fits the
// constant memory.
constexpr int tiledMaxRad = [] {
    int rad = 0;
    while (tiledKernelFits(rad + 1))
        ++rad;
    return rad;
}();

// The passes' common signature, for a driver that runs either.
using ConvolutionPassFunction = void (*)(const float*, const float*, float*, int, int, int, int);
