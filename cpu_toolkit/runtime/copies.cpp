// Copies between host and device memory, and to and from __constant__ and __device__ variables;
// fills of device memory. Work queued on a stream is done before the call returns.
#include "graphs.h"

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

// The real runtime's checks of one side of a copy, `span` bytes from `p`: a device side must lie
// within one live range; cudaMemcpyDefault takes a side to be device memory when it points into
// one, and host memory otherwise.
bool sideFits(const void* p, std::size_t span, cudaMemcpyKind kind, bool isSource) {
    if (p == nullptr)
        return false;
    switch (kind) {
    case cudaMemcpyHostToHost: return true;
    case cudaMemcpyHostToDevice: return isSource || deviceContains(p, span);
    case cudaMemcpyDeviceToHost: return !isSource || deviceContains(p, span);
    case cudaMemcpyDeviceToDevice: return deviceContains(p, span);
    case cudaMemcpyDefault: return !deviceContains(p, 1) || deviceContains(p, span);
    }
    return false;
}

bool validKind(cudaMemcpyKind kind) { return kind >= cudaMemcpyHostToHost && kind <= cudaMemcpyDefault; }

// The rows of a pitched copy, or of a fill, span this many bytes from the first.
std::size_t spanOfRows(std::size_t pitch, std::size_t width, std::size_t height) {
    return pitch * (height - 1) + width;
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

// A copy of `count` bytes, once the call is entered.
cudaError_t copyLinear(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
    if (injectedFault(Operation::memcpy))
        return fail(cudaErrorInvalidValue);
    if (!validKind(kind))
        return fail(cudaErrorInvalidMemcpyDirection);
    if (count == 0)
        return cudaSuccess;
    if (!sideFits(dst, count, kind, false) || !sideFits(src, count, kind, true))
        return fail(cudaErrorInvalidValue);
    copyBytes(dst, src, count);
    return cudaSuccess;
}

// The start of slice `z` of pitched memory, `ysize` rows of `pitch` bytes each.
char* slice(cudaPitchedPtr p, std::size_t z) { return static_cast<char*>(p.ptr) + z * p.pitch * p.ysize; }

}  // namespace

namespace cpu_runtime {
namespace detail {

cudaError_t copyToSymbol(void* symbol, std::size_t symbolSize, const void* src, std::size_t count,
                         std::size_t offset, cudaMemcpyKind kind) {
    return enterCall([&] {
        return copySymbol(static_cast<char*>(symbol), symbolSize, const_cast<char*>(static_cast<const char*>(src)),
                          count, offset, kind, true);
    });
}

cudaError_t copyFromSymbol(void* dst, const void* symbol, std::size_t symbolSize, std::size_t count,
                           std::size_t offset, cudaMemcpyKind kind) {
    return enterCall([&] {
        return copySymbol(const_cast<char*>(static_cast<const char*>(symbol)), symbolSize, static_cast<char*>(dst),
                          count, offset, kind, false);
    });
}

cudaError_t symbolAddress(void** devPtr, void* symbol, std::size_t symbolSize) {
    return enterCall([&] {
        if (devPtr == nullptr)
            return fail(cudaErrorInvalidValue);
        if (!deviceContains(symbol, symbolSize))
            registerHostMemory(symbol, symbolSize);
        *devPtr = symbol;
        return cudaSuccess;
    });
}

cudaError_t symbolBytes(void** devPtr, void* symbol, std::size_t symbolSize, std::size_t count, std::size_t offset) {
    return enterCall([&] {
        if (offset > symbolSize || count > symbolSize - offset)
            return fail(cudaErrorInvalidValue);
        const cudaError_t error = symbolAddress(devPtr, symbol, symbolSize);
        if (error == cudaSuccess)
            *devPtr = static_cast<char*>(*devPtr) + offset;
        return error;
    });
}

cudaError_t symbolSize(std::size_t* size, std::size_t bytes) {
    return enterCall([&] {
        if (size == nullptr)
            return fail(cudaErrorInvalidValue);
        *size = bytes;
        return cudaSuccess;
    });
}

}  // namespace detail
}  // namespace cpu_runtime

// On the legacy stream, which waits for every other.
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
    return enterCall([&] {
        if (const cudaError_t refused = refuseUnsafeCall())
            return refused;
        return copyLinear(dst, src, count, kind);
    });
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind, cudaStream_t stream) {
    return enterCall([&] {
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        cudaError_t result = cudaSuccess;
        if (captureWork(stream, copyParameters(dst, count, src, count, count, 1, kind), &result))
            return result;
        return copyLinear(dst, src, count, kind);
    });
}

// A row is at most its pitch wide, and the rows' span must lie where a copy of it could go.
cudaError_t cudaMemcpy2D(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                         std::size_t height, cudaMemcpyKind kind) {
    return enterCall([&] {
        if (!validKind(kind))
            return fail(cudaErrorInvalidMemcpyDirection);
        if (width == 0 || height == 0)
            return cudaSuccess;
        const std::size_t maxPitch = deviceProperties().memPitch;
        if (width > dpitch || width > spitch || dpitch > maxPitch || spitch > maxPitch)
            return fail(cudaErrorInvalidPitchValue);
        if (injectedFault(Operation::memcpy))
            return fail(cudaErrorInvalidValue);
        if (!sideFits(dst, spanOfRows(dpitch, width, height), kind, false) ||
            !sideFits(src, spanOfRows(spitch, width, height), kind, true))
            return fail(cudaErrorInvalidValue);
        for (std::size_t row = 0; row < height; ++row)
            std::memmove(static_cast<char*>(dst) + row * dpitch, static_cast<const char*>(src) + row * spitch, width);
        return cudaSuccess;
    });
}

cudaError_t cudaMemcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                              std::size_t height, cudaMemcpyKind kind, cudaStream_t stream) {
    return enterCall([&] {
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        cudaError_t result = cudaSuccess;
        if (captureWork(stream, copyParameters(dst, dpitch, src, spitch, width, height, kind), &result))
            return result;
        return cudaMemcpy2D(dst, dpitch, src, spitch, width, height, kind);
    });
}

// A copy between the memory of two devices, where both must be device 0.
cudaError_t cudaMemcpyPeer(void* dst, int dstDevice, const void* src, int srcDevice, std::size_t count) {
    return enterCall([&] {
        if (dstDevice != 0 || srcDevice != 0)
            return fail(cudaErrorInvalidDevice);
        return cudaMemcpy(dst, src, count, cudaMemcpyDeviceToDevice);
    });
}

cudaError_t cudaMemcpyPeerAsync(void* dst, int dstDevice, const void* src, int srcDevice, std::size_t count,
                                cudaStream_t stream) {
    return enterCall([&] {
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        return cudaMemcpyPeer(dst, dstDevice, src, srcDevice, count);
    });
}

// Fills `height` rows of `width` bytes, `pitch` apart, which must lie within memory the device reaches.
cudaError_t cudaMemset2D(void* devPtr, std::size_t pitch, int value, std::size_t width, std::size_t height) {
    return enterCall([&] {
        if (width == 0 || height == 0)
            return cudaSuccess;
        if (width > pitch)
            return fail(cudaErrorInvalidPitchValue);
        if (!deviceContains(devPtr, spanOfRows(pitch, width, height)))
            return fail(cudaErrorInvalidValue);
        for (std::size_t row = 0; row < height; ++row)
            std::memset(static_cast<char*>(devPtr) + row * pitch, value, width);
        return cudaSuccess;
    });
}

cudaError_t cudaMemset2DAsync(void* devPtr, std::size_t pitch, int value, std::size_t width, std::size_t height,
                              cudaStream_t stream) {
    return enterCall([&] {
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        return cudaMemset2D(devPtr, pitch, value, width, height);
    });
}

// Fills `extent` (its width in bytes) of pitched memory, slice after slice, `ysize` rows apart.
cudaError_t cudaMemset3D(cudaPitchedPtr pitchedDevPtr, int value, cudaExtent extent) {
    return enterCall([&] {
        if (extent.depth > 1 && pitchedDevPtr.ysize < extent.height)
            return fail(cudaErrorInvalidValue);
        for (std::size_t z = 0; z < extent.depth; ++z)
            if (const cudaError_t error = cudaMemset2D(slice(pitchedDevPtr, z), pitchedDevPtr.pitch, value,
                                                       extent.width, extent.height))
                return error;
        return cudaSuccess;
    });
}

// A capture takes a memset node for each slice, one after the other.
cudaError_t cudaMemset3DAsync(cudaPitchedPtr pitchedDevPtr, int value, cudaExtent extent, cudaStream_t stream) {
    return enterCall([&] {
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        if (extent.depth > 1 && pitchedDevPtr.ysize < extent.height)
            return fail(cudaErrorInvalidValue);
        cudaError_t result = cudaSuccess;
        for (std::size_t z = 0; z < extent.depth && result == cudaSuccess; ++z) {
            const cudaMemsetParams fill{slice(pitchedDevPtr, z), pitchedDevPtr.pitch, unsigned(value), 1,
                                        extent.width, extent.height};
            if (!captureWork(stream, fill, &result))
                return cudaMemset3D(pitchedDevPtr, value, extent);
        }
        return result;
    });
}

cudaError_t cudaMemset(void* devPtr, int value, std::size_t count) {
    return enterCall([&] {
        if (const cudaError_t refused = refuseUnsafeCall())
            return refused;
        return cudaMemset2D(devPtr, count, value, count, 1);
    });
}

cudaError_t cudaMemsetAsync(void* devPtr, int value, std::size_t count, cudaStream_t stream) {
    return enterCall([&] {
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        cudaError_t result = cudaSuccess;
        if (captureWork(stream, cudaMemsetParams{devPtr, count, unsigned(value), 1, count, 1}, &result))
            return result;
        return cudaMemset2D(devPtr, count, value, count, 1);
    });
}
