// Launches with attributes (cudaLaunchKernelEx) and the occupancy of clusters. Of the attributes,
// a launch honours cooperation, its clusters and the events it records at its end; the others
// are checked and have no effect on a processor, where the launch has ended when its call returns.
#include "clusters.h"
#include "graphs.h"

#include <algorithm>

using namespace cpu_runtime::detail;

namespace {

// What a launch's attributes ask of it.
struct LaunchOptions {
    bool cooperative = false;
    dim3 cluster{0, 0, 0};
    cudaEvent_t events[2] = {};  // recorded when it has ended: its programmatic and completion events
};

bool liveEvent(cudaEvent_t event) {
    unsigned flags = 0;
    return eventCreationFlags(event, &flags);
}

// The options of one attribute: cudaErrorInvalidValue for an attribute a launch cannot have (a
// graph node's) or a value out of range, cudaErrorInvalidClusterSize for an empty extent,
// cudaErrorInvalidResourceHandle for an event that is not live.
cudaError_t readAttribute(const cudaLaunchAttribute& attribute, LaunchOptions* options) {
    const cudaLaunchAttributeValue& v = attribute.val;
    switch (attribute.id) {
    case cudaLaunchAttributeIgnore:
    case cudaLaunchAttributeProgrammaticStreamSerialization:
    case cudaLaunchAttributePriority:
    case cudaLaunchAttributeMemSyncDomainMap:
    case cudaLaunchAttributeNvlinkUtilCentricScheduling: return cudaSuccess;
    case cudaLaunchAttributeAccessPolicyWindow:
        return validPolicyWindow(v.accessPolicyWindow) ? cudaSuccess : cudaErrorInvalidValue;
    case cudaLaunchAttributeCooperative: options->cooperative = v.cooperative != 0; return cudaSuccess;
    case cudaLaunchAttributeSynchronizationPolicy:
        return v.syncPolicy >= cudaSyncPolicyAuto && v.syncPolicy <= cudaSyncPolicyBlockingSync ? cudaSuccess
                                                                                             : cudaErrorInvalidValue;
    case cudaLaunchAttributeClusterDimension:
        if (v.clusterDim.x == 0 || v.clusterDim.y == 0 || v.clusterDim.z == 0)
            return cudaErrorInvalidClusterSize;
        options->cluster = dim3(v.clusterDim.x, v.clusterDim.y, v.clusterDim.z);
        return cudaSuccess;
    case cudaLaunchAttributeClusterSchedulingPolicyPreference:
        return v.clusterSchedulingPolicyPreference >= cudaClusterSchedulingPolicyDefault &&
                       v.clusterSchedulingPolicyPreference <= cudaClusterSchedulingPolicyLoadBalancing
                   ? cudaSuccess
                   : cudaErrorInvalidValue;
    case cudaLaunchAttributeMemSyncDomain:
        return v.memSyncDomain == cudaLaunchMemSyncDomainDefault || v.memSyncDomain == cudaLaunchMemSyncDomainRemote
                   ? cudaSuccess
                   : cudaErrorInvalidValue;
    // The device may group a launch's blocks by its preferred clusters or by its regular ones: here
    // by the regular ones.
    case cudaLaunchAttributePreferredClusterDimension: return cudaSuccess;
    case cudaLaunchAttributePreferredSharedMemoryCarveout:
        return v.sharedMemCarveout <= 100 || v.sharedMemCarveout == unsigned(cudaSharedmemCarveoutDefault)
                   ? cudaSuccess
                   : cudaErrorInvalidValue;
    case cudaLaunchAttributeProgrammaticEvent:
        options->events[0] = v.programmaticEvent.event;
        return liveEvent(v.programmaticEvent.event) ? cudaSuccess : cudaErrorInvalidResourceHandle;
    case cudaLaunchAttributeLaunchCompletionEvent:
        options->events[1] = v.launchCompletionEvent.event;
        return liveEvent(v.launchCompletionEvent.event) ? cudaSuccess : cudaErrorInvalidResourceHandle;
    default: return cudaErrorInvalidValue;
    }
}

cudaError_t readAttributes(const cudaLaunchConfig_t& config, LaunchOptions* options) {
    if (config.numAttrs != 0 && config.attrs == nullptr)
        return cudaErrorInvalidValue;
    for (unsigned i = 0; i < config.numAttrs; ++i)
        if (const cudaError_t error = readAttribute(config.attrs[i], options))
            return error;
    return cudaSuccess;
}

// The cluster extent that the occupancy calls count with: the kernel's required one, or else the
// configuration's; (0,0,0) where there is neither.
cudaError_t clusterForOccupancy(const void* func, const cudaLaunchConfig_t& config, dim3* cluster) {
    LaunchOptions options;
    if (const cudaError_t error = readAttributes(config, &options))
        return error;
    const dim3 required = kernelClusters(func).required;
    const dim3 asked = options.cluster;
    if (required.x != 0 && asked.x != 0 && (asked.x != required.x || asked.y != required.y || asked.z != required.z))
        return cudaErrorInvalidClusterSize;
    *cluster = required.x != 0 ? required : asked;
    return cudaSuccess;
}

unsigned mostClusterBlocks(const void* func) {
    return kernelClusters(func).nonPortable ? nonPortableClusterBlocks : portableClusterBlocks;
}

}  // namespace

// A launch's attributes apply to it alone: its cluster extent is passed to the launch's checks on
// this thread. Launches with cooperation or clusters cannot be captured into a graph here, whose
// kernel nodes keep neither.
cudaError_t cudaLaunchKernelExC(const cudaLaunchConfig_t* config, const void* func, void** args) {
    return enterCall([&] {
        if (config == nullptr)
            return fail(cudaErrorInvalidValue);
        if (func == nullptr)
            return fail(cudaErrorInvalidDeviceFunction);
        LaunchOptions options;
        if (const cudaError_t error = readAttributes(*config, &options))
            return fail(error);
        const cudaStream_t stream = config->stream;
        if (options.cooperative || options.cluster.x != 0) {
            if (const cudaError_t error = refuseDuringCapture(stream))
                return error;
        } else if (cudaError_t result = cudaSuccess;
                   captureKernelLaunch(func, config->gridDim, config->blockDim, args, config->dynamicSmemBytes, stream,
                                       &result)) {
            return result;
        }
        requestedCluster = options.cluster;
        const cudaError_t error = launchKnownKernel(func, config->gridDim, config->blockDim, args,
                                                    config->dynamicSmemBytes, stream, options.cooperative);
        requestedCluster = dim3(0, 0, 0);
        for (cudaEvent_t event : options.events)
            if (error == cudaSuccess && event != nullptr)
                cudaEventRecord(event, stream);
        return error;
    });
}

// The portable maximum (or, where the kernel allows it, the non-portable one) or the kernel's
// required extent, and no more than the blocks of the configuration's size the device holds.
cudaError_t cudaOccupancyMaxPotentialClusterSize(int* clusterSize, const void* func,
                                                 const cudaLaunchConfig_t* launchConfig) {
    return enterCall([&] {
        if (clusterSize == nullptr || launchConfig == nullptr)
            return fail(cudaErrorInvalidValue);
        if (func == nullptr)
            return fail(cudaErrorInvalidDeviceFunction);
        const dim3 b = launchConfig->blockDim;
        const dim3 required = kernelClusters(func).required;
        const int blocks = activeBlocksPerMultiprocessor(func, int(b.x * b.y * b.z), launchConfig->dynamicSmemBytes) *
                           deviceProperties().multiProcessorCount;
        const int most = required.x != 0 ? int(required.x * required.y * required.z) : int(mostClusterBlocks(func));
        *clusterSize = std::min(most, blocks);
        return cudaSuccess;
    });
}

// As many clusters as the device holds blocks of the configuration's size, counted as the
// occupancy calls count blocks.
cudaError_t cudaOccupancyMaxActiveClusters(int* numClusters, const void* func, const cudaLaunchConfig_t* launchConfig) {
    return enterCall([&] {
        if (numClusters == nullptr || launchConfig == nullptr)
            return fail(cudaErrorInvalidValue);
        if (func == nullptr)
            return fail(cudaErrorInvalidDeviceFunction);
        dim3 cluster;
        if (const cudaError_t error = clusterForOccupancy(func, *launchConfig, &cluster))
            return fail(error);
        const unsigned size = cluster.x * cluster.y * cluster.z;
        if (size == 0 || size > mostClusterBlocks(func))
            return fail(cudaErrorInvalidClusterSize);
        const dim3 b = launchConfig->blockDim;
        const int blocks = activeBlocksPerMultiprocessor(func, int(b.x * b.y * b.z), launchConfig->dynamicSmemBytes) *
                           deviceProperties().multiProcessorCount;
        *numClusters = blocks / int(size);
        return cudaSuccess;
    });
}
