// Private: what a running GPU thread asks of its block.
#pragma once

namespace cpu_runtime {
namespace detail {

// Waits until every thread of the block has reached this barrier; `file` and `line` tell
// barriers apart in reports of divergence.
void syncThreads(const char* file, int line);

// The dynamic shared memory of the block running on this worker. The same for every call in a
// kernel's code, so that the compiler may read it once.
__attribute__((const)) void* dynamicSharedMemory();

}  // namespace detail
}  // namespace cpu_runtime
