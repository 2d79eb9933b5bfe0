// The calls CUDA 13 removed, which code written for older toolkits still makes: each is its
// replacement under the old name.
#include "runtime.h"

cudaError_t cudaThreadSynchronize() { return cudaDeviceSynchronize(); }

cudaError_t cudaThreadExit() { return cudaDeviceReset(); }

cudaError_t cudaThreadSetLimit(cudaLimit limit, std::size_t value) { return cudaDeviceSetLimit(limit, value); }

cudaError_t cudaThreadGetLimit(std::size_t* pValue, cudaLimit limit) { return cudaDeviceGetLimit(pValue, limit); }

cudaError_t cudaThreadSetCacheConfig(cudaFuncCache cacheConfig) { return cudaDeviceSetCacheConfig(cacheConfig); }

cudaError_t cudaThreadGetCacheConfig(cudaFuncCache* pCacheConfig) { return cudaDeviceGetCacheConfig(pCacheConfig); }
