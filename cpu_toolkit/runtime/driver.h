// Private header of the runtime library: what the files of the driver API (driver_*.cpp) share.
// Each call checks what the driver checks first (cuInit, a current context), then makes the
// runtime's call on the runtime's own objects, and leaves the runtime's last error as it was, as
// NVIDIA's driver does. Not installed.
#pragma once

#include "runtime.h"

#include "cuda.h"

#include <cstdint>

namespace cpu_runtime {
namespace detail {

// The driver's code for a runtime's error: the same number where both have one, an invalid value
// for the codes only the runtime has (bad pitches, symbols, copy directions, configurations).
CUresult driverResult(cudaError_t error);

// What every call but cuInit, the version and the error texts checks first: CUDA_SUCCESS, or
// CUDA_ERROR_NOT_INITIALIZED before cuInit, or CUDA_ERROR_INVALID_CONTEXT when `needsContext` and
// the calling thread has none.
CUresult initialisedFor(bool needsContext);

// The calling thread's current context (null when it has none).
CUcontext currentContext();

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

}  // namespace detail
}  // namespace cpu_runtime
