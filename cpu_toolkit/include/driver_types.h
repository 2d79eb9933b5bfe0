// The runtime's types, codes and flags: errors, copy kinds, streams and events, the device's
// properties, attributes, compute modes, NUMA placement and atomics, limits, kernel attributes,
// pointer attributes, memory locations, advice and pools, stream and launch attributes,
// interprocess handles.
#pragma once

// The guard name of the real header, which helper headers test.
#define __DRIVER_TYPES_H__

#include "vector_types.h"

#include <stddef.h>

// NVIDIA's numeric codes, every one of CUDA 13: those this stand-in raises, and those it never
// does, which programs still name and compare with.
enum cudaError {
    // Success is zero, so a status used as a condition is true on failure. The values are written
    // out because the numbering has gaps (9 is followed by 12), and callers may compare or log the
    // plain number; an entry added without a value would take the one before it plus one.
    cudaSuccess = 0,
    cudaErrorInvalidValue = 1,
    cudaErrorMemoryAllocation = 2,
    cudaErrorInitializationError = 3,
    cudaErrorCudartUnloading = 4,
    cudaErrorProfilerDisabled = 5,
    cudaErrorProfilerNotInitialized = 6,
    cudaErrorProfilerAlreadyStarted = 7,
    cudaErrorProfilerAlreadyStopped = 8,
    cudaErrorInvalidConfiguration = 9,
    cudaErrorInvalidPitchValue = 12,
    cudaErrorInvalidSymbol = 13,
    cudaErrorInvalidHostPointer = 16,
    cudaErrorInvalidDevicePointer = 17,
    cudaErrorInvalidTexture = 18,
    cudaErrorInvalidTextureBinding = 19,
    cudaErrorInvalidChannelDescriptor = 20,
    cudaErrorInvalidMemcpyDirection = 21,
    cudaErrorAddressOfConstant = 22,
    cudaErrorTextureFetchFailed = 23,
    cudaErrorTextureNotBound = 24,
    cudaErrorSynchronizationError = 25,
    cudaErrorInvalidFilterSetting = 26,
    cudaErrorInvalidNormSetting = 27,
    cudaErrorMixedDeviceExecution = 28,
    cudaErrorNotYetImplemented = 31,
    cudaErrorMemoryValueTooLarge = 32,
    cudaErrorStubLibrary = 34,
    cudaErrorInsufficientDriver = 35,
    cudaErrorCallRequiresNewerDriver = 36,
    cudaErrorInvalidSurface = 37,
    cudaErrorDuplicateVariableName = 43,
    cudaErrorDuplicateTextureName = 44,
    cudaErrorDuplicateSurfaceName = 45,
    cudaErrorDevicesUnavailable = 46,
    cudaErrorIncompatibleDriverContext = 49,
    cudaErrorMissingConfiguration = 52,
    cudaErrorPriorLaunchFailure = 53,
    cudaErrorLaunchMaxDepthExceeded = 65,
    cudaErrorLaunchFileScopedTex = 66,
    cudaErrorLaunchFileScopedSurf = 67,
    cudaErrorSyncDepthExceeded = 68,
    cudaErrorLaunchPendingCountExceeded = 69,
    cudaErrorInvalidDeviceFunction = 98,
    cudaErrorNoDevice = 100,
    cudaErrorInvalidDevice = 101,
    cudaErrorDeviceNotLicensed = 102,
    cudaErrorSoftwareValidityNotEstablished = 103,
    cudaErrorStartupFailure = 127,
    cudaErrorInvalidKernelImage = 200,
    cudaErrorDeviceUninitialized = 201,
    cudaErrorMapBufferObjectFailed = 205,
    cudaErrorUnmapBufferObjectFailed = 206,
    cudaErrorArrayIsMapped = 207,
    cudaErrorAlreadyMapped = 208,
    cudaErrorNoKernelImageForDevice = 209,
    cudaErrorAlreadyAcquired = 210,
    cudaErrorNotMapped = 211,
    cudaErrorNotMappedAsArray = 212,
    cudaErrorNotMappedAsPointer = 213,
    cudaErrorECCUncorrectable = 214,
    cudaErrorUnsupportedLimit = 215,
    cudaErrorDeviceAlreadyInUse = 216,
    cudaErrorPeerAccessUnsupported = 217,
    cudaErrorInvalidPtx = 218,
    cudaErrorInvalidGraphicsContext = 219,
    cudaErrorNvlinkUncorrectable = 220,
    cudaErrorJitCompilerNotFound = 221,
    cudaErrorUnsupportedPtxVersion = 222,
    cudaErrorJitCompilationDisabled = 223,
    cudaErrorUnsupportedExecAffinity = 224,
    cudaErrorUnsupportedDevSideSync = 225,
    cudaErrorContained = 226,
    cudaErrorInvalidSource = 300,
    cudaErrorFileNotFound = 301,
    cudaErrorSharedObjectSymbolNotFound = 302,
    cudaErrorSharedObjectInitFailed = 303,
    cudaErrorOperatingSystem = 304,
    cudaErrorInvalidResourceHandle = 400,
    cudaErrorIllegalState = 401,
    cudaErrorLossyQuery = 402,
    cudaErrorSymbolNotFound = 500,
    // An answer rather than a failure: queries of a stream or an event give it while work is still
    // pending, so callers test for it before they treat a nonzero status as an error.
    cudaErrorNotReady = 600,
    cudaErrorIllegalAddress = 700,
    cudaErrorLaunchOutOfResources = 701,
    cudaErrorLaunchTimeout = 702,
    cudaErrorLaunchIncompatibleTexturing = 703,
    cudaErrorPeerAccessAlreadyEnabled = 704,
    cudaErrorPeerAccessNotEnabled = 705,
    cudaErrorSetOnActiveProcess = 708,
    cudaErrorContextIsDestroyed = 709,
    cudaErrorAssert = 710,
    cudaErrorTooManyPeers = 711,
    cudaErrorHostMemoryAlreadyRegistered = 712,
    cudaErrorHostMemoryNotRegistered = 713,
    cudaErrorHardwareStackError = 714,
    cudaErrorIllegalInstruction = 715,
    cudaErrorMisalignedAddress = 716,
    cudaErrorInvalidAddressSpace = 717,
    cudaErrorInvalidPc = 718,
    cudaErrorLaunchFailure = 719,
    cudaErrorCooperativeLaunchTooLarge = 720,
    cudaErrorTensorMemoryLeak = 721,
    cudaErrorNotPermitted = 800,
    cudaErrorNotSupported = 801,
    cudaErrorSystemNotReady = 802,
    cudaErrorSystemDriverMismatch = 803,
    cudaErrorCompatNotSupportedOnDevice = 804,
    cudaErrorMpsConnectionFailed = 805,
    cudaErrorMpsRpcFailure = 806,
    cudaErrorMpsServerNotReady = 807,
    cudaErrorMpsMaxClientsReached = 808,
    cudaErrorMpsMaxConnectionsReached = 809,
    cudaErrorMpsClientTerminated = 810,
    cudaErrorCdpNotSupported = 811,
    cudaErrorCdpVersionMismatch = 812,
    cudaErrorStreamCaptureUnsupported = 900,
    cudaErrorStreamCaptureInvalidated = 901,
    cudaErrorStreamCaptureMerge = 902,
    cudaErrorStreamCaptureUnmatched = 903,
    cudaErrorStreamCaptureUnjoined = 904,
    cudaErrorStreamCaptureIsolation = 905,
    cudaErrorStreamCaptureImplicit = 906,
    cudaErrorCapturedEvent = 907,
    cudaErrorStreamCaptureWrongThread = 908,
    cudaErrorTimeout = 909,
    cudaErrorGraphExecUpdateFailure = 910,
    cudaErrorExternalDevice = 911,
    cudaErrorInvalidClusterSize = 912,
    cudaErrorFunctionNotLoaded = 913,
    cudaErrorInvalidResourceType = 914,
    cudaErrorInvalidResourceConfiguration = 915,
    cudaErrorUnknown = 999,
    cudaErrorApiFailureBase = 10000,
};
// Lets C code write the type without the enum keyword. Both spellings name the same type.
typedef enum cudaError cudaError_t;

// Numbered by direction, with the source named first. For the first four values, 2 times (source
// is device) plus (destination is device) gives the number: device to host is 2 + 0 = 2.
enum cudaMemcpyKind {
    cudaMemcpyHostToHost = 0,
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3,
    // Leaves the direction to be found from the two pointers, which needs host and device
    // addresses to share one address space.
    cudaMemcpyDefault = 4,
};

#include "cpu_runtime/array_types.h"

// Streams and events are handles to objects of the runtime. Work on every stream is done by the
// time the call that queues it returns.
typedef struct CUstream_st* cudaStream_t;
// A pointer to a struct that is only declared here, so callers can pass, store and compare the
// handle but can't look inside. The separate tags of streams and events let the compiler reject
// one handle where the other is expected.
typedef struct CUevent_st* cudaEvent_t;
// A kernel as the driver API names it (cudaGetFuncBySymbol): its address.
typedef struct CUfunc_st* cudaFunction_t;

// These two handles are small marker numbers cast to the handle type, not addresses of stream
// objects. Code that takes a stream must compare with them before it follows the pointer.
#define cudaStreamLegacy ((cudaStream_t)0x1)
#define cudaStreamPerThread ((cudaStream_t)0x2)

// Flags for creating a stream. A default stream synchronises implicitly with the legacy stream,
// and a non-blocking one does not.
#define cudaStreamDefault 0x00
#define cudaStreamNonBlocking 0x01

// Flags for creating an event, one bit each, to be joined with or. An interprocess event must also
// have timing disabled: 0x04 | 0x02 = 0x06.
#define cudaEventDefault 0x00
#define cudaEventBlockingSync 0x01
#define cudaEventDisableTiming 0x02
#define cudaEventInterprocess 0x04
// Recording and waiting have flag sets of their own. The number 0x01 means external here but
// blocking sync when an event is created, so a flag must go to the call it belongs to.
#define cudaEventRecordDefault 0x00
#define cudaEventRecordExternal 0x01
#define cudaEventWaitDefault 0x00
#define cudaEventWaitExternal 0x01

#define cudaPeerAccessDefault 0x00

// Bits that can be joined: portable and mapped together are 0x01 | 0x02 = 0x03.
#define cudaHostAllocDefault 0x00
#define cudaHostAllocPortable 0x01
#define cudaHostAllocMapped 0x02
#define cudaHostAllocWriteCombined 0x04

// Portable and mapped have the same bits as in the allocation flags above, but 0x04 differs: I/O
// memory here, write-combined there. Flags can't be handed from one set to the other unchanged.
#define cudaHostRegisterDefault 0x00
#define cudaHostRegisterPortable 0x01
#define cudaHostRegisterMapped 0x02
#define cudaHostRegisterIoMemory 0x04
#define cudaHostRegisterReadOnly 0x08

// There is no zero default in this set; the values start at 0x01, so a flags argument of 0 names
// none of them.
#define cudaMemAttachGlobal 0x01
#define cudaMemAttachHost 0x02
#define cudaMemAttachSingle 0x04

// The scheduling choices fill the low three bits, and automatic scheduling is the absence of all
// three. The mask picks them out of a combined value: for 0x0c, 0x0c & 0x07 = 0x04, which is
// blocking sync, and the 0x08 left over is the host mapping flag.
#define cudaDeviceScheduleAuto 0x00
#define cudaDeviceScheduleSpin 0x01
#define cudaDeviceScheduleYield 0x02
#define cudaDeviceScheduleBlockingSync 0x04
#define cudaDeviceScheduleMask 0x07
#define cudaDeviceMapHost 0x08
#define cudaDeviceBlockingSync 0x04  // the old name of cudaDeviceScheduleBlockingSync
#define cudaDeviceLmemResizeToMax 0x10
#define cudaDeviceSyncMemops 0x80
// Wider than the flags named above, which together make 0x07 | 0x08 | 0x10 | 0x80 = 0x9f. The bits
// 0x20 and 0x40 lie within the mask but have no name here.
#define cudaDeviceMask 0xff

// Tells cudaInitDevice that its device flags argument is meant to be applied. Without it, a zero
// there could not be told from an argument left unset.
#define cudaInitDeviceFlagsAreValid 0x01

#define cudaOccupancyDefault 0x00
#define cudaOccupancyDisableCachingOverride 0x01

// Negative, so that they can't collide with device ordinals, which count from zero. The outer
// parentheses keep the cast and the number together wherever the macro is used in a larger
// expression.
#define cudaCpuDeviceId ((int)-1)
#define cudaInvalidDeviceId ((int)-2)

// The calling convention of callbacks, which only Windows spells out.
#define CUDART_CB

// A stream callback is told its stream and the status of the work before it, while a host function
// receives its user data alone. In both cases the data is a bare pointer, so what it points to
// must stay alive until the function has run.
typedef void(CUDART_CB* cudaStreamCallback_t)(cudaStream_t stream, cudaError_t status, void* userData);
typedef void(CUDART_CB* cudaHostFn_t)(void* userData);

#include "cpu_runtime/uuid.h"
// The struct must be complete at this point, since cudaDeviceProp below holds a UUID by value. The
// include therefore has to stay above this line.
typedef struct CUuuid_st cudaUUID_t;

// The device's properties, field for field as CUDA 13 lays them out: programs and their helper
// headers read them, and a binary that copies the struct must agree with the runtime on its size.
// CUDA 13 dropped the clock rates, the compute mode and a few more from the struct: they are
// attributes only (cudaDevAttrClockRate, cudaDevAttrComputeMode, ...).
struct cudaDeviceProp {
    // Stored inside the struct, so copying the properties copies the name too and there is nothing
    // to free. With its terminating zero, a name can have at most 255 characters.
    char name[256];
    cudaUUID_t uuid;
    // Eight raw bytes, not text: there is no terminator, so compare them with memcmp rather than
    // string functions.
    char luid[8];
    unsigned int luidDeviceNodeMask;
    // Sizes in bytes are size_t because memory of 2 GiB or more would overflow an int. The size_t
    // fields also shape the layout: on a 64-bit platform the fields before this one end at 256 +
    // 16 + 8 + 4 = 284, so four bytes of padding follow and this one starts at 288. Moving a field
    // shifts such gaps.
    size_t totalGlobalMem;
    size_t sharedMemPerBlock;
    int regsPerBlock;
    // Can share its name with the constant in device_launch_parameters.h because that one is a
    // constexpr variable. If it were a macro, the preprocessor would replace the name here and the
    // struct would not compile.
    int warpSize;
    size_t memPitch;
    // The limit on the product of a block's three dimensions, which applies besides the limits for
    // each axis below. If it is 1024, a block of 64 x 32 x 1 has 2048 threads and is too large
    // even where 64 and 32 are each allowed.
    int maxThreadsPerBlock;
    int maxThreadsDim[3];
    int maxGridSize[3];
    size_t totalConstMem;
    // The two halves of the compute capability: 8.6 is major 8 and minor 6. Programs often join
    // them as major * 10 + minor, here 86.
    int major;
    int minor;
    size_t textureAlignment;
    size_t texturePitchAlignment;
    int multiProcessorCount;
    int integrated;
    int canMapHostMemory;
    int maxTexture1D;
    int maxTexture1DMipmap;
    // In the arrays of texture and surface limits the order of the elements carries the meaning:
    // width comes first, then height where there is one.
    int maxTexture2D[2];
    int maxTexture2DMipmap[2];
    // The third element is the pitch in bytes, not a depth, since a texture over linear memory is
    // two-dimensional.
    int maxTexture2DLinear[3];
    int maxTexture2DGather[2];
    int maxTexture3D[3];
    int maxTexture3DAlt[3];
    int maxTextureCubemap;
    // For the layered kinds the last element is the number of layers: {width, layers} here and for
    // cubemaps, {width, height, layers} for the two-dimensional ones.
    int maxTexture1DLayered[2];
    int maxTexture2DLayered[3];
    int maxTextureCubemapLayered[2];
    int maxSurface1D;
    int maxSurface2D[2];
    int maxSurface3D[3];
    int maxSurface1DLayered[2];
    int maxSurface2DLayered[3];
    int maxSurfaceCubemap;
    int maxSurfaceCubemapLayered[2];
    size_t surfaceAlignment;
    // Yes-or-no properties are ints, which keeps the struct usable from C and its layout fixed;
    // test them for nonzero.
    int concurrentKernels;
    int ECCEnabled;
    int pciBusID;
    int pciDeviceID;
    int pciDomainID;
    int tccDriver;
    int asyncEngineCount;
    int unifiedAddressing;
    int memoryBusWidth;  // bits
    int l2CacheSize;
    int persistingL2CacheMaxSize;
    int maxThreadsPerMultiProcessor;
    int streamPrioritiesSupported;
    int globalL1CacheSupported;
    int localL1CacheSupported;
    size_t sharedMemPerMultiprocessor;
    int regsPerMultiprocessor;
    int managedMemory;
    int isMultiGpuBoard;
    int multiGpuBoardGroupID;
    int hostNativeAtomicSupported;
    int pageableMemoryAccess;
    int concurrentManagedAccess;
    int computePreemptionSupported;
    int canUseHostPointerForRegisteredMem;
    int cooperativeLaunch;
    // The larger amount a kernel can get when it asks for it by raising
    // cudaFuncAttributeMaxDynamicSharedMemorySize. Without that request sharedMemPerBlock is the
    // limit.
    size_t sharedMemPerBlockOptin;
    int pageableMemoryAccessUsesHostPageTables;
    int directManagedMemAccessFromHost;
    int maxBlocksPerMultiProcessor;
    int accessPolicyMaxWindowSize;
    size_t reservedSharedMemPerBlock;
    int hostRegisterSupported;
    int sparseCudaArraySupported;
    int hostRegisterReadOnlySupported;
    int timelineSemaphoreInteropSupported;
    int memoryPoolsSupported;
    int gpuDirectRDMASupported;
    unsigned int gpuDirectRDMAFlushWritesOptions;
    int gpuDirectRDMAWritesOrdering;
    // A mask of cudaMemAllocationHandleType bits. A value of 0x9, for example, would mean POSIX
    // file descriptors (0x1) and fabric handles (0x8).
    unsigned int memoryPoolSupportedHandleTypes;
    int deferredMappingCudaArraySupported;
    int ipcEventSupported;
    int clusterLaunch;
    int unifiedFunctionPointers;
    // Holds a cudaDeviceNumaConfig value. The node id in the next field has a meaning when this
    // one is cudaDeviceNumaConfigNumaNode.
    int deviceNumaConfig;
    int deviceNumaId;
    int mpsEnabled;
    int hostNumaId;
    unsigned int gpuPciDeviceID;
    unsigned int gpuPciSubsystemID;
    int hostNumaMultinodeIpcSupported;
    // Spare room that holds the size of the struct steady: 56 ints are 224 bytes. A new int field
    // has to be paid for by cutting this array to 55, or callers built with the old size would
    // disagree with the runtime.
    int reserved[56];
};

// Who may use the device (cudaDevAttrComputeMode); helper headers pass over a prohibited one.
enum cudaComputeMode {
    cudaComputeModeDefault = 0,
    cudaComputeModeExclusive = 1,
    // Compare with this value by name when skipping devices. A test for nonzero would also drop
    // the two exclusive modes, in which a device can still be used.
    cudaComputeModeProhibited = 2,
    cudaComputeModeExclusiveProcess = 3,
};

// The real runtime's numbers for the device's attributes, every one of CUDA 13; the reserved ones
// (but 96, which older code reads by its former name) and cudaDevAttrMax are answered with
// cudaErrorInvalidValue.
enum cudaDeviceAttr {
    // Numbering starts at 1 and has holes: 44, 102 to 105, 107, 110, 136, 137 and 146 have no name
    // here. A loop over the range must expect numbers that stand for no attribute.
    cudaDevAttrMaxThreadsPerBlock = 1,
    cudaDevAttrMaxBlockDimX = 2,
    cudaDevAttrMaxBlockDimY = 3,
    cudaDevAttrMaxBlockDimZ = 4,
    cudaDevAttrMaxGridDimX = 5,
    cudaDevAttrMaxGridDimY = 6,
    cudaDevAttrMaxGridDimZ = 7,
    cudaDevAttrMaxSharedMemoryPerBlock = 8,
    cudaDevAttrTotalConstantMemory = 9,
    cudaDevAttrWarpSize = 10,
    cudaDevAttrMaxPitch = 11,
    cudaDevAttrMaxRegistersPerBlock = 12,
    // In kilohertz, like cudaDevAttrMemoryClockRate: 1500000 is 1.5 GHz.
    cudaDevAttrClockRate = 13,
    cudaDevAttrTextureAlignment = 14,
    cudaDevAttrGpuOverlap = 15,
    cudaDevAttrMultiProcessorCount = 16,
    cudaDevAttrKernelExecTimeout = 17,
    cudaDevAttrIntegrated = 18,
    cudaDevAttrCanMapHostMemory = 19,
    cudaDevAttrComputeMode = 20,
    cudaDevAttrMaxTexture1DWidth = 21,
    cudaDevAttrMaxTexture2DWidth = 22,
    cudaDevAttrMaxTexture2DHeight = 23,
    cudaDevAttrMaxTexture3DWidth = 24,
    cudaDevAttrMaxTexture3DHeight = 25,
    cudaDevAttrMaxTexture3DDepth = 26,
    cudaDevAttrMaxTexture2DLayeredWidth = 27,
    cudaDevAttrMaxTexture2DLayeredHeight = 28,
    cudaDevAttrMaxTexture2DLayeredLayers = 29,
    cudaDevAttrSurfaceAlignment = 30,
    cudaDevAttrConcurrentKernels = 31,
    cudaDevAttrEccEnabled = 32,
    cudaDevAttrPciBusId = 33,
    cudaDevAttrPciDeviceId = 34,
    cudaDevAttrTccDriver = 35,
    cudaDevAttrMemoryClockRate = 36,
    cudaDevAttrGlobalMemoryBusWidth = 37,
    cudaDevAttrL2CacheSize = 38,
    cudaDevAttrMaxThreadsPerMultiProcessor = 39,
    cudaDevAttrAsyncEngineCount = 40,
    cudaDevAttrUnifiedAddressing = 41,
    cudaDevAttrMaxTexture1DLayeredWidth = 42,
    cudaDevAttrMaxTexture1DLayeredLayers = 43,
    cudaDevAttrMaxTexture2DGatherWidth = 45,
    cudaDevAttrMaxTexture2DGatherHeight = 46,
    cudaDevAttrMaxTexture3DWidthAlt = 47,
    cudaDevAttrMaxTexture3DHeightAlt = 48,
    cudaDevAttrMaxTexture3DDepthAlt = 49,
    cudaDevAttrPciDomainId = 50,
    cudaDevAttrTexturePitchAlignment = 51,
    cudaDevAttrMaxTextureCubemapWidth = 52,
    cudaDevAttrMaxTextureCubemapLayeredWidth = 53,
    cudaDevAttrMaxTextureCubemapLayeredLayers = 54,
    cudaDevAttrMaxSurface1DWidth = 55,
    cudaDevAttrMaxSurface2DWidth = 56,
    cudaDevAttrMaxSurface2DHeight = 57,
    cudaDevAttrMaxSurface3DWidth = 58,
    cudaDevAttrMaxSurface3DHeight = 59,
    cudaDevAttrMaxSurface3DDepth = 60,
    cudaDevAttrMaxSurface1DLayeredWidth = 61,
    cudaDevAttrMaxSurface1DLayeredLayers = 62,
    cudaDevAttrMaxSurface2DLayeredWidth = 63,
    cudaDevAttrMaxSurface2DLayeredHeight = 64,
    cudaDevAttrMaxSurface2DLayeredLayers = 65,
    cudaDevAttrMaxSurfaceCubemapWidth = 66,
    cudaDevAttrMaxSurfaceCubemapLayeredWidth = 67,
    cudaDevAttrMaxSurfaceCubemapLayeredLayers = 68,
    cudaDevAttrMaxTexture1DLinearWidth = 69,
    cudaDevAttrMaxTexture2DLinearWidth = 70,
    cudaDevAttrMaxTexture2DLinearHeight = 71,
    cudaDevAttrMaxTexture2DLinearPitch = 72,
    cudaDevAttrMaxTexture2DMipmappedWidth = 73,
    cudaDevAttrMaxTexture2DMipmappedHeight = 74,
    cudaDevAttrComputeCapabilityMajor = 75,
    cudaDevAttrComputeCapabilityMinor = 76,
    cudaDevAttrMaxTexture1DMipmappedWidth = 77,
    cudaDevAttrStreamPrioritiesSupported = 78,
    cudaDevAttrGlobalL1CacheSupported = 79,
    cudaDevAttrLocalL1CacheSupported = 80,
    cudaDevAttrMaxSharedMemoryPerMultiprocessor = 81,
    cudaDevAttrMaxRegistersPerMultiprocessor = 82,
    cudaDevAttrManagedMemory = 83,
    cudaDevAttrIsMultiGpuBoard = 84,
    cudaDevAttrMultiGpuBoardGroupID = 85,
    cudaDevAttrHostNativeAtomicSupported = 86,
    cudaDevAttrSingleToDoublePrecisionPerfRatio = 87,
    cudaDevAttrPageableMemoryAccess = 88,
    cudaDevAttrConcurrentManagedAccess = 89,
    cudaDevAttrComputePreemptionSupported = 90,
    cudaDevAttrCanUseHostPointerForRegisteredMem = 91,
    cudaDevAttrReserved92 = 92,
    cudaDevAttrReserved93 = 93,
    cudaDevAttrReserved94 = 94,
    cudaDevAttrCooperativeLaunch = 95,
    // Shares the value 96 with the next enumerator, so a switch can have a case for one of the two
    // names but not both; the compiler rejects the second as a duplicate.
    cudaDevAttrReserved96 = 96,
    cudaDevAttrCooperativeMultiDeviceLaunch = 96,  // its name before CUDA 13, which code still reads
    cudaDevAttrMaxSharedMemoryPerBlockOptin = 97,
    cudaDevAttrCanFlushRemoteWrites = 98,
    cudaDevAttrHostRegisterSupported = 99,
    cudaDevAttrPageableMemoryAccessUsesHostPageTables = 100,
    cudaDevAttrDirectManagedMemAccessFromHost = 101,
    cudaDevAttrMaxBlocksPerMultiprocessor = 106,
    cudaDevAttrMaxPersistingL2CacheSize = 108,
    cudaDevAttrMaxAccessPolicyWindowSize = 109,
    cudaDevAttrReservedSharedMemoryPerBlock = 111,
    cudaDevAttrSparseCudaArraySupported = 112,
    cudaDevAttrHostRegisterReadOnlySupported = 113,
    cudaDevAttrTimelineSemaphoreInteropSupported = 114,
    cudaDevAttrMemoryPoolsSupported = 115,
    cudaDevAttrGPUDirectRDMASupported = 116,
    cudaDevAttrGPUDirectRDMAFlushWritesOptions = 117,
    cudaDevAttrGPUDirectRDMAWritesOrdering = 118,
    cudaDevAttrMemoryPoolSupportedHandleTypes = 119,
    cudaDevAttrClusterLaunch = 120,
    cudaDevAttrDeferredMappingCudaArraySupported = 121,
    cudaDevAttrReserved122 = 122,
    cudaDevAttrReserved123 = 123,
    cudaDevAttrReserved124 = 124,
    cudaDevAttrIpcEventSupport = 125,
    cudaDevAttrMemSyncDomainCount = 126,
    cudaDevAttrReserved127 = 127,
    cudaDevAttrReserved128 = 128,
    cudaDevAttrReserved129 = 129,
    cudaDevAttrNumaConfig = 130,
    cudaDevAttrNumaId = 131,
    cudaDevAttrReserved132 = 132,
    cudaDevAttrMpsEnabled = 133,
    cudaDevAttrHostNumaId = 134,
    cudaDevAttrD3D12CigSupported = 135,
    cudaDevAttrVulkanCigSupported = 138,
    cudaDevAttrGpuPciDeviceId = 139,
    cudaDevAttrGpuPciSubsystemId = 140,
    cudaDevAttrReserved141 = 141,
    cudaDevAttrHostNumaMemoryPoolsSupported = 142,
    cudaDevAttrHostNumaMultinodeIpcSupported = 143,
    cudaDevAttrHostMemoryPoolsSupported = 144,
    cudaDevAttrReserved145 = 145,
    cudaDevAttrOnlyPartialHostNativeAtomicSupported = 147,
    // One past the highest attribute, 147, so it serves as an upper bound. It is not the number of
    // attributes, because the numbering has holes.
    cudaDevAttrMax = 148,
};

// How the device's memory is placed in the host's NUMA nodes (cudaDevAttrNumaConfig).
enum cudaDeviceNumaConfig {
    cudaDeviceNumaConfigNone = 0,
    cudaDeviceNumaConfigNumaNode = 1,
};

// The atomic operations between the device and the host or a peer, and what they may be applied to
// (cudaDeviceGetHostAtomicCapabilities).
enum cudaAtomicOperation {
    // Plain ordinals from 0 to 12, not bits: they can index a table but must not be joined with
    // or. The capabilities below are the ones that combine.
    cudaAtomicOperationIntegerAdd = 0,
    cudaAtomicOperationIntegerMin = 1,
    cudaAtomicOperationIntegerMax = 2,
    cudaAtomicOperationIntegerIncrement = 3,
    cudaAtomicOperationIntegerDecrement = 4,
    cudaAtomicOperationAnd = 5,
    cudaAtomicOperationOr = 6,
    cudaAtomicOperationXOR = 7,
    cudaAtomicOperationExchange = 8,
    cudaAtomicOperationCAS = 9,
    cudaAtomicOperationFloatAdd = 10,
    cudaAtomicOperationFloatMin = 11,
    cudaAtomicOperationFloatMax = 12,
};

// One bit for each property, so that one value can describe an operation fully. Signed and
// unsigned integers of 32 and 64 bits give 1 + 2 + 8 + 16 = 27, or 0x1b.
enum cudaAtomicOperationCapability {
    cudaAtomicCapabilitySigned = 1 << 0,
    cudaAtomicCapabilityUnsigned = 1 << 1,
    cudaAtomicCapabilityReduction = 1 << 2,
    cudaAtomicCapabilityScalar32 = 1 << 3,
    cudaAtomicCapabilityScalar64 = 1 << 4,
    cudaAtomicCapabilityScalar128 = 1 << 5,
    cudaAtomicCapabilityVector32x4 = 1 << 6,
};

// What links two devices (cudaDeviceGetP2PAttribute).
enum cudaDeviceP2PAttr {
    // A relative rank for comparing links, whereas the attributes after it answer yes or no.
    cudaDevP2PAttrPerformanceRank = 1,
    cudaDevP2PAttrAccessSupported = 2,
    cudaDevP2PAttrNativeAtomicSupported = 3,
    cudaDevP2PAttrCudaArrayAccessSupported = 4,
    cudaDevP2PAttrOnlyPartialNativeAtomicSupported = 5,
};

// Limits a program can ask for and read back. Their units differ: stack, printf buffer, heap and
// L2 sizes are in bytes, while the sync depth and the pending launches are counts.
enum cudaLimit {
    cudaLimitStackSize = 0x00,
    cudaLimitPrintfFifoSize = 0x01,
    cudaLimitMallocHeapSize = 0x02,
    cudaLimitDevRuntimeSyncDepth = 0x03,
    cudaLimitDevRuntimePendingLaunchCount = 0x04,
    cudaLimitMaxL2FetchGranularity = 0x05,
    cudaLimitPersistingL2CacheSize = 0x06,
};

// How a kernel would like memory divided between shared memory and the L1 cache. It is a
// preference, so a program must not rely on getting the split it names.
enum cudaFuncCache {
    cudaFuncCachePreferNone = 0,
    cudaFuncCachePreferShared = 1,
    cudaFuncCachePreferL1 = 2,
    cudaFuncCachePreferEqual = 3,
};

// Starts at 8 because the numbers follow the driver API's function attributes, where 0 to 7 are
// read-only facts such as the register count. Those facts are found in cudaFuncAttributes instead.
// The last entry is one past the highest attribute, 15.
enum cudaFuncAttribute {
    cudaFuncAttributeMaxDynamicSharedMemorySize = 8,
    cudaFuncAttributePreferredSharedMemoryCarveout = 9,
    cudaFuncAttributeClusterDimMustBeSet = 10,
    cudaFuncAttributeRequiredClusterWidth = 11,
    cudaFuncAttributeRequiredClusterHeight = 12,
    cudaFuncAttributeRequiredClusterDepth = 13,
    cudaFuncAttributeNonPortableClusterSizeAllowed = 14,
    cudaFuncAttributeClusterSchedulingPolicyPreference = 15,
    cudaFuncAttributeMax = 16,
};

// What a kernel may prefer of the memory that shared memory and the L1 cache divide, in percent
// of shared memory (cudaFuncAttributePreferredSharedMemoryCarveout).
enum cudaSharedCarveout {
    // Outside the range 0 to 100, so it can't be mistaken for a percentage. The launch attribute
    // sharedMemCarveout is unsigned: there -1 becomes 4294967295, and a test for a negative value
    // would miss it.
    cudaSharedmemCarveoutDefault = -1,
    cudaSharedmemCarveoutMaxShared = 100,
    cudaSharedmemCarveoutMaxL1 = 0,
};

// The width of shared memory's banks, which GPUs since Maxwell no longer choose.
enum cudaSharedMemConfig {
    cudaSharedMemBankSizeDefault = 0,
    cudaSharedMemBankSizeFourByte = 1,
    cudaSharedMemBankSizeEightByte = 2,
};

// Describes one kernel, not the device: maxThreadsPerBlock here can be lower than the device's
// limit, so a launch should be sized by this one.
struct cudaFuncAttributes {
    // Shared memory the kernel declares itself. What a launch asks for dynamically comes on top:
    // 1024 bytes declared and 2048 requested need 3072 for each block.
    size_t sharedSizeBytes;
    size_t constSizeBytes;
    size_t localSizeBytes;
    int maxThreadsPerBlock;
    int numRegs;
    // Major times ten plus minor, as binaryVersion below: 86 stands for 8.6.
    int ptxVersion;
    int binaryVersion;
    int cacheModeCA;
    int maxDynamicSharedSizeBytes;
    int preferredShmemCarveout;
    // A kernel's clusters: what __cluster_dims__ or cudaFuncSetAttribute gave it.
    int clusterDimMustBeSet;
    // Counted in blocks, not threads. The three sizes go together: either all are zero, meaning
    // that none is required, or all are positive.
    int requiredClusterWidth;
    int requiredClusterHeight;
    int requiredClusterDepth;
    int clusterSchedulingPolicyPreference;
    int nonPortableClusterSizeAllowed;
    int reserved[16];
};

// Zero is memory the runtime knows nothing of, such as what plain malloc returns. It is a valid
// answer, not an error.
enum cudaMemoryType {
    cudaMemoryTypeUnregistered = 0,
    cudaMemoryTypeHost = 1,
    cudaMemoryTypeDevice = 2,
    cudaMemoryTypeManaged = 3,
};

// What the runtime knows of one address. The two pointers give the address to use from each side,
// and one is null where that side can't reach the memory, so check before following it.
struct cudaPointerAttributes {
    enum cudaMemoryType type;
    int device;
    void* devicePointer;
    void* hostPointer;
    // The size of long depends on the platform: these eight take 64 bytes on 64-bit Linux and 32
    // on Windows, so the size of the struct is not the same on both.
    long reserved[8];
};

// Where managed memory is to be (cudaMemPrefetchAsync): the device, or the host.
enum cudaMemLocationType {
    // Two names for zero, so a switch can't list both. A location filled with zeros therefore
    // names no place.
    cudaMemLocationTypeInvalid = 0,
    cudaMemLocationTypeNone = 0,
    cudaMemLocationTypeDevice = 1,
    cudaMemLocationTypeHost = 2,
    cudaMemLocationTypeHostNuma = 3,
    cudaMemLocationTypeHostNumaCurrent = 4,
};

// The type must be read first, as it decides what the id means: 1 is the second device with
// cudaMemLocationTypeDevice but NUMA node 1 with cudaMemLocationTypeHostNuma. For the plain host
// type the id is ignored.
struct cudaMemLocation {
    enum cudaMemLocationType type;
    int id;  // the device, or the host's NUMA node
};

#include "cpu_runtime/batch_copies.h"
// What cudaMemAdvise may say about managed memory.
enum cudaMemoryAdvise {
    // Advice comes in pairs, and the value that withdraws a piece of advice is the one that sets
    // it plus one: 3 sets a preferred location and 4 clears it.
    cudaMemAdviseSetReadMostly = 1,
    cudaMemAdviseUnsetReadMostly = 2,
    cudaMemAdviseSetPreferredLocation = 3,
    cudaMemAdviseUnsetPreferredLocation = 4,
    cudaMemAdviseSetAccessedBy = 5,
    cudaMemAdviseUnsetAccessedBy = 6,
};

// What cudaMemRangeGetAttribute tells of a range of managed memory.
enum cudaMemRangeAttribute {
    cudaMemRangeAttributeReadMostly = 1,
    cudaMemRangeAttributePreferredLocation = 2,
    cudaMemRangeAttributeAccessedBy = 3,
    cudaMemRangeAttributeLastPrefetchLocation = 4,
    // A location by type and id takes two queries, this one and the next. The older single answer,
    // cudaMemRangeAttributePreferredLocation, is a bare device number and can't tell one NUMA node
    // from another. The last prefetch location is split the same way below.
    cudaMemRangeAttributePreferredLocationType = 5,
    cudaMemRangeAttributePreferredLocationId = 6,
    cudaMemRangeAttributeLastPrefetchLocationType = 7,
    cudaMemRangeAttributeLastPrefetchLocationId = 8,
};

// Memory pools, from which cudaMallocAsync allocates in stream order.
typedef struct CUmemPoolHandle_st* cudaMemPool_t;

// Ordinals, not bits, despite the hexadecimal: 0x3 is an attribute of its own, not 0x1 | 0x2. The
// value travels through a void pointer whose type depends on the attribute: an int for the three
// reuse switches and a 64-bit integer for the threshold and the memory counters. A smaller
// variable would be written past its end.
enum cudaMemPoolAttr {
    cudaMemPoolReuseFollowEventDependencies = 0x1,
    cudaMemPoolReuseAllowOpportunistic = 0x2,
    cudaMemPoolReuseAllowInternalDependencies = 0x3,
    cudaMemPoolAttrReleaseThreshold = 0x4,
    cudaMemPoolAttrReservedMemCurrent = 0x5,
    cudaMemPoolAttrReservedMemHigh = 0x6,
    cudaMemPoolAttrUsedMemCurrent = 0x7,
    cudaMemPoolAttrUsedMemHigh = 0x8,
};

enum cudaMemAllocationType {
    cudaMemAllocationTypeInvalid = 0x0,
    cudaMemAllocationTypePinned = 0x1,
    cudaMemAllocationTypeManaged = 0x2,
    // Not a kind of allocation: a value this large makes the enum take at least 32 bits, so
    // structs that hold it keep their layout.
    cudaMemAllocationTypeMax = 0x7FFFFFFF,
};

// Powers of two, so that several kinds can be joined in one value, unlike the allocation types
// above.
enum cudaMemAllocationHandleType {
    cudaMemHandleTypeNone = 0x0,
    cudaMemHandleTypePosixFileDescriptor = 0x1,
    cudaMemHandleTypeWin32 = 0x2,
    cudaMemHandleTypeWin32Kmt = 0x4,
    cudaMemHandleTypeFabric = 0x8,
};

// Clear the whole struct before filling it in, so that the reserved bytes and the fields not set
// are zero rather than leftovers from the stack.
struct cudaMemPoolProps {
    enum cudaMemAllocationType allocType;
    // Can hold several handle types joined with or. In C++ that gives an int, which needs a cast
    // back to the enum.
    enum cudaMemAllocationHandleType handleTypes;
    struct cudaMemLocation location;
    void* win32SecurityAttributes;
    size_t maxSize;
    unsigned short usage;
    // Fills the struct out to a round size on a 64-bit platform: 4 + 4 + 8 + 8 + 8 + 2 + 54 = 88,
    // a multiple of 8, so there is no hidden padding at the end.
    unsigned char reserved[54];
};

// Read is bit 1, and read-write is 3, which includes it, so flags & 1 tells whether reading is
// allowed. Write alone, 2, has no name.
enum cudaMemAccessFlags {
    cudaMemAccessFlagsProtNone = 0,
    cudaMemAccessFlagsProtRead = 1,
    cudaMemAccessFlagsProtReadWrite = 3,
};

// Pairs one location with the access it gets to a pool. A call that changes access takes an array
// of these, so several devices can be handled at once.
struct cudaMemAccessDesc {
    struct cudaMemLocation location;
    enum cudaMemAccessFlags flags;
};

// A handle by which other GPUs of a fabric (NVLink, IMEX) would map a pool's memory; no pool here is
// exported by one.
typedef struct cudaMemFabricHandle_st {
    char reserved[64];
} cudaMemFabricHandle_t;

// Attributes of streams and launches. Here they are accepted and reported back: a processor's
// caches keep no persisting lines, and work on every stream is done when its call returns.
enum cudaAccessProperty {
    cudaAccessPropertyNormal = 0,
    cudaAccessPropertyStreaming = 1,
    cudaAccessPropertyPersisting = 2,
};

// A range of memory and how its cache lines are to be treated. hitRatio is a fraction from 0 to 1:
// with 0.75, about three quarters of the accesses in the window get hitProp and the rest get
// missProp.
struct cudaAccessPolicyWindow {
    void* base_ptr;
    size_t num_bytes;
    float hitRatio;
    enum cudaAccessProperty hitProp;
    enum cudaAccessProperty missProp;
};

// Starts at 1, so a value left at zero matches none of the policies; automatic has to be set
// explicitly.
enum cudaSynchronizationPolicy {
    cudaSyncPolicyAuto = 1,
    cudaSyncPolicySpin = 2,
    cudaSyncPolicyYield = 3,
    cudaSyncPolicyBlockingSync = 4,
};

enum cudaClusterSchedulingPolicy {
    cudaClusterSchedulingPolicyDefault = 0,
    cudaClusterSchedulingPolicySpread = 1,
    cudaClusterSchedulingPolicyLoadBalancing = 2,
};

typedef enum cudaLaunchMemSyncDomain {
    cudaLaunchMemSyncDomainDefault = 0,
    cudaLaunchMemSyncDomainRemote = 1,
} cudaLaunchMemSyncDomain;

// Translates the two logical domains into hardware domain numbers: {0, 1} keeps them apart, {0, 0}
// puts both in one. The trailing underscore is needed because default is a keyword.
typedef struct cudaLaunchMemSyncDomainMap_st {
    unsigned char default_;
    unsigned char remote;
} cudaLaunchMemSyncDomainMap;

typedef struct CUgraphDeviceUpdatableNode_st* cudaGraphDeviceNode_t;

// The id says which member of cudaLaunchAttributeValue is in use, so the two must be set together.
// Zero means ignore, which lets an entry be switched off without removing it from the array. The
// number 15 has no name here.
typedef enum cudaLaunchAttributeID {
    cudaLaunchAttributeIgnore = 0,
    cudaLaunchAttributeAccessPolicyWindow = 1,
    cudaLaunchAttributeCooperative = 2,
    cudaLaunchAttributeSynchronizationPolicy = 3,
    cudaLaunchAttributeClusterDimension = 4,
    cudaLaunchAttributeClusterSchedulingPolicyPreference = 5,
    cudaLaunchAttributeProgrammaticStreamSerialization = 6,
    cudaLaunchAttributeProgrammaticEvent = 7,
    cudaLaunchAttributePriority = 8,
    cudaLaunchAttributeMemSyncDomainMap = 9,
    cudaLaunchAttributeMemSyncDomain = 10,
    cudaLaunchAttributePreferredClusterDimension = 11,
    cudaLaunchAttributeLaunchCompletionEvent = 12,
    cudaLaunchAttributeDeviceUpdatableKernelNode = 13,
    cudaLaunchAttributePreferredSharedMemoryCarveout = 14,
    cudaLaunchAttributeNvlinkUtilCentricScheduling = 16,
} cudaLaunchAttributeID;

// 64 bytes, as NVIDIA lays it out.
typedef union cudaLaunchAttributeValue {
    // Fixes the size of the union, and has to stay the first member: an initializer of {0} applies
    // to the first one, so it clears all 64 bytes. The largest of the others, the access policy
    // window, takes 32 bytes on a 64-bit platform; a new member must not exceed 64.
    char pad[64];
    struct cudaAccessPolicyWindow accessPolicyWindow;
    int cooperative;
    enum cudaSynchronizationPolicy syncPolicy;
    // Counted in blocks along each axis, so 2, 1, 1 groups the grid's blocks in pairs along x.
    struct {
        unsigned int x;
        unsigned int y;
        unsigned int z;
    } clusterDim;
    enum cudaClusterSchedulingPolicy clusterSchedulingPolicyPreference;
    int programmaticStreamSerializationAllowed;
    struct {
        cudaEvent_t event;
        int flags;
        int triggerAtBlockStart;
    } programmaticEvent;
    // Lower numbers are more urgent: -1 goes ahead of 0, the default.
    int priority;
    cudaLaunchMemSyncDomainMap memSyncDomainMap;
    cudaLaunchMemSyncDomain memSyncDomain;
    // A larger cluster to use where possible, a whole multiple of clusterDim. With clusterDim 2 x
    // 1 x 1 and 4 x 1 x 1 here, a kernel may meet either size and must read the one it got.
    struct {
        unsigned int x;
        unsigned int y;
        unsigned int z;
    } preferredClusterDim;
    struct {
        cudaEvent_t event;
        int flags;
    } launchCompletionEvent;
    // devNode carries an answer back to the caller, while deviceUpdatable is the request. The
    // attribute must therefore be writable and still exist when the call returns.
    struct {
        int deviceUpdatable;
        cudaGraphDeviceNode_t devNode;
    } deviceUpdatableKernelNode;
    unsigned int sharedMemCarveout;
    unsigned int nvlinkUtilCentricScheduling;
} cudaLaunchAttributeValue;

// One attribute of a launch by cudaLaunchKernelEx, and the launch's configuration.
typedef struct cudaLaunchAttribute_st {
    cudaLaunchAttributeID id;
    // Brings the value to offset 8 whatever the size of the enum: with a 4-byte enum this is 4
    // bytes, and the whole entry takes 4 + 4 + 64 = 72.
    char pad[8 - sizeof(cudaLaunchAttributeID)];
    cudaLaunchAttributeValue val;
} cudaLaunchAttribute;

// gridDim counts blocks and blockDim counts threads in a block, so a grid of 4 with blocks of 256
// runs 1024 threads, not 4.
typedef struct cudaLaunchConfig_st {
    dim3 gridDim;
    dim3 blockDim;
    size_t dynamicSmemBytes;
    cudaStream_t stream;
    // Points to the caller's array of numAttrs entries; the configuration holds no copy, so the
    // array must outlive the call that reads it. With numAttrs zero the pointer is not used.
    cudaLaunchAttribute* attrs;
    unsigned int numAttrs;
} cudaLaunchConfig_t;

#include "cpu_runtime/graph_types.h"

// The driver's calls looked up by name (cudaGetDriverEntryPoint): cuGetProcAddress's values.
enum cudaGetDriverEntryPointFlags {
    // Chooses which variant of a driver call is looked up: one whose null stream means the legacy
    // stream, or one where it means the calling thread's own.
    cudaEnableDefault = 0x0,
    cudaEnableLegacyStream = 0x1,
    cudaEnablePerThreadDefaultStream = 0x2,
};

// Tells a name that doesn't exist from one that exists but needs a newer version than the one
// asked for, so a program can report which it was.
enum cudaDriverEntryPointQueryResult {
    cudaDriverEntryPointSuccess = 0,
    cudaDriverEntryPointSymbolNotFound = 1,
    cudaDriverEntryPointVersionNotSufficent = 2,
};

// A stream's attributes are those of launches, by these names.
#define cudaStreamAttrID cudaLaunchAttributeID
// Macros rather than new enumerators, so a stream's attribute and a launch's have the same type
// and number. A switch that lists both names of one attribute has a duplicate case.
#define cudaStreamAttributeAccessPolicyWindow cudaLaunchAttributeAccessPolicyWindow
#define cudaStreamAttributeSynchronizationPolicy cudaLaunchAttributeSynchronizationPolicy
#define cudaStreamAttributeMemSyncDomainMap cudaLaunchAttributeMemSyncDomainMap
#define cudaStreamAttributeMemSyncDomain cudaLaunchAttributeMemSyncDomain
#define cudaStreamAttributePriority cudaLaunchAttributePriority
// The same union as for launches, so the same rule holds: the id passed beside it decides which
// member is read.
#define cudaStreamAttrValue cudaLaunchAttributeValue

// Handles by which another process would open memory or an event of this one.
#define CUDA_IPC_HANDLE_SIZE 64
#define cudaIpcMemLazyEnablePeerAccess 0x01

// A block of plain bytes that can be sent to another process through a pipe or shared memory. It
// must be copied whole, all 64 bytes, as zeros inside it don't mark an end.
typedef struct cudaIpcEventHandle_st {
    char reserved[CUDA_IPC_HANDLE_SIZE];
} cudaIpcEventHandle_t;

// Laid out like the event handle but a type of its own, so the compiler rejects a memory handle
// where an event handle is expected.
typedef struct cudaIpcMemHandle_st {
    char reserved[CUDA_IPC_HANDLE_SIZE];
} cudaIpcMemHandle_t;
