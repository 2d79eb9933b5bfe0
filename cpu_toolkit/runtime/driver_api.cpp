// The driver API (cuda.h) over the runtime: initialisation, the device and the one context, the
// device's primary context, which the runtime uses too; and what the other driver_*.cpp files share
// (driver.h).
#include "driver.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace cpu_runtime::detail;

// The device's primary context, the only one: the runtime's. A reset makes a new one, with an id
// of its own.
struct CUctx_st {
    // Raised by retain, create and attach, lowered by release, destroy and detach. It decides only
    // whether the context is reported active: checkContext and initialisedFor do not look at it,
    // so a count of 0 does not make the context unusable.
    std::atomic<int> retained{0};
    // The last value stored by cuDevicePrimaryCtxSetFlags_v2, cuCtxCreate_v4 or cuCtxSetFlags,
    // each of which refuses bits outside CU_CTX_FLAGS_MASK first. In this file the flags are only
    // kept and read back.
    std::atomic<unsigned> flags{0};
    // Starts at 1 and goes up by one with each reset, so after two resets cuCtxGetId answers 3.
    // The handle itself stays the same, which leaves the id as the way to tell that a reset took
    // place.
    std::atomic<unsigned long long> id{1};
};

namespace {

// Its address is the handle that callers hold, so a context is checked by comparing pointers, and
// nothing is allocated or freed for it.
CUctx_st theContext;

// One flag for the whole process, set by cuInit and not cleared in this file. It is atomic because
// other threads may test it while cuInit runs.
std::atomic<bool> initialised{false};

// The calling thread's stack of current contexts. The primary context is current in each thread
// from the start, as it is once the runtime has been used there; a null entry is "no context".
std::vector<CUcontext>& contextStack() {
    // The initialiser runs once in each thread, at its first use of the stack, so a new thread
    // begins with one entry. A push or pop in one thread is not seen in another.
    thread_local std::vector<CUcontext> stack{&theContext};
    return stack;
}

// The attributes of the driver alone, which the runtime's cudaDeviceAttr has no number for: the
// stream memory operations (all of them, 64-bit words and NOR waits too) and virtual memory
// management are provided; handles shared with other processes, compression and RDMA are not.
struct DriverAttribute {
    CUdevice_attribute attribute;
    // What cuDeviceGetAttribute writes for the attribute: 1 for provided, 0 for not.
    int value;
};

// A row here is answered without asking the runtime. An attribute with no row is cast to
// cudaDeviceAttr and passed on, so one that the runtime has no number for needs its row.
constexpr DriverAttribute driverAttributes[] = {
    {CU_DEVICE_ATTRIBUTE_CAN_USE_STREAM_MEM_OPS_V1, 1},
    {CU_DEVICE_ATTRIBUTE_CAN_USE_64_BIT_STREAM_MEM_OPS_V1, 1},
    {CU_DEVICE_ATTRIBUTE_CAN_USE_STREAM_WAIT_VALUE_NOR_V1, 1},
    {CU_DEVICE_ATTRIBUTE_CAN_USE_64_BIT_STREAM_MEM_OPS, 1},
    {CU_DEVICE_ATTRIBUTE_CAN_USE_STREAM_WAIT_VALUE_NOR, 1},
    {CU_DEVICE_ATTRIBUTE_VIRTUAL_MEMORY_MANAGEMENT_SUPPORTED, 1},
    {CU_DEVICE_ATTRIBUTE_HANDLE_TYPE_POSIX_FILE_DESCRIPTOR_SUPPORTED, 0},
    {CU_DEVICE_ATTRIBUTE_HANDLE_TYPE_WIN32_HANDLE_SUPPORTED, 0},
    {CU_DEVICE_ATTRIBUTE_HANDLE_TYPE_WIN32_KMT_HANDLE_SUPPORTED, 0},
    {CU_DEVICE_ATTRIBUTE_GENERIC_COMPRESSION_SUPPORTED, 0},
    {CU_DEVICE_ATTRIBUTE_GPU_DIRECT_RDMA_WITH_CUDA_VMM_SUPPORTED, 0},
};

const DriverAttribute* driverAttribute(CUdevice_attribute attribute) {
    for (const DriverAttribute& a : driverAttributes)
        if (a.attribute == attribute)
            return &a;
    // Null is no error: it tells cuDeviceGetAttribute to ask the runtime instead.
    return nullptr;
}

// The version of the context API that every context has had since CUDA 3.2.
constexpr unsigned contextApiVersion = 3020;

}  // namespace

namespace cpu_runtime {
namespace detail {

CUresult driverResult(cudaError_t error) {
    // The default case relies on both sides using the same number, as for cudaSuccess and
    // CUDA_SUCCESS (0) or cudaErrorInvalidValue and CUDA_ERROR_INVALID_VALUE (1). A code that only
    // the runtime has must be listed above the default, or its bare number reaches the caller.
    switch (error) {
    case cudaErrorInvalidConfiguration:
    case cudaErrorInvalidPitchValue:
    case cudaErrorInvalidSymbol:
    case cudaErrorInvalidHostPointer:
    case cudaErrorInvalidDevicePointer:
    case cudaErrorInvalidMemcpyDirection:
    case cudaErrorInsufficientDriver:
    case cudaErrorMissingConfiguration:
    case cudaErrorLaunchMaxDepthExceeded:
    case cudaErrorInvalidDeviceFunction:
    case cudaErrorInvalidChannelDescriptor:
    case cudaErrorInvalidFilterSetting:
    case cudaErrorInvalidNormSetting:
    case cudaErrorStartupFailure: return CUDA_ERROR_INVALID_VALUE;
    default: return static_cast<CUresult>(error);
    }
}

CUresult initialisedFor(bool needsContext) {
    // Tested before the context, so a program that has not called cuInit gets that answer even in
    // a thread whose stack is empty.
    if (!initialised.load())
        return CUDA_ERROR_NOT_INITIALIZED;
    if (needsContext && currentContext() == nullptr)
        return CUDA_ERROR_INVALID_CONTEXT;
    return CUDA_SUCCESS;
}

CUresult checkDevice(CUdevice dev) {
    if (const CUresult r = initialisedFor(false))
        return r;
    // The one device has ordinal 0, so every other value, negative ones too, is an invalid device.
    return dev == 0 ? CUDA_SUCCESS : CUDA_ERROR_INVALID_DEVICE;
}

CUcontext primaryContext() { return &theContext; }

// An empty stack and a null top entry give the same answer. The empty test comes first because
// back() on an empty vector is undefined.
CUcontext currentContext() { return contextStack().empty() ? nullptr : contextStack().back(); }

CUresult checkContext(CUcontext ctx) {
    // Null stands for the thread's current context, so one must exist; a context named outright
    // needs only cuInit, and works in a thread that has none current.
    if (const CUresult r = initialisedFor(ctx == nullptr))
        return r;
    // A null that gets this far means the current context, which can only be theContext, since
    // cuCtxPushCurrent_v2 and cuCtxSetCurrent let no other non-null handle onto the stack.
    return ctx == nullptr || ctx == &theContext ? CUDA_SUCCESS : CUDA_ERROR_INVALID_CONTEXT;
}

}  // namespace detail
}  // namespace cpu_runtime

extern "C" {

CUresult cuInit(unsigned int Flags) {
    if (Flags != 0)
        return CUDA_ERROR_INVALID_VALUE;
    // A repeated call stores the same value again and succeeds; a call refused for its flags
    // leaves the state as it was.
    initialised = true;
    return CUDA_SUCCESS;
}

CUresult cuDriverGetVersion(int* driverVersion) {
    // No initialisedFor here: the number is the header's constant, so it can be had before cuInit.
    if (driverVersion == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *driverVersion = CUDA_VERSION;
    return CUDA_SUCCESS;
}

// ---- The device

CUresult cuDeviceGet(CUdevice* device, int ordinal) {
    if (const CUresult r = initialisedFor(false))
        return r;
    if (device == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    // Ordinals 1 and -1 are both refused, and `device` is then left unwritten.
    if (ordinal != 0)
        return CUDA_ERROR_INVALID_DEVICE;
    *device = 0;
    return CUDA_SUCCESS;
}

CUresult cuDeviceGetCount(int* count) {
    if (const CUresult r = initialisedFor(false))
        return r;
    if (count == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *count = 1;
    return CUDA_SUCCESS;
}

CUresult cuDeviceGetName(char* name, int len, CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    // A length of 0 or less must be refused before the cast below, which would turn -1 into the
    // largest size_t.
    if (name == nullptr || len <= 0)
        return CUDA_ERROR_INVALID_VALUE;
    // A name that does not fit is cut to len - 1 characters and still ends in a null; with len 1
    // the result is the empty string.
    std::snprintf(name, std::size_t(len), "%s", deviceProperties().name);
    return CUDA_SUCCESS;
}

CUresult cuDeviceGetUuid_v2(CUuuid* uuid, CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    if (uuid == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    // Raw bytes, as many as the caller's field holds, with no null at the end: the result is not a
    // string.
    std::memcpy(uuid->bytes, deviceProperties().uuid.bytes, sizeof uuid->bytes);
    return CUDA_SUCCESS;
}

CUresult cuDeviceTotalMem_v2(size_t* bytes, CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    if (bytes == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *bytes = deviceProperties().totalGlobalMem;
    return CUDA_SUCCESS;
}

// The driver's own attributes from its table, the others as the runtime answers them: the numbers
// are the runtime's.
CUresult cuDeviceGetAttribute(int* pi, CUdevice_attribute attrib, CUdevice dev) {
    // Only cuInit is checked at this point. For an attribute of the table, `dev` and `pi` are
    // checked further down; for the others they go to the runtime as they came, and its code is
    // the answer.
    if (const CUresult r = initialisedFor(false))
        return r;
    const DriverAttribute* own = driverAttribute(attrib);
    if (own == nullptr)
        return throughRuntime([&] { return cudaDeviceGetAttribute(pi, static_cast<cudaDeviceAttr>(attrib), dev); });
    if (const CUresult r = checkDevice(dev))
        return r;
    if (pi == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *pi = own->value;
    return CUDA_SUCCESS;
}

CUresult cuDeviceComputeCapability(int* major, int* minor, CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    // Both pointers are tested before either is written, so a refused call changes neither.
    if (major == nullptr || minor == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *major = deviceProperties().major;
    *minor = deviceProperties().minor;
    return CUDA_SUCCESS;
}

// The figures of the runtime's properties that the deprecated call reports.
CUresult cuDeviceGetProperties(CUdevprop* prop, CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    if (prop == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    // The fields below are narrowed to int where the runtime keeps them as size_t; the structure
    // is cleared first, so that none keeps what the caller had in it.
    const cudaDeviceProp& p = deviceProperties();
    *prop = CUdevprop{};
    prop->maxThreadsPerBlock = p.maxThreadsPerBlock;
    std::copy_n(p.maxThreadsDim, 3, prop->maxThreadsDim);
    std::copy_n(p.maxGridSize, 3, prop->maxGridSize);
    prop->sharedMemPerBlock = int(p.sharedMemPerBlock);
    prop->totalConstantMemory = int(p.totalConstMem);
    prop->SIMDWidth = p.warpSize;
    // Clamped before the cast: a pitch above INT_MAX (2147483647) is reported as INT_MAX, where a
    // bare cast could come out negative.
    prop->memPitch = int(std::min<std::size_t>(p.memPitch, INT_MAX));
    prop->regsPerBlock = p.regsPerBlock;
    prop->textureAlign = int(p.textureAlignment);
    // The clock rate is asked for as an attribute and written straight into the structure. Being
    // the last step, its result is the whole call's, and the other fields are already filled if it
    // fails.
    return throughRuntime([&] { return cudaDeviceGetAttribute(&prop->clockRate, cudaDevAttrClockRate, 0); });
}

CUresult cuDeviceGetPCIBusId(char* pciBusId, int len, CUdevice dev) {
    if (const CUresult r = initialisedFor(false))
        return r;
    // The buffer, its length and the device go on unexamined; the runtime's code for them is the
    // answer.
    return throughRuntime([&] { return cudaDeviceGetPCIBusId(pciBusId, len, dev); });
}

CUresult cuDeviceGetByPCIBusId(CUdevice* dev, const char* pciBusId) {
    if (const CUresult r = initialisedFor(false))
        return r;
    return throughRuntime([&] { return cudaDeviceGetByPCIBusId(dev, pciBusId); });
}

CUresult cuDeviceCanAccessPeer(int* canAccessPeer, CUdevice dev, CUdevice peerDev) {
    if (const CUresult r = initialisedFor(false))
        return r;
    return throughRuntime([&] { return cudaDeviceCanAccessPeer(canAccessPeer, dev, peerDev); });
}

CUresult cuDeviceGetP2PAttribute(int* value, CUdevice_P2PAttribute attrib, CUdevice srcDevice, CUdevice dstDevice) {
    if (const CUresult r = initialisedFor(false))
        return r;
    return throughRuntime([&] {
        // The attribute's number is passed on unchanged, so the cast holds only while both
        // enumerations number alike.
        return cudaDeviceGetP2PAttribute(value, static_cast<cudaDeviceP2PAttr>(attrib), srcDevice, dstDevice);
    });
}

CUresult cuDeviceGetTexture1DLinearMaxWidth(size_t* maxWidthInElements, CUarray_format format, unsigned numChannels,
                                            CUdevice dev) {
    if (const CUresult r = initialisedFor(false))
        return r;
    cudaChannelFormatDesc desc;
    // A format or channel count that cannot be described is refused before the runtime is asked: 3
    // channels give CUDA_ERROR_INVALID_VALUE. The other arguments are left to the runtime.
    if (const CUresult r = channelFormatOf(format, numChannels, &desc))
        return r;
    return throughRuntime([&] { return cudaDeviceGetTexture1DLinearMaxWidth(maxWidthInElements, &desc, dev); });
}

CUresult cuDeviceGetHostAtomicCapabilities(unsigned int* capabilities, const CUatomicOperation* operations,
                                           unsigned int count, CUdevice dev) {
    if (const CUresult r = initialisedFor(false))
        return r;
    return throughRuntime([&] {
        // The caller's array is read in place as the runtime's enumeration, not converted, so both
        // types must agree in size and in values.
        return cudaDeviceGetHostAtomicCapabilities(capabilities, reinterpret_cast<const cudaAtomicOperation*>(operations),
                                                   count, dev);
    });
}

CUresult cuDeviceGetP2PAtomicCapabilities(unsigned int* capabilities, const CUatomicOperation* operations,
                                          unsigned int count, CUdevice srcDevice, CUdevice dstDevice) {
    if (const CUresult r = initialisedFor(false))
        return r;
    return throughRuntime([&] {
        return cudaDeviceGetP2PAtomicCapabilities(capabilities, reinterpret_cast<const cudaAtomicOperation*>(operations),
                                                  count, srcDevice, dstDevice);
    });
}

// A processor's threads are not partitioned among contexts.
CUresult cuDeviceGetExecAffinitySupport(int* pi, CUexecAffinityType type, CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    // CU_EXEC_AFFINITY_TYPE_MAX is the end of the range and not a type, hence the >=.
    if (pi == nullptr || type < CU_EXEC_AFFINITY_TYPE_SM_COUNT || type >= CU_EXEC_AFFINITY_TYPE_MAX)
        return CUDA_ERROR_INVALID_VALUE;
    *pi = 0;
    return CUDA_SUCCESS;
}

// ---- The primary context

CUresult cuDevicePrimaryCtxRetain(CUcontext* pctx, CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    if (pctx == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    // Retaining only counts: unlike cuCtxCreate_v4, it does not make the context current.
    theContext.retained += 1;
    *pctx = &theContext;
    return CUDA_SUCCESS;
}

CUresult cuDevicePrimaryCtxRelease_v2(CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    int retained = theContext.retained.load();
    do {
        // Test and decrement must be one step. If two threads both read 1, one swaps in 0; the
        // other's exchange fails and reloads `retained` as 0, and this test then refuses it, where
        // a plain decrement would reach -1. Nothing is freed when the count reaches 0.
        if (retained == 0)
            return CUDA_ERROR_INVALID_CONTEXT;
    } while (!theContext.retained.compare_exchange_weak(retained, retained - 1));
    return CUDA_SUCCESS;
}

// All memory, streams and events go, as with cudaDeviceReset.
CUresult cuDevicePrimaryCtxReset_v2(CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    cudaDeviceReset();
    // Only the id changes in the structure: the retain count and flags stay, and handles that
    // callers hold still compare equal to theContext.
    theContext.id += 1;
    return CUDA_SUCCESS;
}

CUresult cuDevicePrimaryCtxSetFlags_v2(CUdevice dev, unsigned int flags) {
    if (const CUresult r = checkDevice(dev))
        return r;
    // One bit outside the mask refuses the whole value, and the old flags stay.
    if ((flags & ~unsigned(CU_CTX_FLAGS_MASK)) != 0)
        return CUDA_ERROR_INVALID_VALUE;
    theContext.flags = flags;
    return CUDA_SUCCESS;
}

// Flags and count are two separate atomic reads, so a change made by another thread between them
// can show in one and not the other. Active means a retain count above 0, whatever is current in
// any thread.
CUresult cuDevicePrimaryCtxGetState(CUdevice dev, unsigned int* flags, int* active) {
    if (const CUresult r = checkDevice(dev))
        return r;
    if (flags == nullptr || active == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *flags = theContext.flags;
    *active = theContext.retained > 0 ? 1 : 0;
    return CUDA_SUCCESS;
}

// A created context is the primary one, retained and made current; affinities and shared
// graphics queues are for GPUs that partition themselves.
CUresult cuCtxCreate_v4(CUcontext* pctx, CUctxCreateParams* ctxCreateParams, unsigned int flags, CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    if (pctx == nullptr || (flags & ~unsigned(CU_CTX_FLAGS_MASK)) != 0)
        return CUDA_ERROR_INVALID_VALUE;
    // A parameter structure with no affinities and a null cigParams is accepted and acts like a
    // null one.
    if (ctxCreateParams != nullptr && ctxCreateParams->numExecAffinityParams > 0)
        return CUDA_ERROR_UNSUPPORTED_EXEC_AFFINITY;
    if (ctxCreateParams != nullptr && ctxCreateParams->cigParams != nullptr)
        return CUDA_ERROR_NOT_SUPPORTED;
    // The state changes only from here on, after every check, so a refused call leaves the count,
    // the flags and the stack alone.
    theContext.retained += 1;
    // There is one set of flags, so this replaces what earlier creators or setters stored, for all
    // threads.
    theContext.flags = flags;
    // On a thread's starting stack this makes two entries of the same context; cuCtxDestroy_v2
    // takes one off again and leaves the thread as it began.
    contextStack().push_back(&theContext);
    *pctx = &theContext;
    return CUDA_SUCCESS;
}

CUresult cuCtxDestroy_v2(CUcontext ctx) {
    if (const CUresult r = initialisedFor(false))
        return r;
    // Null is refused too: it does not stand for the current context here.
    if (ctx != &theContext)
        return CUDA_ERROR_INVALID_CONTEXT;
    // The release comes first so that a destroy without a matching retain fails before the stack
    // is touched.
    if (const CUresult r = cuDevicePrimaryCtxRelease_v2(0))
        return r;
    // Only the top entry of the calling thread goes. Deeper entries and other threads' stacks keep
    // the context, which remains usable there.
    if (currentContext() == ctx)
        contextStack().pop_back();
    return CUDA_SUCCESS;
}

CUresult cuCtxPushCurrent_v2(CUcontext ctx) {
    if (const CUresult r = initialisedFor(false))
        return r;
    if (ctx != &theContext)
        return CUDA_ERROR_INVALID_CONTEXT;
    // The same context may stand on the stack several times; each push needs a pop of its own.
    contextStack().push_back(ctx);
    return CUDA_SUCCESS;
}

CUresult cuCtxPopCurrent_v2(CUcontext* pctx) {
    // Requiring a current context also ensures that the stack is not empty, without which pop_back
    // would be undefined. A null top entry is refused as well, and stays in place.
    if (const CUresult r = initialisedFor(true))
        return r;
    // The pointer is optional, and must be filled before the pop, while the popped context is
    // still the top.
    if (pctx != nullptr)
        *pctx = currentContext();
    contextStack().pop_back();
    return CUDA_SUCCESS;
}

// Replaces the top of the stack; null leaves the thread without a context.
CUresult cuCtxSetCurrent(CUcontext ctx) {
    if (const CUresult r = initialisedFor(false))
        return r;
    if (ctx != nullptr && ctx != &theContext)
        return CUDA_ERROR_INVALID_CONTEXT;
    // A thread that has popped its last entry gets a new one, even for null, and a null entry
    // reads as no context. Otherwise the depth stays: null turns a stack of two contexts into one
    // context with a null above it.
    if (contextStack().empty())
        contextStack().push_back(ctx);
    else
        contextStack().back() = ctx;
    return CUDA_SUCCESS;
}

CUresult cuCtxGetCurrent(CUcontext* pctx) {
    // No context is asked for, since having none is a proper answer: success, with null written.
    if (const CUresult r = initialisedFor(false))
        return r;
    if (pctx == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *pctx = currentContext();
    return CUDA_SUCCESS;
}

CUresult cuCtxGetDevice(CUdevice* device) {
    if (const CUresult r = initialisedFor(true))
        return r;
    if (device == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *device = 0;
    return CUDA_SUCCESS;
}

CUresult cuCtxGetDevice_v2(CUdevice* device, CUcontext ctx) {
    if (const CUresult r = checkContext(ctx))
        return r;
    if (device == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *device = 0;
    return CUDA_SUCCESS;
}

// The deprecated pair of cuCtxCreate and cuCtxDestroy for the current context: it is retained and
// released.
CUresult cuCtxAttach(CUcontext* pctx, unsigned int flags) {
    if (const CUresult r = initialisedFor(true))
        return r;
    if (pctx == nullptr || flags != 0)
        return CUDA_ERROR_INVALID_VALUE;
    // Adds to the count without a push, so cuCtxDetach is its counterpart and not cuCtxDestroy_v2,
    // which also pops.
    theContext.retained += 1;
    *pctx = currentContext();
    return CUDA_SUCCESS;
}

CUresult cuCtxDetach(CUcontext ctx) {
    if (const CUresult r = initialisedFor(false))
        return r;
    if (ctx != &theContext)
        return CUDA_ERROR_INVALID_CONTEXT;
    // The stack is left as it is: the context stays current even when this gives back the last
    // retain.
    return cuDevicePrimaryCtxRelease_v2(0);
}

CUresult cuCtxGetFlags(unsigned int* flags) {
    if (const CUresult r = initialisedFor(true))
        return r;
    if (flags == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *flags = theContext.flags;
    return CUDA_SUCCESS;
}

CUresult cuCtxSetFlags(unsigned int flags) {
    if (const CUresult r = initialisedFor(true))
        return r;
    if ((flags & ~unsigned(CU_CTX_FLAGS_MASK)) != 0)
        return CUDA_ERROR_INVALID_VALUE;
    // The same field that cuDevicePrimaryCtxSetFlags_v2 writes, so the change shows in
    // cuDevicePrimaryCtxGetState too.
    theContext.flags = flags;
    return CUDA_SUCCESS;
}

CUresult cuCtxGetId(CUcontext ctx, unsigned long long* ctxId) {
    // Null asks for the id of the thread's current context, and fails when it has none.
    if (const CUresult r = checkContext(ctx))
        return r;
    if (ctxId == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *ctxId = theContext.id;
    return CUDA_SUCCESS;
}

CUresult cuCtxGetApiVersion(CUcontext ctx, unsigned int* version) {
    if (const CUresult r = checkContext(ctx))
        return r;
    if (version == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *version = contextApiVersion;
    return CUDA_SUCCESS;
}

CUresult cuCtxSynchronize(void) {
    return inContext([] { return cudaDeviceSynchronize(); });
}

CUresult cuCtxSynchronize_v2(CUcontext ctx) {
    if (const CUresult r = checkContext(ctx))
        return r;
    // Not inContext, which would ask for a current context again and so refuse a context named
    // outright in a thread that has none.
    return throughRuntime([] { return cudaDeviceSynchronize(); });
}

// ---- The context's settings: the runtime's, whose numbers are the driver's.

CUresult cuCtxGetLimit(size_t* pvalue, CUlimit limit) {
    return inContext([&] { return cudaDeviceGetLimit(pvalue, static_cast<cudaLimit>(limit)); });
}

CUresult cuCtxSetLimit(CUlimit limit, size_t value) {
    return inContext([&] { return cudaDeviceSetLimit(static_cast<cudaLimit>(limit), value); });
}

CUresult cuCtxGetCacheConfig(CUfunc_cache* pconfig) {
    // The runtime writes its own enumeration straight into the caller's variable, so both types
    // must have the same size and numbers.
    return inContext([&] { return cudaDeviceGetCacheConfig(reinterpret_cast<cudaFuncCache*>(pconfig)); });
}

CUresult cuCtxSetCacheConfig(CUfunc_cache config) {
    return inContext([&] { return cudaDeviceSetCacheConfig(static_cast<cudaFuncCache>(config)); });
}

CUresult cuCtxGetSharedMemConfig(CUsharedconfig* pConfig) {
    return inContext([&] { return cudaDeviceGetSharedMemConfig(reinterpret_cast<cudaSharedMemConfig*>(pConfig)); });
}

CUresult cuCtxSetSharedMemConfig(CUsharedconfig config) {
    return inContext([&] { return cudaDeviceSetSharedMemConfig(static_cast<cudaSharedMemConfig>(config)); });
}

CUresult cuCtxGetStreamPriorityRange(int* leastPriority, int* greatestPriority) {
    return inContext([&] { return cudaDeviceGetStreamPriorityRange(leastPriority, greatestPriority); });
}

// A context of a processor has no share of its threads set apart.
CUresult cuCtxGetExecAffinity(CUexecAffinityParam* pExecAffinity, CUexecAffinityType type) {
    if (const CUresult r = initialisedFor(true))
        return r;
    if (pExecAffinity == nullptr || type < CU_EXEC_AFFINITY_TYPE_SM_COUNT || type >= CU_EXEC_AFFINITY_TYPE_MAX)
        return CUDA_ERROR_INVALID_VALUE;
    // The answer for each valid type; `pExecAffinity` is not written.
    return CUDA_ERROR_UNSUPPORTED_EXEC_AFFINITY;
}

// The processor's caches keep no lines set apart for persisting accesses: there is nothing to reset.
CUresult cuCtxResetPersistingL2Cache(void) { return initialisedFor(true); }

// The one context is on the one device, which is no peer of its own.
CUresult cuCtxEnablePeerAccess(CUcontext peerContext, unsigned int Flags) {
    if (const CUresult r = initialisedFor(true))
        return r;
    // Null is refused as well, so a caller must name the context even when it is current.
    if (peerContext != &theContext)
        return CUDA_ERROR_INVALID_CONTEXT;
    // The peer context becomes its device, 0, and the runtime decides on the request and the
    // flags.
    return throughRuntime([&] { return cudaDeviceEnablePeerAccess(0, Flags); });
}

CUresult cuCtxDisablePeerAccess(CUcontext peerContext) {
    if (const CUresult r = initialisedFor(true))
        return r;
    if (peerContext != &theContext)
        return CUDA_ERROR_INVALID_CONTEXT;
    return throughRuntime([] { return cudaDeviceDisablePeerAccess(0); });
}

// All of the context's work is done when its calls return: an event recorded in the context is
// recorded now, and a wait for one has nothing to wait for once the event is known.
CUresult cuCtxRecordEvent(CUcontext hCtx, CUevent hEvent) {
    if (const CUresult r = checkContext(hCtx))
        return r;
    // The null stream is the runtime's default one. Past the check above `hCtx` plays no part, as
    // there is only one context.
    return throughRuntime([&] { return cudaEventRecord(hEvent, nullptr); });
}

CUresult cuCtxWaitEvent(CUcontext hCtx, CUevent hEvent) {
    if (const CUresult r = checkContext(hCtx))
        return r;
    return throughRuntime([&] { return cudaStreamWaitEvent(nullptr, hEvent, 0); });
}

}  // extern "C"
