// The kernels of a program of two files: device code shared across translation units.
__device__ float factor(int i) { return 1.0f + float(i % 3); }

__global__ void scale(float* data, int n) {
    int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        data[i] *= factor(i);
}

// What the next thread of the block gave, once every thread of the block has given its value: a
// barrier in a device function of this file, which a kernel of the other file calls.
__device__ float nextInBlock(float* staged, float value) {
    staged[threadIdx.x] = value;
    __syncthreads();
    return staged[(threadIdx.x + 1) % blockDim.x];
}
