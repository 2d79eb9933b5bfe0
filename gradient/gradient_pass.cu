#include "gradient_pass.h"

#include "aux.h"

#include <cstddef>

// The kernel and its device function keep their conventional names in a namespace of their
// own, so that the two programs' kernels differ in the symbol table, the PTX and reports.
namespace gradient_magnitude {

// The work of one GPU thread: the gradient magnitude of its pixel. The differences of each
// channel are kept in forwardDiffX and forwardDiffY; the last column has no right neighbour
// and the last row no lower one, so their differences are 0 there.
__device__ void gradImage(float* imgIn, float* forwardDiffX, float* forwardDiffY, float* imgOut, int w, int h,
                          int nc) {
    const int x = int(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = int(blockIdx.y * blockDim.y + threadIdx.y);
    if (x >= w || y >= h)
        return;
    const int o = x + w * y;
    imgOut[o] = 0.0f;
    for (int c = 0; c < nc; ++c) {
        const int i = o + w * h * c;
        const float dx = x + 1 < w ? imgIn[i + 1] - imgIn[i] : 0.0f;
        const float dy = y + 1 < h ? imgIn[i + w] - imgIn[i] : 0.0f;
        forwardDiffX[i] = dx;
        forwardDiffY[i] = dy;
        // Separately rounded squares and sums, so that both backends give the same bits.
        imgOut[o] = __fadd_rn(imgOut[o], __fadd_rn(__fmul_rn(dx, dx), __fmul_rn(dy, dy)));
    }
    imgOut[o] = sqrtf(imgOut[o]);
}

__global__ void callKernel(float* imgIn, float* forwardDiffX, float* forwardDiffY, float* imgOut, int w, int h,
                           int nc) {
    gradImage(imgIn, forwardDiffX, forwardDiffY, imgOut, w, h, nc);
}

}  // namespace gradient_magnitude

using gradient_magnitude::callKernel;

void runGradientPass(const float* imgIn, float* imgOut, int w, int h, int nc) {
    const int p = w * h;
    const std::size_t planeBytes = std::size_t(p) * sizeof(float);
    const std::size_t imageBytes = std::size_t(nc) * planeBytes;
    const dim3 block(gradientBlockWidth, gradientBlockRows, 1);
    const dim3 grid((unsigned(w) + block.x - 1) / block.x, (unsigned(h) + block.y - 1) / block.y, 1);

    // Errors of these calls stay pending in the runtime until the next check.
    float* d_imgIn = nullptr;
    float* d_forwardDiffX = nullptr;
    float* d_forwardDiffY = nullptr;
    float* d_imgOut = nullptr;
    cudaMalloc(&d_imgIn, imageBytes);
    cudaMalloc(&d_forwardDiffX, imageBytes);
    cudaMalloc(&d_forwardDiffY, imageBytes);
    cudaMalloc(&d_imgOut, planeBytes);
    cuda_check(__FILE__, __LINE__);  // allocation check: a failed allocation is reported as such
    cudaMemcpy(d_imgIn, imgIn, imageBytes, cudaMemcpyHostToDevice);
    callKernel<<<grid, block>>>(d_imgIn, d_forwardDiffX, d_forwardDiffY, d_imgOut, w, h, nc);
    cudaMemcpy(imgOut, d_imgOut, planeBytes, cudaMemcpyDeviceToHost);
    cuda_check(__FILE__, __LINE__);  // pass check
    cudaFree(d_imgIn);
    cudaFree(d_forwardDiffX);
    cudaFree(d_forwardDiffY);
    cudaFree(d_imgOut);
}
