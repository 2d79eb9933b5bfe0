// Private: how a kernel launch becomes work for the worker pool.
#pragma once

#include "../device_launch_parameters.h"
#include "../driver_types.h"
#include "../vector_types.h"
#include "block.h"

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace cpu_runtime {
namespace detail {

// What the runtime needs of one launch; the kernel and its arguments stay behind `task`.
struct KernelLaunch {
    const char* name;
    dim3 grid;
    dim3 block;
    std::size_t sharedBytes;
    const void* task;
    // Runs the current block's threads one after another, on the calling stack; stops early when
    // a thread has reached a barrier, for the runtime to go on with fibers.
    void (*runThreads)(const void* task);
    // Runs the kernel for the current thread index.
    void (*runThread)(const void* task);
};

// Counts the launch, applies fault injection and the real runtime's checks of the
// configuration, of the dynamic shared memory `kernel` may have (null: a kernel not known by its
// address, which may have what the largest opt-in allows) and of the pointer arguments; records
// the error and returns false when the kernel must not run.
bool admitLaunch(const void* kernel, dim3 grid, dim3 block, std::size_t sharedBytes, bool pointersAreDevice);

// Runs all blocks of a grid across the worker pool and returns when they are done; a kernel's
// fault (a barrier that not every thread reaches) becomes the calling thread's last error.
void runKernel(const KernelLaunch& launch);

// Whether `p` points into memory the device reaches: device, managed, or page-locked host memory.
bool isDevicePointer(const void* p);

// Set when a thread of the block running on this worker has reached a barrier.
inline thread_local bool barrierReached = false;

template <typename T>
bool isDeviceArgument(T* p) {
    return isDevicePointer(p);
}
template <typename T>
bool isDeviceArgument(const T&) {
    static_assert(!std::is_pointer_v<T>);
    return true;
}

// One launch's kernel call and arguments. `body` calls the kernel with the arguments it is given;
// it is a template argument, so the kernel is inlined into the loop over a block's threads: no
// call per GPU thread.
template <typename Body, typename... Params>
struct LaunchTask {
    Body body;
    std::tuple<Params...> args;

    __attribute__((flatten)) static void runThreads(const void* task) {
        const LaunchTask& self = *static_cast<const LaunchTask*>(task);
        const Body body = self.body;
        const std::tuple<Params...> args = self.args;
        const dim3 b = blockDim;
        for (unsigned z = 0; z < b.z; ++z)
            for (unsigned y = 0; y < b.y; ++y)
                for (unsigned x = 0; x < b.x; ++x) {
                    threadIdx = uint3{x, y, z};
                    std::apply(body, args);
                    if (barrierReached)
                        return;
                }
    }

    __attribute__((flatten)) static void runThread(const void* task) {
        const LaunchTask& self = *static_cast<const LaunchTask*>(task);
        std::apply(self.body, self.args);
    }
};

// A launch whose configuration is known, waiting for its arguments.
template <typename Body, typename Address>
class ConfiguredLaunch {
public:
    ConfiguredLaunch(const char* name, Body body, Address address, dim3 grid, dim3 block, std::size_t sharedBytes)
        : grid_(grid), block_(block), sharedBytes_(sharedBytes), name_(name), body_(body), address_(address) {}

    // Runs the grid to completion. The arguments are copied, as a GPU's are, and converted to
    // the kernel's parameter types at each call.
    template <typename... Args>
    void operator()(Args&&... args) const {
        if (!admitLaunch(kernelAddress<std::decay_t<Args>...>(), grid_, block_, sharedBytes_,
                         (isDeviceArgument(args) && ...)))
            return;
        using Task = LaunchTask<Body, std::decay_t<Args>...>;
        const Task task{body_, std::tuple<std::decay_t<Args>...>(std::forward<Args>(args)...)};
        runKernel(KernelLaunch{name_, grid_, block_, sharedBytes_, &task, &Task::runThreads, &Task::runThread});
    }

private:
    // The kernel that takes exactly these parameters, which settings made for a kernel (its
    // shared-memory opt-in) are found by; null where none does, and the launch is then checked
    // against the largest setting of any kernel.
    template <typename... Params>
    const void* kernelAddress() const {
        using Kernel = void (*)(Params...);
        if constexpr (std::is_invocable_v<const Address&, Kernel>)
            return reinterpret_cast<const void*>(address_(Kernel{}));
        else
            return nullptr;
    }

    // Each extent on its own 16 bytes: read back whole, as the launch's checks take them, from
    // where it was written whole. Packed, their reads straddle the writes, which costs a sixth of an
    // empty launch.
    alignas(16) dim3 grid_;
    alignas(16) dim3 block_;
    std::size_t sharedBytes_;
    const char* name_;
    Body body_;
    Address address_;
};

// What the toolkit's nvcc makes of `kernel<<<grid, block, sharedBytes, stream>>>(args...)`:
// launch("kernel", [&](auto&&... a) { kernel(a...); }, <the kernel's address for a pointer type>,
// grid, block, sharedBytes, stream)(args...). The launch runs to completion before it returns, on
// every stream, as if each launch were followed by a synchronisation. `name` names the kernel in
// reports of its faults.
template <typename Body, typename Address>
ConfiguredLaunch<Body, Address> launch(const char* name, Body body, Address address, dim3 grid, dim3 block,
                                       std::size_t sharedBytes = 0, cudaStream_t = nullptr) {
    return ConfiguredLaunch<Body, Address>(name, body, address, grid, block, sharedBytes);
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

}  // namespace detail
}  // namespace cpu_runtime
