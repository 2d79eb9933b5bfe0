// Copies between host and device memory, and to and from __constant__ and __device__ variables.
#include "runtime.h"

#include <algorithm>
#include <cstring>

using namespace cpu_runtime::detail;

namespace {

// Large copies are shared out across the pool in slices, as a copy engine streams them; below
// a few megabytes waking the workers costs more than it saves.
void copyBytes(void* dst, const void* src, std::size_t count) {
    constexpr std::size_t slice = std::size_t(1) << 20;
    struct Copy {
        char* dst;
        const char* src;
        std::size_t count;
    } copy{static_cast<char*>(dst), static_cast<const char*>(src), count};
    const auto copySlices = [](const void* task, std::uint64_t first, std::uint64_t last) {
        const Copy& c = *static_cast<const Copy*>(task);
        const std::size_t begin = first * slice;
        const std::size_t end = std::min(c.count, last * slice);
        std::memcpy(c.dst + begin, c.src + begin, end - begin);
    };
    const std::uint64_t slices = (count + slice - 1) / slice;
    const bool overlapping = copy.dst < copy.src + count && copy.src < copy.dst + count;
    if (overlapping)
        std::memmove(dst, src, count);  // within one buffer; slices would overwrite their sources
    else if (slices < 8)
        std::memcpy(dst, src, count);
    else
        runOnPool(copySlices, &copy, slices);
}

// The real runtime's checks of a copy's pointers: a device side must lie within one live
// allocation; cudaMemcpyDefault takes each side to be device memory when it points into an
// allocation, and host memory otherwise.
bool copyWithinAllocations(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
    const auto fitsIfDevice = [&](const void* p) { return !deviceContains(p, 1) || deviceContains(p, count); };
    switch (kind) {
    case cudaMemcpyHostToHost: return true;
    case cudaMemcpyHostToDevice: return deviceContains(dst, count);
    case cudaMemcpyDeviceToHost: return deviceContains(src, count);
    case cudaMemcpyDeviceToDevice: return deviceContains(dst, count) && deviceContains(src, count);
    case cudaMemcpyDefault: return fitsIfDevice(dst) && fitsIfDevice(src);
    }
    return false;
}

// Copies `count` bytes to or from a variable of `symbolSize` bytes, starting `offset` bytes into it.
cudaError_t copySymbol(char* symbol, std::size_t symbolSize, char* other, std::size_t count, std::size_t offset,
                       cudaMemcpyKind kind, bool toSymbol) {
    if (injectedFault(Operation::memcpy))
        return fail(cudaErrorInvalidValue);
    const cudaMemcpyKind intoDevice = toSymbol ? cudaMemcpyHostToDevice : cudaMemcpyDeviceToHost;
    if (kind != intoDevice && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault)
        return fail(cudaErrorInvalidMemcpyDirection);
    const bool otherOk = other != nullptr && (kind != cudaMemcpyDeviceToDevice || deviceContains(other, count));
    if (!otherOk || offset > symbolSize || count > symbolSize - offset)
        return fail(cudaErrorInvalidValue);
    if (toSymbol)
        std::memcpy(symbol + offset, other, count);
    else
        std::memcpy(other, symbol + offset, count);
    return cudaSuccess;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

cudaError_t copyToSymbol(void* symbol, std::size_t symbolSize, const void* src, std::size_t count,
                         std::size_t offset, cudaMemcpyKind kind) {
    return copySymbol(static_cast<char*>(symbol), symbolSize, const_cast<char*>(static_cast<const char*>(src)), count,
                      offset, kind, true);
}

cudaError_t copyFromSymbol(void* dst, const void* symbol, std::size_t symbolSize, std::size_t count,
                           std::size_t offset, cudaMemcpyKind kind) {
    return copySymbol(const_cast<char*>(static_cast<const char*>(symbol)), symbolSize, static_cast<char*>(dst), count,
                      offset, kind, false);
}

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
    if (injectedFault(Operation::memcpy))
        return fail(cudaErrorInvalidValue);
    if (dst == nullptr || src == nullptr || !copyWithinAllocations(dst, src, count, kind))
        return fail(cudaErrorInvalidValue);
    copyBytes(dst, src, count);
    return cudaSuccess;
}
