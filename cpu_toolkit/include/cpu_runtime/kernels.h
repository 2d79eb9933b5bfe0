// Private: kernels known by their address, for the calls that take a kernel as a pointer
// (attributes, occupancy, cudaLaunchKernel with its arguments behind void**).
#pragma once

#include "../driver_types.h"
#include "launch.h"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace cpu_runtime {
namespace detail {

// Launches `kernel` with the arguments that `args` points to, one per parameter; a cooperative
// launch runs all blocks at once, which may meet at this_grid().sync().
using ArgumentArrayLaunch = void (*)(const void* kernel, dim3 grid, dim3 block, void** args, std::size_t sharedBytes,
                                     bool cooperative);

// The size and alignment of a kernel's parameter, by which a graph's kernel node copies its argument.
struct ParameterLayout {
    std::size_t size;
    std::size_t alignment;
};

// One entry more than there are parameters, as an array may not be empty.
template <typename... Params>
inline constexpr ParameterLayout parameterLayouts[sizeof...(Params) + 1] = {
    {sizeof(std::remove_reference_t<Params>), alignof(std::remove_reference_t<Params>)}..., {0, 1}};

// What a kernel's GPU threads take, as nvcc's checking pass counts them: its static __shared__
// variables, its file's __constant__ variables and its local arrays.
struct KernelResources {
    std::size_t staticSharedBytes = 0;
    std::size_t constantBytes = 0;
    std::size_t localBytes = 0;
};

// Makes `kernel` launchable by its address alone.
void registerKernel(const void* kernel, ArgumentArrayLaunch launch, std::size_t parameterCount,
                    const ParameterLayout* parameters);

// The kernel is known only at run time here, so it is called through its pointer.
template <typename... Params, std::size_t... I>
void launchWithArguments(void (*kernel)(Params...), dim3 grid, dim3 block, void** args, std::size_t sharedBytes,
                         bool cooperative, std::index_sequence<I...>) {
    const void* address = reinterpret_cast<const void*>(kernel);
    const char* name = cooperative ? "(cooperative kernel)" : "(launched by cudaLaunchKernel)";
    // The caller has checked the stream.
    if (!admitLaunch(name, address, grid, block, sharedBytes, nullptr,
                     refusedArgument(*static_cast<std::remove_reference_t<Params>*>(args[I])...)))
        return;
    const auto body = [kernel](Params... a) { kernel(a...); };
    using Task = LaunchTask<decltype(body), Params...>;
    const Task task{body, std::tuple<Params...>(*static_cast<std::remove_reference_t<Params>*>(args[I])...)};
    runKernel(Task::describe(name, grid, block, sharedBytes, task, cooperative));
}

template <typename... Params>
void launchFromArray(const void* kernel, dim3 grid, dim3 block, void** args, std::size_t sharedBytes,
                     bool cooperative) {
    launchWithArguments(reinterpret_cast<void (*)(Params...)>(const_cast<void*>(kernel)), grid, block, args,
                        sharedBytes, cooperative, std::index_sequence_for<Params...>());
}

// The address of a kernel that a typed call names, which from then on may be launched by it.
template <typename... Params>
const void* knownKernel(void (*kernel)(Params...)) {
    const void* address = reinterpret_cast<const void*>(kernel);
    registerKernel(address, &launchFromArray<Params...>, sizeof...(Params), parameterLayouts<Params...>);
    return address;
}

// A kernel known by its address already, as the C API names it.
inline const void* knownKernel(const void* kernel) { return kernel; }

// The dynamic shared memory that a block of `blockSize` threads takes, by the caller's function
// behind `function`.
using SharedBytesOfBlock = std::size_t (*)(const void* function, int blockSize);

cudaError_t occupancyMaxPotentialBlockSize(int* minGridSize, int* blockSize, const void* kernel,
                                           SharedBytesOfBlock sharedBytesOf, const void* function,
                                           int blockSizeLimit, unsigned flags);

// The forms of occupancyMaxPotentialBlockSize: the same dynamic shared memory for every size, or
// a function of the size (`function(blockSize)`).
inline cudaError_t occupancyMaxPotentialBlockSize(int* minGridSize, int* blockSize, const void* kernel,
                                                  std::size_t dynamicSharedBytes, int blockSizeLimit, unsigned flags) {
    const auto sameBytes = [](const void* bytes, int) { return *static_cast<const std::size_t*>(bytes); };
    return occupancyMaxPotentialBlockSize(minGridSize, blockSize, kernel, sameBytes, &dynamicSharedBytes,
                                          blockSizeLimit, flags);
}
template <typename Function>
cudaError_t occupancyMaxPotentialBlockSize(int* minGridSize, int* blockSize, const void* kernel,
                                           const Function& sharedBytesOf, int blockSizeLimit, unsigned flags) {
    const auto bytesOf = [](const void* function, int size) {
        return std::size_t((*static_cast<const Function*>(function))(size));
    };
    return occupancyMaxPotentialBlockSize(minGridSize, blockSize, kernel, bytesOf, &sharedBytesOf, blockSizeLimit,
                                          flags);
}

}  // namespace detail
}  // namespace cpu_runtime

// Where nvcc records a kernel's resources, from a table that it adds to the kernel's object
// (device_resources.py), before main.
extern "C" void cpu_runtime_kernel_resources(const void* kernel, std::size_t staticSharedBytes, std::size_t constantBytes,
                                             std::size_t localBytes) noexcept;
