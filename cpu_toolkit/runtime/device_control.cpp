// The device's limits and its reset, as far as kernels' execution needs them.
// MERGE: minimal forms; where the runtime API's own cudaDeviceReset and cudaDeviceSetLimit land,
// they replace these, keeping the calls of clearStickyError() and the stack limit's storage.
#include "runtime.h"

#include <algorithm>

using namespace cpu_runtime::detail;

namespace {

std::atomic<std::size_t> stackLimit{defaultStackBytes};

}  // namespace

namespace cpu_runtime {
namespace detail {

std::size_t stackLimitBytes() { return std::max(stackLimit.load(std::memory_order_relaxed), defaultStackBytes); }

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaDeviceSetLimit(cudaLimit limit, std::size_t value) {
    if (const cudaError_t kept = stickyError())
        return fail(kept);
    if (limit != cudaLimitStackSize)
        return fail(cudaErrorInvalidValue);
    stackLimit = value;
    return cudaSuccess;
}

cudaError_t cudaDeviceGetLimit(std::size_t* value, cudaLimit limit) {
    if (const cudaError_t kept = stickyError())
        return fail(kept);
    if (value == nullptr || limit != cudaLimitStackSize)
        return fail(cudaErrorInvalidValue);
    *value = stackLimit;
    return cudaSuccess;
}

cudaError_t cudaDeviceReset() {
    clearStickyError();
    return cudaSuccess;
}
