// The tiled convolution kernel: the block's samples staged in shared memory, the mask in
// constant memory.
#include "convolution_pass.h"

#include "aux.h"
#include "clamp_to_edge.h"
#include "gaussian_mask.h"

#include <cstddef>
#include <string>

namespace tiled_convolution {

__constant__ float c_mask[maskSide(tiledMaxRad) * maskSide(tiledMaxRad)];

// One output value, as the global kernel computes it. The block's threads first load its tile of
// channel blockIdx.z with a halo of `rad` on every side, clamped at the image's edges; every
// thread takes part, those beyond the image too, and none reads the tile before all have written.
__device__ void convolveTile(float* imgIn, float* imgOut, int rad, int w, int h) {
    extern __shared__ float tile[];
    const int tileW = int(blockDim.x) + 2 * rad;
    const int tileH = int(blockDim.y) + 2 * rad;
    const int left = int(blockIdx.x * blockDim.x) - rad;
    const int top = int(blockIdx.y * blockDim.y) - rad;
    const int z = int(blockIdx.z);
    const float* plane = imgIn + w * h * z;
    for (int ty = int(threadIdx.y); ty < tileH; ty += int(blockDim.y))
        for (int tx = int(threadIdx.x); tx < tileW; tx += int(blockDim.x))
            tile[tx + tileW * ty] = plane[clampToEdge(left + tx, w) + w * clampToEdge(top + ty, h)];
    __syncthreads();

    const int x = int(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = int(blockIdx.y * blockDim.y + threadIdx.y);
    if (x >= w || y >= h)
        return;
    const int side = maskSide(rad);
    // The thread's window of the tile starts at its own index: its pixel sits `rad` right of and
    // below the window's corner. Each row of the mask weighs a row of the window, in the global
    // kernel's order.
    const float* window = tile + int(threadIdx.x) + tileW * int(threadIdx.y);
    const float* weights = c_mask;
    float sum = 0.0f;
    for (int dy = 0; dy < side; ++dy, window += tileW, weights += side)
        for (int dx = 0; dx < side; ++dx)
            sum = __fmaf_rn(window[dx], weights[dx], sum);
    imgOut[x + w * y + w * h * z] = sum;
}

__global__ void callKernel(float* imgIn, float* imgOut, int rad, int w, int h) {
    convolveTile(imgIn, imgOut, rad, w, h);
}

}  // namespace tiled_convolution

using tiled_convolution::c_mask;
using tiled_convolution::callKernel;

std::string tiledKernelNeeds(int rad) {
    return "its tile needs " + std::to_string(tileBytes(rad)) + " bytes of shared memory (a block has " +
           std::to_string(maxSharedBytesPerBlock) + ") and its mask " + std::to_string(maskBytes(rad)) +
           " bytes of constant memory (there are " + std::to_string(maxConstantBytes) + ")";
}

void runTiledConvolutionPass(const float* imgIn, const float* kernel, float* imgOut, int rad, int w, int h, int nc) {
    const int n = w * h * nc;
    const std::size_t imageBytes = std::size_t(n) * sizeof(float);

    // One channel per block, the channels along the grid's z extent.
    const dim3 block(convolutionBlockWidth, convolutionBlockRows, 1);
    const dim3 grid((unsigned(w) + block.x - 1) / block.x, (unsigned(h) + block.y - 1) / block.y, unsigned(nc));

    float* d_imgIn = nullptr;
    float* d_imgOut = nullptr;
    cudaMalloc(&d_imgIn, imageBytes);
    cudaMalloc(&d_imgOut, imageBytes);
    cuda_check(__FILE__, __LINE__);  // allocation check: a failed allocation is reported as such
    cudaMemcpy(d_imgIn, imgIn, imageBytes, cudaMemcpyHostToDevice);
    cudaMemcpyToSymbol(c_mask, kernel, maskBytes(rad));
    callKernel<<<grid, block, tileBytes(rad)>>>(d_imgIn, d_imgOut, rad, w, h);
    cudaMemcpy(imgOut, d_imgOut, imageBytes, cudaMemcpyDeviceToHost);
    cuda_check(__FILE__, __LINE__);  // pass check
    cudaFree(d_imgIn);
    cudaFree(d_imgOut);
}
