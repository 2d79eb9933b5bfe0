// The driver's calls looked up by name: cuGetProcAddress and the runtime's
// cudaGetDriverEntryPoint(ByVersion). The table of calls is made by the build from the driver's
// headers (every `CUresult CUDAAPI name(` there), so that it holds each call this driver declares,
// by the name a program writes, which the headers' macros turn into the versioned function.
#define CUDA_ENABLE_DEPRECATED
#include "driver.h"

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace cpu_runtime::detail;

namespace {

struct EntryPoint {
    const char* name;
    void* function;
};

#define CPU_RUNTIME_DRIVER_ENTRY(name) {#name, reinterpret_cast<void*>(&name)},
const EntryPoint entryPoints[] = {
#include "driver_entry_points.inc"
};
#undef CPU_RUNTIME_DRIVER_ENTRY

void* functionNamed(const char* symbol) {
    const auto found = std::find_if(std::begin(entryPoints), std::end(entryPoints),
                                    [&](const EntryPoint& e) { return std::strcmp(e.name, symbol) == 0; });
    return found != std::end(entryPoints) ? found->function : nullptr;
}

constexpr cuuint64_t knownFlags = CU_GET_PROC_ADDRESS_LEGACY_STREAM | CU_GET_PROC_ADDRESS_PER_THREAD_DEFAULT_STREAM;

// What both APIs check: a name, a place for the function, a version the driver has, known flags.
bool validLookup(const char* symbol, void** pfn, long long cudaVersion, unsigned long long flags) {
    return symbol != nullptr && pfn != nullptr && cudaVersion <= CUDA_VERSION && (flags & ~knownFlags) == 0;
}

}  // namespace

extern "C" {

CUresult cuGetProcAddress_v2(const char* symbol, void** pfn, int cudaVersion, cuuint64_t flags,
                             CUdriverProcAddressQueryResult* symbolStatus) {
    if (!validLookup(symbol, pfn, cudaVersion, flags))
        return CUDA_ERROR_INVALID_VALUE;
    *pfn = functionNamed(symbol);
    if (symbolStatus != nullptr)
        *symbolStatus = *pfn != nullptr ? CU_GET_PROC_ADDRESS_SUCCESS : CU_GET_PROC_ADDRESS_SYMBOL_NOT_FOUND;
    return *pfn != nullptr ? CUDA_SUCCESS : CUDA_ERROR_NOT_FOUND;
}

// The form of CUDA 11, without the status, for programs built against older headers.
#undef cuGetProcAddress
CUresult cuGetProcAddress(const char* symbol, void** pfn, int cudaVersion, cuuint64_t flags) {
    return cuGetProcAddress_v2(symbol, pfn, cudaVersion, flags, nullptr);
}

}  // extern "C"

cudaError_t cudaGetDriverEntryPointByVersion(const char* symbol, void** funcPtr, unsigned int cudaVersion,
                                             unsigned long long flags, cudaDriverEntryPointQueryResult* driverStatus) {
    return enterCall([&] {
        if (!validLookup(symbol, funcPtr, cudaVersion, flags))
            return fail(cudaErrorInvalidValue);
        *funcPtr = functionNamed(symbol);
        if (driverStatus != nullptr)
            *driverStatus = *funcPtr != nullptr ? cudaDriverEntryPointSuccess : cudaDriverEntryPointSymbolNotFound;
        return cudaSuccess;
    });
}

cudaError_t cudaGetDriverEntryPoint(const char* symbol, void** funcPtr, unsigned long long flags,
                                    cudaDriverEntryPointQueryResult* driverStatus) {
    return cudaGetDriverEntryPointByVersion(symbol, funcPtr, CUDART_VERSION, flags, driverStatus);
}
