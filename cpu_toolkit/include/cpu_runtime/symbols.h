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

// The device address of a variable of `symbolSize` bytes: its own, from then on taken by copies and
// launches as memory the device reaches.
void* symbolAddress(void* symbol, std::size_t symbolSize);

}  // namespace detail
}  // namespace cpu_runtime
