// Launches: the real runtime's checks of a launch; kernels known by their address, with their
// attributes (their clusters among them), occupancy and launches from an argument array. Their
// grids run in grids.cpp.
#include "clusters.h"
#include "graphs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

using namespace cpu_runtime::detail;

namespace {

// The limits are the ones the device reports.
bool validConfiguration(dim3 grid, dim3 block) {
    const cudaDeviceProp& d = deviceProperties();
    const auto within = [](dim3 size, const int (&max)[3]) {
        return size.x >= 1 && size.y >= 1 && size.z >= 1 && size.x <= unsigned(max[0]) && size.y <= unsigned(max[1]) &&
               size.z <= unsigned(max[2]);
    };
    const bool threadsOk = std::uint64_t(block.x) * block.y * block.z <= std::uint64_t(d.maxThreadsPerBlock);
    return within(block, d.maxThreadsDim) && threadsOk && within(grid, d.maxGridSize);
}

// What the typed calls have told of a kernel.
struct KnownKernel {
    ArgumentArrayLaunch launch = nullptr;
    std::size_t parameterCount = 0;
    const ParameterLayout* parameters = nullptr;
    std::size_t maxDynamicSharedBytes = defaultSharedBytesPerBlock;  // raised by an opt-in
    KernelClusters clusters;
    bool clustersCompiled = false;  // by __cluster_dims__: then cudaFuncSetAttribute may not change them
    bool clusterDimMustBeSet = false;
    cudaClusterSchedulingPolicy clusterSchedulingPolicy = cudaClusterSchedulingPolicyDefault;
    KernelResources resources;  // as nvcc counted them
};

class KernelTable {
public:
    void add(const void* kernel, ArgumentArrayLaunch launch, std::size_t parameterCount,
             const ParameterLayout* parameters) {
        std::lock_guard<std::mutex> lock(mutex_);
        KnownKernel& known = kernels_[kernel];
        known.launch = launch;
        known.parameterCount = parameterCount;
        known.parameters = parameters;
    }
    // A launch that cannot name its kernel (null) may have what the largest opt-in allows.
    KnownKernel find(const void* kernel) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kernel == nullptr) {
            KnownKernel any;
            any.maxDynamicSharedBytes = largestOptIn_;
            return any;
        }
        const auto found = kernels_.find(kernel);
        return found != kernels_.end() ? found->second : KnownKernel{};
    }
    void setMaxDynamicSharedBytes(const void* kernel, std::size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        kernels_[kernel].maxDynamicSharedBytes = bytes;
        largestOptIn_ = std::max(largestOptIn_, bytes);
    }
    // Runs `change` on the kernel's entry; from then on launches look its clusters up.
    template <typename Change>
    void changeClusters(const void* kernel, Change change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change(kernels_[kernel]);
        anyClusters_.store(true, std::memory_order_relaxed);
    }
    // Whether any kernel may have clusters: until one does, a launch asks no further.
    bool anyClusters() const { return anyClusters_.load(std::memory_order_relaxed); }
    // What __cluster_dims__ gave a kernel stays.
    void setResources(const void* kernel, KernelResources resources) {
        std::lock_guard<std::mutex> lock(mutex_);
        kernels_[kernel].resources = resources;
    }
    void resetAttributes() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [kernel, known] : kernels_) {
            known.maxDynamicSharedBytes = defaultSharedBytesPerBlock;
            if (!known.clustersCompiled)
                known.clusters.required = dim3(0, 0, 0);
            known.clusters.nonPortable = false;
            known.clusterDimMustBeSet = false;
            known.clusterSchedulingPolicy = cudaClusterSchedulingPolicyDefault;
        }
        largestOptIn_ = defaultSharedBytesPerBlock;
    }

private:
    std::mutex mutex_;
    std::unordered_map<const void*, KnownKernel> kernels_;
    std::size_t largestOptIn_ = defaultSharedBytesPerBlock;
    std::atomic<bool> anyClusters_{false};
};

KernelTable& kernelTable() {
    static KernelTable table;
    return table;
}

bool validOccupancyFlags(unsigned flags) {
    return flags == cudaOccupancyDefault || flags == cudaOccupancyDisableCachingOverride;
}

// The clusters of the launch that admitLaunch admitted last on this thread.
thread_local dim3 admittedCluster{0, 0, 0};

// The clusters a launch of `kernel` has: what the launch asks for, or else what the kernel
// requires; (0,0,0) for none. A GPU refuses with cudaErrorInvalidClusterSize a launch whose
// clusters differ from the kernel's required ones, do not divide its grid, or have more blocks
// than a cluster may. The request is the launch's alone: the grids its GPU threads launch, on
// this thread too, have none.
cudaError_t clustersOfLaunch(const void* kernel, dim3 grid, dim3* cluster) {
    const dim3 requested = std::exchange(requestedCluster, dim3(0, 0, 0));
    const bool asked = requested.x != 0;
    if (!asked && !kernelTable().anyClusters()) {
        *cluster = dim3(0, 0, 0);
        return cudaSuccess;
    }
    const KnownKernel known = kernelTable().find(kernel);
    const dim3 required = known.clusters.required;
    const bool anyRequired = required.x != 0 || required.y != 0 || required.z != 0;
    const bool sameAsRequired = requested.x == required.x && requested.y == required.y && requested.z == required.z;
    if ((asked && anyRequired && !sameAsRequired) || (!asked && known.clusterDimMustBeSet && !anyRequired))
        return cudaErrorInvalidClusterSize;
    const dim3 c = asked ? requested : required;
    *cluster = c;
    if (c.x == 0 && c.y == 0 && c.z == 0)
        return cudaSuccess;
    const std::uint64_t blocks = std::uint64_t(c.x) * c.y * c.z;
    const unsigned most = known.clusters.nonPortable ? nonPortableClusterBlocks : portableClusterBlocks;
    if (blocks == 0 || blocks > most || grid.x % c.x != 0 || grid.y % c.y != 0 || grid.z % c.z != 0)
        return cudaErrorInvalidClusterSize;
    return cudaSuccess;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

bool admitLaunch(const char* name, const void* kernel, dim3 grid, dim3 block, std::size_t sharedBytes,
                 cudaStream_t stream, RefusedArgument refused) {
    if (const cudaError_t refusal = callRefusal())
        return fail(refusal), false;
    if (!validStream(stream))
        return fail(cudaErrorInvalidResourceHandle), false;
    if (injectedFault(Operation::launch))
        return fail(cudaErrorLaunchOutOfResources), false;
    if (!validConfiguration(grid, block))
        return fail(cudaErrorInvalidConfiguration), false;
    // What the real runtime answers to more dynamic shared memory than a block may have; the
    // table is asked only when a kernel wants more than the default.
    if (sharedBytes > defaultSharedBytesPerBlock && sharedBytes > kernelTable().find(kernel).maxDynamicSharedBytes)
        return fail(cudaErrorInvalidValue), false;
    if (const cudaError_t refusal = clustersOfLaunch(kernel, grid, &admittedCluster))
        return fail(refusal), false;
    // A GPU faults where a kernel uses a host pointer; the processor would not. The line stands for
    // the GPU's report of the fault.
    if (refused.position != 0) {
        std::fprintf(stderr,
                     "ERROR: kernel %s, argument %u: pointer %p is in no memory the device reaches (device, "
                     "managed or page-locked host memory)\n",
                     name, refused.position, refused.pointer);
        return fail(cudaErrorIllegalAddress), false;
    }
    return true;
}

int activeBlocksPerMultiprocessor(const void* kernel, int blockSize, std::size_t dynamicSharedBytes) {
    const cudaDeviceProp& device = deviceProperties();
    if (blockSize > device.maxThreadsPerBlock || dynamicSharedBytes > kernelTable().find(kernel).maxDynamicSharedBytes)
        return 0;
    const int warps = (blockSize + device.warpSize - 1) / device.warpSize;
    int blocks = std::min(device.maxBlocksPerMultiProcessor, device.maxThreadsPerMultiProcessor / (warps * device.warpSize));
    if (dynamicSharedBytes != 0)
        blocks = std::min(blocks, int(device.sharedMemPerMultiprocessor / dynamicSharedBytes));
    return blocks;
}

dim3 takeAdmittedCluster() {
    const dim3 cluster = admittedCluster;
    admittedCluster = dim3(0, 0, 0);
    return cluster;
}

bool declareClusterDims(const void* kernel, dim3 cluster) {
    kernelTable().changeClusters(kernel, [&](KnownKernel& known) {
        known.clusters.required = cluster;
        known.clustersCompiled = true;
    });
    return true;
}

KernelClusters kernelClusters(const void* kernel) { return kernelTable().find(kernel).clusters; }

void registerKernel(const void* kernel, ArgumentArrayLaunch launch, std::size_t parameterCount,
                    const ParameterLayout* parameters) {
    kernelTable().add(kernel, launch, parameterCount, parameters);
}

std::optional<std::vector<ParameterLayout>> kernelParameters(const void* kernel) {
    const KnownKernel known = kernelTable().find(kernel);
    if (known.launch == nullptr)
        return std::nullopt;
    return std::vector<ParameterLayout>(known.parameters, known.parameters + known.parameterCount);
}

std::vector<std::size_t> parameterOffsets(const std::vector<ParameterLayout>& parameters) {
    std::vector<std::size_t> offsets;
    std::size_t end = 0;
    for (const ParameterLayout& parameter : parameters) {
        end = (end + parameter.alignment - 1) / parameter.alignment * parameter.alignment;
        offsets.push_back(end);
        end += parameter.size;
    }
    offsets.push_back(end);
    return offsets;
}

void resetKernelAttributes() { kernelTable().resetAttributes(); }

// The block size, up to the limit, that lets a multiprocessor run the most threads at once; the
// larger one of two that run as many.
cudaError_t occupancyMaxPotentialBlockSize(int* minGridSize, int* blockSize, const void* kernel,
                                           SharedBytesOfBlock sharedBytesOf, const void* function,
                                           int blockSizeLimit, unsigned flags) {
    return enterCall([&] {
        if (minGridSize == nullptr || blockSize == nullptr || blockSizeLimit < 0 || !validOccupancyFlags(flags))
            return fail(cudaErrorInvalidValue);
        if (kernel == nullptr)
            return fail(cudaErrorInvalidDeviceFunction);
        const cudaDeviceProp& device = deviceProperties();
        const int limit =
            blockSizeLimit == 0 ? device.maxThreadsPerBlock : std::min(blockSizeLimit, device.maxThreadsPerBlock);
        int bestSize = 0;
        int bestBlocks = 0;
        for (int size = limit; size > 0; size = (size - 1) / device.warpSize * device.warpSize) {
            const int blocks = activeBlocksPerMultiprocessor(kernel, size, sharedBytesOf(function, size));
            if (blocks * size > bestBlocks * bestSize) {
                bestSize = size;
                bestBlocks = blocks;
            }
        }
        *blockSize = bestSize;
        *minGridSize = bestBlocks * device.multiProcessorCount;
        return cudaSuccess;
    });
}

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaDeviceSynchronize() {
    return enterCall([&] {
        // Launches run to completion, so there is never queued work to wait for.
        if (injectedFault(Operation::synchronize))
            return fail(cudaErrorNoDevice);
        return refuseUnsafeCall();
    });
}

namespace {

// A required extent is checked at the launch: a kernel's width, height and depth are all 0 (none)
// or all positive then. One that __cluster_dims__ gave may not be changed.
cudaError_t setClusterAttribute(const void* func, cudaFuncAttribute attr, int value) {
    const bool extent = attr == cudaFuncAttributeRequiredClusterWidth || attr == cudaFuncAttributeRequiredClusterHeight ||
                        attr == cudaFuncAttributeRequiredClusterDepth;
    const bool valid = attr == cudaFuncAttributeClusterSchedulingPolicyPreference
                           ? value >= cudaClusterSchedulingPolicyDefault && value <= cudaClusterSchedulingPolicyLoadBalancing
                           : value >= 0 && (extent || value <= 1);
    if (!valid)
        return fail(cudaErrorInvalidValue);
    if (extent && kernelTable().find(func).clustersCompiled)
        return fail(cudaErrorNotPermitted);
    kernelTable().changeClusters(func, [&](KnownKernel& known) {
        dim3& required = known.clusters.required;
        switch (attr) {
        case cudaFuncAttributeRequiredClusterWidth: required.x = unsigned(value); break;
        case cudaFuncAttributeRequiredClusterHeight: required.y = unsigned(value); break;
        case cudaFuncAttributeRequiredClusterDepth: required.z = unsigned(value); break;
        case cudaFuncAttributeNonPortableClusterSizeAllowed: known.clusters.nonPortable = value != 0; break;
        case cudaFuncAttributeClusterDimMustBeSet: known.clusterDimMustBeSet = value != 0; break;
        default: known.clusterSchedulingPolicy = cudaClusterSchedulingPolicy(value);
        }
    });
    return cudaSuccess;
}

}  // namespace

// A kernel may have up to the opt-in limit of dynamic shared memory once it asks for it.
cudaError_t cudaFuncSetAttribute(const void* func, cudaFuncAttribute attr, int value) {
    return enterCall([&] {
        if (func == nullptr)
            return fail(cudaErrorInvalidDeviceFunction);
        switch (attr) {
        case cudaFuncAttributeMaxDynamicSharedMemorySize:
            if (value < 0 || std::size_t(value) > deviceProperties().sharedMemPerBlockOptin)
                return fail(cudaErrorInvalidValue);
            kernelTable().setMaxDynamicSharedBytes(func, std::size_t(value));
            return cudaSuccess;
        case cudaFuncAttributePreferredSharedMemoryCarveout:
            return value >= -1 && value <= 100 ? cudaSuccess : fail(cudaErrorInvalidValue);
        case cudaFuncAttributeRequiredClusterWidth:
        case cudaFuncAttributeRequiredClusterHeight:
        case cudaFuncAttributeRequiredClusterDepth:
        case cudaFuncAttributeNonPortableClusterSizeAllowed:
        case cudaFuncAttributeClusterDimMustBeSet:
        case cudaFuncAttributeClusterSchedulingPolicyPreference: return setClusterAttribute(func, attr, value);
        default: return fail(cudaErrorInvalidValue);
        }
    });
}

// Static shared memory, constants, local memory and registers are known to the compiler alone.
cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attr, const void* func) {
    return enterCall([&] {
        if (attr == nullptr)
            return fail(cudaErrorInvalidValue);
        if (func == nullptr)
            return fail(cudaErrorInvalidDeviceFunction);
        const cudaDeviceProp& device = deviceProperties();
        *attr = cudaFuncAttributes{};
        attr->maxThreadsPerBlock = device.maxThreadsPerBlock;
        attr->ptxVersion = attr->binaryVersion = 10 * device.major + device.minor;
        const KnownKernel known = kernelTable().find(func);
        attr->maxDynamicSharedSizeBytes = int(known.maxDynamicSharedBytes);
        attr->sharedSizeBytes = known.resources.staticSharedBytes;
        attr->constSizeBytes = known.resources.constantBytes;
        attr->localSizeBytes = known.resources.localBytes;
        attr->preferredShmemCarveout = -1;
        attr->clusterDimMustBeSet = known.clusterDimMustBeSet ? 1 : 0;
        attr->requiredClusterWidth = int(known.clusters.required.x);
        attr->requiredClusterHeight = int(known.clusters.required.y);
        attr->requiredClusterDepth = int(known.clusters.required.z);
        attr->clusterSchedulingPolicyPreference = known.clusterSchedulingPolicy;
        attr->nonPortableClusterSizeAllowed = known.clusters.nonPortable ? 1 : 0;
        return cudaSuccess;
    });
}

// Where a parameter lies in the kernel's parameter buffer, as a GPU packs them. Only of a kernel the
// program has named by its type, which tells its parameters.
cudaError_t cudaFuncGetParamInfo(const void* func, std::size_t paramIndex, std::size_t* paramOffset,
                                 std::size_t* paramSize) {
    return enterCall([&] {
        const std::optional<std::vector<ParameterLayout>> parameters = kernelParameters(func);
        if (!parameters)
            return fail(cudaErrorInvalidDeviceFunction);
        if (paramOffset == nullptr || paramSize == nullptr || paramIndex >= parameters->size())
            return fail(cudaErrorInvalidValue);
        *paramOffset = parameterOffsets(*parameters)[paramIndex];
        *paramSize = (*parameters)[paramIndex].size;
        return cudaSuccess;
    });
}

// The global memory cache's setting does not change how many blocks run at once.
cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(int* numBlocks, const void* func, int blockSize,
                                                                   std::size_t dynamicSMemSize, unsigned int flags) {
    return enterCall([&] {
        if (numBlocks == nullptr || blockSize < 1 || !validOccupancyFlags(flags))
            return fail(cudaErrorInvalidValue);
        if (func == nullptr)
            return fail(cudaErrorInvalidDeviceFunction);
        *numBlocks = activeBlocksPerMultiprocessor(func, blockSize, dynamicSMemSize);
        return cudaSuccess;
    });
}

cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessor(int* numBlocks, const void* func, int blockSize,
                                                          std::size_t dynamicSMemSize) {
    return cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(numBlocks, func, blockSize, dynamicSMemSize,
                                                                  cudaOccupancyDefault);
}

// The most dynamic shared memory each of `numBlocks` blocks may take and still run at once with
// the others on one multiprocessor: 0 where their threads alone do not fit.
cudaError_t cudaOccupancyAvailableDynamicSMemPerBlock(std::size_t* dynamicSmemSize, const void* func, int numBlocks,
                                                      int blockSize) {
    return enterCall([&] {
        if (dynamicSmemSize == nullptr || numBlocks < 1 || blockSize < 1)
            return fail(cudaErrorInvalidValue);
        if (func == nullptr)
            return fail(cudaErrorInvalidDeviceFunction);
        const std::size_t most = kernelTable().find(func).maxDynamicSharedBytes;
        const bool threadsFit = activeBlocksPerMultiprocessor(func, blockSize, 0) >= numBlocks;
        *dynamicSmemSize = threadsFit ? std::min(most, deviceProperties().sharedMemPerMultiprocessor / numBlocks) : 0;
        return cudaSuccess;
    });
}

// Only a kernel the runtime can launch by its address has a CUfunction, which is that address.
cudaError_t cudaGetFuncBySymbol(cudaFunction_t* functionPtr, const void* symbolPtr) {
    return enterCall([&] {
        if (functionPtr == nullptr)
            return fail(cudaErrorInvalidValue);
        if (symbolPtr == nullptr || kernelTable().find(symbolPtr).launch == nullptr)
            return fail(cudaErrorInvalidDeviceFunction);
        *functionPtr = static_cast<cudaFunction_t>(const_cast<void*>(symbolPtr));
        return cudaSuccess;
    });
}

namespace cpu_runtime {
namespace detail {

cudaError_t launchKnownKernel(const void* func, dim3 gridDim, dim3 blockDim, void** args, std::size_t sharedMem,
                              cudaStream_t stream, bool cooperative) {
    const KnownKernel kernel = kernelTable().find(func);
    if (kernel.launch == nullptr)
        return fail(cudaErrorInvalidDeviceFunction);
    if (!validStream(stream))
        return fail(cudaErrorInvalidResourceHandle);
    if (args == nullptr && kernel.parameterCount != 0)
        return fail(cudaErrorInvalidValue);
    const cudaError_t earlier = cudaGetLastError();
    kernel.launch(func, gridDim, blockDim, args, sharedMem, cooperative);
    const cudaError_t error = cudaGetLastError();
    fail(error != cudaSuccess ? error : earlier);
    return error;
}

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaLaunchKernel(const void* func, dim3 gridDim, dim3 blockDim, void** args, std::size_t sharedMem,
                             cudaStream_t stream) {
    return enterCall([&] {
        cudaError_t result = cudaSuccess;
        if (captureKernelLaunch(func, gridDim, blockDim, args, sharedMem, stream, &result))
            return result;
        return launchKnownKernel(func, gridDim, blockDim, args, sharedMem, stream, false);
    });
}

// All blocks run at once and may meet at this_grid().sync(); refused with
// cudaErrorCooperativeLaunchTooLarge when they cannot.
cudaError_t cudaLaunchCooperativeKernel(const void* func, dim3 gridDim, dim3 blockDim, void** args,
                                        std::size_t sharedMem, cudaStream_t stream) {
    return enterCall([&] {
        return launchKnownKernel(func, gridDim, blockDim, args, sharedMem, stream, true);
    });
}

extern "C" void cpu_runtime_kernel_resources(const void* kernel, std::size_t staticSharedBytes, std::size_t constantBytes,
                                             std::size_t localBytes) noexcept {
    kernelTable().setResources(kernel, KernelResources{staticSharedBytes, constantBytes, localBytes});
}
