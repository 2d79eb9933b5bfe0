// The device's lifetime: cudaDeviceReset ends it, and with it all that the device held, as a GPU's
// context ends; the next call finds the device as at the start.
#include "runtime.h"

using namespace cpu_runtime::detail;

// Frees all memory (the driver's mappings too), empties the pools, destroys every stream and event, and sets every setting
// back, as at the start.
// A child of fork() stays refused: the parent's device is not its own.
cudaError_t cudaDeviceReset() {
    if (forkedChild())
        return fail(cudaErrorInitializationError);
    destroyTexturesAndSurfaces();
    releaseVirtualMemory();
    releaseAllMemory();
    forgetAllAdvice();
    resetMemoryPools();
    forgetAllArrays();
    destroyStreamsAndEvents();
    resetKernelAttributes();
    resetDeviceSettings();
    clearStickyError();
    return cudaSuccess;
}
