// The calling thread's last error, and the one table of error codes with their names and texts.
#include "runtime.h"

namespace {

thread_local cudaError_t lastError = cudaSuccess;

struct ErrorText {
    cudaError_t code;
    const char* name;
    const char* text;
};

// The real runtime's names and texts.
constexpr ErrorText errorTexts[] = {
    {cudaSuccess, "cudaSuccess", "no error"},
    {cudaErrorInvalidValue, "cudaErrorInvalidValue", "invalid argument"},
    {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation", "out of memory"},
    {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration", "invalid configuration argument"},
    {cudaErrorInvalidMemcpyDirection, "cudaErrorInvalidMemcpyDirection", "invalid copy direction for memcpy"},
    {cudaErrorNoDevice, "cudaErrorNoDevice", "no CUDA-capable device is detected"},
    {cudaErrorIllegalAddress, "cudaErrorIllegalAddress", "an illegal memory access was encountered"},
    {cudaErrorLaunchOutOfResources, "cudaErrorLaunchOutOfResources", "too many resources requested for launch"},
    {cudaErrorLaunchFailure, "cudaErrorLaunchFailure", "unspecified launch failure"},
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
    lastError = error;
    return error;
}

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaGetLastError() {
    const cudaError_t error = lastError;
    lastError = cudaSuccess;
    return error;
}

const char* cudaGetErrorString(cudaError_t error) {
    const ErrorText* e = find(error);
    return e != nullptr ? e->text : "unrecognized error code";
}

const char* cudaGetErrorName(cudaError_t error) {
    const ErrorText* e = find(error);
    return e != nullptr ? e->name : "cudaErrorUnknown";
}
