// The calling thread's last error, the kept error of a faulted kernel, what refuses every call (a
// kept error, a fork), and the one table of error codes with their names and texts.
#include "runtime.h"

#include <pthread.h>

namespace {

thread_local cudaError_t lastError = cudaSuccess;
std::atomic<cudaError_t> keptError{cudaSuccess};
std::atomic<bool> inForkedChild{false};

struct ErrorText {
    cudaError_t code;
    const char* name;
    const char* text;
    bool sticky;  // a kernel's fault, which a GPU keeps until its context is reset
};

// The real runtime's names and texts.
constexpr ErrorText errorTexts[] = {
    {cudaSuccess, "cudaSuccess", "no error", false},
    {cudaErrorInvalidValue, "cudaErrorInvalidValue", "invalid argument", false},
    {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation", "out of memory", false},
    {cudaErrorInitializationError, "cudaErrorInitializationError", "initialization error", false},
    {cudaErrorCudartUnloading, "cudaErrorCudartUnloading", "driver shutting down", false},
    {cudaErrorProfilerDisabled, "cudaErrorProfilerDisabled",
     "profiler disabled while using external profiling tool", false},
    {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration", "invalid configuration argument", false},
    {cudaErrorInvalidPitchValue, "cudaErrorInvalidPitchValue", "invalid pitch argument", false},
    {cudaErrorInvalidSymbol, "cudaErrorInvalidSymbol", "invalid device symbol", false},
    {cudaErrorInvalidHostPointer, "cudaErrorInvalidHostPointer", "invalid host pointer", false},
    {cudaErrorInvalidDevicePointer, "cudaErrorInvalidDevicePointer", "invalid device pointer", false},
    {cudaErrorInvalidTexture, "cudaErrorInvalidTexture", "invalid texture reference", false},
    {cudaErrorInvalidChannelDescriptor, "cudaErrorInvalidChannelDescriptor", "invalid channel descriptor", false},
    {cudaErrorInvalidMemcpyDirection, "cudaErrorInvalidMemcpyDirection", "invalid copy direction for memcpy", false},
    {cudaErrorInvalidFilterSetting, "cudaErrorInvalidFilterSetting",
     "linear filtering not supported for non-float type", false},
    {cudaErrorInvalidNormSetting, "cudaErrorInvalidNormSetting",
     "read as normalized float not supported for 32-bit non float type", false},
    {cudaErrorInsufficientDriver, "cudaErrorInsufficientDriver",
     "CUDA driver version is insufficient for CUDA runtime version", false},
    {cudaErrorCallRequiresNewerDriver, "cudaErrorCallRequiresNewerDriver",
     "API call is not supported in the installed CUDA driver", false},
    {cudaErrorInvalidSurface, "cudaErrorInvalidSurface", "invalid surface reference", false},
    {cudaErrorDevicesUnavailable, "cudaErrorDevicesUnavailable",
     "CUDA-capable device(s) is/are busy or unavailable", false},
    {cudaErrorMissingConfiguration, "cudaErrorMissingConfiguration",
     "__global__ function call is not configured", false},
    {cudaErrorLaunchMaxDepthExceeded, "cudaErrorLaunchMaxDepthExceeded",
     "launch would exceed maximum depth of nested launches", false},
    {cudaErrorInvalidDeviceFunction, "cudaErrorInvalidDeviceFunction", "invalid device function", false},
    {cudaErrorNoDevice, "cudaErrorNoDevice", "no CUDA-capable device is detected", false},
    {cudaErrorInvalidDevice, "cudaErrorInvalidDevice", "invalid device ordinal", false},
    {cudaErrorStartupFailure, "cudaErrorStartupFailure", "startup failure in cuda runtime", false},
    {cudaErrorInvalidKernelImage, "cudaErrorInvalidKernelImage", "device kernel image is invalid", false},
    {cudaErrorDeviceUninitialized, "cudaErrorDeviceUninitialized", "invalid device context", false},
    {cudaErrorMapBufferObjectFailed, "cudaErrorMapBufferObjectFailed", "mapping of buffer object failed", false},
    {cudaErrorNoKernelImageForDevice, "cudaErrorNoKernelImageForDevice",
     "no kernel image is available for execution on the device", false},
    {cudaErrorECCUncorrectable, "cudaErrorECCUncorrectable", "uncorrectable ECC error encountered", true},
    {cudaErrorUnsupportedLimit, "cudaErrorUnsupportedLimit", "limit is not supported on this architecture", false},
    {cudaErrorPeerAccessUnsupported, "cudaErrorPeerAccessUnsupported",
     "peer access is not supported between these two devices", false},
    {cudaErrorInvalidResourceHandle, "cudaErrorInvalidResourceHandle", "invalid resource handle", false},
    {cudaErrorIllegalState, "cudaErrorIllegalState", "the operation cannot be performed in the present state", false},
    {cudaErrorSymbolNotFound, "cudaErrorSymbolNotFound", "named symbol not found", false},
    {cudaErrorNotReady, "cudaErrorNotReady", "device not ready", false},
    {cudaErrorIllegalAddress, "cudaErrorIllegalAddress", "an illegal memory access was encountered", true},
    {cudaErrorLaunchOutOfResources, "cudaErrorLaunchOutOfResources", "too many resources requested for launch", false},
    {cudaErrorLaunchTimeout, "cudaErrorLaunchTimeout", "the launch timed out and was terminated", true},
    {cudaErrorPeerAccessAlreadyEnabled, "cudaErrorPeerAccessAlreadyEnabled", "peer access is already enabled", false},
    {cudaErrorPeerAccessNotEnabled, "cudaErrorPeerAccessNotEnabled", "peer access has not been enabled", false},
    {cudaErrorContextIsDestroyed, "cudaErrorContextIsDestroyed", "context is destroyed", false},
    {cudaErrorAssert, "cudaErrorAssert", "device-side assert triggered", true},
    {cudaErrorTooManyPeers, "cudaErrorTooManyPeers", "peer mapping resources exhausted", false},
    {cudaErrorHostMemoryAlreadyRegistered, "cudaErrorHostMemoryAlreadyRegistered",
     "part or all of the requested memory range is already mapped", false},
    {cudaErrorHostMemoryNotRegistered, "cudaErrorHostMemoryNotRegistered",
     "pointer does not correspond to a registered memory region", false},
    {cudaErrorHardwareStackError, "cudaErrorHardwareStackError", "hardware stack error", true},
    {cudaErrorIllegalInstruction, "cudaErrorIllegalInstruction", "an illegal instruction was encountered", true},
    {cudaErrorMisalignedAddress, "cudaErrorMisalignedAddress", "misaligned address", true},
    {cudaErrorInvalidAddressSpace, "cudaErrorInvalidAddressSpace",
     "operation not supported on global/shared address space", true},
    {cudaErrorInvalidPc, "cudaErrorInvalidPc", "invalid program counter", true},
    // Raised here by the stand-in's own checks of barriers, where a GPU would hang or go wrong, and
    // for an integer division by zero, which the processor traps.
    {cudaErrorLaunchFailure, "cudaErrorLaunchFailure", "unspecified launch failure", true},
    {cudaErrorCooperativeLaunchTooLarge, "cudaErrorCooperativeLaunchTooLarge",
     "too many blocks in cooperative launch", false},
    {cudaErrorNotPermitted, "cudaErrorNotPermitted", "operation not permitted", false},
    {cudaErrorNotSupported, "cudaErrorNotSupported", "operation not supported", false},
    {cudaErrorStreamCaptureUnsupported, "cudaErrorStreamCaptureUnsupported",
     "operation not permitted when stream is capturing", false},
    {cudaErrorStreamCaptureInvalidated, "cudaErrorStreamCaptureInvalidated",
     "operation failed due to a previous error during capture", false},
    {cudaErrorStreamCaptureMerge, "cudaErrorStreamCaptureMerge",
     "operation would result in a merge of separate capture sequences", false},
    {cudaErrorStreamCaptureUnmatched, "cudaErrorStreamCaptureUnmatched",
     "capture was not ended in the same stream as it began", false},
    {cudaErrorStreamCaptureUnjoined, "cudaErrorStreamCaptureUnjoined", "capturing stream has unjoined work", false},
    {cudaErrorStreamCaptureIsolation, "cudaErrorStreamCaptureIsolation",
     "dependency created on uncaptured work in another stream", false},
    {cudaErrorStreamCaptureImplicit, "cudaErrorStreamCaptureImplicit",
     "operation would make the legacy stream depend on a capturing blocking stream", false},
    {cudaErrorCapturedEvent, "cudaErrorCapturedEvent",
     "operation not permitted on an event last recorded in a capturing stream", false},
    {cudaErrorStreamCaptureWrongThread, "cudaErrorStreamCaptureWrongThread",
     "attempt to terminate a thread-local capture sequence from another thread", false},
    {cudaErrorGraphExecUpdateFailure, "cudaErrorGraphExecUpdateFailure",
     "the graph update was not performed because it included changes which violated constraints specific to "
     "instantiated graph update",
     false},
    {cudaErrorInvalidClusterSize, "cudaErrorInvalidClusterSize",
     "a kernel launch error has occurred due to cluster misconfiguration", false},
    {cudaErrorUnknown, "cudaErrorUnknown", "unknown error", false},
};

const ErrorText* find(cudaError_t error) {
    for (const ErrorText& e : errorTexts)
        if (e.code == error)
            return &e;
    return nullptr;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

cudaError_t fail(cudaError_t error) {
    const ErrorText* e = find(error);
    cudaError_t none = cudaSuccess;
    if (e != nullptr && e->sticky)
        keptError.compare_exchange_strong(none, error);
    lastError = error;
    return error;
}

void restoreLastError(cudaError_t error) { lastError = error; }

cudaError_t callRefusal() {
    // Registered at the first call: a fork before it leaves a child that may start the runtime
    // afresh.
    static const int forksWatched = pthread_atfork(nullptr, nullptr, [] { inForkedChild = true; });
    (void)forksWatched;
    if (forkedChild())
        return cudaErrorInitializationError;
    return keptError.load(std::memory_order_relaxed);
}

bool forkedChild() { return inForkedChild.load(std::memory_order_relaxed); }

void clearStickyError() {
    keptError = cudaSuccess;
    lastError = cudaSuccess;
}

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaGetLastError() {
    if (const cudaError_t refused = cpu_runtime::detail::callRefusal())
        return refused;
    const cudaError_t error = lastError;
    lastError = cudaSuccess;
    return error;
}

cudaError_t cudaPeekAtLastError() {
    const cudaError_t refused = cpu_runtime::detail::callRefusal();
    return refused != cudaSuccess ? refused : lastError;
}

const char* cudaGetErrorString(cudaError_t error) {
    const ErrorText* e = find(error);
    return e != nullptr ? e->text : "unrecognized error code";
}

const char* cudaGetErrorName(cudaError_t error) {
    const ErrorText* e = find(error);
    return e != nullptr ? e->name : "unrecognized error code";
}
