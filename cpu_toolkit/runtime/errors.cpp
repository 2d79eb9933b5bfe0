// The calling thread's last error, the kept error of a faulted kernel, what refuses every call (a
// kept error, a fork), and the one table of error codes with their names and texts.
#include "runtime.h"

#include <pthread.h>

namespace {

// Each thread sees only the errors of its own calls. Set by fail and restoreLastError, taken by
// cudaGetLastError.
thread_local cudaError_t lastError = cudaSuccess;
// One for the whole process, so a fault met by one thread refuses the calls of all of them. It
// holds the first sticky error until clearStickyError.
std::atomic<cudaError_t> keptError{cudaSuccess};
// Set in the child by the handler that callRefusal registers, and never cleared, so a child's own
// children inherit it as well.
std::atomic<bool> inForkedChild{false};

// The rows below are filled by position. `name` and `text` have the same type, so swapping them
// would compile and show only in what the two string functions return.
struct ErrorText {
    // The search key. Codes should stay unique, because find stops at the first match.
    cudaError_t code;
    // The enumerator's spelling, unique to its row, unlike the text: cudaErrorInvalidKernelImage
    // and cudaErrorInvalidSource both read "device kernel image is invalid".
    const char* name;
    const char* text;
    bool sticky;  // a kernel's fault, which a GPU keeps until its context is reset
};

// The real runtime's names and texts, of every code of CUDA 13.
constexpr ErrorText errorTexts[] = {
    {cudaSuccess, "cudaSuccess", "no error", false},
    {cudaErrorInvalidValue, "cudaErrorInvalidValue", "invalid argument", false},
    {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation", "out of memory", false},
    {cudaErrorInitializationError, "cudaErrorInitializationError", "initialization error", false},
    {cudaErrorCudartUnloading, "cudaErrorCudartUnloading", "driver shutting down", false},
    {cudaErrorProfilerDisabled, "cudaErrorProfilerDisabled",
     "profiler disabled while using external profiling tool", false},
    {cudaErrorProfilerNotInitialized, "cudaErrorProfilerNotInitialized",
     "profiler not initialized: call cudaProfilerInitialize()", false},
    {cudaErrorProfilerAlreadyStarted, "cudaErrorProfilerAlreadyStarted", "profiler already started", false},
    {cudaErrorProfilerAlreadyStopped, "cudaErrorProfilerAlreadyStopped", "profiler already stopped", false},
    {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration", "invalid configuration argument", false},
    {cudaErrorInvalidPitchValue, "cudaErrorInvalidPitchValue", "invalid pitch argument", false},
    {cudaErrorInvalidSymbol, "cudaErrorInvalidSymbol", "invalid device symbol", false},
    {cudaErrorInvalidHostPointer, "cudaErrorInvalidHostPointer", "invalid host pointer", false},
    {cudaErrorInvalidDevicePointer, "cudaErrorInvalidDevicePointer", "invalid device pointer", false},
    {cudaErrorInvalidTexture, "cudaErrorInvalidTexture", "invalid texture reference", false},
    {cudaErrorInvalidTextureBinding, "cudaErrorInvalidTextureBinding", "texture is not bound to a pointer", false},
    {cudaErrorInvalidChannelDescriptor, "cudaErrorInvalidChannelDescriptor", "invalid channel descriptor", false},
    {cudaErrorInvalidMemcpyDirection, "cudaErrorInvalidMemcpyDirection", "invalid copy direction for memcpy", false},
    {cudaErrorAddressOfConstant, "cudaErrorAddressOfConstant", "invalid address of constant", false},
    {cudaErrorTextureFetchFailed, "cudaErrorTextureFetchFailed", "fetch from texture failed", false},
    {cudaErrorTextureNotBound, "cudaErrorTextureNotBound", "cannot fetch from a texture that is not bound", false},
    {cudaErrorSynchronizationError, "cudaErrorSynchronizationError", "incorrect use of __syncthreads()", false},
    {cudaErrorInvalidFilterSetting, "cudaErrorInvalidFilterSetting",
     "linear filtering not supported for non-float type", false},
    {cudaErrorInvalidNormSetting, "cudaErrorInvalidNormSetting",
     "read as normalized float not supported for data type", false},
    {cudaErrorMixedDeviceExecution, "cudaErrorMixedDeviceExecution",
     "device emulation mode and device execution mode cannot be mixed", false},
    {cudaErrorNotYetImplemented, "cudaErrorNotYetImplemented", "feature not yet implemented", false},
    {cudaErrorMemoryValueTooLarge, "cudaErrorMemoryValueTooLarge",
     "memory size or pointer value too large to fit in 32 bit", false},
    {cudaErrorStubLibrary, "cudaErrorStubLibrary", "CUDA driver is a stub library", false},
    {cudaErrorInsufficientDriver, "cudaErrorInsufficientDriver",
     "CUDA driver version is insufficient for CUDA runtime version", false},
    {cudaErrorCallRequiresNewerDriver, "cudaErrorCallRequiresNewerDriver",
     "API call is not supported in the installed CUDA driver", false},
    {cudaErrorInvalidSurface, "cudaErrorInvalidSurface", "invalid surface reference", false},
    {cudaErrorDuplicateVariableName, "cudaErrorDuplicateVariableName",
     "duplicate global variable looked up by string name", false},
    {cudaErrorDuplicateTextureName, "cudaErrorDuplicateTextureName",
     "duplicate texture looked up by string name", false},
    {cudaErrorDuplicateSurfaceName, "cudaErrorDuplicateSurfaceName",
     "duplicate surface looked up by string name", false},
    {cudaErrorDevicesUnavailable, "cudaErrorDevicesUnavailable",
     "CUDA-capable device(s) is/are busy or unavailable", false},
    {cudaErrorIncompatibleDriverContext, "cudaErrorIncompatibleDriverContext", "incompatible driver context", false},
    {cudaErrorMissingConfiguration, "cudaErrorMissingConfiguration",
     "__global__ function call is not configured", false},
    {cudaErrorPriorLaunchFailure, "cudaErrorPriorLaunchFailure", "unspecified launch failure in prior launch", false},
    {cudaErrorLaunchMaxDepthExceeded, "cudaErrorLaunchMaxDepthExceeded",
     "launch would exceed maximum depth of nested launches", false},
    {cudaErrorLaunchFileScopedTex, "cudaErrorLaunchFileScopedTex",
     "launch failed because kernel uses unsupported, file-scoped textures (texture objects are supported)", false},
    {cudaErrorLaunchFileScopedSurf, "cudaErrorLaunchFileScopedSurf",
     "launch failed because kernel uses unsupported, file-scoped surfaces (surface objects are supported)", false},
    {cudaErrorSyncDepthExceeded, "cudaErrorSyncDepthExceeded",
     "cudaDeviceSynchronize failed because caller's grid depth exceeds cudaLimitDevRuntimeSyncDepth", false},
    {cudaErrorLaunchPendingCountExceeded, "cudaErrorLaunchPendingCountExceeded",
     "launch failed because launch would exceed cudaLimitDevRuntimePendingLaunchCount", false},
    {cudaErrorInvalidDeviceFunction, "cudaErrorInvalidDeviceFunction", "invalid device function", false},
    {cudaErrorNoDevice, "cudaErrorNoDevice", "no CUDA-capable device is detected", false},
    {cudaErrorInvalidDevice, "cudaErrorInvalidDevice", "invalid device ordinal", false},
    {cudaErrorDeviceNotLicensed, "cudaErrorDeviceNotLicensed", "device doesn't have valid Grid license", false},
    {cudaErrorSoftwareValidityNotEstablished, "cudaErrorSoftwareValidityNotEstablished",
     "integrity checks failed", false},
    {cudaErrorStartupFailure, "cudaErrorStartupFailure", "startup failure in cuda runtime", false},
    {cudaErrorInvalidKernelImage, "cudaErrorInvalidKernelImage", "device kernel image is invalid", false},
    {cudaErrorDeviceUninitialized, "cudaErrorDeviceUninitialized", "invalid device context", false},
    {cudaErrorMapBufferObjectFailed, "cudaErrorMapBufferObjectFailed", "mapping of buffer object failed", false},
    {cudaErrorUnmapBufferObjectFailed, "cudaErrorUnmapBufferObjectFailed", "unmapping of buffer object failed", false},
    {cudaErrorArrayIsMapped, "cudaErrorArrayIsMapped", "array is mapped", false},
    {cudaErrorAlreadyMapped, "cudaErrorAlreadyMapped", "resource already mapped", false},
    {cudaErrorNoKernelImageForDevice, "cudaErrorNoKernelImageForDevice",
     "no kernel image is available for execution on the device", false},
    {cudaErrorAlreadyAcquired, "cudaErrorAlreadyAcquired", "resource already acquired", false},
    {cudaErrorNotMapped, "cudaErrorNotMapped", "resource not mapped", false},
    {cudaErrorNotMappedAsArray, "cudaErrorNotMappedAsArray", "resource not mapped as array", false},
    {cudaErrorNotMappedAsPointer, "cudaErrorNotMappedAsPointer", "resource not mapped as pointer", false},
    {cudaErrorECCUncorrectable, "cudaErrorECCUncorrectable", "uncorrectable ECC error encountered", true},
    {cudaErrorUnsupportedLimit, "cudaErrorUnsupportedLimit", "limit is not supported on this architecture", false},
    {cudaErrorDeviceAlreadyInUse, "cudaErrorDeviceAlreadyInUse",
     "exclusive-thread device already in use by a different thread", false},
    {cudaErrorPeerAccessUnsupported, "cudaErrorPeerAccessUnsupported",
     "peer access is not supported between these two devices", false},
    {cudaErrorInvalidPtx, "cudaErrorInvalidPtx", "a PTX JIT compilation failed", false},
    {cudaErrorInvalidGraphicsContext, "cudaErrorInvalidGraphicsContext", "invalid OpenGL or DirectX context", false},
    {cudaErrorNvlinkUncorrectable, "cudaErrorNvlinkUncorrectable",
     "uncorrectable NVLink error detected during the execution", false},
    {cudaErrorJitCompilerNotFound, "cudaErrorJitCompilerNotFound", "PTX JIT compiler library not found", false},
    {cudaErrorUnsupportedPtxVersion, "cudaErrorUnsupportedPtxVersion",
     "the provided PTX was compiled with an unsupported toolchain.", false},
    {cudaErrorJitCompilationDisabled, "cudaErrorJitCompilationDisabled", "PTX JIT compilation was disabled", false},
    {cudaErrorUnsupportedExecAffinity, "cudaErrorUnsupportedExecAffinity",
     "the provided execution affinity is not supported", false},
    {cudaErrorUnsupportedDevSideSync, "cudaErrorUnsupportedDevSideSync",
     "the provided PTX contains unsupported call to cudaDeviceSynchronize", false},
    {cudaErrorContained, "cudaErrorContained",
     "Invalid access of peer GPU memory over nvlink or a hardware error", false},
    {cudaErrorInvalidSource, "cudaErrorInvalidSource", "device kernel image is invalid", false},
    {cudaErrorFileNotFound, "cudaErrorFileNotFound", "file not found", false},
    {cudaErrorSharedObjectSymbolNotFound, "cudaErrorSharedObjectSymbolNotFound",
     "shared object symbol not found", false},
    {cudaErrorSharedObjectInitFailed, "cudaErrorSharedObjectInitFailed", "shared object initialization failed", false},
    {cudaErrorOperatingSystem, "cudaErrorOperatingSystem",
     "OS call failed or operation not supported on this OS", false},
    {cudaErrorInvalidResourceHandle, "cudaErrorInvalidResourceHandle", "invalid resource handle", false},
    {cudaErrorIllegalState, "cudaErrorIllegalState", "the operation cannot be performed in the present state", false},
    {cudaErrorLossyQuery, "cudaErrorLossyQuery", "attempted introspection would be semantically lossy", false},
    {cudaErrorSymbolNotFound, "cudaErrorSymbolNotFound", "named symbol not found", false},
    {cudaErrorNotReady, "cudaErrorNotReady", "device not ready", false},
    {cudaErrorIllegalAddress, "cudaErrorIllegalAddress", "an illegal memory access was encountered", true},
    {cudaErrorLaunchOutOfResources, "cudaErrorLaunchOutOfResources", "too many resources requested for launch", false},
    {cudaErrorLaunchTimeout, "cudaErrorLaunchTimeout", "the launch timed out and was terminated", true},
    {cudaErrorLaunchIncompatibleTexturing, "cudaErrorLaunchIncompatibleTexturing",
     "launch uses incompatible texturing mode", false},
    {cudaErrorPeerAccessAlreadyEnabled, "cudaErrorPeerAccessAlreadyEnabled", "peer access is already enabled", false},
    {cudaErrorPeerAccessNotEnabled, "cudaErrorPeerAccessNotEnabled", "peer access has not been enabled", false},
    {cudaErrorSetOnActiveProcess, "cudaErrorSetOnActiveProcess",
     "cannot set while device is active in this process", false},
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
    {cudaErrorTensorMemoryLeak, "cudaErrorTensorMemoryLeak", "tensor memory not completely freed", false},
    {cudaErrorNotPermitted, "cudaErrorNotPermitted", "operation not permitted", false},
    {cudaErrorNotSupported, "cudaErrorNotSupported", "operation not supported", false},
    {cudaErrorSystemNotReady, "cudaErrorSystemNotReady", "system not yet initialized", false},
    {cudaErrorSystemDriverMismatch, "cudaErrorSystemDriverMismatch",
     "system has unsupported display driver / cuda driver combination", false},
    {cudaErrorCompatNotSupportedOnDevice, "cudaErrorCompatNotSupportedOnDevice",
     "forward compatibility was attempted on non supported HW", false},
    {cudaErrorMpsConnectionFailed, "cudaErrorMpsConnectionFailed",
     "MPS client failed to connect to the MPS control daemon or the MPS server", false},
    {cudaErrorMpsRpcFailure, "cudaErrorMpsRpcFailure",
     "the remote procedural call between the MPS server and the MPS client failed", false},
    {cudaErrorMpsServerNotReady, "cudaErrorMpsServerNotReady",
     "MPS server is not ready to accept new MPS client requests", false},
    {cudaErrorMpsMaxClientsReached, "cudaErrorMpsMaxClientsReached",
     "the hardware resources required to create MPS client have been exhausted", false},
    {cudaErrorMpsMaxConnectionsReached, "cudaErrorMpsMaxConnectionsReached",
     "the hardware resources required to support device connections have been exhausted", false},
    {cudaErrorMpsClientTerminated, "cudaErrorMpsClientTerminated",
     "the MPS client has been terminated by the server", false},
    {cudaErrorCdpNotSupported, "cudaErrorCdpNotSupported",
     "is using CUDA Dynamic Parallelism, but the current configuration, like MPS, does not support it", false},
    {cudaErrorCdpVersionMismatch, "cudaErrorCdpVersionMismatch",
     "unsupported interaction between different versions of CUDA Dynamic Parallelism", false},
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
    {cudaErrorTimeout, "cudaErrorTimeout", "wait operation timed out", false},
    {cudaErrorGraphExecUpdateFailure, "cudaErrorGraphExecUpdateFailure",
     "the graph update was not performed because it included changes which violated constraints specific to "
     "instantiated graph update",
     false},
    {cudaErrorExternalDevice, "cudaErrorExternalDevice",
     "an async error has occured in external entity outside of CUDA", false},
    {cudaErrorInvalidClusterSize, "cudaErrorInvalidClusterSize",
     "a kernel launch error has occurred due to cluster misconfiguration", false},
    {cudaErrorFunctionNotLoaded, "cudaErrorFunctionNotLoaded",
     "the function handle is not loaded when calling an API that requires a loaded function", false},
    {cudaErrorInvalidResourceType, "cudaErrorInvalidResourceType",
     "one or more resources passed in are not valid resource types for the operation", false},
    {cudaErrorInvalidResourceConfiguration, "cudaErrorInvalidResourceConfiguration",
     "one or more resources are insufficient or non-applicable for the operation", false},
    {cudaErrorUnknown, "cudaErrorUnknown", "unknown error", false},
    {cudaErrorApiFailureBase, "cudaErrorApiFailureBase", "api failure base", false},
};

// Searches from the top, as the codes are not used as indices. The row returned lives as long as
// the program, so callers may hand out its strings.
const ErrorText* find(cudaError_t error) {
    for (const ErrorText& e : errorTexts)
        if (e.code == error)
            return &e;
    // The code may be any integer cast to the enumeration, so every caller has to handle null.
    return nullptr;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

// Records an error for the calling thread and, if it is sticky, for the process. It returns its
// argument, so a function can report and return in one statement. Success is recorded like any
// other code and would wipe out an earlier error of the thread.
cudaError_t fail(cudaError_t error) {
    const ErrorText* e = find(error);
    // The value the exchange expects to find. A failed exchange overwrites this local with the
    // error already kept, which is not used afterwards.
    cudaError_t none = cudaSuccess;
    // A code outside the table counts as not sticky, but still becomes the thread's last error.
    if (e != nullptr && e->sticky)
        keptError.compare_exchange_strong(none, error);
    // Done for sticky errors too, even when another one was kept first. If one thread fails with
    // cudaErrorIllegalAddress and a second then with cudaErrorAssert, the kept error stays
    // cudaErrorIllegalAddress; the second thread's own slot holds cudaErrorAssert, but is hidden
    // until the kept error is cleared.
    lastError = error;
    return error;
}

// Writes the slot of the calling thread and nothing else. Unlike fail it does not look at
// stickiness, so putting back a sticky code does not make later calls refuse.
void restoreLastError(cudaError_t error) { lastError = error; }

// Tells whether calls must be turned away, and with which error; cudaSuccess lets them through. It
// neither records the error nor clears one, so asking repeatedly gives the same answer until the
// state itself changes.
cudaError_t callRefusal() {
    // Registered at the first call: a fork before it leaves a child that may start the runtime
    // afresh.
    static const int forksWatched = pthread_atfork(nullptr, nullptr, [] { inForkedChild = true; });
    (void)forksWatched;
    // Comes before the kept error: a child forked after a fault reports the initialization error,
    // not the fault it inherited. Clearing the kept error does not open the child to calls again.
    if (forkedChild())
        return cudaErrorInitializationError;
    // Relaxed order is enough, since only the value itself is used and no other data is read on
    // the strength of it.
    return keptError.load(std::memory_order_relaxed);
}

// The handler stores the flag inside fork, on the only thread the child starts with, before fork
// returns there. Code that runs in the child therefore sees it without stronger ordering. It stays
// false in a child forked before the first callRefusal.
bool forkedChild() { return inForkedChild.load(std::memory_order_relaxed); }

// Lets calls through again after a fault. It does not touch the fork flag, so it has no such
// effect in a forked child.
void clearStickyError() {
    // Cleared for the whole process; the next sticky error can then be kept, since fail stores one
    // only over cudaSuccess.
    keptError = cudaSuccess;
    // Only the calling thread's slot can be reached from here. Another thread that had failed
    // still finds its own error at its next cudaGetLastError.
    lastError = cudaSuccess;
}

}  // namespace detail
}  // namespace cpu_runtime

// Returns the thread's error and resets it: after a call that failed with cudaErrorInvalidValue,
// the first query gives that code and the second cudaSuccess. A refusal is different and comes
// back at every query.
cudaError_t cudaGetLastError() {
    // Returns before the reset below, so the thread's own error survives behind the refusal. Going
    // through callRefusal also means that this query alone is enough to start the watch for forks.
    if (const cudaError_t refused = cpu_runtime::detail::callRefusal())
        return refused;
    const cudaError_t error = lastError;
    // The slot is read before it is reset; no lock is needed between the two steps, as no other
    // thread can reach it.
    lastError = cudaSuccess;
    return error;
}

// The same answer as cudaGetLastError would give, but without the reset, so it can be asked any
// number of times.
cudaError_t cudaPeekAtLastError() {
    const cudaError_t refused = cpu_runtime::detail::callRefusal();
    // The refusal hides the thread's own error here too, so that both queries agree.
    return refused != cudaSuccess ? refused : lastError;
}

// Looks only at the table, not at the error state, so it works while calls are refused and leaves
// the last error in place for a later query. The string is static and must not be freed.
const char* cudaGetErrorString(cudaError_t error) {
    const ErrorText* e = find(error);
    // Unknown codes get a fixed text instead of null, so the result can be printed without a
    // check.
    return e != nullptr ? e->text : "unrecognized error code";
}

// The counterpart of cudaGetErrorString from the same row: for cudaErrorInvalidValue this gives
// "cudaErrorInvalidValue", the other "invalid argument".
const char* cudaGetErrorName(cudaError_t error) {
    const ErrorText* e = find(error);
    // The same fallback as for the text, so a caller cannot tell from the name alone which unknown
    // code it passed.
    return e != nullptr ? e->name : "unrecognized error code";
}
