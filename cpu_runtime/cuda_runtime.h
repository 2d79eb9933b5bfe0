// CPU stand-in for the part of the CUDA runtime API that the programs and kernels of their kind use.
//
// Kernels compile unchanged with g++: the function qualifiers expand to nothing, the built-in
// index variables are per-worker globals, and a launch runs the grid's blocks on a pool of worker
// threads. The threads of a block run one after another; when one reaches __syncthreads(), the
// block's threads go on as fibers that switch at each barrier. __shared__ variables are per
// worker, so each block has its own; __constant__ variables are ordinary globals.
//
// What differs from a GPU on purpose:
// - A launch runs to completion before it returns, as if followed by cudaDeviceSynchronize.
// - A bad launch (configuration, too much shared memory, a kernel argument that does not point
//   into device memory) is refused at the launch and its error returned by the next
//   cudaGetLastError; a GPU finds a bad pointer only when the kernel uses it, and then keeps the
//   error for every later call.
// - Dynamic shared memory is declared with DYNAMIC_SHARED(type, name) (launch.h), not with
//   `extern __shared__`: C++ cannot bind a block-scope extern array to per-launch storage.
// - Barrier divergence (threads that wait at a barrier others never reach) fails the launch with
//   cudaErrorLaunchFailure and a line on standard error, where a GPU hangs or goes wrong.
// - The limit of 48 KiB shared memory per block is checked for the dynamic part only: the size of
//   static __shared__ arrays is known to the compiler alone.
#pragma once

#include "device_atomic_functions.h"
#include "device_functions.h"
#include "math_functions.h"
#include "vector_functions.h"
#include "vector_types.h"

#include <cstddef>
#include <cstdio>  // printf in kernels

#define __global__
#define __device__
#define __host__
#define __constant__
// thread_local at block scope is also static: one array per worker, so blocks that run at the same
// time on different workers each have their own, and all fibers of a block share it.
#define __shared__ thread_local
#define __syncthreads() cpu_runtime::detail::syncThreads(__FILE__, __LINE__)


// NVIDIA's numeric codes, for the errors this stand-in can raise.
enum cudaError_t {
    cudaSuccess = 0,
    cudaErrorInvalidValue = 1,
    cudaErrorMemoryAllocation = 2,
    cudaErrorInvalidConfiguration = 9,
    cudaErrorInvalidMemcpyDirection = 21,
    cudaErrorNoDevice = 100,
    cudaErrorIllegalAddress = 700,
    cudaErrorLaunchOutOfResources = 701,
    cudaErrorLaunchFailure = 719,
};
using cudaError = cudaError_t;

enum cudaMemcpyKind {
    cudaMemcpyHostToHost = 0,
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3,
    cudaMemcpyDefault = 4,
};

cudaError_t cudaMalloc(void** devPtr, std::size_t size);
cudaError_t cudaFree(void* devPtr);
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind);
cudaError_t cudaDeviceSynchronize();
cudaError_t cudaGetLastError();
const char* cudaGetErrorString(cudaError_t error);

// The runtime's typed convenience form, so that callers need no casts.
template <typename T>
cudaError_t cudaMalloc(T** devPtr, std::size_t size) {
    return cudaMalloc(reinterpret_cast<void**>(devPtr), size);
}

// Built-in variables of the GPU thread that is running, set by the launch on each worker.
inline thread_local uint3 threadIdx;
inline thread_local uint3 blockIdx;
inline thread_local dim3 blockDim;
inline thread_local dim3 gridDim;


#include "detail/launch.h"

// Copies to and from a __constant__ (or __device__) variable, bounded by its size.
template <typename T>
cudaError_t cudaMemcpyToSymbol(const T& symbol, const void* src, std::size_t count, std::size_t offset = 0,
                               cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
    return cpu_runtime::detail::copyToSymbol(const_cast<T*>(&symbol), sizeof(T), src, count, offset, kind);
}
template <typename T>
cudaError_t cudaMemcpyFromSymbol(void* dst, const T& symbol, std::size_t count, std::size_t offset = 0,
                                 cudaMemcpyKind kind = cudaMemcpyDeviceToHost) {
    return cpu_runtime::detail::copyFromSymbol(dst, &symbol, sizeof(T), count, offset, kind);
}
