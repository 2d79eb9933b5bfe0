// Private: copies to and from __constant__ and __device__ variables, which are ordinary globals.
#pragma once

#include "../driver_types.h"

#include <cstddef>

namespace cpu_runtime {
namespace detail {

// The copies to and from a variable of `symbolSize` bytes, `offset` bytes into it.
cudaError_t copyToSymbol(void* symbol, std::size_t symbolSize, const void* src, std::size_t count,
                         std::size_t offset, cudaMemcpyKind kind);
cudaError_t copyFromSymbol(void* dst, const void* symbol, std::size_t symbolSize, std::size_t count,
                           std::size_t offset, cudaMemcpyKind kind);

// The device address of a variable of `symbolSize` bytes, into `*devPtr`: its own, from then on
// taken by copies and launches as memory the device reaches.
cudaError_t symbolAddress(void** devPtr, void* symbol, std::size_t symbolSize);

// The device address of `count` bytes `offset` bytes into a variable of `symbolSize` bytes, for
// graphs' copy nodes.
cudaError_t symbolBytes(void** devPtr, void* symbol, std::size_t symbolSize, std::size_t count, std::size_t offset);

// The size of a variable, which the compiler knows, given as the runtime's calls give answers.
cudaError_t symbolSize(std::size_t* size, std::size_t bytes);

}  // namespace detail
}  // namespace cpu_runtime
