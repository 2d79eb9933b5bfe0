// Private: what a running GPU thread asks of its block.
#pragma once

namespace cpu_runtime {
namespace detail {

// Waits until every thread of the block has reached this barrier; `file` and `line` tell
// barriers apart in reports of divergence.
void syncThreads(const char* file, int line);

// The dynamic shared memory of the block running on this worker.
void* dynamicSharedMemory();

}  // namespace detail

// The dynamic shared memory of the running block, as an array of T.
template <typename T>
T* dynamicShared() {
    return static_cast<T*>(detail::dynamicSharedMemory());
}

}  // namespace cpu_runtime
