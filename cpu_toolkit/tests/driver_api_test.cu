// The driver API (cuda.h, -lcuda) as the CUDA documentation describes it, over the runtime: one
// device and one context for both APIs, memory and streams that either API may use, the driver's
// codes, names and texts, and module calls refused.
#undef NDEBUG  // the assert of the faulting kernel stays in every build type
#include "run_program.h"

#include <cuda.h>

#include <gtest/gtest.h>

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

__global__ void doubleEach(int* data, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        data[i] *= 2;
}

__global__ void assertPositive(const int* data) { assert(data[threadIdx.x] > 0); }

void* pointer(CUdeviceptr p) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(p)); }

// Runs first in its process: every test is a process of its own under ctest.
TEST(DriverApi, EveryCallButTheVersionAndTheErrorTextsWaitsForCuInit) {
    CUdevice device = -1;
    int version = 0;
    EXPECT_EQ(cuDeviceGet(&device, 0), CUDA_ERROR_NOT_INITIALIZED);
    CUdeviceptr p = 0;
    EXPECT_EQ(cuMemAlloc(&p, 16), CUDA_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(cuDriverGetVersion(&version), CUDA_SUCCESS);
    EXPECT_EQ(version, CUDA_VERSION);
    const char* name = nullptr;
    EXPECT_EQ(cuGetErrorName(CUDA_ERROR_NOT_INITIALIZED, &name), CUDA_SUCCESS);
    EXPECT_EQ(cuInit(1), CUDA_ERROR_INVALID_VALUE);
    ASSERT_EQ(cuInit(0), CUDA_SUCCESS);
    EXPECT_EQ(cuDeviceGet(&device, 0), CUDA_SUCCESS);
    EXPECT_EQ(device, 0);
}

class DriverApiTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(cuInit(0), CUDA_SUCCESS);
        cudaGetLastError();  // what an earlier test in the process left
    }
};

TEST_F(DriverApiTest, TheDeviceIsTheRuntimesOne) {
    int count = 0;
    ASSERT_EQ(cuDeviceGetCount(&count), CUDA_SUCCESS);
    EXPECT_EQ(count, 1);
    CUdevice device = -1;
    EXPECT_EQ(cuDeviceGet(&device, 1), CUDA_ERROR_INVALID_DEVICE);
    cudaDeviceProp prop;
    ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
    char name[256] = {};
    ASSERT_EQ(cuDeviceGetName(name, sizeof name, 0), CUDA_SUCCESS);
    EXPECT_STREQ(name, prop.name);
    char shortName[8];
    ASSERT_EQ(cuDeviceGetName(shortName, sizeof shortName, 0), CUDA_SUCCESS);
    EXPECT_EQ(std::string(shortName), std::string(prop.name).substr(0, sizeof shortName - 1));
    std::size_t bytes = 0;
    ASSERT_EQ(cuDeviceTotalMem(&bytes, 0), CUDA_SUCCESS);
    EXPECT_EQ(bytes, prop.totalGlobalMem);
    int major = 0, minor = 0;
    ASSERT_EQ(cuDeviceComputeCapability(&major, &minor, 0), CUDA_SUCCESS);
    EXPECT_EQ(major * 10 + minor, prop.major * 10 + prop.minor);
    CUuuid uuid;
    ASSERT_EQ(cuDeviceGetUuid(&uuid, 0), CUDA_SUCCESS);
    EXPECT_EQ(std::memcmp(uuid.bytes, prop.uuid.bytes, sizeof uuid.bytes), 0);
    EXPECT_EQ(cuDeviceTotalMem(&bytes, 1), CUDA_ERROR_INVALID_DEVICE);
}

// The driver's own attributes, which the runtime has no number for, with what the stand-in
// provides; every other number gets the runtime's answer under the driver's code.
TEST_F(DriverApiTest, EveryAttributeIsAnsweredAsTheRuntimeOrTheDriverAnswersIt) {
    const struct {
        CUdevice_attribute attribute;
        int value;
    } driverOnly[] = {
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
    auto driverValue = [&](int attribute) -> const int* {
        for (const auto& d : driverOnly)
            if (d.attribute == attribute)
                return &d.value;
        return nullptr;
    };
    int answered = 0;
    for (int attribute = 1; attribute < CU_DEVICE_ATTRIBUTE_MAX; ++attribute) {
        int value = -1, runtimeValue = -1;
        const CUresult r = cuDeviceGetAttribute(&value, CUdevice_attribute(attribute), 0);
        if (const int* expected = driverValue(attribute)) {
            EXPECT_EQ(r, CUDA_SUCCESS) << "attribute " << attribute;
            EXPECT_EQ(value, *expected) << "attribute " << attribute;
            continue;
        }
        const cudaError_t e = cudaDeviceGetAttribute(&runtimeValue, cudaDeviceAttr(attribute), 0);
        EXPECT_EQ(int(r), int(e)) << "attribute " << attribute;
        if (r == CUDA_SUCCESS) {
            EXPECT_EQ(value, runtimeValue) << "attribute " << attribute;
            answered += 1;
        }
    }
    EXPECT_GT(answered, 50);
    int warp = 0;
    ASSERT_EQ(cuDeviceGetAttribute(&warp, CU_DEVICE_ATTRIBUTE_WARP_SIZE, 0), CUDA_SUCCESS);
    EXPECT_EQ(warp, 32);
    EXPECT_EQ(cuDeviceGetAttribute(&warp, CU_DEVICE_ATTRIBUTE_WARP_SIZE, 1), CUDA_ERROR_INVALID_DEVICE);
    EXPECT_EQ(cuDeviceGetAttribute(&warp, CU_DEVICE_ATTRIBUTE_CAN_USE_STREAM_MEM_OPS_V1, 1), CUDA_ERROR_INVALID_DEVICE);
    EXPECT_EQ(cuDeviceGetAttribute(nullptr, CU_DEVICE_ATTRIBUTE_CAN_USE_STREAM_MEM_OPS_V1, 0), CUDA_ERROR_INVALID_VALUE);
}

// The deprecated properties, the PCI bus id and the peers, against the runtime's own answers.
TEST_F(DriverApiTest, TheDevicesOtherQueriesAreTheRuntimes) {
    cudaDeviceProp prop;
    ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
    CUdevprop old;
    ASSERT_EQ(cuDeviceGetProperties(&old, 0), CUDA_SUCCESS);
    EXPECT_EQ(old.maxThreadsPerBlock, prop.maxThreadsPerBlock);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(old.maxThreadsDim[i], prop.maxThreadsDim[i]);
        EXPECT_EQ(old.maxGridSize[i], prop.maxGridSize[i]);
    }
    EXPECT_EQ(std::size_t(old.sharedMemPerBlock), prop.sharedMemPerBlock);
    EXPECT_EQ(std::size_t(old.totalConstantMemory), prop.totalConstMem);
    EXPECT_EQ(old.SIMDWidth, prop.warpSize);
    EXPECT_EQ(old.regsPerBlock, prop.regsPerBlock);
    EXPECT_EQ(std::size_t(old.textureAlign), prop.textureAlignment);
    int clockKHz = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&clockKHz, cudaDevAttrClockRate, 0), cudaSuccess);
    EXPECT_EQ(old.clockRate, clockKHz);

    char busId[32] = {}, runtimeBusId[32] = {};
    ASSERT_EQ(cuDeviceGetPCIBusId(busId, sizeof busId, 0), CUDA_SUCCESS);
    ASSERT_EQ(cudaDeviceGetPCIBusId(runtimeBusId, sizeof runtimeBusId, 0), cudaSuccess);
    EXPECT_STREQ(busId, runtimeBusId);
    CUdevice found = -1;
    ASSERT_EQ(cuDeviceGetByPCIBusId(&found, busId), CUDA_SUCCESS);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(cuDeviceGetByPCIBusId(&found, "not a bus id"), CUDA_ERROR_INVALID_VALUE);

    int peer = -1, supported = -1;
    ASSERT_EQ(cuDeviceCanAccessPeer(&peer, 0, 0), CUDA_SUCCESS);
    EXPECT_EQ(peer, 0);
    EXPECT_EQ(cuDeviceGetExecAffinitySupport(&supported, CU_EXEC_AFFINITY_TYPE_SM_COUNT, 0), CUDA_SUCCESS);
    EXPECT_EQ(supported, 0);
    EXPECT_EQ(cuDeviceGetProperties(&old, 1), CUDA_ERROR_INVALID_DEVICE);

    const CUatomicOperation operations[] = {CU_ATOMIC_OPERATION_CAS, CU_ATOMIC_OPERATION_FLOAT_ADD};
    const cudaAtomicOperation runtimeOperations[] = {cudaAtomicOperationCAS, cudaAtomicOperationFloatAdd};
    unsigned capabilities[2] = {}, runtimeCapabilities[2] = {};
    ASSERT_EQ(cuDeviceGetHostAtomicCapabilities(capabilities, operations, 2, 0), CUDA_SUCCESS);
    ASSERT_EQ(cudaDeviceGetHostAtomicCapabilities(runtimeCapabilities, runtimeOperations, 2, 0), cudaSuccess);
    EXPECT_EQ(capabilities[0], runtimeCapabilities[0]);
    EXPECT_EQ(capabilities[1], runtimeCapabilities[1]);
    EXPECT_EQ(capabilities[0] & CU_ATOMIC_CAPABILITY_SCALAR_64, unsigned(CU_ATOMIC_CAPABILITY_SCALAR_64));
    EXPECT_EQ(cuDeviceGetHostAtomicCapabilities(capabilities, operations, 2, 1), CUDA_ERROR_INVALID_DEVICE);
    EXPECT_EQ(cuDeviceGetP2PAtomicCapabilities(capabilities, operations, 2, 0, 1), CUDA_ERROR_INVALID_DEVICE);
}

// The context's settings are the runtime's device settings: what one API sets, the other reads.
TEST_F(DriverApiTest, TheContextsSettingsAreTheRuntimes) {
    const struct {
        CUlimit limit;
        std::size_t value;
    } limits[] = {{CU_LIMIT_STACK_SIZE, 8192}, {CU_LIMIT_PRINTF_FIFO_SIZE, 1 << 21}, {CU_LIMIT_MALLOC_HEAP_SIZE, 1 << 24}};
    for (const auto& l : limits) {
        ASSERT_EQ(cuCtxSetLimit(l.limit, l.value), CUDA_SUCCESS) << l.limit;
        std::size_t driver = 0, runtime = 0;
        ASSERT_EQ(cuCtxGetLimit(&driver, l.limit), CUDA_SUCCESS);
        ASSERT_EQ(cudaDeviceGetLimit(&runtime, cudaLimit(l.limit)), cudaSuccess);
        EXPECT_EQ(driver, runtime) << l.limit;
    }
    std::size_t value = 0;
    EXPECT_EQ(cuCtxGetLimit(&value, CU_LIMIT_SHMEM_SIZE), CUDA_ERROR_UNSUPPORTED_LIMIT);

    ASSERT_EQ(cuCtxSetCacheConfig(CU_FUNC_CACHE_PREFER_L1), CUDA_SUCCESS);
    cudaFuncCache runtimeCache = cudaFuncCachePreferNone;
    ASSERT_EQ(cudaDeviceGetCacheConfig(&runtimeCache), cudaSuccess);
    EXPECT_EQ(runtimeCache, cudaFuncCachePreferL1);
    ASSERT_EQ(cudaDeviceSetCacheConfig(cudaFuncCachePreferShared), cudaSuccess);
    CUfunc_cache cache = CU_FUNC_CACHE_PREFER_NONE;
    ASSERT_EQ(cuCtxGetCacheConfig(&cache), CUDA_SUCCESS);
    EXPECT_EQ(cache, CU_FUNC_CACHE_PREFER_SHARED);
    CUsharedconfig shared = CU_SHARED_MEM_CONFIG_EIGHT_BYTE_BANK_SIZE;
    ASSERT_EQ(cuCtxGetSharedMemConfig(&shared), CUDA_SUCCESS);
    cudaSharedMemConfig runtimeShared = cudaSharedMemBankSizeEightByte;
    ASSERT_EQ(cudaDeviceGetSharedMemConfig(&runtimeShared), cudaSuccess);
    EXPECT_EQ(int(shared), int(runtimeShared));

    int least = 1, greatest = 1, runtimeLeast = 2, runtimeGreatest = 2;
    ASSERT_EQ(cuCtxGetStreamPriorityRange(&least, &greatest), CUDA_SUCCESS);
    ASSERT_EQ(cudaDeviceGetStreamPriorityRange(&runtimeLeast, &runtimeGreatest), cudaSuccess);
    EXPECT_EQ(least, runtimeLeast);
    EXPECT_EQ(greatest, runtimeGreatest);

    ASSERT_EQ(cuCtxSetFlags(CU_CTX_SCHED_YIELD), CUDA_SUCCESS);
    unsigned flags = 0;
    ASSERT_EQ(cuCtxGetFlags(&flags), CUDA_SUCCESS);
    EXPECT_EQ(flags, unsigned(CU_CTX_SCHED_YIELD));
    EXPECT_EQ(cuCtxSetFlags(0x100), CUDA_ERROR_INVALID_VALUE);
    CUexecAffinityParam affinity;
    EXPECT_EQ(cuCtxGetExecAffinity(&affinity, CU_EXEC_AFFINITY_TYPE_SM_COUNT), CUDA_ERROR_UNSUPPORTED_EXEC_AFFINITY);
    EXPECT_EQ(cuCtxResetPersistingL2Cache(), CUDA_SUCCESS);
    cudaDeviceReset();  // the settings as at the start, for the tests after
}

// The calls that take a context take the context or null for the current one; anything else, or
// null without a current context, is an invalid context.
TEST_F(DriverApiTest, CallsGivenAContextTakeTheContextOrNull) {
    CUcontext primary = nullptr;
    ASSERT_EQ(cuCtxGetCurrent(&primary), CUDA_SUCCESS);
    CUevent event = nullptr;
    ASSERT_EQ(cuEventCreate(&event, CU_EVENT_DEFAULT), CUDA_SUCCESS);
    CUdevice device = -1;
    unsigned version = 0;
    unsigned long long id = 0;
    const std::function<CUresult(CUcontext)> calls[] = {
        [&](CUcontext c) { return cuCtxGetDevice_v2(&device, c); },
        [&](CUcontext c) { return cuCtxGetApiVersion(c, &version); },
        [&](CUcontext c) { return cuCtxGetId(c, &id); },
        [&](CUcontext c) { return cuCtxSynchronize_v2(c); },
        [&](CUcontext c) { return cuCtxRecordEvent(c, event); },
        [&](CUcontext c) { return cuCtxWaitEvent(c, event); },
    };
    int dummy = 0;
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        EXPECT_EQ(calls[i](primary), CUDA_SUCCESS) << i;
        EXPECT_EQ(calls[i](nullptr), CUDA_SUCCESS) << i;
        EXPECT_EQ(calls[i](reinterpret_cast<CUcontext>(&dummy)), CUDA_ERROR_INVALID_CONTEXT) << i;
    }
    EXPECT_EQ(device, 0);
    EXPECT_EQ(version, 3020u);
    ASSERT_EQ(cuCtxSetCurrent(nullptr), CUDA_SUCCESS);
    for (std::size_t i = 0; i < std::size(calls); ++i)
        EXPECT_EQ(calls[i](nullptr), CUDA_ERROR_INVALID_CONTEXT) << i;
    ASSERT_EQ(cuCtxSetCurrent(primary), CUDA_SUCCESS);

    // A reset makes a new primary context, with a new id.
    unsigned long long before = 0, after = 0;
    ASSERT_EQ(cuCtxGetId(nullptr, &before), CUDA_SUCCESS);
    ASSERT_EQ(cuDevicePrimaryCtxReset(0), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxGetId(nullptr, &after), CUDA_SUCCESS);
    EXPECT_NE(before, after);

    CUcontext attached = nullptr;
    ASSERT_EQ(cuCtxAttach(&attached, 0), CUDA_SUCCESS);
    EXPECT_EQ(attached, primary);
    EXPECT_EQ(cuCtxDetach(attached), CUDA_SUCCESS);
    EXPECT_EQ(cuCtxEnablePeerAccess(primary, 0), CUDA_ERROR_INVALID_DEVICE);  // no peer of its own
}

// The primary context is current from the start, as after the runtime's first call; a created
// context is the same one.
TEST_F(DriverApiTest, OneContextServesBothApis) {
    CUcontext current = nullptr, primary = nullptr, created = nullptr, popped = nullptr;
    ASSERT_EQ(cuCtxGetCurrent(&current), CUDA_SUCCESS);
    ASSERT_EQ(cuDevicePrimaryCtxRetain(&primary, 0), CUDA_SUCCESS);
    EXPECT_EQ(current, primary);
    unsigned flags = 1;
    int active = 0;
    ASSERT_EQ(cuDevicePrimaryCtxGetState(0, &flags, &active), CUDA_SUCCESS);
    EXPECT_EQ(active, 1);
    ASSERT_EQ(cuCtxCreate(&created, nullptr, CU_CTX_SCHED_AUTO, 0), CUDA_SUCCESS);
    EXPECT_EQ(created, primary);
    ASSERT_EQ(cuCtxPopCurrent(&popped), CUDA_SUCCESS);
    EXPECT_EQ(popped, created);
    EXPECT_EQ(cuCtxPushCurrent(created), CUDA_SUCCESS);
    EXPECT_EQ(cuCtxDestroy(created), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxGetCurrent(&current), CUDA_SUCCESS);
    EXPECT_EQ(current, primary);
    EXPECT_EQ(cuCtxSynchronize(), CUDA_SUCCESS);
    CUdevice device = -1;
    EXPECT_EQ(cuCtxGetDevice(&device), CUDA_SUCCESS);
    EXPECT_EQ(device, 0);

    // Without a current context the calls that need one refuse.
    ASSERT_EQ(cuCtxSetCurrent(nullptr), CUDA_SUCCESS);
    CUdeviceptr p = 0;
    EXPECT_EQ(cuMemAlloc(&p, 16), CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(cuCtxSynchronize(), CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(cuCtxSetCurrent(primary), CUDA_SUCCESS);
    EXPECT_EQ(cuMemAlloc(&p, 16), CUDA_SUCCESS);
    EXPECT_EQ(cuMemFree(p), CUDA_SUCCESS);

    int dummy = 0;
    EXPECT_EQ(cuCtxPushCurrent(reinterpret_cast<CUcontext>(&dummy)), CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(cuDevicePrimaryCtxRelease(0), CUDA_SUCCESS);
    EXPECT_EQ(cuDevicePrimaryCtxRelease(0), CUDA_ERROR_INVALID_CONTEXT);  // no longer retained
}

// Memory of cuMemAlloc is the runtime's device memory: a kernel launched with <<<...>>> uses it.
TEST_F(DriverApiTest, DriverMemoryIsDeviceMemoryForBothApis) {
    const int n = 1000;
    std::vector<int> host(n), back(n);
    for (int i = 0; i < n; ++i)
        host[i] = i - 300;
    CUdeviceptr d = 0, copy = 0;
    ASSERT_EQ(cuMemAlloc(&d, n * sizeof(int)), CUDA_SUCCESS);
    ASSERT_EQ(cuMemAlloc(&copy, n * sizeof(int)), CUDA_SUCCESS);
    ASSERT_EQ(cuMemcpyHtoD(d, host.data(), n * sizeof(int)), CUDA_SUCCESS);
    doubleEach<<<(n + 127) / 128, 128>>>(static_cast<int*>(pointer(d)), n);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    ASSERT_EQ(cuMemcpyDtoD(copy, d, n * sizeof(int)), CUDA_SUCCESS);
    ASSERT_EQ(cuMemcpyDtoH(back.data(), copy, n * sizeof(int)), CUDA_SUCCESS);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(back[i], 2 * host[i]) << i;

    cudaPointerAttributes attributes;
    ASSERT_EQ(cudaPointerGetAttributes(&attributes, pointer(d)), cudaSuccess);
    EXPECT_EQ(attributes.type, cudaMemoryTypeDevice);
    unsigned type = 0;
    CUdeviceptr base = 0;
    std::size_t size = 0;
    CUcontext context = nullptr, current = nullptr;
    ASSERT_EQ(cuPointerGetAttribute(&type, CU_POINTER_ATTRIBUTE_MEMORY_TYPE, d + 40), CUDA_SUCCESS);
    EXPECT_EQ(type, unsigned(CU_MEMORYTYPE_DEVICE));
    ASSERT_EQ(cuPointerGetAttribute(&base, CU_POINTER_ATTRIBUTE_RANGE_START_ADDR, d + 40), CUDA_SUCCESS);
    EXPECT_EQ(base, d);
    ASSERT_EQ(cuPointerGetAttribute(&context, CU_POINTER_ATTRIBUTE_CONTEXT, d), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxGetCurrent(&current), CUDA_SUCCESS);
    EXPECT_EQ(context, current);
    void* hostPointer = nullptr;
    EXPECT_EQ(cuPointerGetAttribute(&hostPointer, CU_POINTER_ATTRIBUTE_HOST_POINTER, d), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuPointerGetAttribute(&type, CU_POINTER_ATTRIBUTE_MEMORY_TYPE, CUdeviceptr(std::uintptr_t(host.data()))),
              CUDA_ERROR_INVALID_VALUE);
    ASSERT_EQ(cuMemGetAddressRange(&base, &size, d + 100), CUDA_SUCCESS);
    EXPECT_EQ(base, d);
    EXPECT_EQ(size, n * sizeof(int));

    // cudaFree frees what cuMemAlloc allocated; the driver refuses what is not live.
    EXPECT_EQ(cudaFree(pointer(copy)), cudaSuccess);
    EXPECT_EQ(cuMemFree(copy), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuMemGetAddressRange(&base, &size, copy), CUDA_ERROR_NOT_FOUND);
    EXPECT_EQ(cuMemFree(d), CUDA_SUCCESS);
    EXPECT_EQ(cuMemAlloc(&d, 0), CUDA_ERROR_INVALID_VALUE);  // unlike cudaMalloc
}

TEST_F(DriverApiTest, PinnedAndManagedMemoryReachBothSides) {
    void* pinned = nullptr;
    ASSERT_EQ(cuMemAllocHost(&pinned, 256), CUDA_SUCCESS);
    CUdeviceptr mapped = 0;
    ASSERT_EQ(cuMemHostGetDevicePointer(&mapped, pinned, 0), CUDA_SUCCESS);
    EXPECT_EQ(pointer(mapped), pinned);
    unsigned type = 0;
    ASSERT_EQ(cuPointerGetAttribute(&type, CU_POINTER_ATTRIBUTE_MEMORY_TYPE, mapped), CUDA_SUCCESS);
    EXPECT_EQ(type, unsigned(CU_MEMORYTYPE_HOST));
    EXPECT_EQ(cuMemFreeHost(pinned), CUDA_SUCCESS);
    void* portable = nullptr;
    ASSERT_EQ(cuMemHostAlloc(&portable, 64, CU_MEMHOSTALLOC_PORTABLE | CU_MEMHOSTALLOC_DEVICEMAP), CUDA_SUCCESS);
    unsigned flags = 0;
    ASSERT_EQ(cuMemHostGetFlags(&flags, static_cast<char*>(portable) + 10), CUDA_SUCCESS);
    EXPECT_EQ(flags, unsigned(CU_MEMHOSTALLOC_PORTABLE | CU_MEMHOSTALLOC_DEVICEMAP));
    EXPECT_EQ(cuMemFreeHost(portable), CUDA_SUCCESS);
    EXPECT_EQ(cuMemHostGetFlags(&flags, portable), CUDA_ERROR_INVALID_VALUE);

    CUdeviceptr managed = 0;
    ASSERT_EQ(cuMemAllocManaged(&managed, 64 * sizeof(int), CU_MEM_ATTACH_GLOBAL), CUDA_SUCCESS);
    int* values = static_cast<int*>(pointer(managed));
    for (int i = 0; i < 64; ++i)
        values[i] = i;
    doubleEach<<<1, 64>>>(values, 64);
    ASSERT_EQ(cuCtxSynchronize(), CUDA_SUCCESS);
    EXPECT_EQ(values[63], 126);
    int isManaged = 0;
    ASSERT_EQ(cuPointerGetAttribute(&isManaged, CU_POINTER_ATTRIBUTE_IS_MANAGED, managed), CUDA_SUCCESS);
    EXPECT_EQ(isManaged, 1);
    EXPECT_EQ(cuMemFree(managed), CUDA_SUCCESS);
}

// Unified memory's hints, prefetches, discards and attachments are the runtime's: what the driver
// advises and prefetches, either API's queries read.
TEST_F(DriverApiTest, UnifiedMemorysHintsAndPrefetchesAreTheRuntimes) {
    CUdeviceptr managed = 0;
    ASSERT_EQ(cuMemAllocManaged(&managed, 8192, CU_MEM_ATTACH_GLOBAL), CUDA_SUCCESS);
    const CUmemLocation device = {CU_MEM_LOCATION_TYPE_DEVICE, 0}, host = {CU_MEM_LOCATION_TYPE_HOST, 0};
    ASSERT_EQ(cuMemAdvise(managed, 4096, CU_MEM_ADVISE_SET_READ_MOSTLY, device), CUDA_SUCCESS);
    CUstream stream = nullptr;
    ASSERT_EQ(cuStreamCreate(&stream, CU_STREAM_NON_BLOCKING), CUDA_SUCCESS);
    CUdeviceptr ranges[] = {managed, managed + 4096};
    std::size_t sizes[] = {4096, 4096}, locationIdxs[] = {0, 1};
    CUmemLocation locations[] = {device, host};
    ASSERT_EQ(cuMemPrefetchBatchAsync(ranges, sizes, 2, locations, locationIdxs, 2, 0, stream), CUDA_SUCCESS);
    ASSERT_EQ(cuStreamSynchronize(stream), CUDA_SUCCESS);

    int readMostly = -1, runtimeReadMostly = -1, lastPrefetchType = -1, lastPrefetchId = -1;
    ASSERT_EQ(cuMemRangeGetAttribute(&readMostly, sizeof readMostly, CU_MEM_RANGE_ATTRIBUTE_READ_MOSTLY, managed, 4096),
              CUDA_SUCCESS);
    ASSERT_EQ(cudaMemRangeGetAttribute(&runtimeReadMostly, sizeof runtimeReadMostly, cudaMemRangeAttributeReadMostly,
                                       pointer(managed), 4096), cudaSuccess);
    EXPECT_EQ(readMostly, 1);
    EXPECT_EQ(runtimeReadMostly, 1);
    void* data[] = {&lastPrefetchType, &lastPrefetchId};
    std::size_t dataSizes[] = {sizeof(int), sizeof(int)};
    CUmem_range_attribute attributes[] = {CU_MEM_RANGE_ATTRIBUTE_LAST_PREFETCH_LOCATION_TYPE,
                                          CU_MEM_RANGE_ATTRIBUTE_LAST_PREFETCH_LOCATION_ID};
    ASSERT_EQ(cuMemRangeGetAttributes(data, dataSizes, attributes, 2, managed + 4096, 4096), CUDA_SUCCESS);
    EXPECT_EQ(lastPrefetchType, int(CU_MEM_LOCATION_TYPE_HOST));
    EXPECT_EQ(cuMemRangeGetAttribute(&readMostly, 3, CU_MEM_RANGE_ATTRIBUTE_READ_MOSTLY, managed, 4096),
              CUDA_ERROR_INVALID_VALUE);

    EXPECT_EQ(cuMemDiscardBatchAsync(ranges, sizes, 2, 0, stream), CUDA_SUCCESS);
    EXPECT_EQ(cuMemDiscardAndPrefetchBatchAsync(ranges, sizes, 2, locations, locationIdxs, 2, 0, stream), CUDA_SUCCESS);
    EXPECT_EQ(cuMemPrefetchBatchAsync(nullptr, sizes, 2, locations, locationIdxs, 2, 0, stream),
              CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuStreamAttachMemAsync(stream, managed, 0, CU_MEM_ATTACH_SINGLE), CUDA_SUCCESS);
    EXPECT_EQ(cuStreamAttachMemAsync(stream, managed, 0, 0x8), CUDA_ERROR_INVALID_VALUE);
    ASSERT_EQ(cuStreamSynchronize(stream), CUDA_SUCCESS);
    EXPECT_EQ(cuStreamDestroy(stream), CUDA_SUCCESS);
    EXPECT_EQ(cuMemFree(managed), CUDA_SUCCESS);
}

// The fills against a plain loop, each width at an offset into the allocation; misaligned or
// overlong fills refused.
TEST_F(DriverApiTest, FillsWriteTheirPatternAndNothingElse) {
    const std::size_t bytes = 64;
    CUdeviceptr d = 0;
    ASSERT_EQ(cuMemAlloc(&d, bytes), CUDA_SUCCESS);
    std::vector<unsigned char> expected(bytes, 0xee), actual(bytes);
    ASSERT_EQ(cuMemsetD8(d, 0xee, bytes), CUDA_SUCCESS);
    ASSERT_EQ(cuMemsetD8(d + 1, 0x5a, 3), CUDA_SUCCESS);
    ASSERT_EQ(cuMemsetD16(d + 8, 0x1234, 4), CUDA_SUCCESS);
    ASSERT_EQ(cuMemsetD32(d + 32, 0xa1b2c3d4u, 3), CUDA_SUCCESS);
    for (int i = 1; i < 4; ++i)
        expected[i] = 0x5a;
    for (int i = 0; i < 4; ++i) {
        const unsigned short v = 0x1234;
        std::memcpy(&expected[8 + 2 * i], &v, 2);
    }
    for (int i = 0; i < 3; ++i) {
        const unsigned v = 0xa1b2c3d4u;
        std::memcpy(&expected[32 + 4 * i], &v, 4);
    }
    ASSERT_EQ(cuMemcpyDtoH(actual.data(), d, bytes), CUDA_SUCCESS);
    EXPECT_EQ(actual, expected);

    EXPECT_EQ(cuMemsetD16(d + 1, 0, 2), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuMemsetD32(d + 2, 0, 2), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuMemsetD32(d + 4, 0, bytes / 4), CUDA_ERROR_INVALID_VALUE);  // one element past the end
    EXPECT_EQ(cuMemsetD32(d, 0, SIZE_MAX / 2), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuMemsetD8(d, 0, 0), CUDA_SUCCESS);
    ASSERT_EQ(cuMemcpyDtoH(actual.data(), d, bytes), CUDA_SUCCESS);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(cuMemFree(d), CUDA_SUCCESS);
}

// A box of a pitched 3-D buffer, as plain loops copy it: `width` bytes of `height` rows of `depth`
// slices, from (x, y, z) of one to (x, y, z) of the other.
struct Box {
    std::size_t x, y, z, pitch, sliceRows;
};

void copyBox(unsigned char* dst, Box d, const unsigned char* src, Box s, std::size_t width, std::size_t height,
             std::size_t depth) {
    for (std::size_t k = 0; k < depth; ++k)
        for (std::size_t j = 0; j < height; ++j)
            for (std::size_t i = 0; i < width; ++i)
                dst[((d.z + k) * d.sliceRows + d.y + j) * d.pitch + d.x + i] =
                    src[((s.z + k) * s.sliceRows + s.y + j) * s.pitch + s.x + i];
}

// 2-D and 3-D copies between host, device and unified memory at offsets, against plain loops: a
// host volume goes into pitched device memory, from there to another, and back to the host.
TEST_F(DriverApiTest, CopiesInTwoAndThreeDimensionsMoveTheBoxTheyName) {
    const std::size_t hostPitch = 40, hostRows = 12, slices = 5;
    std::vector<unsigned char> volume(hostPitch * hostRows * slices), back(volume.size(), 0xcc);
    for (std::size_t i = 0; i < volume.size(); ++i)
        volume[i] = static_cast<unsigned char>(i * 7 + 3);
    CUdeviceptr a = 0, b = 0;
    std::size_t pitch = 0;
    ASSERT_EQ(cuMemAllocPitch(&a, &pitch, 33, hostRows * slices, 4), CUDA_SUCCESS);
    EXPECT_GE(pitch, 33u);
    ASSERT_EQ(cuMemAlloc(&b, pitch * hostRows * slices), CUDA_SUCCESS);
    ASSERT_EQ(cuMemsetD8(a, 0, pitch * hostRows * slices), CUDA_SUCCESS);
    ASSERT_EQ(cuMemsetD8(b, 0, pitch * hostRows * slices), CUDA_SUCCESS);

    // host (3, 2, 1) -> a (5, 1, 0): 20 bytes, 6 rows, 3 slices
    CUDA_MEMCPY3D up = {};
    up.srcMemoryType = CU_MEMORYTYPE_HOST;
    up.srcHost = volume.data();
    up.srcPitch = hostPitch;
    up.srcHeight = hostRows;
    up.srcXInBytes = 3, up.srcY = 2, up.srcZ = 1;
    up.dstMemoryType = CU_MEMORYTYPE_DEVICE;
    up.dstDevice = a;
    up.dstPitch = pitch;
    up.dstHeight = hostRows;
    up.dstXInBytes = 5, up.dstY = 1;
    up.WidthInBytes = 20, up.Height = 6, up.Depth = 3;
    ASSERT_EQ(cuMemcpy3D(&up), CUDA_SUCCESS);
    // a -> b, all of it, as unified memory in 2-D; then b's second slice -> host, on a stream
    CUDA_MEMCPY2D across = {};
    across.srcMemoryType = CU_MEMORYTYPE_UNIFIED;
    across.srcDevice = a;
    across.srcPitch = pitch;
    across.dstMemoryType = CU_MEMORYTYPE_DEVICE;
    across.dstDevice = b;
    across.dstPitch = pitch;
    across.WidthInBytes = 33, across.Height = hostRows * slices;
    ASSERT_EQ(cuMemcpy2D(&across), CUDA_SUCCESS);
    CUDA_MEMCPY2D down = {};
    down.srcMemoryType = CU_MEMORYTYPE_DEVICE;
    down.srcDevice = b;
    down.srcPitch = pitch;
    down.srcY = hostRows;  // slice 1 as rows of 2-D memory
    down.dstMemoryType = CU_MEMORYTYPE_HOST;
    down.dstHost = back.data();
    down.dstPitch = hostPitch;
    down.WidthInBytes = 33, down.Height = hostRows;
    ASSERT_EQ(cuMemcpy2DAsync(&down, nullptr), CUDA_SUCCESS);

    std::vector<unsigned char> deviceA(pitch * hostRows * slices, 0), expected(back.size(), 0xcc);
    copyBox(deviceA.data(), Box{5, 1, 0, pitch, hostRows}, volume.data(), Box{3, 2, 1, hostPitch, hostRows}, 20, 6, 3);
    copyBox(expected.data(), Box{0, 0, 0, hostPitch, hostRows}, deviceA.data(), Box{0, 0, 1, pitch, hostRows}, 33,
            hostRows, 1);
    EXPECT_EQ(back, expected);

    // Peer copies between the one context and itself; a copy past an allocation is refused.
    CUcontext context = nullptr;
    ASSERT_EQ(cuCtxGetCurrent(&context), CUDA_SUCCESS);
    EXPECT_EQ(cuMemcpyPeer(b, context, a, context, 64), CUDA_SUCCESS);
    int dummy = 0;
    EXPECT_EQ(cuMemcpyPeer(b, reinterpret_cast<CUcontext>(&dummy), a, context, 64), CUDA_ERROR_INVALID_CONTEXT);
    down.Height = hostRows * slices;
    down.srcY = 1;
    EXPECT_EQ(cuMemcpy2D(&down), CUDA_ERROR_INVALID_VALUE);
    down.srcMemoryType = CUmemorytype(9);
    EXPECT_EQ(cuMemcpy2D(&down), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuMemcpy3D(nullptr), CUDA_ERROR_INVALID_VALUE);
    std::size_t unused = 0;
    CUdeviceptr refused = 0;
    EXPECT_EQ(cuMemAllocPitch(&refused, &unused, 16, 4, 3), CUDA_ERROR_INVALID_VALUE);  // elements of 4, 8 or 16
    EXPECT_EQ(cuMemFree(a), CUDA_SUCCESS);
    EXPECT_EQ(cuMemFree(b), CUDA_SUCCESS);
}

// A side of a copy may be an array of the runtime: its X offset in bytes is whole elements.
TEST_F(DriverApiTest, CopiesReachTheRuntimesArrays) {
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<float>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMallocArray(&array, &format, 8, 4), cudaSuccess);
    std::vector<float> rows(8 * 4), back(8 * 4, -1.0f);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = float(i);
    ASSERT_EQ(cudaMemcpy2DToArray(array, 0, 0, rows.data(), 8 * sizeof(float), 8 * sizeof(float), 4,
                                  cudaMemcpyHostToDevice), cudaSuccess);
    CUDA_MEMCPY2D fromArray = {};
    fromArray.srcMemoryType = CU_MEMORYTYPE_ARRAY;
    fromArray.srcArray = reinterpret_cast<CUarray>(array);
    fromArray.srcXInBytes = 2 * sizeof(float), fromArray.srcY = 1;
    fromArray.dstMemoryType = CU_MEMORYTYPE_HOST;
    fromArray.dstHost = back.data();
    fromArray.dstPitch = 8 * sizeof(float);
    fromArray.WidthInBytes = 5 * sizeof(float), fromArray.Height = 3;
    ASSERT_EQ(cuMemcpy2D(&fromArray), CUDA_SUCCESS);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(back[y * 8 + x], y < 3 && x < 5 ? rows[(y + 1) * 8 + x + 2] : -1.0f) << x << ", " << y;
    fromArray.srcXInBytes = 2;  // half an element
    EXPECT_EQ(cuMemcpy2D(&fromArray), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
    fromArray.srcXInBytes = 0;
    EXPECT_EQ(cuMemcpy2D(&fromArray), CUDA_ERROR_INVALID_HANDLE);  // no longer an array
}

// The driver's batches are the runtime's, given device addresses and CUarrays: a batch of copies
// carries each copy's bytes; a batch of 3-D copies counts in the array's elements (a row of 5 floats
// from (2, 1, 0)), against plain loops.
TEST_F(DriverApiTest, BatchesOfCopiesAreTheRuntimes) {
    CUstream stream = nullptr;
    ASSERT_EQ(cuStreamCreate(&stream, CU_STREAM_NON_BLOCKING), CUDA_SUCCESS);
    std::vector<float> rows(8 * 4), back(8 * 4, -1.0f);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = float(i);
    CUdeviceptr a = 0;
    ASSERT_EQ(cuMemAlloc(&a, rows.size() * sizeof(float)), CUDA_SUCCESS);
    CUdeviceptr dsts[] = {a}, srcs[] = {reinterpret_cast<CUdeviceptr>(rows.data())};
    std::size_t sizes[] = {rows.size() * sizeof(float)}, attrsIdxs[] = {0};
    CUmemcpyAttributes attrs = {};
    attrs.srcAccessOrder = CU_MEMCPY_SRC_ACCESS_ORDER_STREAM;
    ASSERT_EQ(cuMemcpyBatchAsync(dsts, srcs, sizes, 1, &attrs, attrsIdxs, 1, stream), CUDA_SUCCESS);
    EXPECT_EQ(cuMemcpyBatchAsync(dsts, srcs, sizes, 1, &attrs, attrsIdxs, 1, nullptr), CUDA_ERROR_INVALID_VALUE);

    CUDA_ARRAY3D_DESCRIPTOR descriptor = {};
    descriptor.Width = 8, descriptor.Height = 4;
    descriptor.Format = CU_AD_FORMAT_FLOAT, descriptor.NumChannels = 1;
    CUarray array = nullptr;
    ASSERT_EQ(cuArray3DCreate(&array, &descriptor), CUDA_SUCCESS);
    CUDA_MEMCPY3D_BATCH_OP ops[2] = {};
    ops[0].src.type = CU_MEMCPY_OPERAND_TYPE_POINTER;
    ops[0].src.op.ptr.ptr = a;
    ops[0].dst.type = CU_MEMCPY_OPERAND_TYPE_ARRAY;
    ops[0].dst.op.array.array = array;
    ops[0].extent = CUextent3D{8, 4, 1};
    ops[0].srcAccessOrder = CU_MEMCPY_SRC_ACCESS_ORDER_STREAM;
    ops[1].src.type = CU_MEMCPY_OPERAND_TYPE_ARRAY;
    ops[1].src.op.array.array = array;
    ops[1].src.op.array.offset = CUoffset3D{2, 1, 0};
    ops[1].dst.type = CU_MEMCPY_OPERAND_TYPE_POINTER;
    ops[1].dst.op.ptr.ptr = reinterpret_cast<CUdeviceptr>(back.data());
    ops[1].dst.op.ptr.rowLength = 8;
    ops[1].extent = CUextent3D{5, 3, 1};
    ops[1].srcAccessOrder = CU_MEMCPY_SRC_ACCESS_ORDER_STREAM;
    ASSERT_EQ(cuMemcpy3DBatchAsync(2, ops, 0, stream), CUDA_SUCCESS);
    ASSERT_EQ(cuStreamSynchronize(stream), CUDA_SUCCESS);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(back[y * 8 + x], y < 3 && x < 5 ? rows[(y + 1) * 8 + x + 2] : -1.0f) << x << ", " << y;
    EXPECT_EQ(cuMemcpy3DBatchAsync(2, ops, 1, stream), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuArrayDestroy(array), CUDA_SUCCESS);
    EXPECT_EQ(cuMemcpy3DBatchAsync(2, ops, 0, stream), CUDA_ERROR_INVALID_VALUE);  // no longer an array
    EXPECT_EQ(cuMemFree(a), CUDA_SUCCESS);
    EXPECT_EQ(cuStreamDestroy(stream), CUDA_SUCCESS);
}

// The 2-D fills of each width, against a plain loop: `width` elements of each row, nothing between.
TEST_F(DriverApiTest, TwoDimensionalFillsWriteTheirRowsAndNothingElse) {
    const std::size_t pitch = 64, height = 5, bytes = pitch * height;
    CUdeviceptr d = 0;
    ASSERT_EQ(cuMemAlloc(&d, bytes), CUDA_SUCCESS);
    const struct {
        std::size_t elementBytes;
        std::function<CUresult(CUdeviceptr, std::size_t, std::size_t)> fill;
    } fills[] = {
        {1, [](CUdeviceptr p, std::size_t w, std::size_t h) { return cuMemsetD2D8(p, pitch, 0xa5, w, h); }},
        {2, [](CUdeviceptr p, std::size_t w, std::size_t h) { return cuMemsetD2D16(p, pitch, 0xa5a5, w, h); }},
        {4, [](CUdeviceptr p, std::size_t w, std::size_t h) { return cuMemsetD2D32Async(p, pitch, 0xa5a5a5a5u, w, h, nullptr); }},
    };
    for (const auto& f : fills) {
        ASSERT_EQ(cuMemsetD8(d, 0, bytes), CUDA_SUCCESS);
        ASSERT_EQ(f.fill(d + 8, 5, height - 1), CUDA_SUCCESS) << f.elementBytes;
        std::vector<unsigned char> actual(bytes), expected(bytes, 0);
        for (std::size_t row = 0; row < height - 1; ++row)
            std::fill_n(expected.begin() + row * pitch + 8, 5 * f.elementBytes, 0xa5);
        ASSERT_EQ(cuMemcpyDtoH(actual.data(), d, bytes), CUDA_SUCCESS);
        EXPECT_EQ(actual, expected) << f.elementBytes;
        EXPECT_EQ(f.fill(d + pitch + 8, 5, height), CUDA_ERROR_INVALID_VALUE) << f.elementBytes;  // a row past the end
    }
    EXPECT_EQ(cuMemsetD2D32(d + 2, pitch, 0, 1, 1), CUDA_ERROR_INVALID_VALUE);  // misaligned
    EXPECT_EQ(cuMemsetD2D32(d, 8, 0, 4, 2), CUDA_ERROR_INVALID_VALUE);          // rows wider than the pitch
    EXPECT_EQ(cuMemsetD32Async(d, 0, 4, reinterpret_cast<CUstream>(0x12345)), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cuMemFree(d), CUDA_SUCCESS);
}

// Each attribute of device, managed and registered memory, and of memory the device does not
// know, which only cuPointerGetAttributes answers (with null values).
TEST_F(DriverApiTest, PointerAttributesDescribeEachKindOfMemory) {
    CUdeviceptr device = 0, managed = 0;
    ASSERT_EQ(cuMemAlloc(&device, 256), CUDA_SUCCESS);
    ASSERT_EQ(cuMemAllocManaged(&managed, 256, CU_MEM_ATTACH_GLOBAL), CUDA_SUCCESS);
    std::vector<int> own(64);
    ASSERT_EQ(cuMemHostRegister(own.data(), own.size() * sizeof(int), CU_MEMHOSTREGISTER_DEVICEMAP), CUDA_SUCCESS);
    const CUdeviceptr registered = CUdeviceptr(std::uintptr_t(own.data()));
    int unknown = 0;
    const CUdeviceptr stranger = CUdeviceptr(std::uintptr_t(&unknown));
    CUcontext context = nullptr;
    ASSERT_EQ(cuCtxGetCurrent(&context), CUDA_SUCCESS);

    CUpointer_attribute names[] = {CU_POINTER_ATTRIBUTE_CONTEXT, CU_POINTER_ATTRIBUTE_MEMORY_TYPE,
                                   CU_POINTER_ATTRIBUTE_IS_MANAGED, CU_POINTER_ATTRIBUTE_DEVICE_ORDINAL,
                                   CU_POINTER_ATTRIBUTE_RANGE_START_ADDR, CU_POINTER_ATTRIBUTE_RANGE_SIZE,
                                   CU_POINTER_ATTRIBUTE_ACCESS_FLAGS};
    struct Answers {
        CUcontext context;
        unsigned type;
        int managed, ordinal;
        CUdeviceptr start;
        std::size_t size;
        unsigned access;
    };
    const unsigned readWrite = CU_POINTER_ATTRIBUTE_ACCESS_FLAG_READWRITE;
    const struct {
        const char* what;
        CUdeviceptr ptr;
        Answers expected;
    } cases[] = {
        {"device", device + 10, {context, CU_MEMORYTYPE_DEVICE, 0, 0, device, 256, readWrite}},
        {"managed", managed, {context, CU_MEMORYTYPE_DEVICE, 1, 0, managed, 256, readWrite}},
        {"registered", registered + 4, {context, CU_MEMORYTYPE_HOST, 0, 0, registered, 256, readWrite}},
        {"unknown", stranger, {nullptr, 0, 0, -2, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Answers a;
        void* data[] = {&a.context, &a.type, &a.managed, &a.ordinal, &a.start, &a.size, &a.access};
        ASSERT_EQ(cuPointerGetAttributes(std::size(names), names, data, c.ptr), CUDA_SUCCESS) << c.what;
        EXPECT_EQ(a.context, c.expected.context) << c.what;
        EXPECT_EQ(a.type, c.expected.type) << c.what;
        EXPECT_EQ(a.managed, c.expected.managed) << c.what;
        EXPECT_EQ(a.ordinal, c.expected.ordinal) << c.what;
        EXPECT_EQ(a.start, c.expected.start) << c.what;
        EXPECT_EQ(a.size, c.expected.size) << c.what;
        EXPECT_EQ(a.access, c.expected.access) << c.what;
    }
    unsigned type = 0;
    EXPECT_EQ(cuPointerGetAttribute(&type, CU_POINTER_ATTRIBUTE_MEMORY_TYPE, stranger), CUDA_ERROR_INVALID_VALUE);
    const int on = 1;
    EXPECT_EQ(cuPointerSetAttribute(&on, CU_POINTER_ATTRIBUTE_SYNC_MEMOPS, device), CUDA_SUCCESS);
    EXPECT_EQ(cuPointerSetAttribute(&on, CU_POINTER_ATTRIBUTE_IS_MANAGED, device), CUDA_ERROR_INVALID_VALUE);

    // Registered memory is the kernels' until it is unregistered.
    doubleEach<<<1, 64>>>(own.data(), 64);
    ASSERT_EQ(cuCtxSynchronize(), CUDA_SUCCESS);
    EXPECT_EQ(cuMemHostUnregister(own.data()), CUDA_SUCCESS);
    EXPECT_EQ(cuMemHostUnregister(own.data()), CUDA_ERROR_HOST_MEMORY_NOT_REGISTERED);
    CUmemLocation onDevice = {CU_MEM_LOCATION_TYPE_DEVICE, 0};
    EXPECT_EQ(cuMemAdvise(managed, 256, CU_MEM_ADVISE_SET_READ_MOSTLY, onDevice), CUDA_SUCCESS);
    EXPECT_EQ(cuMemPrefetchAsync(managed, 256, onDevice, 0, nullptr), CUDA_SUCCESS);
    EXPECT_EQ(cuMemFree(device), CUDA_SUCCESS);
    EXPECT_EQ(cuMemFree(managed), CUDA_SUCCESS);
}

// A buffer that grows as the programming guide's virtual memory example grows one: a reservation,
// two allocations mapped one after the other and opened to the device, which a kernel and a copy
// then use as one buffer; the pointer's attributes describe each mapping. Unmapped, it is gone.
TEST_F(DriverApiTest, VirtualMemoryMapsAllocationsIntoAReservedRange) {
    CUmemAllocationProp prop = {};
    prop.type = CU_MEM_ALLOCATION_TYPE_PINNED;
    prop.location = {CU_MEM_LOCATION_TYPE_DEVICE, 0};
    std::size_t granularity = 0;
    ASSERT_EQ(cuMemGetAllocationGranularity(&granularity, &prop, CU_MEM_ALLOC_GRANULARITY_RECOMMENDED), CUDA_SUCCESS);
    ASSERT_GT(granularity, 0u);
    const std::size_t chunk = 2 * granularity, total = 2 * chunk;
    CUdeviceptr base = 0;
    ASSERT_EQ(cuMemAddressReserve(&base, 2 * total, 0, 0, 0), CUDA_SUCCESS);
    EXPECT_EQ(base % granularity, 0u);
    CUmemGenericAllocationHandle first = 0, second = 0;
    ASSERT_EQ(cuMemCreate(&first, chunk, &prop, 0), CUDA_SUCCESS);
    ASSERT_EQ(cuMemCreate(&second, chunk, &prop, 0), CUDA_SUCCESS);
    ASSERT_EQ(cuMemMap(base, chunk, 0, first, 0), CUDA_SUCCESS);
    ASSERT_EQ(cuMemMap(base + chunk, chunk, 0, second, 0), CUDA_SUCCESS);
    EXPECT_EQ(cuMemMap(base + chunk, chunk, 0, first, 0), CUDA_ERROR_INVALID_VALUE);  // already mapped
    EXPECT_EQ(cuMemRelease(first), CUDA_SUCCESS);  // the memory stays while mapped
    const CUmemAccessDesc readWrite = {{CU_MEM_LOCATION_TYPE_DEVICE, 0}, CU_MEM_ACCESS_FLAGS_PROT_READWRITE};
    ASSERT_EQ(cuMemSetAccess(base, total, &readWrite, 1), CUDA_SUCCESS);

    const int n = int(total / sizeof(int));
    std::vector<int> host(n), back(n);
    for (int i = 0; i < n; ++i)
        host[i] = i * 3 - 7;
    ASSERT_EQ(cuMemcpyHtoD(base, host.data(), total), CUDA_SUCCESS);  // across both mappings
    doubleEach<<<(n + 255) / 256, 256>>>(static_cast<int*>(pointer(base)), n);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    ASSERT_EQ(cuMemcpyDtoH(back.data(), base, total), CUDA_SUCCESS);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(back[i], 2 * host[i]) << i;

    unsigned type = 0;
    CUdeviceptr mappingBase = 0;
    std::size_t mappingSize = 0;
    ASSERT_EQ(cuPointerGetAttribute(&type, CU_POINTER_ATTRIBUTE_MEMORY_TYPE, base + chunk + 8), CUDA_SUCCESS);
    EXPECT_EQ(type, unsigned(CU_MEMORYTYPE_DEVICE));
    ASSERT_EQ(cuPointerGetAttribute(&mappingBase, CU_POINTER_ATTRIBUTE_MAPPING_BASE_ADDR, base + chunk + 8), CUDA_SUCCESS);
    EXPECT_EQ(mappingBase, base + chunk);
    ASSERT_EQ(cuPointerGetAttribute(&mappingSize, CU_POINTER_ATTRIBUTE_MAPPING_SIZE, base + 8), CUDA_SUCCESS);
    EXPECT_EQ(mappingSize, chunk);

    // The second mapping read-only; its handle, and the first's properties, from the addresses.
    const CUmemAccessDesc readOnly = {{CU_MEM_LOCATION_TYPE_DEVICE, 0}, CU_MEM_ACCESS_FLAGS_PROT_READ};
    ASSERT_EQ(cuMemSetAccess(base + chunk, chunk, &readOnly, 1), CUDA_SUCCESS);
    const CUmemLocation device = {CU_MEM_LOCATION_TYPE_DEVICE, 0};
    unsigned long long access = 0;
    ASSERT_EQ(cuMemGetAccess(&access, &device, base + chunk), CUDA_SUCCESS);
    EXPECT_EQ(access, unsigned(CU_MEM_ACCESS_FLAGS_PROT_READ));
    ASSERT_EQ(cuPointerGetAttribute(&access, CU_POINTER_ATTRIBUTE_ACCESS_FLAGS, base + chunk), CUDA_SUCCESS);
    EXPECT_EQ(unsigned(access), unsigned(CU_POINTER_ATTRIBUTE_ACCESS_FLAG_READ));
    CUmemGenericAllocationHandle retained = 0;
    ASSERT_EQ(cuMemRetainAllocationHandle(&retained, pointer(base + chunk + 4)), CUDA_SUCCESS);
    EXPECT_EQ(retained, second);
    EXPECT_EQ(cuMemRelease(retained), CUDA_SUCCESS);
    CUmemAllocationProp got = {};
    ASSERT_EQ(cuMemRetainAllocationHandle(&retained, pointer(base)), CUDA_SUCCESS);
    ASSERT_EQ(cuMemGetAllocationPropertiesFromHandle(&got, retained), CUDA_SUCCESS);
    EXPECT_EQ(got.type, CU_MEM_ALLOCATION_TYPE_PINNED);
    EXPECT_EQ(cuMemRelease(retained), CUDA_SUCCESS);

    // What cannot be honoured is refused: other devices, shared handles, ranges not whole mappings.
    CUmemAllocationProp elsewhere = prop;
    elsewhere.location.id = 1;
    CUmemGenericAllocationHandle refused = 0;
    EXPECT_EQ(cuMemCreate(&refused, chunk, &elsewhere, 0), CUDA_ERROR_INVALID_DEVICE);
    CUmemAllocationProp shared = prop;
    shared.requestedHandleTypes = CU_MEM_HANDLE_TYPE_POSIX_FILE_DESCRIPTOR;
    EXPECT_EQ(cuMemCreate(&refused, chunk, &shared, 0), CUDA_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(cuMemCreate(&refused, granularity + 1, &prop, 0), CUDA_ERROR_INVALID_VALUE);
    int fd = -1;
    EXPECT_EQ(cuMemExportToShareableHandle(&fd, second, CU_MEM_HANDLE_TYPE_POSIX_FILE_DESCRIPTOR, 0),
              CUDA_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(cuMemUnmap(base, chunk / 2), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuMemSetAccess(base + total, chunk, &readWrite, 1), CUDA_ERROR_INVALID_VALUE);  // nothing mapped
    EXPECT_EQ(cuMemAddressFree(base, 2 * total), CUDA_ERROR_INVALID_VALUE);                   // still mapped

    ASSERT_EQ(cuMemUnmap(base, total), CUDA_SUCCESS);
    EXPECT_EQ(cuPointerGetAttribute(&type, CU_POINTER_ATTRIBUTE_MEMORY_TYPE, base), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuMemcpyHtoD(base, host.data(), 16), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuMemRelease(second), CUDA_SUCCESS);
    EXPECT_EQ(cuMemRelease(second), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuMemAddressFree(base, 2 * total), CUDA_SUCCESS);
}

// A kernel that writes memory mapped read-only faults as on a GPU, with an illegal address.
__global__ void writeOne(int* p) { *p = 1; }

TEST(DriverApiFaults, AWriteToReadOnlyMappedMemoryIsAnIllegalAddress) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer of this build reports faults itself";
#endif
    const ProgramRun run = runInChild([] {
        cuInit(0);
        CUmemAllocationProp prop = {};
        prop.type = CU_MEM_ALLOCATION_TYPE_PINNED;
        prop.location = {CU_MEM_LOCATION_TYPE_DEVICE, 0};
        std::size_t size = 0;
        CUdeviceptr base = 0;
        CUmemGenericAllocationHandle handle = 0;
        cuMemGetAllocationGranularity(&size, &prop, CU_MEM_ALLOC_GRANULARITY_MINIMUM);
        cuMemAddressReserve(&base, size, 0, 0, 0);
        cuMemCreate(&handle, size, &prop, 0);
        cuMemMap(base, size, 0, handle, 0);
        const CUmemAccessDesc readOnly = {{CU_MEM_LOCATION_TYPE_DEVICE, 0}, CU_MEM_ACCESS_FLAGS_PROT_READ};
        std::printf("access %d\n", int(cuMemSetAccess(base, size, &readOnly, 1)));
        writeOne<<<1, 1>>>(static_cast<int*>(pointer(base)));
        std::printf("launch %d\n", int(cudaDeviceSynchronize()));
    });
    EXPECT_EQ(run.out, "access 0\nlaunch 700\n") << run.err;
}

// A CUstream is a cudaStream_t: the runtime queues on the driver's streams and the driver on the
// runtime's; events time both.
TEST_F(DriverApiTest, StreamsAndEventsAreTheRuntimes) {
    CUstream stream = nullptr;
    ASSERT_EQ(cuStreamCreate(&stream, CU_STREAM_NON_BLOCKING), CUDA_SUCCESS);
    unsigned flags = 0;
    ASSERT_EQ(cudaStreamGetFlags(stream, &flags), cudaSuccess);
    EXPECT_EQ(flags, unsigned(cudaStreamNonBlocking));
    CUevent start = nullptr, stop = nullptr;
    ASSERT_EQ(cuEventCreate(&start, CU_EVENT_DEFAULT), CUDA_SUCCESS);
    ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);

    const int n = 256;
    std::vector<int> host(n, 21), back(n);
    CUdeviceptr d = 0;
    ASSERT_EQ(cuMemAlloc(&d, n * sizeof(int)), CUDA_SUCCESS);
    ASSERT_EQ(cuEventRecord(start, stream), CUDA_SUCCESS);
    ASSERT_EQ(cuMemcpyHtoDAsync(d, host.data(), n * sizeof(int), stream), CUDA_SUCCESS);
    doubleEach<<<1, n, 0, stream>>>(static_cast<int*>(pointer(d)), n);
    ASSERT_EQ(cuMemcpyDtoHAsync(back.data(), d, n * sizeof(int), stream), CUDA_SUCCESS);
    ASSERT_EQ(cudaEventRecord(stop, stream), cudaSuccess);
    ASSERT_EQ(cuStreamWaitEvent(nullptr, stop, CU_EVENT_WAIT_DEFAULT), CUDA_SUCCESS);
    ASSERT_EQ(cuStreamSynchronize(stream), CUDA_SUCCESS);
    EXPECT_EQ(cuStreamQuery(stream), CUDA_SUCCESS);
    EXPECT_EQ(cuEventQuery(stop), CUDA_SUCCESS);
    ASSERT_EQ(cuEventSynchronize(stop), CUDA_SUCCESS);
    float ms = -1;
    ASSERT_EQ(cuEventElapsedTime(&ms, start, stop), CUDA_SUCCESS);
    EXPECT_GE(ms, 0.0f);
    EXPECT_EQ(back, std::vector<int>(n, 42));

    EXPECT_EQ(cuEventDestroy(start), CUDA_SUCCESS);
    EXPECT_EQ(cudaEventDestroy(stop), cudaSuccess);
    EXPECT_EQ(cuEventDestroy(stop), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cuStreamDestroy(stream), CUDA_SUCCESS);
    EXPECT_EQ(cudaStreamQuery(stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cuStreamSynchronize(stream), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cuMemFree(d), CUDA_SUCCESS);
}

// A stream's other queries are the runtime's; a callback gets the driver's code and the stream.
TEST_F(DriverApiTest, StreamsAnswerTheirQueriesAndCallBack) {
    int least = 0, greatest = 0;
    ASSERT_EQ(cuCtxGetStreamPriorityRange(&least, &greatest), CUDA_SUCCESS);
    CUstream stream = nullptr;
    ASSERT_EQ(cuStreamCreateWithPriority(&stream, CU_STREAM_NON_BLOCKING, greatest), CUDA_SUCCESS);
    int priority = 1;
    unsigned flags = 0;
    unsigned long long id = 0, runtimeId = 1;
    CUdevice device = -1;
    CUcontext context = nullptr, current = nullptr;
    CUgreenCtx green = reinterpret_cast<CUgreenCtx>(0x1);
    ASSERT_EQ(cuStreamGetPriority(stream, &priority), CUDA_SUCCESS);
    EXPECT_EQ(priority, greatest);
    ASSERT_EQ(cuStreamGetFlags(stream, &flags), CUDA_SUCCESS);
    EXPECT_EQ(flags, unsigned(CU_STREAM_NON_BLOCKING));
    ASSERT_EQ(cuStreamGetId(stream, &id), CUDA_SUCCESS);
    ASSERT_EQ(cudaStreamGetId(stream, &runtimeId), cudaSuccess);
    EXPECT_EQ(id, runtimeId);
    ASSERT_EQ(cuStreamGetDevice(stream, &device), CUDA_SUCCESS);
    EXPECT_EQ(device, 0);
    ASSERT_EQ(cuStreamGetCtx_v2(stream, &context, &green), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxGetCurrent(&current), CUDA_SUCCESS);
    EXPECT_EQ(context, current);
    EXPECT_EQ(green, nullptr);

    struct Called {
        CUstream stream = nullptr;
        CUresult status = CUDA_ERROR_UNKNOWN;
    } called;
    auto callback = [](CUstream s, CUresult status, void* data) {
        *static_cast<Called*>(data) = Called{s, status};
    };
    ASSERT_EQ(cuStreamAddCallback(stream, callback, &called, 0), CUDA_SUCCESS);
    EXPECT_EQ(called.stream, stream);
    EXPECT_EQ(called.status, CUDA_SUCCESS);
    EXPECT_EQ(cuStreamAddCallback(stream, nullptr, &called, 0), CUDA_ERROR_INVALID_VALUE);

    CUevent event = nullptr;
    ASSERT_EQ(cuEventCreate(&event, CU_EVENT_DISABLE_TIMING), CUDA_SUCCESS);
    EXPECT_EQ(cuEventRecordWithFlags(event, stream, CU_EVENT_RECORD_DEFAULT), CUDA_SUCCESS);
    EXPECT_EQ(cuEventQuery(event), CUDA_SUCCESS);
    EXPECT_EQ(cuEventDestroy(event), CUDA_SUCCESS);
    EXPECT_EQ(cuStreamDestroy(stream), CUDA_SUCCESS);
    EXPECT_EQ(cuStreamGetCtx(stream, &context), CUDA_ERROR_INVALID_HANDLE);
}

// Each condition of a wait, for words of 32 and 64 bits, against its documented formula: a wait
// whose condition holds returns; writes store their word.
TEST_F(DriverApiTest, StreamMemoryOperationsWriteAndAwaitWords) {
    CUdeviceptr words = 0;
    ASSERT_EQ(cuMemAlloc(&words, 16), CUDA_SUCCESS);
    const CUdeviceptr word32 = words, word64 = words + 8;
    const cuuint64_t high = cuuint64_t(1) << 40;  // bits that only the 64-bit words have
    const struct {
        cuuint32_t stored, value;
        cuuint64_t stored64, value64;
        unsigned condition;
    } holding[] = {
        {5, 5, 5 + high, 5 + high, CU_STREAM_WAIT_VALUE_GEQ},
        {7, 5, 7 + high, 5, CU_STREAM_WAIT_VALUE_GEQ},
        {2, 0xfffffffe, 2, ~cuuint64_t(1), CU_STREAM_WAIT_VALUE_GEQ},  // the counters wrapped past the value
        {9, 9, 9 + high, 9 + high, CU_STREAM_WAIT_VALUE_EQ},
        {6, 2, 6 + high, 2, CU_STREAM_WAIT_VALUE_AND},
        {4, 2, 4 + high, 2, CU_STREAM_WAIT_VALUE_NOR},
        {5, 5, 5 + high, 5 + high, CU_STREAM_WAIT_VALUE_EQ | CU_STREAM_WAIT_VALUE_FLUSH},
    };
    for (const auto& h : holding) {
        ASSERT_EQ(cuStreamWriteValue32(nullptr, word32, h.stored, 0), CUDA_SUCCESS);
        EXPECT_EQ(cuStreamWaitValue32(nullptr, word32, h.value, h.condition), CUDA_SUCCESS)
            << h.stored << " " << h.value << " " << h.condition;
        ASSERT_EQ(cuStreamWriteValue64(nullptr, word64, h.stored64, CU_STREAM_WRITE_VALUE_NO_MEMORY_BARRIER),
                  CUDA_SUCCESS);
        EXPECT_EQ(cuStreamWaitValue64(nullptr, word64, h.value64, h.condition), CUDA_SUCCESS)
            << h.stored64 << " " << h.value64 << " " << h.condition;
    }
    cuuint64_t back[2] = {};
    ASSERT_EQ(cuMemcpyDtoH(back, words, 16), CUDA_SUCCESS);
    EXPECT_EQ(back[0] & 0xffffffff, 0x5u);

    // A wait lasts until another thread writes the word.
    ASSERT_EQ(cuStreamWriteValue32(nullptr, word32, 0, 0), CUDA_SUCCESS);
    std::thread writer([&] { cuStreamWriteValue32(nullptr, word32, 1, 0); });
    EXPECT_EQ(cuStreamWaitValue32(nullptr, word32, 1, CU_STREAM_WAIT_VALUE_EQ), CUDA_SUCCESS);
    writer.join();

    // A batch runs its operations in order.
    CUstreamBatchMemOpParams batch[4] = {};
    batch[0].writeValue.operation = CU_STREAM_MEM_OP_WRITE_VALUE_32;
    batch[0].writeValue.address = word32;
    batch[0].writeValue.value = 41;
    batch[1].waitValue.operation = CU_STREAM_MEM_OP_WAIT_VALUE_32;
    batch[1].waitValue.address = word32;
    batch[1].waitValue.value = 41;
    batch[1].waitValue.flags = CU_STREAM_WAIT_VALUE_EQ;
    batch[2].memoryBarrier.operation = CU_STREAM_MEM_OP_BARRIER;
    batch[3].writeValue.operation = CU_STREAM_MEM_OP_WRITE_VALUE_64;
    batch[3].writeValue.address = word64;
    batch[3].writeValue.value64 = 0x123456789aull;
    ASSERT_EQ(cuStreamBatchMemOp(nullptr, 4, batch, 0), CUDA_SUCCESS);
    ASSERT_EQ(cuMemcpyDtoH(back, words, 16), CUDA_SUCCESS);
    EXPECT_EQ(back[0] & 0xffffffff, 41u);
    EXPECT_EQ(back[1], 0x123456789aull);

    // Words must be aligned, in memory the device reaches; conditions and flags known.
    int hostWord = 0;
    EXPECT_EQ(cuStreamWriteValue32(nullptr, word32 + 2, 0, 0), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuStreamWriteValue64(nullptr, word32 + 4, 0, 0), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuStreamWriteValue32(nullptr, CUdeviceptr(std::uintptr_t(&hostWord)), 0, 0), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuStreamWriteValue32(nullptr, word32 + 16, 0, 0), CUDA_ERROR_INVALID_VALUE);  // past the end
    EXPECT_EQ(cuStreamWaitValue32(nullptr, word32, 0, 7), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuStreamWriteValue32(nullptr, word32, 0, 4), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuStreamWriteValue32(reinterpret_cast<CUstream>(0x12345), word32, 0, 0), CUDA_ERROR_INVALID_HANDLE);
    batch[2].operation = CUstreamBatchMemOpType(99);
    EXPECT_EQ(cuStreamBatchMemOp(nullptr, 4, batch, 0), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuMemFree(words), CUDA_SUCCESS);
}

// The runtime's own codes (a copy direction, a pitch) have no driver code: they are invalid values.
// A driver call leaves the runtime's last error as it was.
TEST_F(DriverApiTest, DriverCallsAnswerInDriverCodesAndLeaveTheRuntimesLastError) {
    CUdeviceptr d = 0;
    ASSERT_EQ(cuMemAlloc(&d, 16), CUDA_SUCCESS);
    int host[8] = {};
    EXPECT_EQ(cuMemcpyHtoD(d, host, 32), CUDA_ERROR_INVALID_VALUE);  // beyond the allocation
    EXPECT_EQ(cuMemcpyHtoD(d, nullptr, 16), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaMalloc(nullptr, 4), cudaErrorInvalidValue);
    EXPECT_EQ(cuMemFree(d + 4), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuStreamDestroy(reinterpret_cast<CUstream>(0x12345)), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);  // the runtime's own, not the driver's
    EXPECT_EQ(cuMemFree(d), CUDA_SUCCESS);
}

// After a kernel's fault the calls that reach the device answer it in the driver's code, until the
// primary context's reset ends it; the device's queries still answer. In a child, which the
// fault's report ends with, as ctest runs each test in a process that has not started the runtime.
TEST(DriverApiFaults, AKernelsFaultIsKeptUntilThePrimaryContextIsReset) {
    const ProgramRun run = runInChild([] {
        CUdeviceptr zeros = 0, p = 0;
        int count = 0;
        cuInit(0);
        cuMemAlloc(&zeros, 32 * sizeof(int));
        cuMemsetD32(zeros, 0, 32);
        assertPositive<<<1, 32>>>(static_cast<const int*>(pointer(zeros)));
        std::printf("launch %d\n", int(cudaDeviceSynchronize()));
        std::printf("kept %d %d %d\n", int(cuCtxSynchronize()), int(cuMemAlloc(&p, 16)), int(cuMemsetD8(zeros, 1, 4)));
        std::printf("queries %d\n", int(cuDeviceGetCount(&count)));
        std::printf("reset %d\n", int(cuDevicePrimaryCtxReset(0)));
        std::printf("after %d %d %d\n", int(cuMemAlloc(&p, 16)), int(cuMemFree(p)), int(cuMemFree(zeros)));
    });
    EXPECT_EQ(run.out, "launch 710\nkept 710 710 710\nqueries 0\nreset 0\nafter 0 0 1\n") << run.err;
}

// A wait that no other thread ends lasts for ever, unless the watchdog ends it, as it ends a
// launch; in a child, with its environment, as the runtime reads the watchdog at its first call.
TEST(DriverApiFaults, TheWatchdogEndsAWaitThatNoThreadEnds) {
    const ProgramRun run = runInChild([] {
        setenv("CPU_RUNTIME_WATCHDOG", "1", 1);
        CUdeviceptr word = 0;
        cuInit(0);
        cuMemAlloc(&word, 4);
        cuMemsetD32(word, 0, 1);
        std::printf("wait %d\n", int(cuStreamWaitValue32(nullptr, word, 1, CU_STREAM_WAIT_VALUE_EQ)));
    });
    EXPECT_EQ(run.out, "wait 909\n") << run.err;
    EXPECT_NE(run.err.find("ERROR: cuStreamWaitValue32: the word at 0x"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("after CPU_RUNTIME_WATCHDOG=1 seconds: a stream's work runs in the thread that queues it"),
              std::string::npos)
        << run.err;
}

// Modules, the linker and libraries hold code for a GPU: each call answers
// CUDA_ERROR_NOT_SUPPORTED, says why on one line that names it, and leaves its results null.
TEST_F(DriverApiTest, ModuleLinkerAndLibraryCallsAreRefusedWithOneLineEach) {
    CUmodule module = reinterpret_cast<CUmodule>(0x1);
    CUfunction function = reinterpret_cast<CUfunction>(0x1);
    CUlinkState link = reinterpret_cast<CUlinkState>(0x1);
    CUlibrary library = reinterpret_cast<CUlibrary>(0x1);
    CUkernel kernel = reinterpret_cast<CUkernel>(0x1);
    CUdeviceptr global = 1;
    std::size_t bytes = 1;
    void* cubin = &bytes;
    const char ptx[] = ".version 8.0\n.target sm_75\n.address_size 64\n";
    const struct {
        const char* call;
        std::function<CUresult()> make;
        std::function<bool()> resultsNull;
    } calls[] = {
        {"cuModuleLoad", [&] { return cuModuleLoad(&module, "kernels.ptx"); }, [&] { return module == nullptr; }},
        {"cuModuleLoadData", [&] { return cuModuleLoadData(&module, ptx); }, [&] { return module == nullptr; }},
        {"cuModuleLoadDataEx", [&] { return cuModuleLoadDataEx(&module, ptx, 0, nullptr, nullptr); },
         [&] { return module == nullptr; }},
        {"cuModuleGetFunction", [&] { return cuModuleGetFunction(&function, module, "kernel"); },
         [&] { return function == nullptr; }},
        {"cuModuleGetGlobal", [&] { return cuModuleGetGlobal(&global, &bytes, module, "table"); },
         [&] { return global == 0 && bytes == 0; }},
        {"cuLinkCreate", [&] { return cuLinkCreate(0, nullptr, nullptr, &link); }, [&] { return link == nullptr; }},
        {"cuLinkAddData", [&] { return cuLinkAddData(link, CU_JIT_INPUT_PTX, (void*)ptx, sizeof ptx, "k", 0, nullptr, nullptr); },
         [] { return true; }},
        {"cuLinkComplete", [&] { return cuLinkComplete(link, &cubin, &bytes); },
         [&] { return cubin == nullptr && bytes == 0; }},
        {"cuLibraryLoadData", [&] { return cuLibraryLoadData(&library, ptx, nullptr, nullptr, 0, nullptr, nullptr, 0); },
         [&] { return library == nullptr; }},
        {"cuLibraryGetKernel", [&] { return cuLibraryGetKernel(&kernel, library, "kernel"); },
         [&] { return kernel == nullptr; }},
        {"cuKernelGetFunction", [&] { return cuKernelGetFunction(&function, kernel); },
         [&] { return function == nullptr; }},
    };
    for (const auto& c : calls) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.make(), CUDA_ERROR_NOT_SUPPORTED) << c.call;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, std::string("ERROR: ") + c.call +
                            ": PTX is not run by the CPU toolkit: build kernels into the program and launch them "
                            "with <<<...>>> (CUDA_ERROR_NOT_SUPPORTED)\n");
        EXPECT_TRUE(c.resultsNull()) << c.call;
    }
    CUmoduleLoadingMode mode = CU_MODULE_LAZY_LOADING;
    ASSERT_EQ(cuModuleGetLoadingMode(&mode), CUDA_SUCCESS);
    EXPECT_EQ(mode, CU_MODULE_EAGER_LOADING);
}

// NVIDIA's names and texts for a sample of codes, the runtime's among them; every code has both.
// A call looked up by its base name is the function a program calling it by that name calls: the
// versioned one where the headers' macro names it; both APIs find the same.
TEST_F(DriverApiTest, CallsLookedUpByNameAreTheFunctionsOfThatName) {
    const struct {
        const char* name;
        void* function;
    } cases[] = {
        {"cuInit", reinterpret_cast<void*>(&cuInit)},
        {"cuMemAlloc", reinterpret_cast<void*>(&cuMemAlloc)},  // cuMemAlloc_v2
        {"cuMemcpyBatchAsync", reinterpret_cast<void*>(&cuMemcpyBatchAsync)},
        {"cuStreamAttachMemAsync", reinterpret_cast<void*>(&cuStreamAttachMemAsync)},
        {"cuGetProcAddress", reinterpret_cast<void*>(&cuGetProcAddress)},
    };
    for (const auto& c : cases) {
        void* found = nullptr;
        CUdriverProcAddressQueryResult status = CU_GET_PROC_ADDRESS_SYMBOL_NOT_FOUND;
        ASSERT_EQ(cuGetProcAddress(c.name, &found, CUDA_VERSION, CU_GET_PROC_ADDRESS_DEFAULT, &status), CUDA_SUCCESS)
            << c.name;
        EXPECT_EQ(found, c.function) << c.name;
        EXPECT_EQ(status, CU_GET_PROC_ADDRESS_SUCCESS) << c.name;
        void* runtimeFound = nullptr;
        cudaDriverEntryPointQueryResult runtimeStatus = cudaDriverEntryPointSymbolNotFound;
        ASSERT_EQ(cudaGetDriverEntryPointByVersion(c.name, &runtimeFound, 12000, cudaEnablePerThreadDefaultStream,
                                                   &runtimeStatus), cudaSuccess) << c.name;
        EXPECT_EQ(runtimeFound, c.function) << c.name;
        EXPECT_EQ(runtimeStatus, cudaDriverEntryPointSuccess) << c.name;
    }
    void* found = nullptr;
    ASSERT_EQ(cuGetProcAddress("cuDeviceGetCount", &found, CUDA_VERSION, CU_GET_PROC_ADDRESS_LEGACY_STREAM, nullptr),
              CUDA_SUCCESS);
    int count = 0;
    ASSERT_EQ(reinterpret_cast<CUresult (*)(int*)>(found)(&count), CUDA_SUCCESS);
    EXPECT_EQ(count, 1);

    // A name that is no call: the driver's not found, the runtime's success, both with no function.
    CUdriverProcAddressQueryResult status = CU_GET_PROC_ADDRESS_SUCCESS;
    found = &count;
    EXPECT_EQ(cuGetProcAddress("cuNoSuchCall", &found, CUDA_VERSION, 0, &status), CUDA_ERROR_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(status, CU_GET_PROC_ADDRESS_SYMBOL_NOT_FOUND);
    cudaDriverEntryPointQueryResult runtimeStatus = cudaDriverEntryPointSuccess;
    found = &count;
    EXPECT_EQ(cudaGetDriverEntryPointByVersion("cudaMalloc", &found, CUDART_VERSION, cudaEnableDefault, &runtimeStatus),
              cudaSuccess);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(runtimeStatus, cudaDriverEntryPointSymbolNotFound);
    EXPECT_EQ(cuGetProcAddress("cuInit", &found, CUDA_VERSION + 10, 0, nullptr), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuGetProcAddress("cuInit", &found, CUDA_VERSION, 4, nullptr), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuGetProcAddress(nullptr, &found, CUDA_VERSION, 0, nullptr), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cudaGetDriverEntryPointByVersion("cuInit", nullptr, CUDART_VERSION, 0), cudaErrorInvalidValue);
    cudaGetLastError();
}

TEST(DriverApiErrors, EveryCodeHasItsNameAndText) {
    const struct {
        CUresult code;
        const char* name;
        const char* text;
    } samples[] = {
        {CUDA_SUCCESS, "CUDA_SUCCESS", "no error"},
        {CUDA_ERROR_INVALID_VALUE, "CUDA_ERROR_INVALID_VALUE", "invalid argument"},
        {CUDA_ERROR_OUT_OF_MEMORY, "CUDA_ERROR_OUT_OF_MEMORY", "out of memory"},
        {CUDA_ERROR_NOT_INITIALIZED, "CUDA_ERROR_NOT_INITIALIZED", "initialization error"},
        {CUDA_ERROR_INVALID_DEVICE, "CUDA_ERROR_INVALID_DEVICE", "invalid device ordinal"},
        {CUDA_ERROR_INVALID_CONTEXT, "CUDA_ERROR_INVALID_CONTEXT", "invalid device context"},
        {CUDA_ERROR_INVALID_PTX, "CUDA_ERROR_INVALID_PTX", "a PTX JIT compilation failed"},
        {CUDA_ERROR_FILE_NOT_FOUND, "CUDA_ERROR_FILE_NOT_FOUND", "file not found"},
        {CUDA_ERROR_INVALID_HANDLE, "CUDA_ERROR_INVALID_HANDLE", "invalid resource handle"},
        {CUDA_ERROR_NOT_FOUND, "CUDA_ERROR_NOT_FOUND", "named symbol not found"},
        {CUDA_ERROR_ILLEGAL_ADDRESS, "CUDA_ERROR_ILLEGAL_ADDRESS", "an illegal memory access was encountered"},
        {CUDA_ERROR_LAUNCH_FAILED, "CUDA_ERROR_LAUNCH_FAILED", "unspecified launch failure"},
        {CUDA_ERROR_NOT_SUPPORTED, "CUDA_ERROR_NOT_SUPPORTED", "operation not supported"},
        {CUDA_ERROR_UNKNOWN, "CUDA_ERROR_UNKNOWN", "unknown error"},
    };
    for (const auto& s : samples) {
        const char* name = nullptr;
        const char* text = nullptr;
        ASSERT_EQ(cuGetErrorName(s.code, &name), CUDA_SUCCESS) << s.name;
        ASSERT_EQ(cuGetErrorString(s.code, &text), CUDA_SUCCESS) << s.name;
        EXPECT_STREQ(name, s.name);
        EXPECT_STREQ(text, s.text);
    }
    int named = 0;
    for (int code = 0; code < 1000; ++code) {
        const char* name = nullptr;
        const char* text = nullptr;
        if (cuGetErrorName(CUresult(code), &name) != CUDA_SUCCESS) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(cuGetErrorString(CUresult(code), &text), CUDA_ERROR_INVALID_VALUE) << code;
            EXPECT_EQ(text, nullptr);
            continue;
        }
        named += 1;
        EXPECT_EQ(std::string(name).rfind("CUDA_", 0), 0u) << code;
        ASSERT_EQ(cuGetErrorString(CUresult(code), &text), CUDA_SUCCESS) << name;
        ASSERT_NE(text, nullptr) << name;
        EXPECT_STRNE(text, "unrecognized error code") << name;
    }
    EXPECT_EQ(named, 101);  // every CUresult of CUDA 13
    EXPECT_EQ(cuGetErrorName(CUDA_SUCCESS, nullptr), CUDA_ERROR_INVALID_VALUE);
}

}  // namespace
