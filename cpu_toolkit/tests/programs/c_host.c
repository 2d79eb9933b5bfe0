/* A C program that uses the runtime API from the host, as C code of a larger program does: it counts
   the devices, reads the first one's properties, copies a buffer there and back, makes a CUDA
   array, and names an error. Built by gcc with the toolkit's include/ and lib64/ alone. */
#include <cuda_runtime.h>
#include <stdio.h>
#include <string.h>

#define N 1000

int main(void) {
    int count = 0, i, wrong = 0;
    struct cudaDeviceProp prop;
    double host[N], back[N];
    double* device = NULL;
    cudaArray_t array = NULL;
    struct cudaChannelFormatDesc format = cudaCreateChannelDesc(32, 0, 0, 0, cudaChannelFormatKindFloat), got;
    struct cudaExtent extent = make_cudaExtent(0, 0, 0);
    unsigned int flags = 1;
    dim3 grid = {4, 2, 1};
    cudaError_t err = cudaGetDeviceCount(&count);
    if (err != cudaSuccess || count < 1 || cudaGetDeviceProperties(&prop, 0) != cudaSuccess) {
        printf("no device: %s\n", cudaGetErrorString(err));
        return 1;
    }
    for (i = 0; i < N; ++i)
        host[i] = i * 0.5;
    if (cudaMalloc((void**)&device, sizeof host) != cudaSuccess ||
        cudaMemcpy(device, host, sizeof host, cudaMemcpyHostToDevice) != cudaSuccess ||
        cudaMemset(device, 0, sizeof(double)) != cudaSuccess ||
        cudaMemcpy(back, device, sizeof back, cudaMemcpyDeviceToHost) != cudaSuccess || cudaFree(device) != cudaSuccess) {
        printf("the copies failed: %s\n", cudaGetErrorString(cudaGetLastError()));
        return 1;
    }
    wrong += back[0] != 0.0 || memcmp(host + 1, back + 1, sizeof host - sizeof(double)) != 0;
    wrong += strcmp(cudaGetErrorString(cudaErrorInvalidValue), "invalid argument") != 0;
    wrong += cudaMalloc(NULL, 16) != cudaErrorInvalidValue;
    wrong += cudaMallocArray(&array, &format, 64, 8, cudaArrayDefault) != cudaSuccess ||
             cudaArrayGetInfo(&got, &extent, &flags, array) != cudaSuccess || got.x != 32 ||
             got.f != cudaChannelFormatKindFloat || extent.width != 64 || extent.height != 8 || flags != 0 ||
             cudaFreeArray(array) != cudaSuccess;
    wrong += grid.x * grid.y * grid.z != 8 || sizeof(float4) != 16 || _Alignof(double2) != 16;
    printf("%d devices, %s: %s\n", count, prop.name, wrong ? "Test FAILED" : "Test PASSED");
    return wrong != 0;
}
