// Private header of the runtime library: what the driver API's files (driver_*.cpp) share, the
// entry of their calls and the runtime's codes in the driver's. Each call checks what the driver
// checks first (cuInit, a current context), then makes the runtime's call on the runtime's own
// objects, and leaves the runtime's last error as it was, as NVIDIA's driver does. Not installed.
#pragma once

#include "runtime.h"

#include "cuda.h"

#include <cstddef>
#include <cstdint>

namespace cpu_runtime {
namespace detail {

// The runtime's codes are the driver's where both have one; the codes only the runtime has (bad
// pitches, symbols, copy directions, configurations, channel formats) are the driver's invalid
// value.
CUresult driverResult(cudaError_t error);

// What every call but cuInit, the version and the error texts checks first: cuInit, and a current
// context where the call needs one.
CUresult initialisedFor(bool needsContext);

// The same, and that `dev` is the device.
CUresult checkDevice(CUdevice dev);

// The one context, and the calling thread's current one (null when it has none).
CUcontext primaryContext();
CUcontext currentContext();

// What a call given a context checks first: that the driver is initialised and `ctx` is the
// context, or null for the calling thread's current one.
CUresult checkContext(CUcontext ctx);

// Makes the runtime's call `call` and answers its result in the driver's code; the runtime's last
// error is left as it was.
template <typename Call>
CUresult throughRuntime(Call call) {
    const cudaError_t lastError = cudaPeekAtLastError();
    const cudaError_t error = call();
    restoreLastError(lastError);
    return driverResult(error);
}

// The same for a driver call that needs a current context.
template <typename Call>
CUresult inContext(Call call) {
    if (const CUresult r = initialisedFor(true))
        return r;
    return throughRuntime(call);
}

inline void* address(CUdeviceptr p) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(p)); }

inline CUdeviceptr deviceAddress(const void* p) {
    return static_cast<CUdeviceptr>(reinterpret_cast<std::uintptr_t>(p));
}

// The runtime's array of a CUarray, and back: the same object.
inline cudaArray_t runtimeArray(CUarray array) { return reinterpret_cast<cudaArray_t>(array); }
inline cudaMipmappedArray_t runtimeMipmappedArray(CUmipmappedArray mipmap) {
    return reinterpret_cast<cudaMipmappedArray_t>(mipmap);
}
inline CUarray driverArray(cudaArray_t array) { return reinterpret_cast<CUarray>(array); }
inline CUmipmappedArray driverMipmappedArray(cudaMipmappedArray_t mipmap) {
    return reinterpret_cast<CUmipmappedArray>(mipmap);
}

// The runtime's form of a location: the same values.
inline cudaMemLocation runtimeLocation(const CUmemLocation& location) {
    return cudaMemLocation{static_cast<cudaMemLocationType>(location.type), location.id};
}

// The runtime's parameters of a driver's copy, whose width is in elements where an array takes
// part (the source's, where both do), as cudaMemcpy3D counts it; and back, each memory side of the
// type the copy's kind says (driver_copies.cpp).
CUresult runtimeCopyOf(const CUDA_MEMCPY3D& copy, cudaMemcpy3DParms* p);
CUDA_MEMCPY3D driverCopyOf(const cudaMemcpy3DParms& p);

// The array of a live CUarray, or null (arrays.h has the array's layout).
const cudaArray* liveDriverArray(CUarray array);

// The runtime's channel format of `numChannels` (1, 2 or 4) channels of `format`: CUDA_ERROR_NOT_SUPPORTED
// for the formats that the stand-in's arrays do not hold, CUDA_ERROR_INVALID_VALUE for other counts.
CUresult channelFormatOf(CUarray_format format, unsigned numChannels, cudaChannelFormatDesc* desc);

// The driver's format and channel count of a channel format the runtime holds.
void arrayFormatOf(const cudaChannelFormatDesc& desc, CUarray_format* format, unsigned* numChannels);

// The mapping of virtual memory management that holds `p`, with its access; size 0 for none
// (driver_virtual_memory.cpp).
struct MappedRange {
    char* start = nullptr;
    std::size_t size = 0;
    CUmemAccess_flags access = CU_MEM_ACCESS_FLAGS_PROT_NONE;
};
MappedRange findMapping(const void* p);

// A call of a module, the linker or a library, which hold code for a GPU: CUDA_ERROR_NOT_SUPPORTED
// and one line on stderr that names `call` (driver_modules.cpp).
CUresult moduleNotRun(const char* call);

}  // namespace detail
}  // namespace cpu_runtime
