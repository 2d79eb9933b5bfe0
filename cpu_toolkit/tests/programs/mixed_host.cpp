// A C++ file of a CUDA program: it calls the runtime API but launches nothing; CMake links the
// program with the C++ compiler and CUDA::cudart.
#include <cuda_runtime_api.h>

#include <cstdio>

int main() {
    void* p = nullptr;
    if (cudaMalloc(&p, 256) != cudaSuccess || cudaFree(p) != cudaSuccess) {
        std::printf("the runtime failed\n");
        return 1;
    }
    std::printf("CUDART_VERSION %d\n", CUDART_VERSION);
    return 0;
}
