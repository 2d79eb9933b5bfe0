// Private header of the runtime library: what its files share. Not installed.
#pragma once

#include "cuda_runtime.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace cpu_runtime {
namespace detail {

// ---- Errors (errors.cpp)

// Records `error` as the calling thread's last error and returns it.
cudaError_t fail(cudaError_t error);

// ---- Settings (settings.cpp), read and checked at the runtime's first call.

// How many threads run blocks, the caller's included: CPU_RUNTIME_THREADS, or one per processor
// this process may run on.
unsigned threadCount();

// The operations that CPU_RUNTIME_FAIL=<operation>:<n> can make fail, for testing error paths.
enum class Operation { malloc, memcpy, launch, synchronize, none };

// Counts a call of `operation`; true when this call is the one to fail.
bool injectedFault(Operation operation);

// ---- Device memory (device_memory.cpp)

// Whether [p, p + count) lies within one live allocation.
bool deviceContains(const void* p, std::size_t count);

// ---- The worker pool (worker_pool.cpp)

// Runs items [first, last) of the job that `task` describes.
using WorkRange = void (*)(const void* task, std::uint64_t first, std::uint64_t last);

// Runs items [0, count) across the pool, the calling thread included, and returns when all are
// done. Jobs from several host threads take turns.
void runOnPool(WorkRange range, const void* task, std::uint64_t count);

// ---- Blocks (blocks.cpp)

// One launch's progress, shared by the blocks that run it.
struct LaunchState {
    std::atomic<cudaError_t> error{cudaSuccess};  // the first fault of a block; the grid then stops
    char start = 0;  // released by the host before the blocks run: the launch's inputs are ready
    char end = 0;    // released by every GPU thread at its end: the host's next call comes after
};

// Runs blocks [first, last) of a launch on this worker, one after another.
void runBlockRange(const KernelLaunch& launch, LaunchState& state, std::uint64_t first, std::uint64_t last);

// ---- Sanitizer hooks (sanitizer_hooks.cpp). Each does nothing unless the program links the
// sanitizer concerned.

// Whether ThreadSanitizer is linked in: then every GPU thread runs as a fiber of its own, which
// only the kernel's barriers, the launch's start and its end order.
bool raceCheckActive();

// Happens-before edges for ThreadSanitizer.
void raceCheckRelease(void* sync);
void raceCheckAcquire(void* sync);

// ThreadSanitizer's fibers: one per GPU thread slot, and the one that runs now.
void* createRaceCheckFiber();
void destroyRaceCheckFiber(void* fiber);
void* currentRaceCheckFiber();

struct StackBounds {
    const void* bottom = nullptr;
    std::size_t size = 0;
};

// Tells the sanitizers that this context switches to the stack `to` (and, with race checking, to
// another GPU thread, without ordering the two). `fakeStack` is null when the current context ends
// with the switch.
void beginSwitch(void** fakeStack, StackBounds to, void* raceCheckFiber);
// First thing after a switch; learns the stack that was left.
void endSwitch(void* fakeStack, StackBounds* from);

// Marks memory that must not be touched (a freed block the allocator keeps), and frees it again.
void poisonMemory(const void* p, std::size_t size);
void unpoisonMemory(const void* p, std::size_t size);

}  // namespace detail
}  // namespace cpu_runtime
