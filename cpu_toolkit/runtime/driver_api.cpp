// The driver API (cuda.h) over the runtime: each call checks what the driver checks first (cuInit,
// a current context), then makes the runtime's call on the runtime's own objects, so that both
// APIs see one device, one context and the same memory, streams and events. A driver call leaves
// the runtime's last error as it was, as NVIDIA's driver does.
#include "driver.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using namespace cpu_runtime::detail;

// The device's primary context, the only one: the runtime's.
struct CUctx_st {
    std::atomic<int> retained{0};
    std::atomic<unsigned> flags{0};
};

namespace {

CUctx_st primaryContext;

std::atomic<bool> initialised{false};

// The calling thread's stack of current contexts. The primary context is current in each thread
// from the start, as it is once the runtime has been used there; a null entry is "no context".
std::vector<CUcontext>& contextStack() {
    thread_local std::vector<CUcontext> stack{&primaryContext};
    return stack;
}

CUcontext currentContext() { return contextStack().empty() ? nullptr : contextStack().back(); }

}  // namespace

namespace cpu_runtime {
namespace detail {

CUresult driverResult(cudaError_t error) {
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
    if (!initialised.load())
        return CUDA_ERROR_NOT_INITIALIZED;
    if (needsContext && currentContext() == nullptr)
        return CUDA_ERROR_INVALID_CONTEXT;
    return CUDA_SUCCESS;
}

CUresult checkDevice(CUdevice dev) {
    if (const CUresult r = initialisedFor(false))
        return r;
    return dev == 0 ? CUDA_SUCCESS : CUDA_ERROR_INVALID_DEVICE;
}

}  // namespace detail
}  // namespace cpu_runtime

namespace {

// cuMemsetD8/D16/D32: `count` elements from `dst`, which is aligned to them and lies within memory
// the device reaches.
template <typename Element>
cudaError_t fillElements(CUdeviceptr dst, Element value, std::size_t count) {
    if (const cudaError_t refused = callRefusal())
        return refused;
    if (count == 0)
        return cudaSuccess;
    Element* start = static_cast<Element*>(address(dst));
    const bool aligned = dst % sizeof(Element) == 0;
    if (!aligned || count > std::numeric_limits<std::size_t>::max() / sizeof(Element) ||
        !deviceContains(start, count * sizeof(Element)))
        return cudaErrorInvalidValue;
    std::fill_n(start, count, value);
    return cudaSuccess;
}

// Modules hold PTX or cubins for a GPU, which the processor cannot run.
CUresult moduleNotRun(const char* call) {
    if (const CUresult r = initialisedFor(true))
        return r;
    std::fprintf(stderr,
                 "ERROR: %s: PTX is not run by the CPU toolkit: build kernels into the program and launch them "
                 "with <<<...>>> (CUDA_ERROR_NOT_SUPPORTED)\n",
                 call);
    return CUDA_ERROR_NOT_SUPPORTED;
}

CUresult noModule(CUmodule* module, const char* call) {
    if (module != nullptr)
        *module = nullptr;
    return moduleNotRun(call);
}

}  // namespace

extern "C" {

CUresult cuInit(unsigned int Flags) {
    if (Flags != 0)
        return CUDA_ERROR_INVALID_VALUE;
    initialised = true;
    return CUDA_SUCCESS;
}

CUresult cuDriverGetVersion(int* driverVersion) {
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
    if (name == nullptr || len <= 0)
        return CUDA_ERROR_INVALID_VALUE;
    std::snprintf(name, std::size_t(len), "%s", deviceProperties().name);
    return CUDA_SUCCESS;
}

CUresult cuDeviceGetUuid_v2(CUuuid* uuid, CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    if (uuid == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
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

// The attributes' numbers are the runtime's.
CUresult cuDeviceGetAttribute(int* pi, CUdevice_attribute attrib, CUdevice dev) {
    if (const CUresult r = initialisedFor(false))
        return r;
    return throughRuntime([&] { return cudaDeviceGetAttribute(pi, static_cast<cudaDeviceAttr>(attrib), dev); });
}

CUresult cuDeviceComputeCapability(int* major, int* minor, CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    if (major == nullptr || minor == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *major = deviceProperties().major;
    *minor = deviceProperties().minor;
    return CUDA_SUCCESS;
}

// ---- The primary context

CUresult cuDevicePrimaryCtxRetain(CUcontext* pctx, CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    if (pctx == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    primaryContext.retained += 1;
    *pctx = &primaryContext;
    return CUDA_SUCCESS;
}

CUresult cuDevicePrimaryCtxRelease_v2(CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    int retained = primaryContext.retained.load();
    do {
        if (retained == 0)
            return CUDA_ERROR_INVALID_CONTEXT;
    } while (!primaryContext.retained.compare_exchange_weak(retained, retained - 1));
    return CUDA_SUCCESS;
}

// All memory, streams and events go, as with cudaDeviceReset.
CUresult cuDevicePrimaryCtxReset_v2(CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    cudaDeviceReset();
    return CUDA_SUCCESS;
}

CUresult cuDevicePrimaryCtxSetFlags_v2(CUdevice dev, unsigned int flags) {
    if (const CUresult r = checkDevice(dev))
        return r;
    if ((flags & ~unsigned(CU_CTX_FLAGS_MASK)) != 0)
        return CUDA_ERROR_INVALID_VALUE;
    primaryContext.flags = flags;
    return CUDA_SUCCESS;
}

CUresult cuDevicePrimaryCtxGetState(CUdevice dev, unsigned int* flags, int* active) {
    if (const CUresult r = checkDevice(dev))
        return r;
    if (flags == nullptr || active == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *flags = primaryContext.flags;
    *active = primaryContext.retained > 0 ? 1 : 0;
    return CUDA_SUCCESS;
}

// A created context is the primary one, retained and made current; affinities and shared
// graphics queues are for GPUs that partition themselves.
CUresult cuCtxCreate_v4(CUcontext* pctx, CUctxCreateParams* ctxCreateParams, unsigned int flags, CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    if (pctx == nullptr || (flags & ~unsigned(CU_CTX_FLAGS_MASK)) != 0)
        return CUDA_ERROR_INVALID_VALUE;
    if (ctxCreateParams != nullptr && ctxCreateParams->numExecAffinityParams > 0)
        return CUDA_ERROR_UNSUPPORTED_EXEC_AFFINITY;
    if (ctxCreateParams != nullptr && ctxCreateParams->cigParams != nullptr)
        return CUDA_ERROR_NOT_SUPPORTED;
    primaryContext.retained += 1;
    primaryContext.flags = flags;
    contextStack().push_back(&primaryContext);
    *pctx = &primaryContext;
    return CUDA_SUCCESS;
}

CUresult cuCtxDestroy_v2(CUcontext ctx) {
    if (const CUresult r = initialisedFor(false))
        return r;
    if (ctx != &primaryContext)
        return CUDA_ERROR_INVALID_CONTEXT;
    if (const CUresult r = cuDevicePrimaryCtxRelease_v2(0))
        return r;
    if (currentContext() == ctx)
        contextStack().pop_back();
    return CUDA_SUCCESS;
}

CUresult cuCtxPushCurrent_v2(CUcontext ctx) {
    if (const CUresult r = initialisedFor(false))
        return r;
    if (ctx != &primaryContext)
        return CUDA_ERROR_INVALID_CONTEXT;
    contextStack().push_back(ctx);
    return CUDA_SUCCESS;
}

CUresult cuCtxPopCurrent_v2(CUcontext* pctx) {
    if (const CUresult r = initialisedFor(true))
        return r;
    if (pctx != nullptr)
        *pctx = currentContext();
    contextStack().pop_back();
    return CUDA_SUCCESS;
}

// Replaces the top of the stack; null leaves the thread without a context.
CUresult cuCtxSetCurrent(CUcontext ctx) {
    if (const CUresult r = initialisedFor(false))
        return r;
    if (ctx != nullptr && ctx != &primaryContext)
        return CUDA_ERROR_INVALID_CONTEXT;
    if (contextStack().empty())
        contextStack().push_back(ctx);
    else
        contextStack().back() = ctx;
    return CUDA_SUCCESS;
}

CUresult cuCtxGetCurrent(CUcontext* pctx) {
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

CUresult cuCtxSynchronize(void) {
    return inContext([] { return cudaDeviceSynchronize(); });
}

// ---- Memory, copies and fills

CUresult cuMemGetInfo_v2(size_t* free, size_t* total) {
    return inContext([&] { return cudaMemGetInfo(free, total); });
}

// Unlike cudaMalloc, the driver refuses an allocation of no bytes.
CUresult cuMemAlloc_v2(CUdeviceptr* dptr, size_t bytesize) {
    return inContext([&] {
        if (dptr == nullptr || bytesize == 0)
            return cudaErrorInvalidValue;
        void* p = nullptr;
        const cudaError_t error = cudaMalloc(&p, bytesize);
        *dptr = deviceAddress(p);
        return error;
    });
}

CUresult cuMemAllocManaged(CUdeviceptr* dptr, size_t bytesize, unsigned int flags) {
    return inContext([&] {
        if (dptr == nullptr || bytesize == 0)
            return cudaErrorInvalidValue;
        void* p = nullptr;
        const cudaError_t error = cudaMallocManaged(&p, bytesize, flags);
        *dptr = deviceAddress(p);
        return error;
    });
}

CUresult cuMemFree_v2(CUdeviceptr dptr) {
    return inContext([&] { return cudaFree(address(dptr)); });
}

// The allocation that holds `dptr`; either result may be left out.
CUresult cuMemGetAddressRange_v2(CUdeviceptr* pbase, size_t* psize, CUdeviceptr dptr) {
    if (const CUresult r = initialisedFor(true))
        return r;
    const MemoryRange range = findMemory(address(dptr));
    if (range.size == 0)
        return CUDA_ERROR_NOT_FOUND;
    if (pbase != nullptr)
        *pbase = deviceAddress(range.start);
    if (psize != nullptr)
        *psize = range.size;
    return CUDA_SUCCESS;
}

CUresult cuMemAllocHost_v2(void** pp, size_t bytesize) {
    return inContext([&] { return cudaMallocHost(pp, bytesize); });
}

// CU_MEMHOSTALLOC_* are the runtime's cudaHostAlloc* flags.
CUresult cuMemHostAlloc(void** pp, size_t bytesize, unsigned int Flags) {
    return inContext([&] { return cudaHostAlloc(pp, bytesize, Flags); });
}

CUresult cuMemFreeHost(void* p) {
    return inContext([&] { return cudaFreeHost(p); });
}

CUresult cuMemHostGetDevicePointer_v2(CUdeviceptr* pdptr, void* p, unsigned int Flags) {
    return inContext([&] {
        if (pdptr == nullptr)
            return cudaErrorInvalidValue;
        void* device = nullptr;
        const cudaError_t error = cudaHostGetDevicePointer(&device, p, Flags);
        *pdptr = deviceAddress(device);
        return error;
    });
}

// The common attributes of memory the device knows; others, and memory it does not know, are an
// invalid value.
CUresult cuPointerGetAttribute(void* data, CUpointer_attribute attribute, CUdeviceptr ptr) {
    if (const CUresult r = initialisedFor(true))
        return r;
    const MemoryRange range = findMemory(address(ptr));
    if (data == nullptr || range.size == 0)
        return CUDA_ERROR_INVALID_VALUE;
    const bool onHost = range.kind != MemoryKind::device;
    switch (attribute) {
    case CU_POINTER_ATTRIBUTE_CONTEXT: *static_cast<CUcontext*>(data) = &primaryContext; break;
    case CU_POINTER_ATTRIBUTE_MEMORY_TYPE:
        *static_cast<unsigned*>(data) = range.kind == MemoryKind::device || range.kind == MemoryKind::managed
                                            ? CU_MEMORYTYPE_DEVICE
                                            : CU_MEMORYTYPE_HOST;
        break;
    case CU_POINTER_ATTRIBUTE_DEVICE_POINTER: *static_cast<CUdeviceptr*>(data) = ptr; break;
    case CU_POINTER_ATTRIBUTE_HOST_POINTER:
        if (!onHost)
            return CUDA_ERROR_INVALID_VALUE;
        *static_cast<void**>(data) = address(ptr);
        break;
    case CU_POINTER_ATTRIBUTE_IS_MANAGED: *static_cast<int*>(data) = range.kind == MemoryKind::managed; break;
    case CU_POINTER_ATTRIBUTE_DEVICE_ORDINAL: *static_cast<int*>(data) = 0; break;
    case CU_POINTER_ATTRIBUTE_RANGE_START_ADDR: *static_cast<CUdeviceptr*>(data) = deviceAddress(range.start); break;
    case CU_POINTER_ATTRIBUTE_RANGE_SIZE: *static_cast<size_t*>(data) = range.size; break;
    case CU_POINTER_ATTRIBUTE_MAPPED: *static_cast<int*>(data) = 1; break;
    default: return CUDA_ERROR_INVALID_VALUE;
    }
    return CUDA_SUCCESS;
}

CUresult cuMemcpy(CUdeviceptr dst, CUdeviceptr src, size_t ByteCount) {
    return inContext([&] { return cudaMemcpy(address(dst), address(src), ByteCount, cudaMemcpyDefault); });
}

CUresult cuMemcpyHtoD_v2(CUdeviceptr dstDevice, const void* srcHost, size_t ByteCount) {
    return inContext([&] { return cudaMemcpy(address(dstDevice), srcHost, ByteCount, cudaMemcpyHostToDevice); });
}

CUresult cuMemcpyDtoH_v2(void* dstHost, CUdeviceptr srcDevice, size_t ByteCount) {
    return inContext([&] { return cudaMemcpy(dstHost, address(srcDevice), ByteCount, cudaMemcpyDeviceToHost); });
}

CUresult cuMemcpyDtoD_v2(CUdeviceptr dstDevice, CUdeviceptr srcDevice, size_t ByteCount) {
    return inContext(
        [&] { return cudaMemcpy(address(dstDevice), address(srcDevice), ByteCount, cudaMemcpyDeviceToDevice); });
}

CUresult cuMemcpyAsync(CUdeviceptr dst, CUdeviceptr src, size_t ByteCount, CUstream hStream) {
    return inContext(
        [&] { return cudaMemcpyAsync(address(dst), address(src), ByteCount, cudaMemcpyDefault, hStream); });
}

CUresult cuMemcpyHtoDAsync_v2(CUdeviceptr dstDevice, const void* srcHost, size_t ByteCount, CUstream hStream) {
    return inContext(
        [&] { return cudaMemcpyAsync(address(dstDevice), srcHost, ByteCount, cudaMemcpyHostToDevice, hStream); });
}

CUresult cuMemcpyDtoHAsync_v2(void* dstHost, CUdeviceptr srcDevice, size_t ByteCount, CUstream hStream) {
    return inContext(
        [&] { return cudaMemcpyAsync(dstHost, address(srcDevice), ByteCount, cudaMemcpyDeviceToHost, hStream); });
}

CUresult cuMemcpyDtoDAsync_v2(CUdeviceptr dstDevice, CUdeviceptr srcDevice, size_t ByteCount, CUstream hStream) {
    return inContext([&] {
        return cudaMemcpyAsync(address(dstDevice), address(srcDevice), ByteCount, cudaMemcpyDeviceToDevice, hStream);
    });
}

CUresult cuMemsetD8_v2(CUdeviceptr dstDevice, unsigned char uc, size_t N) {
    return inContext([&] { return fillElements(dstDevice, uc, N); });
}

CUresult cuMemsetD16_v2(CUdeviceptr dstDevice, unsigned short us, size_t N) {
    return inContext([&] { return fillElements(dstDevice, us, N); });
}

CUresult cuMemsetD32_v2(CUdeviceptr dstDevice, unsigned int ui, size_t N) {
    return inContext([&] { return fillElements(dstDevice, ui, N); });
}

// ---- Streams and events: the runtime's own, whose flags have the driver's values.

CUresult cuStreamCreate(CUstream* phStream, unsigned int Flags) {
    return inContext([&] { return cudaStreamCreateWithFlags(phStream, Flags); });
}

CUresult cuStreamDestroy_v2(CUstream hStream) {
    return inContext([&] { return cudaStreamDestroy(hStream); });
}

CUresult cuStreamSynchronize(CUstream hStream) {
    return inContext([&] { return cudaStreamSynchronize(hStream); });
}

CUresult cuStreamQuery(CUstream hStream) {
    return inContext([&] { return cudaStreamQuery(hStream); });
}

CUresult cuStreamWaitEvent(CUstream hStream, CUevent hEvent, unsigned int Flags) {
    return inContext([&] { return cudaStreamWaitEvent(hStream, hEvent, Flags); });
}

CUresult cuEventCreate(CUevent* phEvent, unsigned int Flags) {
    return inContext([&] { return cudaEventCreateWithFlags(phEvent, Flags); });
}

CUresult cuEventRecord(CUevent hEvent, CUstream hStream) {
    return inContext([&] { return cudaEventRecord(hEvent, hStream); });
}

CUresult cuEventQuery(CUevent hEvent) {
    return inContext([&] { return cudaEventQuery(hEvent); });
}

CUresult cuEventSynchronize(CUevent hEvent) {
    return inContext([&] { return cudaEventSynchronize(hEvent); });
}

CUresult cuEventElapsedTime_v2(float* pMilliseconds, CUevent hStart, CUevent hEnd) {
    return inContext([&] { return cudaEventElapsedTime(pMilliseconds, hStart, hEnd); });
}

CUresult cuEventDestroy_v2(CUevent hEvent) {
    return inContext([&] { return cudaEventDestroy(hEvent); });
}

// ---- Modules and their kernels

CUresult cuModuleLoad(CUmodule* module, const char*) { return noModule(module, "cuModuleLoad"); }

CUresult cuModuleLoadData(CUmodule* module, const void*) { return noModule(module, "cuModuleLoadData"); }

CUresult cuModuleLoadDataEx(CUmodule* module, const void*, unsigned int, CUjit_option*, void**) {
    return noModule(module, "cuModuleLoadDataEx");
}

CUresult cuModuleLoadFatBinary(CUmodule* module, const void*) { return noModule(module, "cuModuleLoadFatBinary"); }

CUresult cuModuleUnload(CUmodule) { return moduleNotRun("cuModuleUnload"); }

CUresult cuModuleGetFunction(CUfunction* hfunc, CUmodule, const char*) {
    if (hfunc != nullptr)
        *hfunc = nullptr;
    return moduleNotRun("cuModuleGetFunction");
}

}  // extern "C"
