// The global convolution kernel: every sample and weight read from device memory.
#include "convolution_pass.h"

#include "aux.h"
#include "clamp_to_edge.h"
#include "gaussian_mask.h"

#include <cstddef>

// Each kernel keeps the conventional names in a namespace of its own, so that the kernels
// differ in the symbol table, the PTX and reports.
namespace global_convolution {

// One output value: the mask-weighted sum of the thread's neighbourhood in its own channel,
// samples beyond the border taken from the nearest edge pixel.
__device__ void convolveImage(float* imgIn, float* kernel, float* imgOut, int rad, int w, int h, int nc) {
    const int x = int(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = int(blockIdx.y * blockDim.y + threadIdx.y);
    const int z = int(blockIdx.z * blockDim.z + threadIdx.z);
    if (x >= w || y >= h || z >= nc)
        return;
    const int side = maskSide(rad);
    const float* plane = imgIn + w * h * z;
    float sum = 0.0f;
    for (int dy = -rad; dy <= rad; ++dy) {
        const int ys = clampToEdge(y + dy, h);
        for (int dx = -rad; dx <= rad; ++dx) {
            const int xs = clampToEdge(x + dx, w);
            sum = __fmaf_rn(plane[xs + w * ys], kernel[(dy + rad) * side + (dx + rad)], sum);
        }
    }
    imgOut[x + w * y + w * h * z] = sum;
}

__global__ void callKernel(float* imgIn, float* kernel, float* imgOut, int rad, int w, int h, int nc) {
    convolveImage(imgIn, kernel, imgOut, rad, w, h, nc);
}

}  // namespace global_convolution

using global_convolution::callKernel;

void runConvolutionPass(const float* imgIn, const float* kernel, float* imgOut, int rad, int w, int h, int nc) {
    const int n = w * h * nc;
    const std::size_t imageBytes = std::size_t(n) * sizeof(float);

    const dim3 block(convolutionBlockWidth, convolutionBlockRows, nc);
    const dim3 grid((unsigned(w) + block.x - 1) / block.x, (unsigned(h) + block.y - 1) / block.y, 1);

    float* d_imgIn = nullptr;
    float* d_imgOut = nullptr;
    float* d_kernel = nullptr;
    cudaMalloc(&d_imgIn, imageBytes);
    cudaMalloc(&d_imgOut, imageBytes);
    cudaMalloc(&d_kernel, maskBytes(rad));
    cuda_check(__FILE__, __LINE__);  // allocation check: a failed allocation is reported as such
    cudaMemcpy(d_imgIn, imgIn, imageBytes, cudaMemcpyHostToDevice);
    cudaMemcpy(d_kernel, kernel, maskBytes(rad), cudaMemcpyHostToDevice);
    callKernel<<<grid, block>>>(d_imgIn, d_kernel, d_imgOut, rad, w, h, nc);
    cudaMemcpy(imgOut, d_imgOut, imageBytes, cudaMemcpyDeviceToHost);
    cuda_check(__FILE__, __LINE__);  // pass check
    cudaFree(d_imgIn);
    cudaFree(d_kernel);
    cudaFree(d_imgOut);
}
