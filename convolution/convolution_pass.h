// The GPU convolution passes, one per kernel, and the table of the kernels that the driver's
// options, limits and help, the benchmarks, the tests and the fuzz target all read. A kernel is
// its own file (convolution/<name>_convolution_pass.cu) and one row of the table here.
#pragma once

#include "gaussian_mask.h"
#include "gpu_limits.h"

#include <cstddef>
#include <string>

// A block of the global kernel covers a 16 x 4 tile in every channel at once, one of the tiled
// kernel the same tile in one channel; the grid's y extent limits the image's height.
constexpr unsigned convolutionBlockWidth = 16;
constexpr unsigned convolutionBlockRows = 4;
constexpr int convolutionMaxRows = int(maxGridRows * convolutionBlockRows);

// Every pass convolves the w x h x nc layered image `imgIn` with the centred mask `kernel` of
// radius `rad`, clamping samples to the image's edges, and writes the result into `imgOut`
// (same size). It allocates, uploads, launches, downloads, checks and frees; a GPU error ends
// the process in cuda_check. Every kernel computes each value with the same chain of
// multiply-adds in the same order, so all give the same bits.
using ConvolutionPassFunction = void (*)(const float* imgIn, const float* kernel, float* imgOut, int rad, int w, int h,
                                         int nc);

// The global kernel: every sample and weight read from device memory.
void runConvolutionPass(const float* imgIn, const float* kernel, float* imgOut, int rad, int w, int h, int nc);

// The tiled kernel: each block loads its tile of one channel, with the mask's halo, into shared
// memory, and every thread reads the mask from constant memory.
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

// What the tiled kernel needs for a radius, for the refusal of one that does not fit.
std::string tiledKernelNeeds(int rad);

// A kernel as the program offers it: the value of -kernel, what it does, its pass, the largest
// mask radius and image height it takes, and what it would need for a larger radius (may be null).
struct ConvolutionKernel {
    const char* name;
    const char* description;
    ConvolutionPassFunction pass;
    int maxRad;
    int maxRows;
    std::string (*needs)(int rad);
};

// The first row is the default.
inline constexpr ConvolutionKernel convolutionKernels[] = {
    {"global", "reads every sample and weight from device memory", runConvolutionPass, maskRadius(maxSigma),
     convolutionMaxRows, nullptr},
    {"tiled", "stages each block's tile in shared memory and reads the mask from constant memory",
     runTiledConvolutionPass, tiledMaxRad, convolutionMaxRows, tiledKernelNeeds},
};

// The row named `name`; null when there is none.
inline const ConvolutionKernel* findConvolutionKernel(const std::string& name) {
    for (const ConvolutionKernel& kernel : convolutionKernels)
        if (name == kernel.name)
            return &kernel;
    return nullptr;
}

// The largest sigma whose mask the kernel takes.
inline float maxSigmaOf(const ConvolutionKernel& kernel) { return largestSigmaFor(kernel.maxRad); }
