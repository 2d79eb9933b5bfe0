// The kernels of a program of two files: device code shared across translation units.
__device__ float factor(int i) { return 1.0f + float(i % 3); }

__global__ void scale(float* data, int n) {
    int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        data[i] *= factor(i);
}
