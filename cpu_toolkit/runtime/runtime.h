// Private header of the runtime library: what its files share. Not installed.
#pragma once

#include "cuda_runtime.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <pthread.h>

namespace cpu_runtime {
namespace detail {

// ---- Errors and the entry of calls (errors.cpp)

// Records `error` as the calling thread's last error and returns it. A kernel's fault (an illegal
// address, an assertion, a timeout, a divergent barrier...) is also kept, as a GPU keeps it.
cudaError_t fail(cudaError_t error);

// Gives the calling thread's last error back the value `error` it had, keeping nothing: a driver
// API call leaves the runtime's last error as it was.
void restoreLastError(cudaError_t error);

// What every call that returns an error code returns before it does anything, or cudaSuccess when
// it may run: in the child of a fork() after the runtime's first call, cudaErrorInitializationError
// for good, since the workers and locks of the parent did not come along; otherwise the kept error
// of a faulted kernel, until cudaDeviceReset.
cudaError_t callRefusal();

// The entry of every call that returns an error code, cudaDeviceReset and the error queries aside:
// runs `body`, which returns the call's error, unless calls are refused now.
template <typename Body>
cudaError_t enterCall(Body&& body) {
    if (const cudaError_t refused = callRefusal())
        return fail(refused);
    return body();
}

// Whether this process is the child of a fork() after the runtime's first call.
bool forkedChild();

// What cudaDeviceReset does to the errors: the kept one is gone.
void clearStickyError();

// ---- Settings (settings.cpp), read and checked at the runtime's first call.

// How many threads run blocks, the caller's included: CPU_RUNTIME_THREADS, or one per processor
// this process may run on.
unsigned threadCount();

// The operations that CPU_RUNTIME_FAIL=<operation>:<n> can make fail, for testing error paths.
enum class Operation { malloc, memcpy, launch, synchronize, none };

// Counts a call of `operation`; true when this call is the one to fail.
bool injectedFault(Operation operation);

// CPU_RUNTIME_WATCHDOG: the seconds a launch may run before it is ended, or 0 for no limit.
unsigned watchdogSeconds();

// CPU_RUNTIME_FIBERS=1: every block whose threads meet runs them on fibers, split by the compiler
// or not.
bool fibersForced();

// CPU_RUNTIME_SCALAR=1: the loops over GPU threads that the compiler vectorised run their scalar
// form, one thread at a time.
bool scalarForced();

// CPU_RUNTIME_TARGET: the best target of plugin_contract.h that kernels may run compiled for; the
// last, unless it names another.
Target targetCap();

// ---- Memory the device reaches (device_memory.cpp): device, managed and host allocations, host
// memory the program registers, and the device memory that the driver's virtual memory management
// maps (mapped), which is not the heap's.

enum class MemoryKind { device, managed, host, registered, mapped };

struct MemoryRange {
    char* start = nullptr;
    std::size_t size = 0;  // 0 when no range holds the address asked for
    MemoryKind kind = MemoryKind::device;
    unsigned flags = 0;  // of cudaHostAlloc
};

// A new allocation of `size` bytes of `kind` (not `registered`) at `*ptr`, with the real runtime's
// answers: null for no bytes, and null with cudaErrorMemoryAllocation when it cannot be served.
cudaError_t allocateMemory(void** ptr, std::size_t size, MemoryKind kind, unsigned flags = 0);

// Frees the allocation of `kind` that starts at `p`, or forgets the registered range that does;
// false when there is none.
bool releaseMemory(void* p, MemoryKind kind);

// Adds [p, p + size) of the program's own memory; false when it overlaps a range already known.
bool registerHostMemory(void* p, std::size_t size);

// The same for device memory that virtual memory management has mapped and opened to access.
bool registerMappedMemory(void* p, std::size_t size);

// The live range that holds `p`.
MemoryRange findMemory(const void* p);

// Whether [p, p + count) lies within one live range.
bool deviceContains(const void* p, std::size_t count);

// Frees every allocation and forgets every registered range, as a device reset does.
void releaseAllMemory();

// ---- The driver's virtual memory management (driver_virtual_memory.cpp)

// Unmaps and frees every reservation and allocation, as a device reset does.
void releaseVirtualMemory();

// ---- Managed memory's advice (managed_memory.cpp)

// The managed allocation that holds all of [p, p + count); none (size 0) if no one does.
MemoryRange managedRange(const void* p, std::size_t count);

// Forgets what advice and prefetches said of the managed allocation at `p`, or of every one.
void forgetAdvice(void* p);
void forgetAllAdvice();

// Whether `p` is the memory of a graph's allocation node (graph_memory.cpp), which cudaFree and
// cudaFreeAsync free as a free node does, keeping its address for the graph's next launch; the
// free's outcome in `*result`.
bool freeGraphAllocation(void* p, cudaError_t* result);

// cudaMallocAsync and cudaFreeAsync on a capturing stream: an allocation node (its memory at
// `*ptr`) or a free node, and the call's result in `*result`; false when the stream is not capturing.
bool captureAllocation(cudaStream_t stream, std::size_t size, void** ptr, cudaError_t* result);
bool captureFree(cudaStream_t stream, void* ptr, cudaError_t* result);

// ---- Memory pools (memory_pools.cpp)

// Counts the pool's block at `p`, if a pool handed it out, as freed.
void forgetPoolBlock(void* p);

// Destroys every pool but the default one and empties that, as a device reset does.
void resetMemoryPools();

// ---- Streams and events (streams_events.cpp)

// Whether `stream` is a default stream or one created and not yet destroyed.
bool validStream(cudaStream_t stream);

// Whether an access policy window is one a stream or a launch may be given.
bool validPolicyWindow(const cudaAccessPolicyWindow& window);

// The flags `event` was created with; false when it is not live.
bool eventCreationFlags(cudaEvent_t event, unsigned* flags);

// Destroys every stream and event, as a device reset does.
void destroyStreamsAndEvents();

// ---- Arrays (arrays.cpp), texture and surface objects (textures.cpp)

// Forgets every array, as a device reset does; their memory goes with the device's.
void forgetAllArrays();

// Destroys every texture and surface object, as a device reset does.
void destroyTexturesAndSurfaces();

// ---- The device (device_properties.cpp)

// What the device reports, worked out at the first call.
const cudaDeviceProp& deviceProperties();

// The most threads a block may have, which launches are checked against.
constexpr unsigned maxBlockThreads = 1024;

// The rate, in kHz, at which device code's clock() and clock64() count cycles, which the device
// reports as cudaDevAttrClockRate: a GPU's 1.5 GHz.
constexpr int deviceClockRateKHz = 1500000;

// Dynamic shared memory a block may have unless its kernel opts in to more.
constexpr std::size_t defaultSharedBytesPerBlock = 48 * 1024;

// The alignment of textures and of the rows cudaMallocPitch gives.
constexpr std::size_t textureAlignment = 512;

// The value cudaDeviceSetLimit last set (or the default) of a limit the stand-in knows.
std::size_t deviceLimit(cudaLimit limit);

// Sets the limits, the flags and the cache preference back to their defaults, as a device reset
// does.
void resetDeviceSettings();

// The stack of each GPU thread: what cudaDeviceSetLimit(cudaLimitStackSize, ...) asked for, but at
// least the default, since code compiled for the processor keeps on the stack much of what a GPU
// keeps in registers.
constexpr std::size_t defaultStackBytes = 256 * 1024;
std::size_t stackLimitBytes();

// ---- Launches (launches.cpp)

// Forgets what cudaFuncSetAttribute set, as a device reset does.
void resetKernelAttributes();

// The clusters a launch asks for by its attribute (cudaLaunchKernelEx), while it is made on this
// thread; (0,0,0) for none.
inline thread_local dim3 requestedCluster{0, 0, 0};

// The clusters of the launch that this thread's last admitLaunch admitted, which runKernel runs;
// (0,0,0) where neither the kernel nor the launch gives any. Reading it sets it back.
dim3 takeAdmittedCluster();

// A launch of `kernel` (by its address, as a typed call has named it) with its arguments behind
// `args`; the launch's error is returned and, as with every launch, left as the last error.
cudaError_t launchKnownKernel(const void* kernel, dim3 grid, dim3 block, void** args, std::size_t sharedBytes,
                              cudaStream_t stream, bool cooperative);

// What the runtime knows of a kernel's clusters: the extent `__cluster_dims__` or
// cudaFuncSetAttribute required ((0,0,0) for none), and whether it may have more blocks than the
// portable maximum.
struct KernelClusters {
    dim3 required{0, 0, 0};
    bool nonPortable = false;
};
KernelClusters kernelClusters(const void* kernel);

// The blocks of `blockSize` threads with `dynamicSharedBytes` each that one multiprocessor holds
// at once, as a GPU's occupancy calculator counts them.
int activeBlocksPerMultiprocessor(const void* kernel, int blockSize, std::size_t dynamicSharedBytes);

// The parameters of a kernel known by its address, as a typed call has named it; none otherwise.
std::optional<std::vector<ParameterLayout>> kernelParameters(const void* kernel);

// Where each parameter starts when a kernel's arguments are packed one after another, each at its
// alignment (as a graph's kernel node keeps them and cuLaunchKernel's `extra` passes them), and,
// last, where they end.
std::vector<std::size_t> parameterOffsets(const std::vector<ParameterLayout>& parameters);

// ---- The worker pool (worker_pool.cpp)

// Runs items [first, last) of the job that `task` describes.
using WorkRange = void (*)(const void* task, std::uint64_t first, std::uint64_t last);

// Runs items [0, count) across the pool, the calling thread included, and returns when all are
// done; each group of `together` items in a row runs at the same time, on as many threads. Jobs
// from several host threads take turns.
void runOnPool(WorkRange range, const void* task, std::uint64_t count, unsigned together = 1);

// How many items the pool runs at the same time: the blocks a cooperative launch may have.
unsigned poolThreadCount();

// ---- The thread-local storage of a worker (device_functions.cpp), where __shared__ variables lie:
// one block for each module that has any, known by the module's number.
struct ThreadLocalBlock {
    std::size_t module;
    const char* start;
    std::size_t size;
};
const std::vector<ThreadLocalBlock>& workerThreadLocalStorage();

// ---- A launch's progress, shared by the blocks that run it (blocks.cpp)

// Where the blocks of a cooperative launch meet at this_grid().sync().
struct GridBarrier {
    std::mutex mutex;
    std::condition_variable opened;
    std::uint64_t arrived = 0;
    std::uint64_t finished = 0;  // blocks that have ended
    std::uint64_t generation = 0;
    char sync[2] = {};  // for the race checker: threads meet at one grid barrier on each
};

// The clusters of a launch with clusters of more than one block (clusters.h).
class LaunchClusters;

// One launch's progress, shared by the blocks that run it.
// ---- Graphs launched from the device (device_graphs.cpp)

// The run of an instance whose work the calling thread does: the host thread's while it runs the
// instance's nodes, a worker's while it runs blocks of a grid that one of them launched; null
// outside graphs. Grids take it along to their workers, for device code to launch graphs.
struct DeviceGraphRun;
DeviceGraphRun* currentGraphRun();

// Makes `run` the calling thread's current run until the scope ends.
class GraphRunScope {
public:
    explicit GraphRunScope(DeviceGraphRun* run);
    ~GraphRunScope();
    GraphRunScope(const GraphRunScope&) = delete;
    GraphRunScope& operator=(const GraphRunScope&) = delete;

private:
    DeviceGraphRun* previous_;
};

struct LaunchState {
    std::atomic<cudaError_t> error{cudaSuccess};  // the first fault of a block; the grid then stops
    std::atomic<bool> timedOut{false};            // the watchdog ends the launch
    char start = 0;  // released by the host before the blocks run: the launch's inputs are ready
    char end = 0;    // released by every GPU thread at its end: the host's next call comes after
    std::unique_ptr<GridBarrier> grid;  // in a cooperative launch
    dim3 cluster{1, 1, 1};                     // its clusters' extent in blocks,
    bool clusterSpecified = false;             // given by the kernel or the launch
    std::unique_ptr<LaunchClusters> clusters;  // where they have more than one block
    bool watched = false;               // by the watchdog: then the threads running blocks are
    std::mutex runnersMutex;            // known, for it to interrupt them
    std::vector<pthread_t> runners;
    DeviceGraphRun* graphRun = currentGraphRun();  // of the thread that launches the grid

    // Records the launch's first fault; true for the first, whose report is then due.
    bool fault(cudaError_t code);
};

// Ends the launch of the GPU thread running now with a fault that device code found itself (a
// surface's trap), as the processor's faults do: `code`, and `what` on standard error.
[[noreturn]] void endGpuThreadWithFault(cudaError_t code, const char* what);

// ---- Sanitizer hooks (sanitizer_hooks.cpp). Each does nothing unless the program links the
// sanitizer concerned.

// Whether ThreadSanitizer is linked in: then every GPU thread runs as a fiber of its own, which
// only the kernel's barriers, the launch's start and its end order.
bool raceCheckActive();

// Whether AddressSanitizer is linked in, which sees the bounds of heap memory.
bool addressCheckActive();

// Whether a sanitizer is linked in that reports a kernel's faults (SIGSEGV) itself.
bool sanitizerReportsFaults();

// Has each AddressSanitizer report of what a GPU thread did followed by a line that names the
// thread, as the hooks of ThreadSanitizer and UndefinedBehaviorSanitizer (sanitizer_hooks.cpp) do.
void nameGpuThreadsInReports();

// Happens-before edges for ThreadSanitizer.
void raceCheckRelease(void* sync);
void raceCheckAcquire(void* sync);

// A release made on behalf of a GPU thread's fiber that will not run again (its block faulted), so
// that what it did is ordered before what follows the launch.
void raceCheckReleaseAs(void* fiber, void* sync);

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

}  // namespace detail
}  // namespace cpu_runtime
