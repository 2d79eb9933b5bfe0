// CPU stand-in for the CUDA runtime: what a .cu file sees, host API and device code alike.
//
// Kernels compile unchanged with g++: the function qualifiers expand to nothing, the built-in
// index variables are per-worker globals, and a launch runs the grid's blocks on a pool of worker
// threads. The threads of a block run one after another; where they meet (__syncthreads(), a warp
// function), the toolkit's compiler has made each a coroutine that gives way there, or, where it
// could not, the block's threads go on as fibers that switch where they meet. __shared__
// variables are per worker, so each block has its own; __constant__ variables are ordinary
// globals.
//
// What differs from a GPU on purpose:
// - A launch runs to completion before it returns, as if followed by cudaDeviceSynchronize.
// - A bad launch (configuration, too much shared memory, a kernel argument that points into host
//   memory) is refused at the launch and its error returned by the next cudaGetLastError; a GPU
//   finds a host pointer only when the kernel uses it.
// - Divergence (threads that wait at a barrier or warp operation others never reach) fails the
//   launch with cudaErrorLaunchFailure, kept as a fault is, and a line on standard error, where a
//   GPU hangs or goes wrong.
// - A kernel's fault (an illegal address, an overflowing stack, a failed assert, the watchdog)
//   ends its launch with the GPU's code and a line on standard error; as on a GPU, the error is
//   kept for every later call until cudaDeviceReset.
// - The limit of 48 KiB shared memory per block (more for a kernel that opts in with
//   cudaFuncSetAttribute) is checked at the launch for the dynamic part only: nvcc refuses static
//   __shared__ arrays beyond it.
// - Streams are in-order handles whose work is done when the call that queues it returns (unless
//   the stream is capturing a graph, whose launch runs its nodes so); events record the host's
//   clock.
#pragma once

// The guard name of the real header, which helper headers test.
#define __CUDA_RUNTIME_H__

#include "cpu_runtime/qualifiers.h"
#include "cpu_runtime/checking_pass.h"
#include "builtin_types.h"
#include "cuda_runtime_api.h"
#include "driver_functions.h"
#include "driver_types.h"
#include "vector_types.h"

// The C library that nvcc's cuda_runtime.h brings along, which CUDA programs lean on: NULL,
// memset, printf, malloc, the math functions.
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// A C program sees the host API alone, as with the real header; what follows is C++.
#ifdef __cplusplus
#include "channel_descriptor.h"
#include "device_atomic_functions.h"
#include "device_functions.h"
#include "device_launch_parameters.h"
#include "math_functions.h"
#include "surface_indirect_functions.h"
#include "texture_indirect_functions.h"
#include "vector_functions.h"

#include "cpu_runtime/cluster.h"
#include "cpu_runtime/kernels.h"
#include "cpu_runtime/launch.h"
#include "cpu_runtime/symbols.h"
#include "cpu_runtime/warp.h"

#include <cstddef>
#include <cstdio>  // printf in kernels
#include <utility>

// The runtime's typed convenience forms, so that callers need no casts.
template <typename T>
cudaError_t cudaMalloc(T** devPtr, std::size_t size) {
    return cudaMalloc(reinterpret_cast<void**>(devPtr), size);
}
template <typename T>
cudaError_t cudaMallocManaged(T** devPtr, std::size_t size, unsigned int flags = cudaMemAttachGlobal) {
    return cudaMallocManaged(reinterpret_cast<void**>(devPtr), size, flags);
}
template <typename T>
cudaError_t cudaMallocPitch(T** devPtr, std::size_t* pitch, std::size_t width, std::size_t height) {
    return cudaMallocPitch(reinterpret_cast<void**>(devPtr), pitch, width, height);
}
template <typename T>
cudaError_t cudaMallocHost(T** ptr, std::size_t size, unsigned int flags = cudaHostAllocDefault) {
    return cudaHostAlloc(reinterpret_cast<void**>(ptr), size, flags);
}
template <typename T>
cudaError_t cudaHostAlloc(T** ptr, std::size_t size, unsigned int flags) {
    return cudaHostAlloc(reinterpret_cast<void**>(ptr), size, flags);
}
inline cudaError_t cudaEventCreate(cudaEvent_t* event, unsigned int flags) {
    return cudaEventCreateWithFlags(event, flags);
}
// Stream-ordered allocation, typed, and cudaMallocAsync from a given pool.
template <typename T>
cudaError_t cudaMallocAsync(T** devPtr, std::size_t size, cudaStream_t stream) {
    return cudaMallocAsync(reinterpret_cast<void**>(devPtr), size, stream);
}
template <typename T>
cudaError_t cudaMallocFromPoolAsync(T** ptr, std::size_t size, cudaMemPool_t memPool, cudaStream_t stream) {
    return cudaMallocFromPoolAsync(reinterpret_cast<void**>(ptr), size, memPool, stream);
}
inline cudaError_t cudaMallocAsync(void** ptr, std::size_t size, cudaMemPool_t memPool, cudaStream_t stream) {
    return cudaMallocFromPoolAsync(ptr, size, memPool, stream);
}
template <typename T>
cudaError_t cudaMallocAsync(T** ptr, std::size_t size, cudaMemPool_t memPool, cudaStream_t stream) {
    return cudaMallocFromPoolAsync(reinterpret_cast<void**>(ptr), size, memPool, stream);
}
template <typename T>
cudaError_t cudaHostGetDevicePointer(T** pDevice, void* pHost, unsigned int flags) {
    return cudaHostGetDevicePointer(reinterpret_cast<void**>(pDevice), pHost, flags);
}

// The calls that take a kernel: the kernel itself, so that it becomes known by its address.
template <typename... Params>
cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attr, void (*func)(Params...)) {
    return cudaFuncGetAttributes(attr, cpu_runtime::detail::knownKernel(func));
}
template <typename... Params>
cudaError_t cudaFuncSetAttribute(void (*func)(Params...), cudaFuncAttribute attr, int value) {
    return cudaFuncSetAttribute(cpu_runtime::detail::knownKernel(func), attr, value);
}
template <typename... Params>
cudaError_t cudaFuncSetCacheConfig(void (*func)(Params...), cudaFuncCache cacheConfig) {
    return cudaFuncSetCacheConfig(cpu_runtime::detail::knownKernel(func), cacheConfig);
}
template <typename... Params>
cudaError_t cudaFuncGetParamInfo(void (*func)(Params...), std::size_t paramIndex, std::size_t* paramOffset,
                                 std::size_t* paramSize) {
    return cudaFuncGetParamInfo(cpu_runtime::detail::knownKernel(func), paramIndex, paramOffset, paramSize);
}
template <typename... Params>
cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessor(int* numBlocks, void (*func)(Params...), int blockSize,
                                                          std::size_t dynamicSMemSize) {
    return cudaOccupancyMaxActiveBlocksPerMultiprocessor(numBlocks, cpu_runtime::detail::knownKernel(func), blockSize,
                                                         dynamicSMemSize);
}
// These take the kernel itself or its address.
template <class T>
cudaError_t cudaOccupancyMaxPotentialBlockSize(int* minGridSize, int* blockSize, T func, std::size_t dynamicSMemSize = 0,
                                               int blockSizeLimit = 0) {
    return cpu_runtime::detail::occupancyMaxPotentialBlockSize(minGridSize, blockSize,
                                                               cpu_runtime::detail::knownKernel(func),
                                                               dynamicSMemSize, blockSizeLimit, cudaOccupancyDefault);
}
template <class T>
cudaError_t cudaOccupancyMaxPotentialBlockSizeWithFlags(int* minGridSize, int* blockSize, T func,
                                                        std::size_t dynamicSMemSize = 0, int blockSizeLimit = 0,
                                                        unsigned int flags = 0) {
    return cpu_runtime::detail::occupancyMaxPotentialBlockSize(minGridSize, blockSize,
                                                               cpu_runtime::detail::knownKernel(func),
                                                               dynamicSMemSize, blockSizeLimit, flags);
}
template <typename UnaryFunction, class T>
cudaError_t cudaOccupancyMaxPotentialBlockSizeVariableSMemWithFlags(int* minGridSize, int* blockSize, T func,
                                                                    UnaryFunction blockSizeToDynamicSMemSize,
                                                                    int blockSizeLimit = 0, unsigned int flags = 0) {
    return cpu_runtime::detail::occupancyMaxPotentialBlockSize(minGridSize, blockSize,
                                                               cpu_runtime::detail::knownKernel(func),
                                                               blockSizeToDynamicSMemSize, blockSizeLimit, flags);
}
template <typename UnaryFunction, class T>
cudaError_t cudaOccupancyMaxPotentialBlockSizeVariableSMem(int* minGridSize, int* blockSize, T func,
                                                           UnaryFunction blockSizeToDynamicSMemSize,
                                                           int blockSizeLimit = 0) {
    return cudaOccupancyMaxPotentialBlockSizeVariableSMemWithFlags(minGridSize, blockSize, func,
                                                                   blockSizeToDynamicSMemSize, blockSizeLimit,
                                                                   cudaOccupancyDefault);
}
template <typename... Params>
cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(int* numBlocks, void (*func)(Params...),
                                                                   int blockSize, std::size_t dynamicSMemSize,
                                                                   unsigned int flags) {
    return cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(numBlocks, cpu_runtime::detail::knownKernel(func),
                                                                  blockSize, dynamicSMemSize, flags);
}
template <typename... Params>
cudaError_t cudaOccupancyAvailableDynamicSMemPerBlock(std::size_t* dynamicSmemSize, void (*func)(Params...),
                                                      int numBlocks, int blockSize) {
    return cudaOccupancyAvailableDynamicSMemPerBlock(dynamicSmemSize, cpu_runtime::detail::knownKernel(func),
                                                     numBlocks, blockSize);
}
template <typename... Params>
cudaError_t cudaFuncSetSharedMemConfig(void (*func)(Params...), cudaSharedMemConfig config) {
    return cudaFuncSetSharedMemConfig(cpu_runtime::detail::knownKernel(func), config);
}
template <typename... Params>
cudaError_t cudaGetFuncBySymbol(cudaFunction_t* functionPtr, void (*func)(Params...)) {
    return cudaGetFuncBySymbol(functionPtr, cpu_runtime::detail::knownKernel(func));
}
template <typename... Params>
cudaError_t cudaLaunchKernel(void (*func)(Params...), dim3 gridDim, dim3 blockDim, void** args,
                             std::size_t sharedMem = 0, cudaStream_t stream = 0) {
    return cudaLaunchKernel(cpu_runtime::detail::knownKernel(func), gridDim, blockDim, args, sharedMem, stream);
}
template <typename... Params>
cudaError_t cudaLaunchCooperativeKernel(void (*func)(Params...), dim3 gridDim, dim3 blockDim, void** args,
                                        std::size_t sharedMem = 0, cudaStream_t stream = 0) {
    return cudaLaunchCooperativeKernel(cpu_runtime::detail::knownKernel(func), gridDim, blockDim, args, sharedMem,
                                       stream);
}

// Batches of copies and of prefetches, typed, and with one attribute or location for all.
template <typename T, typename U>
cudaError_t cudaMemcpyBatchAsync(T* const* dsts, U* const* srcs, const std::size_t* sizes, std::size_t count,
                                 cudaMemcpyAttributes* attrs, std::size_t* attrsIdxs, std::size_t numAttrs,
                                 cudaStream_t hStream) {
    return cudaMemcpyBatchAsync(reinterpret_cast<void* const*>(dsts), reinterpret_cast<const void* const*>(srcs),
                                sizes, count, attrs, attrsIdxs, numAttrs, hStream);
}
template <typename T, typename U>
cudaError_t cudaMemcpyBatchAsync(T* const* dsts, U* const* srcs, const std::size_t* sizes, std::size_t count,
                                 cudaMemcpyAttributes attr, cudaStream_t hStream) {
    std::size_t attrsIdxs = 0;
    return cudaMemcpyBatchAsync(dsts, srcs, sizes, count, &attr, &attrsIdxs, 1, hStream);
}
template <typename T>
cudaError_t cudaMemPrefetchBatchAsync(T** dptrs, std::size_t* sizes, std::size_t count, cudaMemLocation* prefetchLocs,
                                      std::size_t* prefetchLocIdxs, std::size_t numPrefetchLocs,
                                      unsigned long long flags, cudaStream_t hStream) {
    return cudaMemPrefetchBatchAsync(reinterpret_cast<void**>(dptrs), sizes, count, prefetchLocs, prefetchLocIdxs,
                                     numPrefetchLocs, flags, hStream);
}
template <typename T>
cudaError_t cudaMemPrefetchBatchAsync(T** dptrs, std::size_t* sizes, std::size_t count, cudaMemLocation prefetchLoc,
                                      unsigned long long flags, cudaStream_t hStream) {
    std::size_t prefetchLocIdxs = 0;
    return cudaMemPrefetchBatchAsync(dptrs, sizes, count, &prefetchLoc, &prefetchLocIdxs, 1, flags, hStream);
}
template <typename T>
cudaError_t cudaMemDiscardAndPrefetchBatchAsync(T** dptrs, std::size_t* sizes, std::size_t count,
                                                cudaMemLocation* prefetchLocs, std::size_t* prefetchLocIdxs,
                                                std::size_t numPrefetchLocs, unsigned long long flags,
                                                cudaStream_t hStream) {
    return cudaMemDiscardAndPrefetchBatchAsync(reinterpret_cast<void**>(dptrs), sizes, count, prefetchLocs,
                                               prefetchLocIdxs, numPrefetchLocs, flags, hStream);
}
template <typename T>
cudaError_t cudaMemDiscardAndPrefetchBatchAsync(T** dptrs, std::size_t* sizes, std::size_t count,
                                                cudaMemLocation prefetchLoc, unsigned long long flags,
                                                cudaStream_t hStream) {
    std::size_t prefetchLocIdxs = 0;
    return cudaMemDiscardAndPrefetchBatchAsync(dptrs, sizes, count, &prefetchLoc, &prefetchLocIdxs, 1, flags,
                                               hStream);
}
template <typename T>
cudaError_t cudaStreamAttachMemAsync(cudaStream_t stream, T* devPtr, std::size_t length = 0,
                                     unsigned int flags = cudaMemAttachSingle) {
    return cudaStreamAttachMemAsync(stream, static_cast<void*>(devPtr), length, flags);
}
// A launch with attributes, of the kernel itself with its arguments, converted to the kernel's
// parameter types as in a call.
template <typename... ExpTypes, typename... ActTypes>
cudaError_t cudaLaunchKernelEx(const cudaLaunchConfig_t* config, void (*kernel)(ExpTypes...), ActTypes&&... args) {
    return [&](ExpTypes... coercedArgs) {
        void* pArgs[] = {&coercedArgs..., nullptr};
        return cudaLaunchKernelExC(config, cpu_runtime::detail::knownKernel(kernel), pArgs);
    }(std::forward<ActTypes>(args)...);
}
template <class T>
cudaError_t cudaOccupancyMaxPotentialClusterSize(int* clusterSize, T* func, const cudaLaunchConfig_t* config) {
    return cudaOccupancyMaxPotentialClusterSize(clusterSize, cpu_runtime::detail::knownKernel(func), config);
}
template <class T>
cudaError_t cudaOccupancyMaxActiveClusters(int* numClusters, T* func, const cudaLaunchConfig_t* config) {
    return cudaOccupancyMaxActiveClusters(numClusters, cpu_runtime::detail::knownKernel(func), config);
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
template <typename T>
cudaError_t cudaMemcpyToSymbolAsync(const T& symbol, const void* src, std::size_t count, std::size_t offset = 0,
                                    cudaMemcpyKind kind = cudaMemcpyHostToDevice, cudaStream_t stream = 0) {
    if (const cudaError_t error = cudaStreamQuery(stream); error != cudaSuccess)
        return error;
    return cudaMemcpyToSymbol(symbol, src, count, offset, kind);
}
template <typename T>
cudaError_t cudaMemcpyFromSymbolAsync(void* dst, const T& symbol, std::size_t count, std::size_t offset = 0,
                                      cudaMemcpyKind kind = cudaMemcpyDeviceToHost, cudaStream_t stream = 0) {
    if (const cudaError_t error = cudaStreamQuery(stream); error != cudaSuccess)
        return error;
    return cudaMemcpyFromSymbol(dst, symbol, count, offset, kind);
}

// Graphs' copies to and from a variable: 1-D copies of its bytes, taken by the variable itself,
// as cudaMemcpyToSymbol takes it.
template <typename T>
cudaError_t cudaGraphAddMemcpyNodeToSymbol(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                           const cudaGraphNode_t* pDependencies, size_t numDependencies,
                                           const T& symbol, const void* src, size_t count, size_t offset,
                                           cudaMemcpyKind kind) {
    void* dst = nullptr;
    if (const cudaError_t error =
            cpu_runtime::detail::symbolBytes(&dst, const_cast<T*>(&symbol), sizeof(T), count, offset))
        return error;
    return cudaGraphAddMemcpyNode1D(pGraphNode, graph, pDependencies, numDependencies, dst, src, count, kind);
}
template <typename T>
cudaError_t cudaGraphAddMemcpyNodeFromSymbol(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                             const cudaGraphNode_t* pDependencies, size_t numDependencies, void* dst,
                                             const T& symbol, size_t count, size_t offset, cudaMemcpyKind kind) {
    void* src = nullptr;
    if (const cudaError_t error =
            cpu_runtime::detail::symbolBytes(&src, const_cast<T*>(&symbol), sizeof(T), count, offset))
        return error;
    return cudaGraphAddMemcpyNode1D(pGraphNode, graph, pDependencies, numDependencies, dst, src, count, kind);
}
template <typename T>
cudaError_t cudaGraphMemcpyNodeSetParamsToSymbol(cudaGraphNode_t node, const T& symbol, const void* src, size_t count,
                                                 size_t offset, cudaMemcpyKind kind) {
    void* dst = nullptr;
    if (const cudaError_t error =
            cpu_runtime::detail::symbolBytes(&dst, const_cast<T*>(&symbol), sizeof(T), count, offset))
        return error;
    return cudaGraphMemcpyNodeSetParams1D(node, dst, src, count, kind);
}
template <typename T>
cudaError_t cudaGraphMemcpyNodeSetParamsFromSymbol(cudaGraphNode_t node, void* dst, const T& symbol, size_t count,
                                                   size_t offset, cudaMemcpyKind kind) {
    void* src = nullptr;
    if (const cudaError_t error =
            cpu_runtime::detail::symbolBytes(&src, const_cast<T*>(&symbol), sizeof(T), count, offset))
        return error;
    return cudaGraphMemcpyNodeSetParams1D(node, dst, src, count, kind);
}
template <typename T>
cudaError_t cudaGraphExecMemcpyNodeSetParamsToSymbol(cudaGraphExec_t hGraphExec, cudaGraphNode_t node, const T& symbol,
                                                     const void* src, size_t count, size_t offset,
                                                     cudaMemcpyKind kind) {
    void* dst = nullptr;
    if (const cudaError_t error =
            cpu_runtime::detail::symbolBytes(&dst, const_cast<T*>(&symbol), sizeof(T), count, offset))
        return error;
    return cudaGraphExecMemcpyNodeSetParams1D(hGraphExec, node, dst, src, count, kind);
}
template <typename T>
cudaError_t cudaGraphExecMemcpyNodeSetParamsFromSymbol(cudaGraphExec_t hGraphExec, cudaGraphNode_t node, void* dst,
                                                       const T& symbol, size_t count, size_t offset,
                                                       cudaMemcpyKind kind) {
    void* src = nullptr;
    if (const cudaError_t error =
            cpu_runtime::detail::symbolBytes(&src, const_cast<T*>(&symbol), sizeof(T), count, offset))
        return error;
    return cudaGraphExecMemcpyNodeSetParams1D(hGraphExec, node, dst, src, count, kind);
}

// A device-updatable kernel node's argument bytes from a value.
template <typename T>
cudaError_t cudaGraphKernelNodeSetParam(cudaGraphDeviceNode_t node, size_t offset, const T& value) {
    return cudaGraphKernelNodeSetParam(node, offset, &value, sizeof(T));
}

// A user object that deletes the object it wraps when its last reference goes.
template <typename T>
cudaError_t cudaUserObjectCreate(cudaUserObject_t* object_out, T* objectToWrap, unsigned int initialRefcount,
                                 unsigned int flags) {
    const cudaHostFn_t destroy = [](void* object) { delete static_cast<T*>(object); };
    return cudaUserObjectCreate(object_out, objectToWrap, destroy, initialRefcount, flags);
}
template <typename T>
cudaError_t cudaUserObjectCreate(cudaUserObject_t* object_out, T* objectToWrap, unsigned int initialRefcount,
                                 cudaUserObjectFlags flags) {
    return cudaUserObjectCreate(object_out, objectToWrap, initialRefcount, static_cast<unsigned int>(flags));
}

// The forms of graph calls that CUDA 12 replaced and C++ code still makes: instantiation with an
// error node and a log, which stay empty, and an update that answers with its result alone.
inline cudaError_t cudaGraphInstantiate(cudaGraphExec_t* pGraphExec, cudaGraph_t graph, cudaGraphNode_t* pErrorNode,
                                        char* pLogBuffer, size_t bufferSize) {
    (void)pErrorNode;
    (void)pLogBuffer;
    (void)bufferSize;
    return cudaGraphInstantiate(pGraphExec, graph, 0);
}
inline cudaError_t cudaGraphExecUpdate(cudaGraphExec_t hGraphExec, cudaGraph_t hGraph, cudaGraphNode_t* hErrorNode_out,
                                       cudaGraphExecUpdateResult* updateResult_out) {
    cudaGraphExecUpdateResultInfo info{};
    const cudaError_t status = cudaGraphExecUpdate(hGraphExec, hGraph, &info);
    if (hErrorNode_out != nullptr)
        *hErrorNode_out = info.errorNode;
    if (updateResult_out != nullptr)
        *updateResult_out = info.result;
    return status;
}

// A variable's device address is its address: device and host share one address space.
template <typename T>
cudaError_t cudaGetSymbolAddress(void** devPtr, const T& symbol) {
    return cpu_runtime::detail::symbolAddress(devPtr, const_cast<T*>(&symbol), sizeof(T));
}
template <typename T>
cudaError_t cudaGetSymbolSize(std::size_t* size, const T& symbol) {
    return cpu_runtime::detail::symbolSize(size, sizeof symbol);
}

// The form CUDA 13 replaced by the one with a cudaMemLocation: a device, or cudaCpuDeviceId for
// the host. It warns at compile time, as the calls of cuda_runtime_api.h that CUDA 13 removed do.
__attribute__((deprecated("removed in CUDA 13; use cudaMemPrefetchAsync(devPtr, count, cudaMemLocation, flags, "
                           "stream)"))) inline cudaError_t
cudaMemPrefetchAsync(const void* devPtr, std::size_t count, int dstDevice, cudaStream_t stream = 0) {
    const cudaMemLocation location = dstDevice == cudaCpuDeviceId
                                         ? cudaMemLocation{cudaMemLocationTypeHost, 0}
                                         : cudaMemLocation{cudaMemLocationTypeDevice, dstDevice};
    return cudaMemPrefetchAsync(devPtr, count, location, 0, stream);
}
#endif  // __cplusplus

CPU_RUNTIME_DEVICE_API_END
#if defined(__clang__) && defined(__CUDA__)
// What clang's front end calls for a launch's configuration, in the checking pass.
extern "C" unsigned __cudaPushCallConfiguration(dim3 gridDim, dim3 blockDim, std::size_t sharedMem = 0,
                                                cudaStream_t stream = 0);
#endif
