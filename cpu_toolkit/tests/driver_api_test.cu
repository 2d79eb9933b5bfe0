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
#include <string>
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

// Every attribute number, answered or not, gets the runtime's answer under the driver's code.
TEST_F(DriverApiTest, EveryAttributeIsAnsweredAsTheRuntimeAnswersIt) {
    int answered = 0;
    for (int attribute = 1; attribute < CU_DEVICE_ATTRIBUTE_MAX; ++attribute) {
        int driverValue = -1, runtimeValue = -1;
        const CUresult r = cuDeviceGetAttribute(&driverValue, CUdevice_attribute(attribute), 0);
        const cudaError_t e = cudaDeviceGetAttribute(&runtimeValue, cudaDeviceAttr(attribute), 0);
        EXPECT_EQ(int(r), int(e)) << "attribute " << attribute;
        if (r == CUDA_SUCCESS) {
            EXPECT_EQ(driverValue, runtimeValue) << "attribute " << attribute;
            answered += 1;
        }
    }
    EXPECT_GT(answered, 50);
    int warp = 0;
    ASSERT_EQ(cuDeviceGetAttribute(&warp, CU_DEVICE_ATTRIBUTE_WARP_SIZE, 0), CUDA_SUCCESS);
    EXPECT_EQ(warp, 32);
    EXPECT_EQ(cuDeviceGetAttribute(&warp, CU_DEVICE_ATTRIBUTE_WARP_SIZE, 1), CUDA_ERROR_INVALID_DEVICE);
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
    EXPECT_EQ(cuMemFreeHost(portable), CUDA_SUCCESS);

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

// Modules hold code for a GPU: each call answers CUDA_ERROR_NOT_SUPPORTED and says why, on one line.
TEST_F(DriverApiTest, ModuleCallsAreRefusedWithOneLineEach) {
    CUmodule module = reinterpret_cast<CUmodule>(0x1);
    CUfunction function = reinterpret_cast<CUfunction>(0x1);
    const char ptx[] = ".version 8.0\n.target sm_75\n.address_size 64\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(cuModuleLoad(&module, "kernels.ptx"), CUDA_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(module, nullptr);
    module = reinterpret_cast<CUmodule>(0x1);
    EXPECT_EQ(cuModuleLoadData(&module, ptx), CUDA_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(cuModuleLoadDataEx(&module, ptx, 0, nullptr, nullptr), CUDA_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(cuModuleGetFunction(&function, module, "kernel"), CUDA_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(function, nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("ERROR: cuModuleLoad: PTX is not run by the CPU toolkit"), 0u) << said;
    int lines = 0;
    for (char c : said)
        lines += c == '\n';
    EXPECT_EQ(lines, 4) << said;
}

// NVIDIA's names and texts for a sample of codes, the runtime's among them; every code has both.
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
