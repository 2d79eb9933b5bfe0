// The one device: its properties and attributes, its flags, limits and cache preference, the
// versions, and the profiler's start and stop.
//
// The device reports the limits that launches are checked against, a multiprocessor for each
// worker thread, the machine's memory, and otherwise the figures of a GPU of compute capability
// 7.5, the oldest that CUDA 13 builds for (warps of 32 threads, 64 KiB of shared memory per block
// with opt-in), so that code sizing its work by them chooses as for a real device.
#include "cuda_profiler_api.h"
#include "arrays.h"
#include "runtime.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

using namespace cpu_runtime::detail;

namespace {

// Answers CUDA's device queries and settings for a single device numbered 0. The property record
// is built once, on first use, and both cudaGetDeviceProperties and the attribute table read from
// it, so the two agree; attributes with no field there come from constants. What a program may
// change sits in atomics: the limit slots, the device flags and the cache preference, which
// resetDeviceSettings puts back to their defaults. Limits are reached through limitSlot, which
// fills in the defaults before it hands out a slot. Each public call runs its body through
// enterCall and passes its error codes through fail.
constexpr int computeMajor = 7;
constexpr int computeMinor = 5;
// The version the included headers define. Both the driver and the runtime query answer it, so a
// program that checks the driver is at least as new as the runtime finds them equal.
constexpr int runtimeVersion = CUDART_VERSION;
// In kHz, so 5000000 is 5 GHz. It is reached only through its attribute row.
constexpr int memoryClockRateKHz = 5000000;

// Counts all physical memory, not what is free. Both factors are widened before the product:
// 4194304 pages of 4096 bytes give 17179869184 bytes, or 16 GiB.
std::size_t machineMemoryBytes() { return std::size_t(sysconf(_SC_PHYS_PAGES)) * std::size_t(sysconf(_SC_PAGESIZE)); }

// The system may answer 0 or -1 when it does not know the cache size; either falls back to 4 <<
// 20, which is 4 MiB, so the result is positive.
int machineL2CacheBytes() {
    const long bytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
    return bytes > 0 ? int(bytes) : 4 << 20;
}

// The largest CUDA arrays, textures and surfaces of a GPU of compute capability 7.5.
void describeTextureLimits(cudaDeviceProp& p) {
    // In the arrays below the width comes first, then the height where there is one, then the
    // depth, layer count or pitch. The attribute table picks the elements out by these indexes, so
    // the order must stay.
    p.surfaceAlignment = textureAlignment;
    p.maxTexture1D = 131072;
    p.maxTexture1DMipmap = 32768;
    p.maxTexture1DLayered[0] = 32768, p.maxTexture1DLayered[1] = 2048;
    p.maxTexture2D[0] = 131072, p.maxTexture2D[1] = 65536;
    p.maxTexture2DMipmap[0] = 32768, p.maxTexture2DMipmap[1] = 32768;
    // The third figure is the pitch in bytes, and it binds separately from the width: 131072
    // elements of 16 bytes would need 2097152 bytes, 32 more than the 2097120 allowed.
    p.maxTexture2DLinear[0] = 131072, p.maxTexture2DLinear[1] = 65000, p.maxTexture2DLinear[2] = 2097120;
    p.maxTexture2DGather[0] = 32768, p.maxTexture2DGather[1] = 32768;
    p.maxTexture2DLayered[0] = 32768, p.maxTexture2DLayered[1] = 32768, p.maxTexture2DLayered[2] = 2048;
    p.maxTexture3D[0] = 16384, p.maxTexture3D[1] = 16384, p.maxTexture3D[2] = 16384;
    // The alternate shape halves the width and height of the one above and doubles its depth, for
    // volumes deeper than 16384.
    p.maxTexture3DAlt[0] = 8192, p.maxTexture3DAlt[1] = 8192, p.maxTexture3DAlt[2] = 32768;
    p.maxTextureCubemap = 32768;
    // Layers are counted in cube faces: 2046 is 341 cubemaps of six faces, where 2048 would not
    // divide by six.
    p.maxTextureCubemapLayered[0] = 32768, p.maxTextureCubemapLayered[1] = 2046;
    p.maxSurface1D = 32768;
    p.maxSurface1DLayered[0] = 32768, p.maxSurface1DLayered[1] = 2048;
    p.maxSurface2D[0] = 131072, p.maxSurface2D[1] = 65536;
    p.maxSurface2DLayered[0] = 32768, p.maxSurface2DLayered[1] = 32768, p.maxSurface2DLayered[2] = 2048;
    p.maxSurface3D[0] = 16384, p.maxSurface3D[1] = 16384, p.maxSurface3D[2] = 16384;
    p.maxSurfaceCubemap = 32768;
    p.maxSurfaceCubemapLayered[0] = 32768, p.maxSurfaceCubemapLayered[1] = 2046;
}

// Returns the record by value for deviceProperties to keep. The worker count and the machine's
// memory and cache sizes are read here once, so the record shows them as they were at that moment.
cudaDeviceProp describeDevice() {
    cudaDeviceProp p;
    // Fields not assigned below are reported as this zero, among them the PCI numbers, ECCEnabled,
    // integrated and tccDriver. Without it they would hold indeterminate values, and the PCI
    // address calls rely on them.
    std::memset(&p, 0, sizeof p);
    // The text is cut to the name field and keeps its NUL whatever the thread count. The count
    // matches multiProcessorCount below.
    std::snprintf(p.name, sizeof p.name, "CPU stand-in for a CUDA device (%u threads)", threadCount());
    // The sixteen characters fill the sixteen-byte UUID exactly and leave the literal's NUL
    // behind. The copy is sized by the destination, so a much shorter literal would be read past
    // its end.
    std::memcpy(p.uuid.bytes, "cpu stand-in 001", sizeof p.uuid.bytes);
    p.totalGlobalMem = machineMemoryBytes();
    p.sharedMemPerBlock = defaultSharedBytesPerBlock;
    p.sharedMemPerBlockOptin = 64 * 1024;
    p.sharedMemPerMultiprocessor = 64 * 1024;
    p.reservedSharedMemPerBlock = 0;
    p.regsPerBlock = 65536;
    p.regsPerMultiprocessor = 65536;
    p.warpSize = 32;
    // The largest int, so the attribute row that casts this size to int still returns it whole.
    p.memPitch = 2147483647;
    p.maxThreadsPerBlock = int(maxBlockThreads);
    // The x and y sides may each use up the whole block's thread count and z at most 64, but the
    // product of the three is bounded by maxThreadsPerBlock as well: a block at all three maxima
    // is not allowed.
    p.maxThreadsDim[0] = int(maxBlockThreads);
    p.maxThreadsDim[1] = int(maxBlockThreads);
    p.maxThreadsDim[2] = 64;
    p.maxGridSize[0] = 2147483647;
    p.maxGridSize[1] = 65535;
    p.maxGridSize[2] = 65535;
    p.maxThreadsPerMultiProcessor = int(maxBlockThreads);  // at 7.5, as many as one block may have
    // Programs multiply this by multiProcessorCount to judge how many blocks can be in flight:
    // with 8 worker threads they get 8 times 16, or 128.
    p.maxBlocksPerMultiProcessor = 16;
    p.multiProcessorCount = int(threadCount());
    p.memoryBusWidth = 256;
    p.l2CacheSize = machineL2CacheBytes();
    p.totalConstMem = 64 * 1024;
    p.major = computeMajor;
    p.minor = computeMinor;
    // The right-hand side is the constant that surfaceAlignment is also set from, not the field
    // itself.
    p.textureAlignment = textureAlignment;
    p.texturePitchAlignment = 32;
    p.asyncEngineCount = 1;
    p.concurrentKernels = 1;
    p.canMapHostMemory = 1;
    p.unifiedAddressing = 1;
    p.managedMemory = 1;
    // Tells a program that the host may touch managed memory while kernels are running, so it need
    // not synchronise first just to read or write it.
    p.concurrentManagedAccess = 1;
    // Kernels are refused memory the program's malloc gave, as a GPU faults on it on a system
    // without heterogeneous memory management: the property says so, and programs that test it
    // take the path they take there, through cudaHostRegister or managed memory.
    p.pageableMemoryAccess = 0;
    // Must stay 0 while pageableMemoryAccess is 0: there is no pageable access for the host's page
    // tables to serve.
    p.pageableMemoryAccessUsesHostPageTables = 0;
    p.directManagedMemAccessFromHost = 1;
    p.hostNativeAtomicSupported = 1;
    // Registered memory keeps its host address on the device, so a program may hand a kernel the
    // pointer it registered, without asking for a second one.
    p.canUseHostPointerForRegisteredMem = 1;
    p.hostRegisterSupported = 1;
    p.cooperativeLaunch = 1;
    p.clusterLaunch = 1;
    p.memoryPoolsSupported = 1;
    p.streamPrioritiesSupported = 1;
    p.globalL1CacheSupported = 1;
    p.localL1CacheSupported = 1;
    p.computePreemptionSupported = 1;
    p.unifiedFunctionPointers = 1;
    p.hostRegisterReadOnlySupported = 1;
    // This setting and the id of -1 go together: with no NUMA configuration there is no node to
    // name.
    p.deviceNumaConfig = cudaDeviceNumaConfigNone;
    p.deviceNumaId = -1;
    p.hostNumaId = -1;  // memory is not placed by NUMA node
    describeTextureLimits(p);
    return p;
}

// What the device reports only as attributes, since CUDA 13 has no field for it: the figures of a
// GPU of compute capability 7.5, which code timing itself by cycles or sizing its copies reads.
constexpr int gpuOverlap = 1;
// Zero reports that kernels have no run time limit.
constexpr int kernelExecTimeout = 0;
constexpr int computeMode = cudaComputeModeDefault;
// Single precision is reported as twice as fast as double, so a program choosing by this figure
// sees double at half rate.
constexpr int singleToDoublePrecisionPerfRatio = 2;
constexpr int cooperativeMultiDeviceLaunch = 0;
// Counted in elements: 1 << 27 is 134217728, far above the 131072 allowed for a texture on a CUDA
// array. cudaDeviceGetTexture1DLinearMaxWidth answers from the same constant, which keeps the
// attribute and that call in step.
constexpr int maxTexture1DLinearWidth = 1 << 27;
constexpr int memSyncDomainCount = 1;
constexpr int onlyPartialHostNativeAtomics = 0;  // the host's atomics are all native
// What needs a GPU's driver: writes of peers flushed, contexts shared with Direct3D and Vulkan.
constexpr int withoutGpuDriver = 0;
// CUDA 13's pools of host memory, which cudaMemGetDefaultMemPool does not give here.
constexpr int hostMemoryPools = 0;

// Every attribute is a field of the properties, or one of the figures above.
struct Attribute {
    cudaDeviceAttr attr;
    // A plain function pointer, which only a lambda without captures converts to; that is what
    // lets the table be constexpr. The return type must be exactly int, so rows that read a size_t
    // or unsigned field cast it, or they would not compile.
    int (*value)(const cudaDeviceProp&);
};

// cudaDeviceGetAttribute searches this from the top and stops at the first match, so the order
// carries no meaning but a second row for the same attribute would never be reached. An attribute
// without a row is refused as an invalid value. Rows that read fields describeDevice leaves alone,
// such as pciBusID or ECCEnabled, answer 0. The total memory has no row, as its byte count would
// often not fit an int.
constexpr Attribute attributes[] = {
    {cudaDevAttrMaxThreadsPerBlock, [](const cudaDeviceProp& p) { return p.maxThreadsPerBlock; }},
    {cudaDevAttrMaxBlockDimX, [](const cudaDeviceProp& p) { return p.maxThreadsDim[0]; }},
    {cudaDevAttrMaxBlockDimY, [](const cudaDeviceProp& p) { return p.maxThreadsDim[1]; }},
    {cudaDevAttrMaxBlockDimZ, [](const cudaDeviceProp& p) { return p.maxThreadsDim[2]; }},
    {cudaDevAttrMaxGridDimX, [](const cudaDeviceProp& p) { return p.maxGridSize[0]; }},
    {cudaDevAttrMaxGridDimY, [](const cudaDeviceProp& p) { return p.maxGridSize[1]; }},
    {cudaDevAttrMaxGridDimZ, [](const cudaDeviceProp& p) { return p.maxGridSize[2]; }},
    {cudaDevAttrMaxSharedMemoryPerBlock, [](const cudaDeviceProp& p) { return int(p.sharedMemPerBlock); }},
    {cudaDevAttrTotalConstantMemory, [](const cudaDeviceProp& p) { return int(p.totalConstMem); }},
    {cudaDevAttrWarpSize, [](const cudaDeviceProp& p) { return p.warpSize; }},
    {cudaDevAttrMaxPitch, [](const cudaDeviceProp& p) { return int(p.memPitch); }},
    {cudaDevAttrMaxRegistersPerBlock, [](const cudaDeviceProp& p) { return p.regsPerBlock; }},
    {cudaDevAttrClockRate, [](const cudaDeviceProp&) { return deviceClockRateKHz; }},
    {cudaDevAttrTextureAlignment, [](const cudaDeviceProp& p) { return int(p.textureAlignment); }},
    {cudaDevAttrGpuOverlap, [](const cudaDeviceProp&) { return gpuOverlap; }},
    {cudaDevAttrMultiProcessorCount, [](const cudaDeviceProp& p) { return p.multiProcessorCount; }},
    {cudaDevAttrKernelExecTimeout, [](const cudaDeviceProp&) { return kernelExecTimeout; }},
    {cudaDevAttrIntegrated, [](const cudaDeviceProp& p) { return p.integrated; }},
    {cudaDevAttrCanMapHostMemory, [](const cudaDeviceProp& p) { return p.canMapHostMemory; }},
    {cudaDevAttrComputeMode, [](const cudaDeviceProp&) { return computeMode; }},
    {cudaDevAttrMaxTexture1DWidth, [](const cudaDeviceProp& p) { return p.maxTexture1D; }},
    {cudaDevAttrMaxTexture2DWidth, [](const cudaDeviceProp& p) { return p.maxTexture2D[0]; }},
    {cudaDevAttrMaxTexture2DHeight, [](const cudaDeviceProp& p) { return p.maxTexture2D[1]; }},
    {cudaDevAttrMaxTexture3DWidth, [](const cudaDeviceProp& p) { return p.maxTexture3D[0]; }},
    {cudaDevAttrMaxTexture3DHeight, [](const cudaDeviceProp& p) { return p.maxTexture3D[1]; }},
    {cudaDevAttrMaxTexture3DDepth, [](const cudaDeviceProp& p) { return p.maxTexture3D[2]; }},
    {cudaDevAttrMaxTexture2DLayeredWidth, [](const cudaDeviceProp& p) { return p.maxTexture2DLayered[0]; }},
    {cudaDevAttrMaxTexture2DLayeredHeight, [](const cudaDeviceProp& p) { return p.maxTexture2DLayered[1]; }},
    {cudaDevAttrMaxTexture2DLayeredLayers, [](const cudaDeviceProp& p) { return p.maxTexture2DLayered[2]; }},
    {cudaDevAttrSurfaceAlignment, [](const cudaDeviceProp& p) { return int(p.surfaceAlignment); }},
    {cudaDevAttrConcurrentKernels, [](const cudaDeviceProp& p) { return p.concurrentKernels; }},
    {cudaDevAttrEccEnabled, [](const cudaDeviceProp& p) { return p.ECCEnabled; }},
    {cudaDevAttrPciBusId, [](const cudaDeviceProp& p) { return p.pciBusID; }},
    {cudaDevAttrPciDeviceId, [](const cudaDeviceProp& p) { return p.pciDeviceID; }},
    {cudaDevAttrTccDriver, [](const cudaDeviceProp& p) { return p.tccDriver; }},
    {cudaDevAttrMemoryClockRate, [](const cudaDeviceProp&) { return memoryClockRateKHz; }},
    {cudaDevAttrGlobalMemoryBusWidth, [](const cudaDeviceProp& p) { return p.memoryBusWidth; }},
    {cudaDevAttrL2CacheSize, [](const cudaDeviceProp& p) { return p.l2CacheSize; }},
    {cudaDevAttrMaxThreadsPerMultiProcessor, [](const cudaDeviceProp& p) { return p.maxThreadsPerMultiProcessor; }},
    {cudaDevAttrAsyncEngineCount, [](const cudaDeviceProp& p) { return p.asyncEngineCount; }},
    {cudaDevAttrUnifiedAddressing, [](const cudaDeviceProp& p) { return p.unifiedAddressing; }},
    {cudaDevAttrMaxTexture1DLayeredWidth, [](const cudaDeviceProp& p) { return p.maxTexture1DLayered[0]; }},
    {cudaDevAttrMaxTexture1DLayeredLayers, [](const cudaDeviceProp& p) { return p.maxTexture1DLayered[1]; }},
    {cudaDevAttrMaxTexture2DGatherWidth, [](const cudaDeviceProp& p) { return p.maxTexture2DGather[0]; }},
    {cudaDevAttrMaxTexture2DGatherHeight, [](const cudaDeviceProp& p) { return p.maxTexture2DGather[1]; }},
    {cudaDevAttrMaxTexture3DWidthAlt, [](const cudaDeviceProp& p) { return p.maxTexture3DAlt[0]; }},
    {cudaDevAttrMaxTexture3DHeightAlt, [](const cudaDeviceProp& p) { return p.maxTexture3DAlt[1]; }},
    {cudaDevAttrMaxTexture3DDepthAlt, [](const cudaDeviceProp& p) { return p.maxTexture3DAlt[2]; }},
    {cudaDevAttrPciDomainId, [](const cudaDeviceProp& p) { return p.pciDomainID; }},
    {cudaDevAttrTexturePitchAlignment, [](const cudaDeviceProp& p) { return int(p.texturePitchAlignment); }},
    {cudaDevAttrMaxTextureCubemapWidth, [](const cudaDeviceProp& p) { return p.maxTextureCubemap; }},
    {cudaDevAttrMaxTextureCubemapLayeredWidth, [](const cudaDeviceProp& p) { return p.maxTextureCubemapLayered[0]; }},
    {cudaDevAttrMaxTextureCubemapLayeredLayers, [](const cudaDeviceProp& p) { return p.maxTextureCubemapLayered[1]; }},
    {cudaDevAttrMaxSurface1DWidth, [](const cudaDeviceProp& p) { return p.maxSurface1D; }},
    {cudaDevAttrMaxSurface2DWidth, [](const cudaDeviceProp& p) { return p.maxSurface2D[0]; }},
    {cudaDevAttrMaxSurface2DHeight, [](const cudaDeviceProp& p) { return p.maxSurface2D[1]; }},
    {cudaDevAttrMaxSurface3DWidth, [](const cudaDeviceProp& p) { return p.maxSurface3D[0]; }},
    {cudaDevAttrMaxSurface3DHeight, [](const cudaDeviceProp& p) { return p.maxSurface3D[1]; }},
    {cudaDevAttrMaxSurface3DDepth, [](const cudaDeviceProp& p) { return p.maxSurface3D[2]; }},
    {cudaDevAttrMaxSurface1DLayeredWidth, [](const cudaDeviceProp& p) { return p.maxSurface1DLayered[0]; }},
    {cudaDevAttrMaxSurface1DLayeredLayers, [](const cudaDeviceProp& p) { return p.maxSurface1DLayered[1]; }},
    {cudaDevAttrMaxSurface2DLayeredWidth, [](const cudaDeviceProp& p) { return p.maxSurface2DLayered[0]; }},
    {cudaDevAttrMaxSurface2DLayeredHeight, [](const cudaDeviceProp& p) { return p.maxSurface2DLayered[1]; }},
    {cudaDevAttrMaxSurface2DLayeredLayers, [](const cudaDeviceProp& p) { return p.maxSurface2DLayered[2]; }},
    {cudaDevAttrMaxSurfaceCubemapWidth, [](const cudaDeviceProp& p) { return p.maxSurfaceCubemap; }},
    {cudaDevAttrMaxSurfaceCubemapLayeredWidth, [](const cudaDeviceProp& p) { return p.maxSurfaceCubemapLayered[0]; }},
    {cudaDevAttrMaxSurfaceCubemapLayeredLayers, [](const cudaDeviceProp& p) { return p.maxSurfaceCubemapLayered[1]; }},
    {cudaDevAttrMaxTexture1DLinearWidth, [](const cudaDeviceProp&) { return maxTexture1DLinearWidth; }},
    {cudaDevAttrMaxTexture2DLinearWidth, [](const cudaDeviceProp& p) { return p.maxTexture2DLinear[0]; }},
    {cudaDevAttrMaxTexture2DLinearHeight, [](const cudaDeviceProp& p) { return p.maxTexture2DLinear[1]; }},
    {cudaDevAttrMaxTexture2DLinearPitch, [](const cudaDeviceProp& p) { return p.maxTexture2DLinear[2]; }},
    {cudaDevAttrMaxTexture2DMipmappedWidth, [](const cudaDeviceProp& p) { return p.maxTexture2DMipmap[0]; }},
    {cudaDevAttrMaxTexture2DMipmappedHeight, [](const cudaDeviceProp& p) { return p.maxTexture2DMipmap[1]; }},
    {cudaDevAttrComputeCapabilityMajor, [](const cudaDeviceProp& p) { return p.major; }},
    {cudaDevAttrComputeCapabilityMinor, [](const cudaDeviceProp& p) { return p.minor; }},
    {cudaDevAttrMaxTexture1DMipmappedWidth, [](const cudaDeviceProp& p) { return p.maxTexture1DMipmap; }},
    {cudaDevAttrStreamPrioritiesSupported, [](const cudaDeviceProp& p) { return p.streamPrioritiesSupported; }},
    {cudaDevAttrGlobalL1CacheSupported, [](const cudaDeviceProp& p) { return p.globalL1CacheSupported; }},
    {cudaDevAttrLocalL1CacheSupported, [](const cudaDeviceProp& p) { return p.localL1CacheSupported; }},
    {cudaDevAttrMaxSharedMemoryPerMultiprocessor,
     [](const cudaDeviceProp& p) { return int(p.sharedMemPerMultiprocessor); }},
    {cudaDevAttrMaxRegistersPerMultiprocessor, [](const cudaDeviceProp& p) { return p.regsPerMultiprocessor; }},
    {cudaDevAttrManagedMemory, [](const cudaDeviceProp& p) { return p.managedMemory; }},
    {cudaDevAttrIsMultiGpuBoard, [](const cudaDeviceProp& p) { return p.isMultiGpuBoard; }},
    {cudaDevAttrMultiGpuBoardGroupID, [](const cudaDeviceProp& p) { return p.multiGpuBoardGroupID; }},
    {cudaDevAttrHostNativeAtomicSupported, [](const cudaDeviceProp& p) { return p.hostNativeAtomicSupported; }},
    {cudaDevAttrSingleToDoublePrecisionPerfRatio,
     [](const cudaDeviceProp&) { return singleToDoublePrecisionPerfRatio; }},
    {cudaDevAttrPageableMemoryAccess, [](const cudaDeviceProp& p) { return p.pageableMemoryAccess; }},
    {cudaDevAttrConcurrentManagedAccess, [](const cudaDeviceProp& p) { return p.concurrentManagedAccess; }},
    {cudaDevAttrComputePreemptionSupported, [](const cudaDeviceProp& p) { return p.computePreemptionSupported; }},
    {cudaDevAttrCanUseHostPointerForRegisteredMem,
     [](const cudaDeviceProp& p) { return p.canUseHostPointerForRegisteredMem; }},
    {cudaDevAttrCooperativeLaunch, [](const cudaDeviceProp& p) { return p.cooperativeLaunch; }},
    {cudaDevAttrClusterLaunch, [](const cudaDeviceProp& p) { return p.clusterLaunch; }},
    {cudaDevAttrCooperativeMultiDeviceLaunch, [](const cudaDeviceProp&) { return cooperativeMultiDeviceLaunch; }},
    {cudaDevAttrMaxSharedMemoryPerBlockOptin, [](const cudaDeviceProp& p) { return int(p.sharedMemPerBlockOptin); }},
    {cudaDevAttrCanFlushRemoteWrites, [](const cudaDeviceProp&) { return withoutGpuDriver; }},
    {cudaDevAttrHostRegisterSupported, [](const cudaDeviceProp& p) { return p.hostRegisterSupported; }},
    {cudaDevAttrPageableMemoryAccessUsesHostPageTables,
     [](const cudaDeviceProp& p) { return p.pageableMemoryAccessUsesHostPageTables; }},
    {cudaDevAttrDirectManagedMemAccessFromHost,
     [](const cudaDeviceProp& p) { return p.directManagedMemAccessFromHost; }},
    {cudaDevAttrMaxBlocksPerMultiprocessor, [](const cudaDeviceProp& p) { return p.maxBlocksPerMultiProcessor; }},
    {cudaDevAttrMaxPersistingL2CacheSize, [](const cudaDeviceProp& p) { return p.persistingL2CacheMaxSize; }},
    {cudaDevAttrMaxAccessPolicyWindowSize, [](const cudaDeviceProp& p) { return p.accessPolicyMaxWindowSize; }},
    {cudaDevAttrReservedSharedMemoryPerBlock, [](const cudaDeviceProp& p) { return int(p.reservedSharedMemPerBlock); }},
    {cudaDevAttrSparseCudaArraySupported, [](const cudaDeviceProp& p) { return p.sparseCudaArraySupported; }},
    {cudaDevAttrHostRegisterReadOnlySupported, [](const cudaDeviceProp& p) { return p.hostRegisterReadOnlySupported; }},
    {cudaDevAttrTimelineSemaphoreInteropSupported,
     [](const cudaDeviceProp& p) { return p.timelineSemaphoreInteropSupported; }},
    {cudaDevAttrMemoryPoolsSupported, [](const cudaDeviceProp& p) { return p.memoryPoolsSupported; }},
    {cudaDevAttrGPUDirectRDMASupported, [](const cudaDeviceProp& p) { return p.gpuDirectRDMASupported; }},
    {cudaDevAttrGPUDirectRDMAFlushWritesOptions,
     [](const cudaDeviceProp& p) { return int(p.gpuDirectRDMAFlushWritesOptions); }},
    {cudaDevAttrGPUDirectRDMAWritesOrdering, [](const cudaDeviceProp& p) { return p.gpuDirectRDMAWritesOrdering; }},
    {cudaDevAttrMemoryPoolSupportedHandleTypes,
     [](const cudaDeviceProp& p) { return int(p.memoryPoolSupportedHandleTypes); }},
    {cudaDevAttrDeferredMappingCudaArraySupported,
     [](const cudaDeviceProp& p) { return p.deferredMappingCudaArraySupported; }},
    {cudaDevAttrIpcEventSupport, [](const cudaDeviceProp& p) { return p.ipcEventSupported; }},
    {cudaDevAttrMemSyncDomainCount, [](const cudaDeviceProp&) { return memSyncDomainCount; }},
    {cudaDevAttrNumaConfig, [](const cudaDeviceProp& p) { return p.deviceNumaConfig; }},
    {cudaDevAttrNumaId, [](const cudaDeviceProp& p) { return p.deviceNumaId; }},
    {cudaDevAttrMpsEnabled, [](const cudaDeviceProp& p) { return p.mpsEnabled; }},
    {cudaDevAttrHostNumaId, [](const cudaDeviceProp& p) { return p.hostNumaId; }},
    {cudaDevAttrD3D12CigSupported, [](const cudaDeviceProp&) { return withoutGpuDriver; }},
    {cudaDevAttrVulkanCigSupported, [](const cudaDeviceProp&) { return withoutGpuDriver; }},
    {cudaDevAttrGpuPciDeviceId, [](const cudaDeviceProp& p) { return int(p.gpuPciDeviceID); }},
    {cudaDevAttrGpuPciSubsystemId, [](const cudaDeviceProp& p) { return int(p.gpuPciSubsystemID); }},
    {cudaDevAttrHostNumaMemoryPoolsSupported, [](const cudaDeviceProp&) { return hostMemoryPools; }},
    {cudaDevAttrHostNumaMultinodeIpcSupported, [](const cudaDeviceProp& p) { return p.hostNumaMultinodeIpcSupported; }},
    {cudaDevAttrHostMemoryPoolsSupported, [](const cudaDeviceProp&) { return hostMemoryPools; }},
    {cudaDevAttrOnlyPartialHostNativeAtomicSupported,
     [](const cudaDeviceProp&) { return onlyPartialHostNativeAtomics; }},
};

// The limits a program may set, with a GPU's defaults; launches heed the stack size.
struct Limit {
    cudaLimit limit;
    // The value the slot takes at first use and again on resetDeviceSettings.
    std::size_t initial;
};

// Row i describes limitValues[i], so the two arrays are tied by position. The printf buffer of 1
// << 20 is 1 MiB and the heap of 8 << 20 is 8 MiB, while the sync depth and the pending launches
// are counts, not bytes.
constexpr Limit limits[] = {
    {cudaLimitStackSize, defaultStackBytes},
    {cudaLimitPrintfFifoSize, 1 << 20},
    {cudaLimitMallocHeapSize, 8 << 20},
    {cudaLimitDevRuntimeSyncDepth, 2},
    {cudaLimitDevRuntimePendingLaunchCount, 2048},
    {cudaLimitMaxL2FetchGranularity, 32},
    {cudaLimitPersistingL2CacheSize, 0},
};
// Derived from the table, so a new row gets its slot, its default and its reset without further
// changes.
constexpr std::size_t limitCount = sizeof limits / sizeof limits[0];

// These hold zeros, not the defaults, until limitSlot has run once. Code that reads a limit must
// therefore go through limitSlot and not index this array itself.
std::atomic<std::size_t> limitValues[limitCount] = {};
std::once_flag limitsInitialised;

// The slot of `limit`, with the defaults in place; null for a limit the stand-in does not know.
std::atomic<std::size_t>* limitSlot(cudaLimit limit) {
    // Threads that arrive together wait here until one of them has stored the defaults, so none
    // reads a zero. Doing this before any slot is handed out also protects a program's own
    // setting: were the defaults stored at the first read instead, they would overwrite a value
    // set earlier.
    std::call_once(limitsInitialised, [] {
        for (std::size_t i = 0; i < limitCount; ++i)
            limitValues[i] = limits[i].initial;
    });
    // The index found in the constant table is used in the value array. The pointer refers to
    // static storage, so it stays valid while the program runs.
    for (std::size_t i = 0; i < limitCount; ++i)
        if (limits[i].limit == limit)
            return &limitValues[i];
    // cudaDeviceSetLimit and cudaDeviceGetLimit turn this null into cudaErrorUnsupportedLimit;
    // deviceLimit does not test for it.
    return nullptr;
}

// cudaSetDeviceFlags refuses a bit outside this mask, so a flag must be added here before a
// program can set it.
constexpr unsigned deviceFlagsAllowed =
    cudaDeviceScheduleMask | cudaDeviceMapHost | cudaDeviceLmemResizeToMax | cudaDeviceSyncMemops;
// Starts with the host mapping flag because cudaSetDeviceFlags adds it to whatever it stores; a
// program reading the flags finds it set whether or not it set any.
std::atomic<unsigned> deviceFlags{cudaDeviceMapHost};
// Kept so that it can be read back. Like the flags it is a separate atomic, so threads may get and
// set it without a lock, but nothing orders it against the other settings.
std::atomic<cudaFuncCache> cacheConfig{cudaFuncCachePreferNone};

// The enumerators run without gaps from 0 to 3, so testing the two ends is enough. An integer cast
// to the type, such as 4, is refused.
bool validCacheConfig(cudaFuncCache config) {
    return config >= cudaFuncCachePreferNone && config <= cudaFuncCachePreferEqual;
}

// Reads one of the forms domain:bus:device.function, domain:bus:device and bus:device.function,
// in hex, and nothing after it.
bool parsedPciAddress(const char* text, unsigned& domain, unsigned& bus, unsigned& slot) {
    // Read so that the form can be checked, but not handed back: the caller compares domain, bus
    // and device only.
    unsigned function = 0;
    int end = -1;
    // sscanf does not count %n among its fields and stores it only if matching gets that far, so
    // the count and the offset are both tested. For 0000:01:00.0z four fields match and end is 12,
    // where a z stands instead of the NUL, and the text is refused. Testing end for -1 first keeps
    // text[-1] from being read. The capture is by reference, so the test sees what the sscanf in
    // its own argument has just stored.
    const auto whole = [&](int fields, int expected) { return fields == expected && end >= 0 && text[end] == '\0'; };
    // Text without a function, such as 0000:01:00, fills three fields here and never reaches %n,
    // so it falls through to the next form.
    if (whole(std::sscanf(text, "%x:%x:%x.%x%n", &domain, &bus, &slot, &function, &end), 4))
        return true;
    // Drops the offset a failed attempt may have stored, so that it is not taken for this one's.
    end = -1;
    if (whole(std::sscanf(text, "%x:%x:%x%n", &domain, &bus, &slot, &end), 3))
        return true;
    end = -1;
    // The short form names no domain, and the attempts above may have written one: 01:00.0 read as
    // a longer form puts 1 into domain before it stops at the dot. The bus and slot need no reset,
    // since a match overwrites both.
    domain = 0;
    return whole(std::sscanf(text, "%x:%x.%x%n", &bus, &slot, &function, &end), 3);
}

// As with the cache preference, the values have no gaps, running from 0 to 2, so the range test
// accepts the three widths and nothing else.
bool validSharedMemConfig(cudaSharedMemConfig config) {
    return config >= cudaSharedMemBankSizeDefault && config <= cudaSharedMemBankSizeEightByte;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

// The local static is built by the first caller while others wait, and is const from then on, so
// the reference can be kept and read from any thread without a lock. resetDeviceSettings leaves it
// alone.
const cudaDeviceProp& deviceProperties() {
    static const cudaDeviceProp properties = describeDevice();
    return properties;
}

// The limit must be one listed in the limits table: the slot is dereferenced without a null test.
std::size_t deviceLimit(cudaLimit limit) { return limitSlot(limit)->load(); }

// The default is a floor. A program that sets the stack limit to 1 byte reads 1 back from
// cudaDeviceGetLimit, yet this still returns defaultStackBytes; a larger setting is returned as it
// is.
std::size_t stackLimitBytes() { return std::max(deviceLimit(cudaLimitStackSize), defaultStackBytes); }

// Restores what a program may have set, each value on its own: a thread reading meanwhile can find
// some settings reset and others not.
void resetDeviceSettings() {
    // The limits come from the table itself, so limitSlot finds each of them and the result can be
    // dereferenced. Going through it also means the one-time fill is over and cannot later undo a
    // new setting.
    for (std::size_t i = 0; i < limitCount; ++i)
        *limitSlot(limits[i].limit) = limits[i].initial;
    // This and the next line repeat the initial values given where the two atomics are defined; a
    // change to one must be made to the other.
    deviceFlags = cudaDeviceMapHost;
    cacheConfig = cudaFuncCachePreferNone;
}

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaGetDeviceCount(int* count) {
    return enterCall([&] {
        if (count == nullptr)
            return fail(cudaErrorInvalidValue);
        *count = 1;
        return cudaSuccess;
    });
}

// Nothing is stored, because the one number accepted is the one cudaGetDevice answers anyway. Both
// 1 and -1 give cudaErrorInvalidDevice.
cudaError_t cudaSetDevice(int device) {
    return enterCall([&] { return device == 0 ? cudaSuccess : fail(cudaErrorInvalidDevice); });
}

cudaError_t cudaGetDevice(int* device) {
    return enterCall([&] {
        if (device == nullptr)
            return fail(cudaErrorInvalidValue);
        *device = 0;
        return cudaSuccess;
    });
}

// The devices a program may use, in order of preference: device 0 alone, or none named (the
// default).
cudaError_t cudaSetValidDevices(int* device_arr, int len) {
    return enterCall([&] {
        // A null list is accepted only with a length of 0, which is how a program asks for the
        // default.
        if (len < 0 || (device_arr == nullptr && len > 0))
            return fail(cudaErrorInvalidValue);
        // An empty range satisfies all_of, so a null list of length 0 succeeds here. The list {0,
        // 0} passes too, and {0, 1} fails as an invalid device.
        const bool onlyDevice0 = std::all_of(device_arr, device_arr + len, [](int d) { return d == 0; });
        return onlyDevice0 ? cudaSuccess : fail(cudaErrorInvalidDevice);
    });
}

// The device that matches the properties best: the only one.
cudaError_t cudaChooseDevice(int* device, const cudaDeviceProp* prop) {
    return enterCall([&] {
        // The wanted properties must be given, but they are not compared with anything.
        if (device == nullptr || prop == nullptr)
            return fail(cudaErrorInvalidValue);
        *device = 0;
        return cudaSuccess;
    });
}

// The device's PCI address as domain:bus:device.function, in hex, cut to `len` bytes with its NUL.
cudaError_t cudaDeviceGetPCIBusId(char* pciBusId, int len, int device) {
    return enterCall([&] {
        // The device is tested before the buffer, so a call wrong in both is told of the device.
        if (device != 0)
            return fail(cudaErrorInvalidDevice);
        if (pciBusId == nullptr || len <= 0)
            return fail(cudaErrorInvalidValue);
        const cudaDeviceProp& p = deviceProperties();
        // With the PCI numbers left at zero this writes 0000:00:00.0, twelve characters, which
        // needs a len of 13. A len of 8 keeps 0000:00 and its NUL, and the call still succeeds.
        // The full text is a form that cudaDeviceGetByPCIBusId takes back.
        std::snprintf(pciBusId, std::size_t(len), "%04x:%02x:%02x.0", unsigned(p.pciDomainID), unsigned(p.pciBusID),
                      unsigned(p.pciDeviceID));
        return cudaSuccess;
    });
}

// Takes the forms domain:bus:device.function, domain:bus:device and bus:device.function.
cudaError_t cudaDeviceGetByPCIBusId(int* device, const char* pciBusId) {
    return enterCall([&] {
        if (device == nullptr || pciBusId == nullptr)
            return fail(cudaErrorInvalidValue);
        unsigned domain = 0, bus = 0, slot = 0;
        // Text that is no address is an invalid value, while a well-formed address of something
        // else is an invalid device. So 0000:01:00.0 gets past this test and fails on its bus
        // below, and 00:00.0 finds device 0.
        if (!parsedPciAddress(pciBusId, domain, bus, slot))
            return fail(cudaErrorInvalidValue);
        const cudaDeviceProp& p = deviceProperties();
        if (domain != unsigned(p.pciDomainID) || bus != unsigned(p.pciBusID) || slot != unsigned(p.pciDeviceID))
            return fail(cudaErrorInvalidDevice);
        *device = 0;
        return cudaSuccess;
    });
}

// No device is the peer of another: there is one, and it is not its own peer.
cudaError_t cudaDeviceCanAccessPeer(int* canAccessPeer, int device, int peerDevice) {
    return enterCall([&] {
        if (canAccessPeer == nullptr)
            return fail(cudaErrorInvalidValue);
        // Both numbers must name the device; asking about 0 and 0 succeeds with the answer no.
        if (device != 0 || peerDevice != 0)
            return fail(cudaErrorInvalidDevice);
        *canAccessPeer = 0;
        return cudaSuccess;
    });
}

cudaError_t cudaDeviceEnablePeerAccess(int, unsigned int flags) {
    // There is no peer to enable, so the call fails either way; the flags only decide the code,
    // and wrong flags are reported first.
    return enterCall([&] { return fail(flags != cudaPeerAccessDefault ? cudaErrorInvalidValue : cudaErrorInvalidDevice); });
}

cudaError_t cudaDeviceDisablePeerAccess(int) {
    // Access can never have been enabled, so there is nothing to disable, whichever device is
    // named.
    return enterCall([&] { return fail(cudaErrorInvalidDevice); });
}

cudaError_t cudaDeviceGetP2PAttribute(int* value, cudaDeviceP2PAttr, int, int) {
    // A pair of different devices cannot be formed, so the numbers are not looked at and the value
    // is never written.
    return enterCall([&] { return fail(value == nullptr ? cudaErrorInvalidValue : cudaErrorInvalidDevice); });
}

cudaError_t cudaDeviceGetP2PAtomicCapabilities(unsigned int* capabilities, const cudaAtomicOperation* operations,
                                               unsigned int count, int, int) {
    return enterCall([&] {
        // An empty request counts as a wrong argument. A correct one still fails, for want of a
        // second device, and leaves the capabilities unwritten.
        const bool valid = capabilities != nullptr && operations != nullptr && count != 0;
        return fail(valid ? cudaErrorInvalidDevice : cudaErrorInvalidValue);
    });
}

// The device's atomics on the host's memory are the processor's own: every operation, on the
// sizes and signs that device code's atomics take, and as a reduction too.
cudaError_t cudaDeviceGetHostAtomicCapabilities(unsigned int* capabilities, const cudaAtomicOperation* operations,
                                                unsigned int count, int device) {
    return enterCall([&] {
        if (capabilities == nullptr || operations == nullptr || count == 0)
            return fail(cudaErrorInvalidValue);
        if (device != 0)
            return fail(cudaErrorInvalidDevice);
        constexpr unsigned sizes = cudaAtomicCapabilityScalar32 | cudaAtomicCapabilityScalar64;
        constexpr unsigned integers = cudaAtomicCapabilitySigned | cudaAtomicCapabilityUnsigned;
        for (unsigned int i = 0; i < count; ++i) {
            // Each operation is checked as its turn comes, so when one is refused the entries
            // before it have already been filled in; a caller should use the array only on
            // success.
            if (operations[i] < cudaAtomicOperationIntegerAdd || operations[i] > cudaAtomicOperationFloatMax)
                return fail(cudaErrorInvalidValue);
            // Relies on the floating-point operations coming last in the enumeration. An integer
            // add reports both sizes, reduction, signed and unsigned; a floating-point add reports
            // only the sizes and reduction.
            const bool floating = operations[i] >= cudaAtomicOperationFloatAdd;
            capabilities[i] = sizes | cudaAtomicCapabilityReduction | (floating ? 0u : integers);
        }
        return cudaSuccess;
    });
}

cudaError_t cudaDeviceGetTexture1DLinearMaxWidth(std::size_t* maxWidthInElements, const cudaChannelFormatDesc* fmtDesc,
                                                 int device) {
    return enterCall([&] {
        if (device != 0)
            return fail(cudaErrorInvalidDevice);
        // The format serves only to be checked for an element size. The limit counts elements, so
        // the answer is the same for narrow and wide formats.
        if (maxWidthInElements == nullptr || fmtDesc == nullptr || elementBytesOf(*fmtDesc) == 0)
            return fail(cudaErrorInvalidValue);
        *maxWidthInElements = maxTexture1DLinearWidth;
        return cudaSuccess;
    });
}

// A scheduling choice of at most one kind, and the other flags, which change nothing here.
cudaError_t cudaSetDeviceFlags(unsigned int flags) {
    return enterCall([&] {
        const unsigned schedule = flags & cudaDeviceScheduleMask;
        // Subtracting 1 and masking clears the lowest set bit, so the result is zero for no bit or
        // one. Spin alone, 1, gives 1 & 0 = 0 and passes; spin with yield, 3, gives 3 & 2 = 2 and
        // is refused. With no bit set the subtraction wraps around, which is defined for unsigned,
        // and the result is 0.
        const bool oneSchedule = (schedule & (schedule - 1)) == 0;
        if ((flags & ~deviceFlagsAllowed) != 0 || !oneSchedule)
            return fail(cudaErrorInvalidValue);
        // Replaces the earlier flags rather than adding to them, so a schedule chosen before is
        // forgotten unless it is passed again. Setting 0 reads back as cudaDeviceMapHost.
        deviceFlags = flags | cudaDeviceMapHost;
        return cudaSuccess;
    });
}

// The device is ready at the first call; what is left to do is set its flags, where asked.
cudaError_t cudaInitDevice(int device, unsigned int deviceFlags, unsigned int flags) {
    return enterCall([&] {
        if (device != 0)
            return fail(cudaErrorInvalidDevice);
        // One bit is defined for flags, the one that says deviceFlags is to be used; any other is
        // refused.
        if ((flags & ~unsigned(cudaInitDeviceFlagsAreValid)) != 0)
            return fail(cudaErrorInvalidValue);
        // Inside this function deviceFlags is the parameter, which hides the atomic of the same
        // name, so the store happens in cudaSetDeviceFlags. That call enters enterCall a second
        // time from within this one, so enterCall must allow nesting. Without the bit, deviceFlags
        // is ignored and not even checked.
        return (flags & cudaInitDeviceFlagsAreValid) != 0 ? cudaSetDeviceFlags(deviceFlags) : cudaSuccess;
    });
}

cudaError_t cudaGetDeviceFlags(unsigned int* flags) {
    return enterCall([&] {
        if (flags == nullptr)
            return fail(cudaErrorInvalidValue);
        *flags = deviceFlags;
        return cudaSuccess;
    });
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
    return enterCall([&] {
        if (prop == nullptr)
            return fail(cudaErrorInvalidValue);
        if (device != 0)
            return fail(cudaErrorInvalidDevice);
        *prop = deviceProperties();
        return cudaSuccess;
    });
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device) {
    return enterCall([&] {
        if (value == nullptr)
            return fail(cudaErrorInvalidValue);
        if (device != 0)
            return fail(cudaErrorInvalidDevice);
        // A linear search is enough for a table of this size. The value is written only on a
        // match, so an unknown attribute leaves the caller's variable as it was.
        for (const Attribute& a : attributes)
            if (a.attr == attr) {
                *value = a.value(deviceProperties());
                return cudaSuccess;
            }
        return fail(cudaErrorInvalidValue);
    });
}

cudaError_t cudaDriverGetVersion(int* driverVersion) {
    return enterCall([&] {
        if (driverVersion == nullptr)
            return fail(cudaErrorInvalidValue);
        *driverVersion = runtimeVersion;
        return cudaSuccess;
    });
}

cudaError_t cudaRuntimeGetVersion(int* version) {
    return enterCall([&] {
        if (version == nullptr)
            return fail(cudaErrorInvalidValue);
        *version = runtimeVersion;
        return cudaSuccess;
    });
}

cudaError_t cudaDeviceSetLimit(cudaLimit limit, std::size_t value) {
    return enterCall([&] {
        // The value is stored as given, with no range check, and reads back unchanged. Where a
        // minimum matters it is applied on use, as stackLimitBytes does for the stack.
        std::atomic<std::size_t>* slot = limitSlot(limit);
        if (slot == nullptr)
            return fail(cudaErrorUnsupportedLimit);
        *slot = value;
        return cudaSuccess;
    });
}

cudaError_t cudaDeviceGetLimit(std::size_t* value, cudaLimit limit) {
    return enterCall([&] {
        if (value == nullptr)
            return fail(cudaErrorInvalidValue);
        // Finding the slot also puts the defaults in place, so a program that has set nothing
        // reads them: 8388608 for the malloc heap.
        const std::atomic<std::size_t>* slot = limitSlot(limit);
        if (slot == nullptr)
            return fail(cudaErrorUnsupportedLimit);
        *value = *slot;
        return cudaSuccess;
    });
}

// The preference between shared memory and L1 cache is a hint that changes nothing here.
cudaError_t cudaDeviceSetCacheConfig(cudaFuncCache config) {
    return enterCall([&] {
        if (!validCacheConfig(config))
            return fail(cudaErrorInvalidValue);
        // Stored only for cudaDeviceGetCacheConfig to return; a refused value leaves the previous
        // one standing.
        cacheConfig = config;
        return cudaSuccess;
    });
}

cudaError_t cudaDeviceGetCacheConfig(cudaFuncCache* config) {
    return enterCall([&] {
        if (config == nullptr)
            return fail(cudaErrorInvalidValue);
        *config = cacheConfig;
        return cudaSuccess;
    });
}

cudaError_t cudaFuncSetCacheConfig(const void* func, cudaFuncCache config) {
    return enterCall([&] {
        // The function is tested before the preference. A valid preference is accepted but not
        // recorded, so the device's own stays as it was.
        if (func == nullptr)
            return fail(cudaErrorInvalidDeviceFunction);
        return validCacheConfig(config) ? cudaSuccess : fail(cudaErrorInvalidValue);
    });
}

// Shared memory's banks are four bytes wide, as on every GPU since Maxwell, which takes a choice
// of width and changes nothing.
cudaError_t cudaDeviceSetSharedMemConfig(cudaSharedMemConfig config) {
    // The choice is checked and then dropped: after eight-byte banks are accepted,
    // cudaDeviceGetSharedMemConfig still answers four.
    return enterCall([&] { return validSharedMemConfig(config) ? cudaSuccess : fail(cudaErrorInvalidValue); });
}

cudaError_t cudaDeviceGetSharedMemConfig(cudaSharedMemConfig* config) {
    return enterCall([&] {
        if (config == nullptr)
            return fail(cudaErrorInvalidValue);
        *config = cudaSharedMemBankSizeFourByte;
        return cudaSuccess;
    });
}

cudaError_t cudaFuncSetSharedMemConfig(const void* func, cudaSharedMemConfig config) {
    return enterCall([&] {
        if (func == nullptr)
            return fail(cudaErrorInvalidDeviceFunction);
        // Checked the same way as the device-wide choice, and likewise not kept for the function.
        return validSharedMemConfig(config) ? cudaSuccess : fail(cudaErrorInvalidValue);
    });
}

// Profiling marks a range for a profiler, which the stand-in does not have.
cudaError_t cudaProfilerStart() { return enterCall([&] { return cudaSuccess; }); }
// No state links this to cudaProfilerStart, so calls need not be paired and a stop without a start
// succeeds.
cudaError_t cudaProfilerStop() { return enterCall([&] { return cudaSuccess; }); }
