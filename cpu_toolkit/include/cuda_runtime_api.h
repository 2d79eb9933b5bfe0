// The host side of the CUDA runtime API that the stand-in provides.
#pragma once

// The guard name of the real header, which helper headers test, and the runtime's version as the
// real one gives it: 1000 * major + 10 * minor, CUDA 13.0.
#define __CUDA_RUNTIME_API_H__
#define CUDART_VERSION 13000

#include "driver_types.h"
#include "vector_types.h"

#include <cstddef>

cudaError_t cudaMalloc(void** devPtr, std::size_t size);
cudaError_t cudaFree(void* devPtr);
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, enum cudaMemcpyKind kind);
cudaError_t cudaDeviceSynchronize();
cudaError_t cudaGetLastError();
const char* cudaGetErrorString(cudaError_t error);
const char* cudaGetErrorName(cudaError_t error);
