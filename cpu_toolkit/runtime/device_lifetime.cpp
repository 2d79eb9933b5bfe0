// The device's lifetime: cudaDeviceReset ends it, and with it all that the device held, as a GPU's
// context ends; the next call finds the device as at the start.
#include "runtime.h"

using namespace cpu_runtime::detail;

// Frees all memory, empties the pools, destroys every stream and event, and sets every setting
// back, as at the start.
cudaError_t cudaDeviceReset() {
    releaseAllMemory();
    resetMemoryPools();
    destroyStreamsAndEvents();
    resetKernelAttributes();
    resetDeviceSettings();
    clearStickyError();
    return cudaSuccess;
}
