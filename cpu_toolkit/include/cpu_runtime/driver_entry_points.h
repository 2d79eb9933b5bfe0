// Part of cuda.h, inside its extern "C": the driver's calls looked up by name (cuGetProcAddress).
#pragma once

typedef enum CUdriverProcAddress_flags_enum {
    CU_GET_PROC_ADDRESS_DEFAULT = 0,
    CU_GET_PROC_ADDRESS_LEGACY_STREAM = 1 << 0,
    CU_GET_PROC_ADDRESS_PER_THREAD_DEFAULT_STREAM = 1 << 1,
} CUdriverProcAddress_flags;

typedef enum CUdriverProcAddressQueryResult_enum {
    CU_GET_PROC_ADDRESS_SUCCESS = 0,
    CU_GET_PROC_ADDRESS_SYMBOL_NOT_FOUND = 1,
    CU_GET_PROC_ADDRESS_VERSION_NOT_SUFFICIENT = 2,
} CUdriverProcAddressQueryResult;

#define cuGetProcAddress cuGetProcAddress_v2

// The call of base name `symbol` (cuMemAlloc for cuMemAlloc_v2) that the headers declare, in the
// form they declare it; a call taking a stream is the same on the legacy and the per-thread default
// stream. `cudaVersion` may be any up to the driver's (CUDA_VERSION). A name that is no call of
// this driver answers CUDA_ERROR_NOT_FOUND, with `*pfn` null and `*symbolStatus` (which may be
// null) CU_GET_PROC_ADDRESS_SYMBOL_NOT_FOUND.
CUresult CUDAAPI cuGetProcAddress(const char* symbol, void** pfn, int cudaVersion, cuuint64_t flags,
                                  CUdriverProcAddressQueryResult* symbolStatus);
