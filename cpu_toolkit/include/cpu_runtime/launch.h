// Private: how a kernel launch becomes work for the worker pool.
#pragma once

#include "../cuda_runtime_api.h"
#include "../device_atomic_functions.h"
#include "../device_launch_parameters.h"
#include "../driver_types.h"
#include "../vector_types.h"
#include "block.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace cpu_runtime {
namespace detail {

// One GPU thread of a launch as a coroutine, split at the points where it meets other threads:
// it starts the thread on a frame the runtime provides and returns when the thread first
// meets others or returns. Made by the toolkit's compiler; see CPU_RUNTIME_COROUTINE_REQUEST.
using ThreadCoroutine = void* (*)(const void* task);

// All GPU threads of the running block as loops over them: one from the start, then one for each
// meeting that opens, over the threads that wait at it. Made by the toolkit's compiler; see
// CPU_RUNTIME_LOOPS_REQUEST.
using BlockLoops = void (*)(const void* task);

// Runs the running block's threads [first, last), by linear index, one after another; see
// KernelLaunch::runThreads.
using RunThreads = void (*)(const void* task, unsigned first, unsigned last);

// What the runtime needs of one launch; the kernel and its arguments stay behind `task`.
struct KernelLaunch {
    const char* name;
    dim3 grid;
    dim3 block;
    std::size_t sharedBytes;
    const void* task;
    // Runs the current block's threads [first, last), by linear index, one after another (the
    // runtime has set threadIdx to the first's); stops early when a thread has reached a barrier
    // or a warp operation, for the runtime to go on with fibers. Every GPU thread of a block runs
    // through this one compiled function, so that a call site of a barrier is one return address
    // whichever thread reaches it.
    RunThreads runThreads;
    // Launched by cudaLaunchCooperativeKernel: all blocks run at once and may meet at
    // this_grid().sync().
    bool cooperative = false;
    // The threads of a block without fibers, where the compiler could split them; else null. At
    // most one of the two is set; the runtime has set threadIdx to the first thread's.
    ThreadCoroutine coroutine = nullptr;
    BlockLoops loops = nullptr;
};

// A launch's first pointer argument that the device cannot reach: its position, from 1, and its
// value; position 0 when there is none.
struct RefusedArgument {
    unsigned position = 0;
    const void* pointer = nullptr;
};

// Counts the launch, applies fault injection and the real runtime's checks of the stream, the
// configuration, the dynamic shared memory `kernel` may have (null: a kernel not known by its
// address, which may have what the largest opt-in allows) and the pointer arguments, whose
// refusal it reports in a line naming the kernel `name`; records the error and returns false
// when the kernel must not run.
bool admitLaunch(const char* name, const void* kernel, dim3 grid, dim3 block, std::size_t sharedBytes,
                 cudaStream_t stream, RefusedArgument refused);

// Runs all blocks of a grid across the worker pool and returns when they are done; a kernel's
// fault (a barrier that not every thread reaches) becomes the calling thread's last error, and is
// returned.
cudaError_t runKernel(const KernelLaunch& launch);

// A launch that a stream capture keeps as a kernel node, to run when its graph is launched: the
// node owns the copy of the launch's task from then on.
struct CapturedLaunch {
    const char* name;
    const void* kernel;  // null where the launch cannot name its kernel
    dim3 grid;
    dim3 block;
    std::size_t sharedBytes;
    const void* task;
    void (*destroy)(const void* task);
    cudaError_t (*run)(const void* task, const char* name, const void* kernel, dim3 grid, dim3 block,
                       std::size_t sharedBytes);
};

// How many stream captures are under way in the process; while there are none, a launch asks no
// further.
extern std::atomic<unsigned> capturesUnderWay;

// Adds the launch to the graph that `stream` is capturing into; false when it is not capturing,
// and the launch is to run now.
bool captureLaunch(cudaStream_t stream, const CapturedLaunch& launch);

// Whether `p` points into memory the device reaches: device, managed, or page-locked host memory.
bool isDevicePointer(const void* p);

// Set when a thread of the block running on this worker has reached a barrier.
inline thread_local bool barrierReached = false;

// Whether this worker runs a grid's GPU threads, where a __host__ __device__ function whose host
// and device texts differ takes its device form (nvcc's driver gives it both).
CPU_RUNTIME_PER_WORKER bool runningGpuThreads = false;
inline bool inGpuThread() {
    return runningGpuThreads;
}

// A pointer argument that the device cannot reach, or null. Null and one past the end of an
// allocation are admitted: only a dereference faults. Host memory is refused, since the processor
// could read it where a GPU faults.
template <typename T>
const void* unreachablePointer(T* p) {
    const char* bytes = reinterpret_cast<const char*>(const_cast<const std::remove_cv_t<T>*>(p));
    return p == nullptr || isDevicePointer(bytes) || isDevicePointer(bytes - 1) ? nullptr : bytes;
}
// Handles of streams, graph instances and their device-updatable nodes are no memory a kernel
// reads: device code hands them to the runtime's calls (graphs launched and updated from the device).
inline const void* unreachablePointer(cudaStream_t) { return nullptr; }
inline const void* unreachablePointer(cudaGraphExec_t) { return nullptr; }
inline const void* unreachablePointer(cudaGraphDeviceNode_t) { return nullptr; }
// A function's address is code, which host and device code share here.
template <typename R, typename... A, bool nothrow>
const void* unreachablePointer(R (*)(A...) noexcept(nothrow)) {
    return nullptr;
}
template <typename T>
const void* unreachablePointer(const T&) {
    static_assert(!std::is_pointer_v<T>);
    return nullptr;
}

template <typename... Args>
RefusedArgument refusedArgument(const Args&... args) {
    RefusedArgument refused;
    unsigned position = 0;
    const auto check = [&](const void* unreachable) {
        ++position;
        if (unreachable != nullptr && refused.position == 0)
            refused = RefusedArgument{position, unreachable};
    };
    (check(unreachablePointer(args)), ...);
    return refused;
}

// Whether ThreadSanitizer watches this file's accesses, as it does its atomics.
#if defined(CPU_RUNTIME_ATOMICS_RACECHECKED)
inline constexpr bool raceChecked = true;
#else
inline constexpr bool raceChecked = false;
#endif

#if defined(__clang__)
// clang's hint below asks for vectorisation, which most kernels rule out (a loop of their
// own, a meeting): that is no fault to warn of. Without debug information the warning names the
// function the loop is inlined into, runThreads.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wpass-failed"
#endif
// Runs `kernel` for the block's threads [first, last), by linear index, until one reaches a
// barrier or a warp operation: a counted loop over x in each row of the block, which clang is
// asked to vectorise; with CPU_RUNTIME_SCALAR=1, a loop that it does not vectorise, one thread at a
// time. Its iterations are not declared independent: each thread writes and reads the one
// threadIdx, and a kernel's read of it that the compiler cannot forward from the write (after a
// store through a pointer that may alias it) would be read once for a whole vector. The runtime
// has set the first thread's index. Under the race checker that thread writes none: a thread that
// runs alone, as each does there, would write it, which the checker sees as a race between GPU
// threads. Elsewhere each thread writes its own, unconditionally: a condition on the write keeps
// compilers from vectorising the loop.
template <typename Kernel>
__attribute__((always_inline)) inline void runThreadRange(unsigned first, unsigned last, const Kernel& kernel) {
    const dim3 b = blockDim;
    const uint3 start{first % b.x, first / b.x % b.y, first / b.x / b.y};
    const bool scalar = CPU_RUNTIME_LOOPS_SCALAR() != 0;
    for (unsigned z = start.z; z < b.z; ++z)
        for (unsigned y = z == start.z ? start.y : 0; y < b.y; ++y) {
            const unsigned row = (z * b.y + y) * b.x;  // the linear index of thread (0, y, z)
            if (row >= last)
                return;
            const unsigned end = last - row < b.x ? last - row : b.x;
            const unsigned x0 = row < first ? first - row : 0;
            // Runs thread (x, y, z); true where it has reached a meeting.
            const auto runs = [&](unsigned x) __attribute__((always_inline)) {
                if (!raceChecked || row + x != first)
                    threadIdx = uint3{x, y, z};
                kernel();
                return barrierReached;
            };
            if (scalar) {
#if defined(__clang__)
#pragma clang loop vectorize(disable)
#endif
                for (unsigned x = x0; x < end; ++x)
                    if (runs(x))
                        return;
            } else {
#if defined(__clang__)
#pragma clang loop vectorize(enable)
#endif
                for (unsigned x = x0; x < end; ++x)
                    if (runs(x))
                        return;
            }
        }
}

}  // namespace detail
}  // namespace cpu_runtime

// The split forms of `thread` (one GPU thread of a launch of `kernel`): the toolkit's compiler
// replaces one of these calls by the loops or the coroutine it makes of `thread` after inlining,
// and the other by null; both by null where it cannot split it safely. Left as they are, as by a
// compiler without the toolkit's plugin, they give null.
extern "C" cpu_runtime::detail::ThreadCoroutine CPU_RUNTIME_COROUTINE_REQUEST(void (*thread)(const void* task),
                                                                              const char* kernel) noexcept;
extern "C" cpu_runtime::detail::BlockLoops CPU_RUNTIME_LOOPS_REQUEST(void (*thread)(const void* task),
                                                                     const char* kernel) noexcept;
// `runThreads` compiled for the processor: the toolkit's compiler replaces this call by the choice,
// at run time, among its copies for each target of plugin_contract.h. Left as it is, it gives
// `runThreads` itself.
extern "C" cpu_runtime::detail::RunThreads CPU_RUNTIME_TARGET_REQUEST(cpu_runtime::detail::RunThreads runThreads) noexcept;
// The index of the target whose copies launches run: what the compiler's choice asks.
extern "C" unsigned CPU_RUNTIME_CHOSEN_TARGET() noexcept;

#ifdef __CUDACC_RDC__
// Tells the plugin that device functions of other files may be called here, and may meet.
extern "C" {
[[gnu::used]] static const char CPU_RUNTIME_RDC_MARKER = 1;
}
#endif

namespace cpu_runtime {
namespace detail {
// The runtime's functions that the plugin looks for and a file may not call itself, kept here, so
// that every file declares them and a renamed one fails the compile (see plugin_contract.h).
[[gnu::used]] static const void* const entryPointsForThePlugin[] = {
    reinterpret_cast<const void*>(&syncThreads),
    reinterpret_cast<const void*>(&warpMeet),
    reinterpret_cast<const void*>(&syncGrid),
    reinterpret_cast<const void*>(&syncCluster),
    reinterpret_cast<const void*>(&runKernel),
    reinterpret_cast<const void*>(&dynamicSharedMemory),
    reinterpret_cast<const void*>(&CPU_RUNTIME_LOOPS_NEXT_REGION),
};

// What a launch passes for a literal 0 or NULL argument: a null pointer to a pointer parameter, as
// in a call of the kernel, and a zero to a number. The zero is read at run time, as a GPU reads its
// arguments: a constant would let the compiler fold it into the kernel's arithmetic, where a
// division by it is undefined and may vanish.
struct NullOrZero {
    template <typename T>
    operator T*() const noexcept {
        return nullptr;
    }
    template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T>>>
    operator T() const noexcept {
        const volatile T zero = 0;
        return zero;
    }
};
inline constexpr NullOrZero nullOrZero{};

// One launch's kernel call and arguments. `body` calls the kernel with the arguments it is given;
// it is a template argument, so the kernel is inlined into the loop over a block's threads: no
// call per GPU thread.
template <typename Body, typename... Params>
struct LaunchTask {
    Body body;
    std::tuple<Params...> args;

    // A direct call with the unpacked arguments: through std::apply the kernel is not inlined.
    template <std::size_t... I>
    __attribute__((always_inline)) static void call(const Body& body, const std::tuple<Params...>& args,
                                                    std::index_sequence<I...>) {
        body(std::get<I>(args)...);
    }

    __attribute__((flatten)) static void runThreads(const void* task, unsigned first, unsigned last) {
        const LaunchTask& self = *static_cast<const LaunchTask*>(task);
        const Body body = self.body;
        const std::tuple<Params...> args = self.args;
        runThreadRange(first, last, [&]() __attribute__((always_inline)) {
            call(body, args, std::index_sequence_for<Params...>());
        });
    }

    // One GPU thread, which the runtime has given its index; the compiler splits it.
    __attribute__((flatten)) static void runThread(const void* task) {
        const LaunchTask& self = *static_cast<const LaunchTask*>(task);
        call(self.body, self.args, std::index_sequence_for<Params...>());
    }

    // Runs the launch that a graph's kernel node keeps, with the checks of a launch made now.
    static cudaError_t runCaptured(const void* task, const char* name, const void* kernel, dim3 grid, dim3 block,
                                   std::size_t sharedBytes) {
        const LaunchTask& self = *static_cast<const LaunchTask*>(task);
        const RefusedArgument refused = std::apply([](const auto&... a) { return refusedArgument(a...); }, self.args);
        if (!admitLaunch(name, kernel, grid, block, sharedBytes, nullptr, refused))
            return cudaPeekAtLastError();
        return runKernel(describe(name, grid, block, sharedBytes, self));
    }

    static CapturedLaunch capture(const char* name, const void* kernel, dim3 grid, dim3 block, std::size_t sharedBytes,
                                  const LaunchTask& task) {
        const auto destroy = [](const void* t) { delete static_cast<const LaunchTask*>(t); };
        return CapturedLaunch{name, kernel, grid, block, sharedBytes, new LaunchTask(task), destroy, &runCaptured};
    }

    static KernelLaunch describe(const char* name, dim3 grid, dim3 block, std::size_t sharedBytes,
                                 const LaunchTask& task, bool cooperative = false) {
        return KernelLaunch{name,
                            grid,
                            block,
                            sharedBytes,
                            &task,
                            CPU_RUNTIME_TARGET_REQUEST(&runThreads),
                            cooperative,
                            CPU_RUNTIME_COROUTINE_REQUEST(&runThread, name),
                            CPU_RUNTIME_LOOPS_REQUEST(&runThread, name)};
    }
};

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// What the launch's address lambda (see cuda_source.py) is asked for: the kernel as a pointer of
// type `Target`, the overload or template instance that takes exactly its parameters; or, for
// OnlyKernel*, the one function of the kernel's name, whatever its parameters.
struct OnlyKernel {};
template <typename Target, std::enable_if_t<!std::is_same_v<Target, OnlyKernel*>, int> = 0>
Target kernelPointer(Target kernel) {
    return kernel;
}
template <typename Tag, typename Function, std::enable_if_t<std::is_same_v<Tag, OnlyKernel*>, int> = 0>
Function* kernelPointer(Function* kernel) {
    return kernel;
}

// Tells the runtime, at the program's start, the clusters that `__cluster_dims__` gives a kernel.
bool declareClusterDims(const void* kernel, dim3 cluster);

// What nvcc makes of `__cluster_dims__` in a kernel template's definition: the clusters of each
// instance that the program uses, told by this member's initialiser at the program's start.
template <auto Kernel, unsigned X, unsigned Y = 1, unsigned Z = 1>
struct ClusterDimsOf {
    static const bool declared;
};
template <auto Kernel, unsigned X, unsigned Y, unsigned Z>
const bool ClusterDimsOf<Kernel, X, Y, Z>::declared =
    declareClusterDims(reinterpret_cast<const void*>(Kernel), dim3(X, Y, Z));

// A launch whose configuration is known, waiting for its arguments.
template <typename Body, typename Address>
class ConfiguredLaunch {
public:
    ConfiguredLaunch(const char* name, Body body, Address address, dim3 grid, dim3 block, std::size_t sharedBytes,
                     cudaStream_t stream)
        : grid_(grid),
          block_(block),
          sharedBytes_(sharedBytes),
          stream_(stream),
          name_(name),
          body_(body),
          address_(address) {}

    // Runs the grid to completion. The arguments are copied, as a GPU's are, and converted to
    // the kernel's parameter types at each call.
    template <typename... Args>
    void operator()(Args&&... args) const {
        const void* kernel = kernelAddress<std::decay_t<Args>...>();
        if (!admitLaunch(name_, kernel, grid_, block_, sharedBytes_, stream_, refusedArgument(args...)))
            return;
        using Task = LaunchTask<Body, std::decay_t<Args>...>;
        const Task task{body_, std::tuple<std::decay_t<Args>...>(std::forward<Args>(args)...)};
        if (capturesUnderWay.load(std::memory_order_relaxed) != 0 &&
            captureLaunch(stream_, Task::capture(name_, kernel, grid_, block_, sharedBytes_, task)))
            return;
        runKernel(Task::describe(name_, grid_, block_, sharedBytes_, task));
    }

private:
    // The kernel that takes exactly these parameters, or else the one kernel of its name, which
    // settings made for a kernel (its shared-memory opt-in, its clusters) are found by; null where
    // neither is, and the launch is then checked against the largest setting of any kernel.
    template <typename... Params>
    const void* kernelAddress() const {
        using Kernel = void (*)(Params...);
        if constexpr (std::is_invocable_v<const Address&, Kernel>)
            return reinterpret_cast<const void*>(address_(Kernel{}));
        else if constexpr (std::is_invocable_v<const Address&, OnlyKernel*>)
            return reinterpret_cast<const void*>(address_(static_cast<OnlyKernel*>(nullptr)));
        else
            return nullptr;
    }

    // Each extent on its own 16 bytes: read back whole, as the launch's checks take them, from
    // where it was written whole. Packed, their reads straddle the writes, which costs a sixth of an
    // empty launch.
    alignas(16) dim3 grid_;
    alignas(16) dim3 block_;
    std::size_t sharedBytes_;
    cudaStream_t stream_;
    const char* name_;
    Body body_;
    Address address_;
};

// What the toolkit's nvcc makes of `kernel<<<grid, block, sharedBytes, stream>>>(args...)`:
// launch("kernel", [&](auto&&... a) { kernel(a...); }, <the kernel's address for a pointer type>,
// grid, block, sharedBytes, stream)(args...). The launch runs to completion before it returns, on
// every stream, as if each launch were followed by a synchronisation, unless the stream is
// capturing a graph. `name` names the kernel in reports of its faults.
template <typename Body, typename Address>
ConfiguredLaunch<Body, Address> launch(const char* name, Body body, Address address, dim3 grid, dim3 block,
                                       std::size_t sharedBytes = 0, cudaStream_t stream = nullptr) {
    return ConfiguredLaunch<Body, Address>(name, body, address, grid, block, sharedBytes, stream);
}

// What the toolkit's nvcc makes of `extern __shared__ T name[];`: the dynamic shared memory of the
// running block, used as an array of T (name[i], name + i, T* p = name, (U*)name).
template <typename T>
struct DynamicSharedArray {
    T* get() const { return static_cast<T*>(dynamicSharedMemory()); }
    operator T*() const { return get(); }
    template <typename U>
    explicit operator U*() const {
        return reinterpret_cast<U*>(get());
    }
    T& operator[](std::ptrdiff_t i) const { return get()[i]; }
};

// Under AddressSanitizer: marks [p, p + size) as a red zone after a global, whose access the
// sanitizer reports as a "global-buffer-overflow"; and gives the bytes back.
void markGlobalRedZone(const void* p, std::size_t size);
void unpoisonMemory(const void* p, std::size_t size);

// What the toolkit's nvcc makes of `__shared__ T name[n];` under AddressSanitizer, as thread-local
// storage gets no red zones of the compiler's: the array with a red zone after it, marked by the
// first use on each worker.
template <typename Array>
struct StaticSharedArray {
    StaticSharedArray() { markGlobalRedZone(redZone, sizeof redZone); }
    ~StaticSharedArray() { unpoisonMemory(redZone, sizeof redZone); }
    StaticSharedArray(const StaticSharedArray&) = delete;
    StaticSharedArray& operator=(const StaticSharedArray&) = delete;

    Array value;
    char redZone[64];
};

}  // namespace detail
}  // namespace cpu_runtime
