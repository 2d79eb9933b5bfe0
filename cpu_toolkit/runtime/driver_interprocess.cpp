// The driver API's interprocess handles: the runtime's (interprocess.cpp), whose handles have the
// same bytes.
#include "driver.h"

#include <cstring>

using namespace cpu_runtime::detail;

namespace {

// Copies the bytes instead of casting, so the result is an object of its own with the right type
// and alignment. Both types must be plain data for this to hold.
template <typename To, typename From>
To sameBytes(const From& from) {
    static_assert(sizeof(To) == sizeof(From), "the driver's handles are the runtime's");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

}  // namespace

extern "C" {

CUresult cuIpcGetMemHandle(CUipcMemHandle* pHandle, CUdeviceptr dptr) {
    return inContext([&] {
        cudaIpcMemHandle_t handle;
        // A null output is passed on for the runtime to refuse; the handle is uninitialised until
        // success, so it is copied only then.
        const cudaError_t error = cudaIpcGetMemHandle(pHandle != nullptr ? &handle : nullptr, address(dptr));
        if (error == cudaSuccess)
            *pHandle = sameBytes<CUipcMemHandle>(handle);
        return error;
    });
}

CUresult cuIpcOpenMemHandle_v2(CUdeviceptr* pdptr, CUipcMemHandle handle, unsigned int Flags) {
    return inContext([&] {
        void* p = nullptr;
        const cudaError_t error =
            cudaIpcOpenMemHandle(pdptr != nullptr ? &p : nullptr, sameBytes<cudaIpcMemHandle_t>(handle), Flags);
        // Written on failure too: `p` starts null, so the caller gets the null address unless the
        // runtime set another.
        if (pdptr != nullptr)
            *pdptr = deviceAddress(p);
        return error;
    });
}

CUresult cuIpcCloseMemHandle(CUdeviceptr dptr) {
    return inContext([&] { return cudaIpcCloseMemHandle(address(dptr)); });
}

CUresult cuIpcGetEventHandle(CUipcEventHandle* pHandle, CUevent event) {
    return inContext([&] {
        cudaIpcEventHandle_t handle;
        const cudaError_t error = cudaIpcGetEventHandle(pHandle != nullptr ? &handle : nullptr, event);
        // The same rule as for memory handles: without success there are no bytes worth copying.
        if (error == cudaSuccess)
            *pHandle = sameBytes<CUipcEventHandle>(handle);
        return error;
    });
}

CUresult cuIpcOpenEventHandle(CUevent* phEvent, CUipcEventHandle handle) {
    // Only the handle is converted; events are one type in both APIs, so the runtime writes to
    // `phEvent` itself.
    return inContext([&] { return cudaIpcOpenEventHandle(phEvent, sameBytes<cudaIpcEventHandle_t>(handle)); });
}

}  // extern "C"
