// CPU stand-in for the CUDA runtime: what a .cu file sees, host API and device code alike.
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
// - Barrier divergence (threads that wait at a barrier others never reach) fails the launch with
//   cudaErrorLaunchFailure and a line on standard error, where a GPU hangs or goes wrong.
// - The limit of 48 KiB shared memory per block is checked for the dynamic part only: the size of
//   static __shared__ arrays is known to the compiler alone.
#pragma once

#include "cpu_runtime/qualifiers.h"
#include "cuda_runtime_api.h"
#include "device_functions.h"
#include "device_launch_parameters.h"
#include "driver_types.h"
#include "vector_types.h"

#include "cpu_runtime/launch.h"
#include "cpu_runtime/symbols.h"

#include <cstddef>

// The runtime's typed convenience form, so that callers need no casts.
template <typename T>
cudaError_t cudaMalloc(T** devPtr, std::size_t size) {
    return cudaMalloc(reinterpret_cast<void**>(devPtr), size);
}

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
