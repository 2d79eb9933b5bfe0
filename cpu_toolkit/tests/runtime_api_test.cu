// The runtime API that ordinary CUDA programs call, as the CUDA documentation describes it: what
// each call does, and the codes it answers misuse with.
#include <cuda_profiler_api.h>
#include <math_constants.h>

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

__global__ void addOne(int* data, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        data[i] += 1;
}

// Each thread writes its index into dynamic shared memory; after the barrier the block's first
// thread checks every element, so all of the block's bytes are used, and counts the wrong ones.
__global__ void fillShared(int* wrong, int count) {
    extern __shared__ int values[];
    for (int i = threadIdx.x; i < count; i += blockDim.x)
        values[i] = i;
    __syncthreads();
    if (threadIdx.x == 0)
        for (int i = 0; i < count; ++i)
            wrong[blockIdx.x] += values[i] != i;
}

__global__ void neverNamed(int* data) { data[0] = 1; }

// Device memory that goes with the scope.
template <typename T>
struct DeviceArray {
    explicit DeviceArray(std::size_t n) : count(n) { EXPECT_EQ(cudaMalloc(&data, n * sizeof(T)), cudaSuccess); }
    ~DeviceArray() { cudaFree(data); }
    std::vector<T> download() const {
        std::vector<T> host(count);
        EXPECT_EQ(cudaMemcpy(host.data(), data, count * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
        return host;
    }
    std::size_t count;
    T* data = nullptr;
};

cudaDeviceProp properties() {
    cudaDeviceProp p;
    EXPECT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
    return p;
}

TEST(RuntimeApi, MisuseGetsTheCodesTheRuntimeDocumentationGives) {
    DeviceArray<int> device(16);
    ASSERT_EQ(cudaMemset(device.data, 0, 16 * sizeof(int)), cudaSuccess);
    int host[16] = {};
    cudaStream_t destroyedStream = nullptr;
    cudaStreamCreate(&destroyedStream);
    cudaStreamDestroy(destroyedStream);
    cudaEvent_t destroyedEvent = nullptr, unrecorded = nullptr, untimed = nullptr, recorded = nullptr;
    cudaEvent_t untimedByOverload = nullptr;  // C++'s cudaEventCreate(event, flags)
    cudaEventCreate(&destroyedEvent);
    cudaEventDestroy(destroyedEvent);
    cudaEventCreate(&unrecorded);
    cudaEventCreateWithFlags(&untimed, cudaEventDisableTiming);
    cudaEventCreate(&untimedByOverload, cudaEventDisableTiming);
    cudaEventCreate(&recorded);
    cudaEventRecord(untimed);
    cudaEventRecord(untimedByOverload);
    cudaEventRecord(recorded);
    std::vector<int> registered(64);
    ASSERT_EQ(cudaHostRegister(registered.data(), 64 * sizeof(int), cudaHostRegisterDefault), cudaSuccess);
    int* pinned = nullptr;
    ASSERT_EQ(cudaMallocHost(&pinned, 64), cudaSuccess);
    cudaStream_t stream = nullptr;
    cudaEvent_t event = nullptr;
    float ms = 0;
    int value = 0;
    std::size_t size = 0;
    unsigned long long id = 0;
    void* pointer = nullptr;
    const int tooMuchShared = int(properties().sharedMemPerBlockOptin) + 1;

    const struct Case {
        const char* call;
        std::function<cudaError_t()> run;
        cudaError_t expected;
    } cases[] = {
        {"cudaGetDeviceCount(null)", [] { return cudaGetDeviceCount(nullptr); }, cudaErrorInvalidValue},
        {"cudaSetDevice(1)", [] { return cudaSetDevice(1); }, cudaErrorInvalidDevice},
        {"cudaSetDevice(-1)", [] { return cudaSetDevice(-1); }, cudaErrorInvalidDevice},
        {"cudaGetDeviceProperties of device 1", [] { cudaDeviceProp p; return cudaGetDeviceProperties(&p, 1); },
         cudaErrorInvalidDevice},
        {"cudaDeviceGetAttribute of device 1", [&] { return cudaDeviceGetAttribute(&value, cudaDevAttrWarpSize, 1); },
         cudaErrorInvalidDevice},
        {"cudaDeviceGetAttribute of no attribute", [&] { return cudaDeviceGetAttribute(&value, cudaDeviceAttr(0), 0); },
         cudaErrorInvalidValue},
        {"cudaSetValidDevices naming device 1", [] { int d[] = {0, 1}; return cudaSetValidDevices(d, 2); },
         cudaErrorInvalidDevice},
        {"cudaSetValidDevices of a negative length", [] { return cudaSetValidDevices(nullptr, -1); },
         cudaErrorInvalidValue},
        {"cudaChooseDevice without properties", [&] { return cudaChooseDevice(&value, nullptr); },
         cudaErrorInvalidValue},
        {"cudaDeviceGetPCIBusId of device 1", [] { char id[16]; return cudaDeviceGetPCIBusId(id, 16, 1); },
         cudaErrorInvalidDevice},
        {"cudaDeviceGetPCIBusId into no bytes", [] { char id[16]; return cudaDeviceGetPCIBusId(id, 0, 0); },
         cudaErrorInvalidValue},
        {"cudaDeviceGetByPCIBusId of no address", [&] { return cudaDeviceGetByPCIBusId(&value, "bus one"); },
         cudaErrorInvalidValue},
        {"cudaDeviceGetByPCIBusId with more after the address",
         [&] { return cudaDeviceGetByPCIBusId(&value, "0000:00:00.0:1"); }, cudaErrorInvalidValue},
        {"cudaDeviceGetByPCIBusId of another device", [&] { return cudaDeviceGetByPCIBusId(&value, "0000:7f:00.0"); },
         cudaErrorInvalidDevice},
        {"cudaDeviceCanAccessPeer of device 1", [&] { return cudaDeviceCanAccessPeer(&value, 0, 1); },
         cudaErrorInvalidDevice},
        {"cudaDeviceEnablePeerAccess of itself", [] { return cudaDeviceEnablePeerAccess(0, 0); }, cudaErrorInvalidDevice},
        {"cudaDeviceEnablePeerAccess with flags", [] { return cudaDeviceEnablePeerAccess(1, 1); }, cudaErrorInvalidValue},
        {"cudaDeviceDisablePeerAccess of device 1", [] { return cudaDeviceDisablePeerAccess(1); },
         cudaErrorInvalidDevice},
        {"cudaDeviceGetP2PAttribute of device 0 and itself",
         [&] { return cudaDeviceGetP2PAttribute(&value, cudaDevP2PAttrAccessSupported, 0, 0); }, cudaErrorInvalidDevice},
        {"cudaMemcpyPeer from device 1", [&] { return cudaMemcpyPeer(device.data, 0, device.data + 8, 1, 4); },
         cudaErrorInvalidDevice},
        {"cudaMemcpyPeerAsync on a destroyed stream",
         [&] { return cudaMemcpyPeerAsync(device.data, 0, device.data + 8, 0, 4, destroyedStream); },
         cudaErrorInvalidResourceHandle},
        {"cudaInitDevice of device 1", [] { return cudaInitDevice(1, 0, 0); }, cudaErrorInvalidDevice},
        {"cudaInitDevice with unknown flags", [] { return cudaInitDevice(0, 0, 2); }, cudaErrorInvalidValue},
        {"cudaInitDevice with two schedules",
         [] { return cudaInitDevice(0, cudaDeviceScheduleSpin | cudaDeviceScheduleYield, cudaInitDeviceFlagsAreValid); },
         cudaErrorInvalidValue},
        {"cudaDeviceSetSharedMemConfig of no width",
         [] { return cudaDeviceSetSharedMemConfig(cudaSharedMemConfig(3)); }, cudaErrorInvalidValue},
        {"cudaDeviceGetSharedMemConfig(null)", [] { return cudaDeviceGetSharedMemConfig(nullptr); },
         cudaErrorInvalidValue},
        {"cudaFuncSetSharedMemConfig of no width",
         [] { return cudaFuncSetSharedMemConfig(addOne, cudaSharedMemConfig(3)); }, cudaErrorInvalidValue},
        {"cudaSetDeviceFlags with two schedules",
         [] { return cudaSetDeviceFlags(cudaDeviceScheduleSpin | cudaDeviceScheduleYield); }, cudaErrorInvalidValue},
        {"cudaMemcpy of kind 7", [&] { return cudaMemcpy(device.data, host, 4, cudaMemcpyKind(7)); },
         cudaErrorInvalidMemcpyDirection},
        {"cudaMemcpyAsync on a destroyed stream",
         [&] { return cudaMemcpyAsync(device.data, host, 4, cudaMemcpyHostToDevice, destroyedStream); },
         cudaErrorInvalidResourceHandle},
        {"cudaMemcpy2D wider than the pitch",
         [&] { return cudaMemcpy2D(device.data, 8, host, 16, 12, 2, cudaMemcpyHostToDevice); },
         cudaErrorInvalidPitchValue},
        {"cudaMemcpy2D beyond the allocation",
         [&] { return cudaMemcpy2D(device.data, 48, host, 48, 16, 3, cudaMemcpyHostToDevice); }, cudaErrorInvalidValue},
        {"cudaMemset beyond the allocation", [&] { return cudaMemset(device.data + 8, 0, 9 * sizeof(int)); },
         cudaErrorInvalidValue},
        {"cudaMemset of host memory", [&] { return cudaMemset(host, 0, 4); }, cudaErrorInvalidValue},
        {"cudaMemsetAsync on a destroyed stream", [&] { return cudaMemsetAsync(device.data, 0, 4, destroyedStream); },
         cudaErrorInvalidResourceHandle},
        {"cudaMemset2DAsync on a destroyed stream",
         [&] { return cudaMemset2DAsync(device.data, 16, 0, 16, 2, destroyedStream); }, cudaErrorInvalidResourceHandle},
        {"cudaMemset2DAsync beyond the allocation", [&] { return cudaMemset2DAsync(device.data, 48, 0, 16, 3); },
         cudaErrorInvalidValue},
        {"cudaMallocPitch without a pitch", [&] { return cudaMallocPitch(&pointer, nullptr, 4, 4); },
         cudaErrorInvalidValue},
        {"cudaMallocManaged with unknown flags", [&] { return cudaMallocManaged(&pointer, 4, 0x10); },
         cudaErrorInvalidValue},
        {"cudaHostAlloc with unknown flags", [&] { return cudaHostAlloc(&pointer, 4, 0x10); }, cudaErrorInvalidValue},
        {"cudaFree of pinned host memory", [&] { return cudaFree(pinned); }, cudaErrorInvalidValue},
        {"cudaFreeHost of device memory", [&] { return cudaFreeHost(device.data); }, cudaErrorInvalidValue},
        {"cudaHostRegister twice",
         [&] { return cudaHostRegister(registered.data(), 64 * sizeof(int), cudaHostRegisterDefault); },
         cudaErrorHostMemoryAlreadyRegistered},
        {"cudaHostRegister overlapping",
         [&] { return cudaHostRegister(registered.data() + 32, 64 * sizeof(int), cudaHostRegisterDefault); },
         cudaErrorHostMemoryAlreadyRegistered},
        {"cudaHostRegister of pinned memory", [&] { return cudaHostRegister(pinned, 64, cudaHostRegisterDefault); },
         cudaErrorHostMemoryAlreadyRegistered},
        {"cudaHostUnregister of memory never registered", [&] { return cudaHostUnregister(host); },
         cudaErrorHostMemoryNotRegistered},
        {"cudaHostUnregister inside a registered range", [&] { return cudaHostUnregister(registered.data() + 1); },
         cudaErrorHostMemoryNotRegistered},
        {"cudaHostGetDevicePointer of pageable memory", [&] { return cudaHostGetDevicePointer(&pointer, host, 0); },
         cudaErrorInvalidValue},
        {"cudaStreamCreate(null)", [] { return cudaStreamCreate(nullptr); }, cudaErrorInvalidValue},
        {"cudaStreamCreateWithFlags with unknown flags", [&] { return cudaStreamCreateWithFlags(&stream, 2); },
         cudaErrorInvalidValue},
        {"cudaStreamDestroy twice", [&] { return cudaStreamDestroy(destroyedStream); }, cudaErrorInvalidResourceHandle},
        {"cudaStreamSynchronize of a destroyed stream", [&] { return cudaStreamSynchronize(destroyedStream); },
         cudaErrorInvalidResourceHandle},
        {"cudaStreamQuery of a destroyed stream", [&] { return cudaStreamQuery(destroyedStream); },
         cudaErrorInvalidResourceHandle},
        {"cudaStreamWaitEvent on a destroyed event", [&] { return cudaStreamWaitEvent(nullptr, destroyedEvent, 0); },
         cudaErrorInvalidResourceHandle},
        {"cudaStreamWaitEvent with unknown flags", [&] { return cudaStreamWaitEvent(nullptr, recorded, 4); },
         cudaErrorInvalidValue},
        {"cudaStreamGetId of a destroyed stream", [&] { return cudaStreamGetId(destroyedStream, &id); },
         cudaErrorInvalidResourceHandle},
        {"cudaStreamGetId(null)", [] { return cudaStreamGetId(nullptr, nullptr); }, cudaErrorInvalidValue},
        {"cudaStreamGetDevice of a destroyed stream", [&] { return cudaStreamGetDevice(destroyedStream, &value); },
         cudaErrorInvalidResourceHandle},
        {"cudaStreamGetDevice(null)", [] { return cudaStreamGetDevice(nullptr, nullptr); }, cudaErrorInvalidValue},
        {"cudaLaunchHostFunc without a function", [] { return cudaLaunchHostFunc(nullptr, nullptr, nullptr); },
         cudaErrorInvalidValue},
        {"cudaEventCreateWithFlags with unknown flags", [&] { return cudaEventCreateWithFlags(&event, 0x40); },
         cudaErrorInvalidValue},
        {"cudaEventCreateWithFlags interprocess and timed",
         [&] { return cudaEventCreateWithFlags(&event, cudaEventInterprocess); }, cudaErrorInvalidValue},
        {"cudaEventDestroy twice", [&] { return cudaEventDestroy(destroyedEvent); }, cudaErrorInvalidResourceHandle},
        {"cudaEventRecord of a destroyed event", [&] { return cudaEventRecord(destroyedEvent); },
         cudaErrorInvalidResourceHandle},
        {"cudaEventRecord on a destroyed stream", [&] { return cudaEventRecord(recorded, destroyedStream); },
         cudaErrorInvalidResourceHandle},
        {"cudaEventRecordWithFlags with unknown flags", [&] { return cudaEventRecordWithFlags(recorded, nullptr, 2); },
         cudaErrorInvalidValue},
        {"cudaEventRecordWithFlags of a destroyed event",
         [&] { return cudaEventRecordWithFlags(destroyedEvent, nullptr, cudaEventRecordExternal); },
         cudaErrorInvalidResourceHandle},
        {"cudaEventQuery of a destroyed event", [&] { return cudaEventQuery(destroyedEvent); },
         cudaErrorInvalidResourceHandle},
        {"cudaEventElapsedTime without a result", [&] { return cudaEventElapsedTime(nullptr, recorded, recorded); },
         cudaErrorInvalidValue},
        {"cudaEventElapsedTime from an event never recorded",
         [&] { return cudaEventElapsedTime(&ms, unrecorded, recorded); }, cudaErrorInvalidResourceHandle},
        {"cudaEventElapsedTime to an event without timing",
         [&] { return cudaEventElapsedTime(&ms, recorded, untimed); }, cudaErrorInvalidResourceHandle},
        {"cudaEventElapsedTime to an event created without timing by the C++ overload",
         [&] { return cudaEventElapsedTime(&ms, recorded, untimedByOverload); }, cudaErrorInvalidResourceHandle},
        {"cudaDeviceSetLimit of no limit", [] { return cudaDeviceSetLimit(cudaLimit(99), 1); },
         cudaErrorUnsupportedLimit},
        {"cudaDeviceGetLimit of no limit", [&] { return cudaDeviceGetLimit(&size, cudaLimit(99)); },
         cudaErrorUnsupportedLimit},
        {"cudaDeviceSetCacheConfig of no preference", [] { return cudaDeviceSetCacheConfig(cudaFuncCache(7)); },
         cudaErrorInvalidValue},
        {"cudaFuncSetAttribute beyond the opt-in limit",
         [&] { return cudaFuncSetAttribute(fillShared, cudaFuncAttributeMaxDynamicSharedMemorySize, tooMuchShared); },
         cudaErrorInvalidValue},
        {"cudaFuncSetAttribute of a null kernel",
         [] { return cudaFuncSetAttribute(nullptr, cudaFuncAttributeMaxDynamicSharedMemorySize, 0); },
         cudaErrorInvalidDeviceFunction},
        {"cudaLaunchKernel of a kernel no typed call named",
         [&] {
             void* args[] = {&device.data};
             return cudaLaunchKernel(reinterpret_cast<const void*>(neverNamed), dim3(1), dim3(1), args);
         },
         cudaErrorInvalidDeviceFunction},
        {"cudaLaunchKernel with too large a block",
         [&] {
             int n = 16;
             void* args[] = {&device.data, &n};
             return cudaLaunchKernel(addOne, dim3(1), dim3(1025), args);
         },
         cudaErrorInvalidConfiguration},
        {"cudaLaunchKernel without the arguments",
         [] { return cudaLaunchKernel(reinterpret_cast<const void*>(addOne), dim3(1), dim3(1), nullptr); },
         cudaErrorInvalidValue},
        {"cudaOccupancyMaxActiveBlocksPerMultiprocessor of no threads",
         [&] { return cudaOccupancyMaxActiveBlocksPerMultiprocessor(&value, addOne, 0, 0); }, cudaErrorInvalidValue},
        {"cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags with unknown flags",
         [&] { return cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(&value, addOne, 32, 0, 2); },
         cudaErrorInvalidValue},
        {"cudaOccupancyMaxPotentialBlockSizeWithFlags with unknown flags",
         [&] { return cudaOccupancyMaxPotentialBlockSizeWithFlags(&value, &value, addOne, 0, 0, 2); },
         cudaErrorInvalidValue},
        {"cudaOccupancyAvailableDynamicSMemPerBlock of no blocks",
         [&] { return cudaOccupancyAvailableDynamicSMemPerBlock(&size, addOne, 0, 32); }, cudaErrorInvalidValue},
        {"cudaOccupancyAvailableDynamicSMemPerBlock of a null kernel",
         [&] { return cudaOccupancyAvailableDynamicSMemPerBlock(&size, static_cast<const void*>(nullptr), 1, 32); },
         cudaErrorInvalidDeviceFunction},
        {"cudaOccupancyMaxPotentialBlockSize of a null kernel",
         [&] { return cudaOccupancyMaxPotentialBlockSize(&value, &value, static_cast<const void*>(nullptr)); },
         cudaErrorInvalidDeviceFunction},
        {"cudaMemPrefetchAsync of no pointer",
         [] { return cudaMemPrefetchAsync(nullptr, 4, cudaMemLocation{cudaMemLocationTypeDevice, 0}, 0); },
         cudaErrorInvalidValue},
        {"cudaMemPrefetchAsync of no bytes",
         [&] { return cudaMemPrefetchAsync(device.data, 0, cudaMemLocation{cudaMemLocationTypeDevice, 0}, 0); },
         cudaErrorInvalidValue},
        {"cudaMemPrefetchAsync with flags",
         [&] { return cudaMemPrefetchAsync(device.data, 4, cudaMemLocation{cudaMemLocationTypeDevice, 0}, 1); },
         cudaErrorInvalidValue},
        {"cudaMemPrefetchAsync to device 1",
         [&] { return cudaMemPrefetchAsync(device.data, 4, cudaMemLocation{cudaMemLocationTypeDevice, 1}, 0); },
         cudaErrorInvalidDevice},
        {"cudaMemPrefetchAsync to no location",
         [&] { return cudaMemPrefetchAsync(device.data, 4, cudaMemLocation{cudaMemLocationTypeNone, 0}, 0); },
         cudaErrorInvalidValue},
        {"cudaMemPrefetchAsync on a destroyed stream",
         [&] {
             return cudaMemPrefetchAsync(device.data, 4, cudaMemLocation{cudaMemLocationTypeHost, 0}, 0,
                                         destroyedStream);
         },
         cudaErrorInvalidResourceHandle},
    };
    for (const Case& c : cases) {
        cudaGetLastError();
        EXPECT_EQ(c.run(), c.expected) << c.call;
        EXPECT_EQ(cudaGetLastError(), c.expected) << c.call << " leaves its error as the last";
    }
    EXPECT_EQ(device.download(), std::vector<int>(16, 0)) << "no refused call touched device memory";
    cudaHostUnregister(registered.data());
    cudaFreeHost(pinned);
    for (cudaEvent_t e : {unrecorded, untimed, untimedByOverload, recorded})
        cudaEventDestroy(e);
}

TEST(RuntimeApi, ACopyOrFillOfNoBytesSucceedsWhereverItsPointersAre) {
    DeviceArray<int> device(4);
    int host[4] = {};
    int* end = device.data + 4;
    cudaGetLastError();
    EXPECT_EQ(cudaMemcpy(end, host, 0, cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(host, end, 0, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(nullptr, nullptr, 0, cudaMemcpyDeviceToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemcpyAsync(end, host, 0, cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemcpy2D(end, 16, host, 16, 0, 4, cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemcpy2D(end, 16, host, 16, 16, 0, cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemset(end, 1, 0), cudaSuccess);
    EXPECT_EQ(cudaMemset(nullptr, 1, 0), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST(RuntimeApi, WorkOnAStreamIsDoneWhenItsCallsReturnAndInOrder) {
    constexpr int n = 1000;
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    DeviceArray<int> device(n);
    std::vector<int> input(n), output(n, -1);
    for (int i = 0; i < n; ++i)
        input[i] = 3 * i;
    std::vector<std::string> order;
    const auto note = [](void* log) { static_cast<std::vector<std::string>*>(log)->push_back("host function"); };
    ASSERT_EQ(cudaMemcpyAsync(device.data, input.data(), n * sizeof(int), cudaMemcpyHostToDevice, stream), cudaSuccess);
    addOne<<<dim3((n + 255) / 256), dim3(256), 0, stream>>>(device.data, n);
    ASSERT_EQ(cudaLaunchHostFunc(stream, note, &order), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(output.data(), device.data, n * sizeof(int), cudaMemcpyDeviceToHost, stream),
              cudaSuccess);
    EXPECT_EQ(cudaStreamQuery(stream), cudaSuccess) << "nothing is pending";
    EXPECT_EQ(order, std::vector<std::string>{"host function"});
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(output[i], 3 * i + 1) << "element " << i << ", before any synchronisation";
    const auto callback = [](cudaStream_t s, cudaError_t status, void* log) {
        static_cast<std::vector<std::string>*>(log)->push_back(s != nullptr && status == cudaSuccess ? "callback"
                                                                                                     : "wrong");
    };
    ASSERT_EQ(cudaStreamAddCallback(stream, callback, &order, 0), cudaSuccess);
    EXPECT_EQ(order, (std::vector<std::string>{"host function", "callback"}));
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

TEST(RuntimeApi, StreamsKeepTheirFlagsAndClampedPriorities) {
    int least = 1, greatest = 1;
    ASSERT_EQ(cudaDeviceGetStreamPriorityRange(&least, &greatest), cudaSuccess);
    EXPECT_LE(greatest, least) << "greater priorities are lower numbers";
    const struct Case {
        unsigned flags;
        int asked;
        int kept;
    } cases[] = {{cudaStreamDefault, least, least},
                 {cudaStreamNonBlocking, greatest, greatest},
                 {cudaStreamDefault, greatest - 10, greatest},
                 {cudaStreamNonBlocking, least + 10, least}};
    for (const Case& c : cases) {
        cudaStream_t stream = nullptr;
        ASSERT_EQ(cudaStreamCreateWithPriority(&stream, c.flags, c.asked), cudaSuccess);
        unsigned flags = 99;
        int priority = 99;
        EXPECT_EQ(cudaStreamGetFlags(stream, &flags), cudaSuccess);
        EXPECT_EQ(cudaStreamGetPriority(stream, &priority), cudaSuccess);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(priority, c.kept) << "asked for " << c.asked;
        cudaStreamDestroy(stream);
    }
    for (cudaStream_t defaultStream : {cudaStream_t(nullptr), cudaStreamLegacy, cudaStreamPerThread})
        EXPECT_EQ(cudaStreamSynchronize(defaultStream), cudaSuccess);
}

TEST(RuntimeApi, EventsTimeRealMilliseconds) {
    cudaEvent_t start = nullptr, stop = nullptr;
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreateWithFlags(&stop, cudaEventBlockingSync), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(start), cudaSuccess) << "an event never recorded counts as complete";
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(start, stream), cudaSuccess);
    const auto before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto after = std::chrono::steady_clock::now();
    ASSERT_EQ(cudaEventRecord(stop, stream), cudaSuccess);
    EXPECT_EQ(cudaStreamWaitEvent(stream, stop, 0), cudaSuccess);
    EXPECT_EQ(cudaEventSynchronize(stop), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(stop), cudaSuccess);
    float ms = 0, back = 0;
    ASSERT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
    const float slept = std::chrono::duration<float, std::milli>(after - before).count();
    EXPECT_GE(ms, slept * 0.999f) << "the events bracket the sleep";
    ASSERT_EQ(cudaEventElapsedTime(&back, stop, start), cudaSuccess);
    EXPECT_EQ(back, -ms);
    cudaEventDestroy(start);
    cudaEventDestroy(stop);
    cudaStreamDestroy(stream);
}

// Kernels may use mapped, registered and managed memory, as on a GPU with unified addressing.
TEST(RuntimeApi, KernelsUseHostAndManagedMemoryTheDeviceReaches) {
    constexpr int n = 300;
    int* mapped = nullptr;
    ASSERT_EQ(cudaHostAlloc(&mapped, n * sizeof(int), cudaHostAllocMapped), cudaSuccess);
    int* mappedOnDevice = nullptr;
    ASSERT_EQ(cudaHostGetDevicePointer(&mappedOnDevice, mapped, 0), cudaSuccess);
    int* pinned = nullptr;
    ASSERT_EQ(cudaMallocHost(&pinned, n * sizeof(int)), cudaSuccess);
    int* managed = nullptr;
    ASSERT_EQ(cudaMallocManaged(&managed, n * sizeof(int)), cudaSuccess);
    std::vector<int> registered(n);
    ASSERT_EQ(cudaHostRegister(registered.data(), n * sizeof(int), cudaHostRegisterMapped), cudaSuccess);
    int* registeredOnDevice = nullptr;
    ASSERT_EQ(cudaHostGetDevicePointer(&registeredOnDevice, registered.data(), 0), cudaSuccess);

    const struct Case {
        const char* name;
        int* host;
        int* device;
        cudaMemoryType type;
    } cases[] = {{"mapped", mapped, mappedOnDevice, cudaMemoryTypeHost},
                 {"pinned", pinned, pinned, cudaMemoryTypeHost},
                 {"managed", managed, managed, cudaMemoryTypeManaged},
                 {"registered", registered.data(), registeredOnDevice, cudaMemoryTypeHost}};
    for (const Case& c : cases) {
        for (int i = 0; i < n; ++i)
            c.host[i] = i;
        cudaGetLastError();
        addOne<<<dim3(2), dim3(256)>>>(c.device, n);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess) << c.name;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(c.host[i], i + 1) << c.name << ", element " << i;
        cudaPointerAttributes attributes{};
        ASSERT_EQ(cudaPointerGetAttributes(&attributes, c.host + 7), cudaSuccess);
        EXPECT_EQ(attributes.type, c.type) << c.name;
        EXPECT_EQ(attributes.devicePointer, c.device + 7) << c.name;
    }
    EXPECT_EQ(cudaFreeHost(mapped), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
    EXPECT_EQ(cudaFree(managed), cudaSuccess);
    ASSERT_EQ(cudaHostUnregister(registered.data()), cudaSuccess);
    cudaPointerAttributes attributes{};
    ASSERT_EQ(cudaPointerGetAttributes(&attributes, registered.data()), cudaSuccess);
    EXPECT_EQ(attributes.type, cudaMemoryTypeUnregistered);
    addOne<<<dim3(2), dim3(256)>>>(registered.data(), n);
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress) << "unregistered memory is the host's alone again";
    EXPECT_EQ(registered[0], 1);
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess) << "the illegal address is kept until a reset";
}

TEST(RuntimeApi, PitchedRowsAreAlignedAndCopiedRowByRow) {
    constexpr std::size_t width = 100, height = 7;
    char* device = nullptr;
    std::size_t pitch = 0;
    ASSERT_EQ(cudaMallocPitch(&device, &pitch, width, height), cudaSuccess);
    EXPECT_GE(pitch, width);
    EXPECT_EQ(pitch % properties().textureAlignment, 0u);
    ASSERT_EQ(cudaMemset(device, 0x55, pitch * height), cudaSuccess);
    constexpr std::size_t hostPitch = 130;
    std::vector<char> image(hostPitch * height), back(hostPitch * height, 0);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = char(i % 101);
    ASSERT_EQ(cudaMemcpy2D(device, pitch, image.data(), hostPitch, width, height, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemset2D(device + 10, pitch, 0x7f, 5, height), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2DAsync(back.data(), hostPitch, device, pitch, width, height, cudaMemcpyDeviceToHost),
              cudaSuccess);
    std::vector<char> padding(pitch * height);
    ASSERT_EQ(cudaMemcpy(padding.data(), device, pitch * height, cudaMemcpyDeviceToHost), cudaSuccess);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < hostPitch; ++x) {
            const char expected = x >= width ? 0 : x >= 10 && x < 15 ? 0x7f : image[y * hostPitch + x];
            ASSERT_EQ(back[y * hostPitch + x], expected) << "row " << y << ", byte " << x;
        }
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = width; x < pitch; ++x)
            ASSERT_EQ(padding[y * pitch + x], 0x55) << "the padding of row " << y << " is left alone";
    cudaFree(device);
}

TEST(RuntimeApi, FillsSetEveryByteTheyCover) {
    DeviceArray<unsigned char> device(4096);
    ASSERT_EQ(cudaMemset(device.data, 0xab, 4096), cudaSuccess);
    ASSERT_EQ(cudaMemsetAsync(device.data + 1000, 0x01, 96), cudaSuccess);
    const std::vector<unsigned char> bytes = device.download();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], i >= 1000 && i < 1096 ? 0x01 : 0xab) << "byte " << i;
}

// What helper headers read, through either call, and the limits launches are held to.
TEST(RuntimeApi, TheDeviceReportsTheLimitsItChecks) {
    int count = 0, device = -1;
    ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
    EXPECT_EQ(cudaGetDevice(&device), cudaSuccess);
    EXPECT_EQ(device, 0);
    const cudaDeviceProp p = properties();
    EXPECT_NE(std::string(p.name).find("CPU stand-in"), std::string::npos) << p.name;
    const char* threads = std::getenv("CPU_RUNTIME_THREADS");
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(p.multiProcessorCount, threads != nullptr ? std::atoi(threads) : CPU_COUNT(&allowed));
    EXPECT_GT(p.totalGlobalMem, std::size_t(0));
    std::size_t freeBytes = 0, totalBytes = 0;
    ASSERT_EQ(cudaMemGetInfo(&freeBytes, &totalBytes), cudaSuccess);
    EXPECT_EQ(totalBytes, p.totalGlobalMem);
    EXPECT_LE(freeBytes, totalBytes);
    EXPECT_EQ(p.sharedMemPerBlock, 48u * 1024);
    EXPECT_GE(p.sharedMemPerBlockOptin, p.sharedMemPerBlock);
    EXPECT_EQ(p.totalConstMem, 64u * 1024);
    EXPECT_EQ(10 * p.major + p.minor, 75);

    const struct Attribute {
        cudaDeviceAttr attr;
        long long expected;
    } attributes[] = {
        {cudaDevAttrWarpSize, 32},
        {cudaDevAttrMaxThreadsPerBlock, 1024},
        {cudaDevAttrMaxBlockDimX, 1024},
        {cudaDevAttrMaxBlockDimY, 1024},
        {cudaDevAttrMaxBlockDimZ, 64},
        {cudaDevAttrMaxGridDimX, 2147483647},
        {cudaDevAttrMaxGridDimY, 65535},
        {cudaDevAttrMaxGridDimZ, 65535},
        {cudaDevAttrMaxSharedMemoryPerBlock, 48 * 1024},
        {cudaDevAttrMaxSharedMemoryPerBlockOptin, (long long)p.sharedMemPerBlockOptin},
        {cudaDevAttrTotalConstantMemory, 64 * 1024},
        {cudaDevAttrMultiProcessorCount, p.multiProcessorCount},
        {cudaDevAttrComputeCapabilityMajor, p.major},
        {cudaDevAttrComputeCapabilityMinor, p.minor},
        {cudaDevAttrComputeMode, cudaComputeModeDefault},
        {cudaDevAttrGlobalMemoryBusWidth, p.memoryBusWidth},
        {cudaDevAttrL2CacheSize, p.l2CacheSize},
        {cudaDevAttrMaxThreadsPerMultiProcessor, p.maxThreadsPerMultiProcessor},
        {cudaDevAttrTextureAlignment, (long long)p.textureAlignment},
        {cudaDevAttrManagedMemory, 1},
        {cudaDevAttrConcurrentKernels, 1},
        {cudaDevAttrCanMapHostMemory, 1},
        {cudaDevAttrUnifiedAddressing, 1},
        {cudaDevAttrCooperativeLaunch, 1},
        {cudaDevAttrClusterLaunch, 1},
        {cudaDevAttrPageableMemoryAccess, 0},
    };
    for (const Attribute& a : attributes) {
        int value = -1;
        ASSERT_EQ(cudaDeviceGetAttribute(&value, a.attr, 0), cudaSuccess) << "attribute " << a.attr;
        EXPECT_EQ(value, a.expected) << "attribute " << a.attr;
    }
    int clockRate = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&clockRate, cudaDevAttrClockRate, 0), cudaSuccess);
    EXPECT_GT(clockRate, 0);
    EXPECT_GT(p.l2CacheSize, 0);

    DeviceArray<int> data(p.maxThreadsPerBlock + 1);
    const struct Launch {
        dim3 grid, block;
        std::size_t sharedBytes;
        cudaError_t expected;
    } launches[] = {
        {dim3(1), dim3(p.maxThreadsPerBlock), 0, cudaSuccess},
        {dim3(1), dim3(p.maxThreadsPerBlock + 1), 0, cudaErrorInvalidConfiguration},
        {dim3(1), dim3(1, 1, p.maxThreadsDim[2] + 1), 0, cudaErrorInvalidConfiguration},
        {dim3(1, p.maxGridSize[1] + 1), dim3(1), 0, cudaErrorInvalidConfiguration},
        {dim3(1), dim3(1), p.sharedMemPerBlock, cudaSuccess},
        {dim3(1), dim3(1), p.sharedMemPerBlock + 1, cudaErrorInvalidValue},
    };
    for (const Launch& l : launches) {
        cudaGetLastError();
        addOne<<<l.grid, l.block, l.sharedBytes>>>(data.data, 1);
        EXPECT_EQ(cudaGetLastError(), l.expected) << l.block.x << " x " << l.block.y << " x " << l.block.z
                                                  << " threads, " << l.sharedBytes << " bytes";
    }
}

TEST(RuntimeApi, AKernelThatOptsInMayHaveMoreDynamicSharedMemory) {
    const cudaDeviceProp p = properties();
    const int bytes = int(p.sharedMemPerBlockOptin);
    const int count = bytes / int(sizeof(int));
    DeviceArray<int> wrong(2);
    cudaMemset(wrong.data, 0, 2 * sizeof(int));
    cudaFuncAttributes attributes{};
    ASSERT_EQ(cudaFuncGetAttributes(&attributes, fillShared), cudaSuccess);
    EXPECT_EQ(attributes.maxDynamicSharedSizeBytes, int(p.sharedMemPerBlock));
    EXPECT_EQ(attributes.maxThreadsPerBlock, p.maxThreadsPerBlock);

    cudaGetLastError();
    fillShared<<<dim3(2), dim3(128), bytes>>>(wrong.data, count);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue) << "refused before the opt-in";
    ASSERT_EQ(cudaFuncSetAttribute(fillShared, cudaFuncAttributeMaxDynamicSharedMemorySize, bytes), cudaSuccess);
    ASSERT_EQ(cudaFuncGetAttributes(&attributes, fillShared), cudaSuccess);
    EXPECT_EQ(attributes.maxDynamicSharedSizeBytes, bytes);
    fillShared<<<dim3(2), dim3(128), bytes>>>(wrong.data, count);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(wrong.download(), std::vector<int>(2, 0));
    addOne<<<dim3(1), dim3(1), bytes>>>(wrong.data, 1);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue) << "the opt-in is the kernel's own";

    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    DeviceArray<int> again(1);
    fillShared<<<dim3(1), dim3(128), bytes>>>(again.data, count);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue) << "a reset forgets the opt-in";
}

TEST(RuntimeApi, cudaLaunchKernelPassesTheArgumentsItPointsTo) {
    constexpr int n = 700;
    DeviceArray<int> device(n);
    cudaMemset(device.data, 0, n * sizeof(int));
    int count = n;
    void* args[] = {&device.data, &count};
    ASSERT_EQ(cudaLaunchKernel(addOne, dim3((n + 127) / 128), dim3(128), args), cudaSuccess);
    // Named once by a typed call, a kernel may be launched by its address alone.
    ASSERT_EQ(cudaLaunchKernel(reinterpret_cast<const void*>(addOne), dim3((n + 127) / 128), dim3(128), args, 0,
                               cudaStreamPerThread),
              cudaSuccess);
    EXPECT_EQ(device.download(), std::vector<int>(n, 2));
    std::vector<int> hostMemory(n);
    int* host = hostMemory.data();
    void* hostArgs[] = {&host, &count};
    EXPECT_EQ(cudaLaunchKernel(addOne, dim3(1), dim3(1), hostArgs), cudaErrorIllegalAddress);
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess) << "the illegal address is kept until a reset";
}

__device__ int deviceCounter;

TEST(RuntimeApi, ASymbolsAddressServesCopiesAndKernels) {
    void* address = nullptr;
    ASSERT_EQ(cudaGetSymbolAddress(&address, deviceCounter), cudaSuccess);
    const int seven = 7;
    ASSERT_EQ(cudaMemcpy(address, &seven, sizeof seven, cudaMemcpyHostToDevice), cudaSuccess);
    cudaGetLastError();  // what the tests before left
    addOne<<<1, 1>>>(static_cast<int*>(address), 1);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    int back = 0;
    ASSERT_EQ(cudaMemcpyFromSymbol(&back, deviceCounter, sizeof back), cudaSuccess);
    EXPECT_EQ(back, 8);
}

TEST(RuntimeApi, OccupancyFollowsTheDevicesLimits) {
    const cudaDeviceProp p = properties();
    int minGridSize = 0, blockSize = 0;
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&minGridSize, &blockSize, addOne), cudaSuccess);
    EXPECT_GT(blockSize, 0);
    EXPECT_LE(blockSize, p.maxThreadsPerBlock);
    EXPECT_EQ(blockSize % p.warpSize, 0);
    int blocks = 0;
    ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, addOne, blockSize, 0), cudaSuccess);
    EXPECT_EQ(minGridSize, blocks * p.multiProcessorCount);
    EXPECT_LE(blocks * blockSize, p.maxThreadsPerMultiProcessor);
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&minGridSize, &blockSize, addOne, 0, 100), cudaSuccess);
    EXPECT_LE(blockSize, 100);
    int byAddress[2] = {};
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&byAddress[0], &byAddress[1], reinterpret_cast<void*>(addOne), 0, 100),
              cudaSuccess);
    EXPECT_EQ(byAddress[0], minGridSize) << "the kernel by its address alone";
    EXPECT_EQ(byAddress[1], blockSize);
    const struct Case {
        int blockSize;
        std::size_t sharedBytes;
        bool fits;
    } cases[] = {{1, 0, true},
                 {p.maxThreadsPerBlock, 0, true},
                 {p.maxThreadsPerBlock + 1, 0, false},
                 {32, p.sharedMemPerBlock, true},
                 {32, p.sharedMemPerBlock + 1, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, addOne, c.blockSize, c.sharedBytes),
                  cudaSuccess);
        EXPECT_EQ(blocks > 0, c.fits) << c.blockSize << " threads, " << c.sharedBytes << " bytes";
    }
}

// The forms with flags, with a function of the block size and of the blocks' shared memory agree
// with the plain ones; what each of n blocks may take lets n run at once, and a byte more does not.
TEST(RuntimeApi, OccupancysOtherFormsAgreeWithThePlainOnes) {
    const cudaDeviceProp p = properties();
    int plain[2] = {}, withFlags[2] = {}, variable[2] = {}, blocks = 0;
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&plain[0], &plain[1], addOne, 4096), cudaSuccess);
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSizeWithFlags(&withFlags[0], &withFlags[1], addOne, 4096, 0,
                                                          cudaOccupancyDisableCachingOverride),
              cudaSuccess);
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSizeVariableSMem(&variable[0], &variable[1], addOne, [](int) { return 4096; }),
              cudaSuccess);
    EXPECT_EQ(std::vector<int>(withFlags, withFlags + 2), std::vector<int>(plain, plain + 2));
    EXPECT_EQ(std::vector<int>(variable, variable + 2), std::vector<int>(plain, plain + 2));
    // Shared memory that grows with the block: the largest blocks no longer fit.
    const std::size_t perThread = p.sharedMemPerBlock / 256;
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSizeVariableSMemWithFlags(
                  &variable[0], &variable[1], reinterpret_cast<const void*>(addOne),
                  [perThread](int size) { return std::size_t(size) * perThread; }, 0, cudaOccupancyDefault),
              cudaSuccess);
    EXPECT_GT(variable[1], 0);
    EXPECT_LE(variable[1], 256);
    ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(&blocks, addOne, 64, 0, cudaOccupancyDefault),
              cudaSuccess);
    int plainBlocks = 0;
    ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&plainBlocks, addOne, 64, 0), cudaSuccess);
    EXPECT_EQ(blocks, plainBlocks);
    for (const int n : {1, 2, 3}) {
        std::size_t available = 0;
        ASSERT_EQ(cudaOccupancyAvailableDynamicSMemPerBlock(&available, addOne, n, 64), cudaSuccess);
        ASSERT_GT(available, 0u) << n << " blocks";
        ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, addOne, 64, available), cudaSuccess);
        EXPECT_GE(blocks, n) << n << " blocks of " << available << " bytes";
        if (available < p.sharedMemPerBlock) {
            ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, addOne, 64, available + 1), cudaSuccess);
            EXPECT_LT(blocks, n) << n << " blocks of a byte more";
        }
    }
    std::size_t available = 1;
    const int tooManyBlocks = p.maxThreadsPerMultiProcessor / 64 + 1;
    ASSERT_EQ(cudaOccupancyAvailableDynamicSMemPerBlock(&available, addOne, tooManyBlocks, 64), cudaSuccess);
    EXPECT_EQ(available, 0u) << "more blocks than the multiprocessor's threads allow";
}

// A stream's id is its own and stays; every stream is on device 0; the bank width is four bytes;
// external records and waits outside a capture are plain ones.
TEST(RuntimeApi, StreamsEventsAndTheDeviceAnswerTheirQueries) {
    cudaStream_t first = nullptr, second = nullptr;
    ASSERT_EQ(cudaStreamCreate(&first), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&second), cudaSuccess);
    unsigned long long ids[4] = {}, again = 0;
    const cudaStream_t streams[] = {first, second, nullptr, cudaStreamPerThread};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(cudaStreamGetId(streams[i], &ids[i]), cudaSuccess);
        int device = -1;
        ASSERT_EQ(cudaStreamGetDevice(streams[i], &device), cudaSuccess);
        EXPECT_EQ(device, 0);
    }
    EXPECT_EQ(std::set<unsigned long long>(ids, ids + 4).size(), 4u) << "four streams, four ids";
    ASSERT_EQ(cudaStreamGetId(cudaStreamLegacy, &again), cudaSuccess);
    EXPECT_EQ(again, ids[2]) << "the default stream is the legacy stream";
    ASSERT_EQ(cudaStreamGetId(first, &again), cudaSuccess);
    EXPECT_EQ(again, ids[0]);

    cudaEvent_t start = nullptr, end = nullptr;
    cudaEventCreate(&start);
    cudaEventCreate(&end);
    float ms = -1;
    EXPECT_EQ(cudaEventRecordWithFlags(start, first), cudaSuccess);
    EXPECT_EQ(cudaEventRecordWithFlags(end, first, cudaEventRecordExternal), cudaSuccess);
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, end), cudaSuccess) << "both recorded";
    EXPECT_GE(ms, 0);
    EXPECT_EQ(cudaStreamWaitEvent(second, end, cudaEventWaitExternal), cudaSuccess);

    DeviceArray<unsigned char> rows(4 * 16);
    ASSERT_EQ(cudaMemset(rows.data, 0, 4 * 16), cudaSuccess);
    ASSERT_EQ(cudaMemset2DAsync(rows.data, 16, 0xab, 10, 3, second), cudaSuccess);
    const std::vector<unsigned char> filled = rows.download();
    for (int i = 0; i < 4 * 16; ++i)
        ASSERT_EQ(filled[i], i / 16 < 3 && i % 16 < 10 ? 0xab : 0) << "byte " << i;

    cudaSharedMemConfig config = cudaSharedMemBankSizeDefault;
    EXPECT_EQ(cudaDeviceSetSharedMemConfig(cudaSharedMemBankSizeEightByte), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetSharedMemConfig(&config), cudaSuccess);
    EXPECT_EQ(config, cudaSharedMemBankSizeFourByte) << "a GPU's banks since Maxwell";
    unsigned flags = 0;
    ASSERT_EQ(cudaInitDevice(0, cudaDeviceScheduleBlockingSync, cudaInitDeviceFlagsAreValid), cudaSuccess);
    ASSERT_EQ(cudaGetDeviceFlags(&flags), cudaSuccess);
    EXPECT_EQ(flags & cudaDeviceScheduleMask, unsigned(cudaDeviceBlockingSync));
    ASSERT_EQ(cudaInitDevice(0, cudaDeviceScheduleSpin, 0), cudaSuccess);
    ASSERT_EQ(cudaGetDeviceFlags(&flags), cudaSuccess);
    EXPECT_EQ(flags & cudaDeviceScheduleMask, unsigned(cudaDeviceBlockingSync)) << "flags not marked valid are not set";
    cudaSetDeviceFlags(cudaDeviceScheduleAuto);
    for (cudaEvent_t e : {start, end})
        cudaEventDestroy(e);
    for (cudaStream_t s : {first, second})
        cudaStreamDestroy(s);
}

// Device 0 is the one a program may choose, found again by the PCI address it reports, in each
// of the address's forms, and its memory is copied "between peers" when both are it.
TEST(RuntimeApi, TheOneDeviceIsChosenFoundByItsAddressAndItsOwnPeer) {
    cudaDeviceProp wanted{};
    wanted.major = 9;
    int device = -1, can = -1;
    ASSERT_EQ(cudaChooseDevice(&device, &wanted), cudaSuccess);
    EXPECT_EQ(device, 0);
    int only[] = {0};
    EXPECT_EQ(cudaSetValidDevices(only, 1), cudaSuccess);
    EXPECT_EQ(cudaSetValidDevices(nullptr, 0), cudaSuccess) << "none named: the default";
    ASSERT_EQ(cudaDeviceCanAccessPeer(&can, 0, 0), cudaSuccess);
    EXPECT_EQ(can, 0) << "a device is not its own peer";

    const cudaDeviceProp p = properties();
    char id[16] = {}, cut[8] = {};
    ASSERT_EQ(cudaDeviceGetPCIBusId(id, sizeof id, 0), cudaSuccess);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%04x:%02x:%02x.0", p.pciDomainID, p.pciBusID, p.pciDeviceID);
    EXPECT_STREQ(id, expected);
    ASSERT_EQ(cudaDeviceGetPCIBusId(cut, sizeof cut, 0), cudaSuccess);
    EXPECT_EQ(std::string(cut), std::string(expected, sizeof cut - 1)) << "cut, with its NUL";
    ASSERT_EQ(p.pciDomainID, 0) << "the form without a domain names domain 0";
    char noFunction[16], noDomain[16];
    std::snprintf(noFunction, sizeof noFunction, "%x:%x:%x", p.pciDomainID, p.pciBusID, p.pciDeviceID);
    std::snprintf(noDomain, sizeof noDomain, "%02x:%02x.0", p.pciBusID, p.pciDeviceID);
    for (const char* address : {static_cast<const char*>(id), static_cast<const char*>(noFunction),
                                static_cast<const char*>(noDomain)}) {
        device = -1;
        EXPECT_EQ(cudaDeviceGetByPCIBusId(&device, address), cudaSuccess) << address;
        EXPECT_EQ(device, 0) << address;
    }

    DeviceArray<int> from(4), to(4);
    const int values[] = {1, 2, 3, 4};
    cudaMemcpy(from.data, values, sizeof values, cudaMemcpyHostToDevice);
    ASSERT_EQ(cudaMemcpyPeer(to.data, 0, from.data, 0, 2 * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMemcpyPeerAsync(to.data + 2, 0, from.data + 2, 0, 2 * sizeof(int)), cudaSuccess);
    EXPECT_EQ(to.download(), std::vector<int>(values, values + 4));
}

TEST(RuntimeApi, LimitsKeepWhatIsSetAndAResetRestoresThem) {
    for (cudaLimit limit : {cudaLimitStackSize, cudaLimitPrintfFifoSize, cudaLimitMallocHeapSize}) {
        std::size_t initial = 0, value = 0;
        ASSERT_EQ(cudaDeviceGetLimit(&initial, limit), cudaSuccess);
        EXPECT_GT(initial, 0u) << "limit " << limit;
        ASSERT_EQ(cudaDeviceSetLimit(limit, 3 * initial), cudaSuccess);
        ASSERT_EQ(cudaDeviceGetLimit(&value, limit), cudaSuccess);
        EXPECT_EQ(value, 3 * initial) << "limit " << limit;
        ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
        ASSERT_EQ(cudaDeviceGetLimit(&value, limit), cudaSuccess);
        EXPECT_EQ(value, initial) << "limit " << limit;
    }
}

// What code written for older toolkits calls: each call does what its replacement does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(RuntimeApi, TheCallsCuda13RemovedDoWhatTheirReplacementsDo) {
    std::size_t initial = 0, value = 0;
    ASSERT_EQ(cudaDeviceGetLimit(&initial, cudaLimitMallocHeapSize), cudaSuccess);
    ASSERT_EQ(cudaThreadSetLimit(cudaLimitMallocHeapSize, 2 * initial), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetLimit(&value, cudaLimitMallocHeapSize), cudaSuccess);
    EXPECT_EQ(value, 2 * initial);
    ASSERT_EQ(cudaThreadGetLimit(&value, cudaLimitMallocHeapSize), cudaSuccess);
    EXPECT_EQ(value, 2 * initial);
    EXPECT_EQ(cudaThreadGetLimit(&value, cudaLimit(99)), cudaErrorUnsupportedLimit);

    cudaFuncCache config = cudaFuncCachePreferNone;
    ASSERT_EQ(cudaThreadSetCacheConfig(cudaFuncCachePreferShared), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetCacheConfig(&config), cudaSuccess);
    EXPECT_EQ(config, cudaFuncCachePreferShared);
    config = cudaFuncCachePreferNone;
    ASSERT_EQ(cudaThreadGetCacheConfig(&config), cudaSuccess);
    EXPECT_EQ(config, cudaFuncCachePreferShared);
    EXPECT_EQ(cudaThreadSetCacheConfig(cudaFuncCache(7)), cudaErrorInvalidValue);

    int* managed = nullptr;
    ASSERT_EQ(cudaMallocManaged(&managed, 64 * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMemset(managed, 0, 64 * sizeof(int)), cudaSuccess);
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    EXPECT_EQ(cudaMemPrefetchAsync(managed, 64 * sizeof(int), 0), cudaSuccess);
    EXPECT_EQ(cudaMemPrefetchAsync(managed, 64 * sizeof(int), cudaCpuDeviceId, stream), cudaSuccess);
    EXPECT_EQ(cudaMemPrefetchAsync(managed, 64 * sizeof(int), 1), cudaErrorInvalidDevice);
    addOne<<<dim3(1), dim3(64)>>>(managed, 64);
    EXPECT_EQ(cudaThreadSynchronize(), cudaSuccess);
    EXPECT_EQ(managed[63], 1);

    ASSERT_EQ(cudaThreadExit(), cudaSuccess);
    EXPECT_EQ(cudaFree(managed), cudaErrorInvalidValue) << "the exit is a reset";
    EXPECT_EQ(cudaStreamQuery(stream), cudaErrorInvalidResourceHandle);
    ASSERT_EQ(cudaDeviceGetLimit(&value, cudaLimitMallocHeapSize), cudaSuccess);
    EXPECT_EQ(value, initial);
    cudaGetLastError();
}
#pragma GCC diagnostic pop

TEST(RuntimeApi, AResetFreesEverythingAndForgetsTheLastError) {
    int* device = nullptr;
    int* pinned = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 64), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, 64), cudaSuccess);
    cudaStream_t stream = nullptr;
    cudaEvent_t event = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&event), cudaSuccess);
    cudaSetDevice(3);
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaFree(device), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFreeHost(pinned), cudaErrorInvalidValue);
    EXPECT_EQ(cudaStreamQuery(stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventQuery(event), cudaErrorInvalidResourceHandle);
    cudaGetLastError();
}

TEST(RuntimeApi, TheVersionsAndMarksHelperHeadersTest) {
    int driver = 0, runtime = 0;
    ASSERT_EQ(cudaDriverGetVersion(&driver), cudaSuccess);
    ASSERT_EQ(cudaRuntimeGetVersion(&runtime), cudaSuccess);
    EXPECT_EQ(runtime, 13000);
    EXPECT_EQ(runtime, CUDART_VERSION);
    EXPECT_GE(driver, runtime) << "a driver runs the runtimes up to its own version";
#if !defined(__CUDA_RUNTIME_H__) || !defined(__CUDA_RUNTIME_API_H__) || !defined(__DRIVER_TYPES_H__)
    ADD_FAILURE() << "the guard names of the real headers are missing";
#endif
    EXPECT_FLOAT_EQ(CUDART_PI_F, 3.14159265f);
    EXPECT_DOUBLE_EQ(CUDART_PI, 3.14159265358979323846);
    EXPECT_EQ(cudaProfilerStart(), cudaSuccess);
    EXPECT_EQ(cudaProfilerStop(), cudaSuccess);
    cudaGetLastError();
    cudaSetDevice(1);
    EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidDevice) << "peeking leaves the error";
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
    EXPECT_STREQ(cudaGetErrorName(cudaErrorInvalidResourceHandle), "cudaErrorInvalidResourceHandle");
    EXPECT_STREQ(cudaGetErrorString(cudaErrorNotReady), "device not ready");
    EXPECT_STREQ(cudaGetErrorName(cudaError_t(12345)), "unrecognized error code");
    EXPECT_STREQ(cudaGetErrorString(cudaError_t(12345)), "unrecognized error code");
}

// Every code of CUDA 13 has its name and the real runtime's text, also those the stand-in never
// returns; a number that is no code has neither.
TEST(RuntimeApi, EveryErrorCodeHasItsNameAndText) {
    const struct {
        cudaError_t code;
        int value;
        const char* name;
        const char* text;
    } samples[] = {
        {cudaErrorProfilerNotInitialized, 6, "cudaErrorProfilerNotInitialized",
         "profiler not initialized: call cudaProfilerInitialize()"},
        {cudaErrorInvalidNormSetting, 27, "cudaErrorInvalidNormSetting",
         "read as normalized float not supported for data type"},
        {cudaErrorStubLibrary, 34, "cudaErrorStubLibrary", "CUDA driver is a stub library"},
        {cudaErrorTensorMemoryLeak, 721, "cudaErrorTensorMemoryLeak", "tensor memory not completely freed"},
        {cudaErrorTimeout, 909, "cudaErrorTimeout", "wait operation timed out"},
        {cudaErrorApiFailureBase, 10000, "cudaErrorApiFailureBase", "api failure base"},
    };
    for (const auto& s : samples) {
        EXPECT_EQ(int(s.code), s.value) << s.name;
        EXPECT_STREQ(cudaGetErrorName(s.code), s.name);
        EXPECT_STREQ(cudaGetErrorString(s.code), s.text) << s.name;
    }
    int named = 0;
    for (int code = 0; code <= 10000; ++code) {
        const std::string name = cudaGetErrorName(cudaError_t(code));
        const std::string text = cudaGetErrorString(cudaError_t(code));
        if (name == "unrecognized error code") {
            EXPECT_EQ(text, name) << code;
            continue;
        }
        named += 1;
        EXPECT_EQ(name.rfind("cuda", 0), 0u) << code;
        EXPECT_NE(text, "unrecognized error code") << name;
    }
    EXPECT_EQ(named, 134);  // every cudaError of CUDA 13
}

// The attributes of CUDA 13 that have a field of the properties answer with it; the texture and
// surface limits are those of a GPU of compute capability 7.5; the reserved numbers are no
// attribute.
TEST(RuntimeApi, TheDeviceAnswersEveryAttributeOfCuda13) {
    cudaDeviceProp p{};
    ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
    const struct {
        cudaDeviceAttr attr;
        int expected;
    } cases[] = {
        {cudaDevAttrMaxTexture1DWidth, 131072},
        {cudaDevAttrMaxTexture2DWidth, 131072},
        {cudaDevAttrMaxTexture2DHeight, 65536},
        {cudaDevAttrMaxTexture3DDepth, 16384},
        {cudaDevAttrMaxTexture2DLayeredLayers, 2048},
        {cudaDevAttrMaxTextureCubemapLayeredLayers, 2046},
        {cudaDevAttrMaxSurface2DHeight, 65536},
        {cudaDevAttrMaxSurfaceCubemapWidth, 32768},
        {cudaDevAttrSurfaceAlignment, int(p.textureAlignment)},
        {cudaDevAttrMaxTexture2DLinearPitch, 2097120},
        {cudaDevAttrHostRegisterReadOnlySupported, 1},
        {cudaDevAttrMemoryPoolSupportedHandleTypes, cudaMemHandleTypeNone},
        {cudaDevAttrNumaConfig, cudaDeviceNumaConfigNone},
        {cudaDevAttrNumaId, -1},
        {cudaDevAttrMemSyncDomainCount, 1},
        {cudaDevAttrGPUDirectRDMASupported, 0},
        {cudaDevAttrHostMemoryPoolsSupported, 0},
        {cudaDevAttrIpcEventSupport, p.ipcEventSupported},
        {cudaDevAttrCooperativeMultiDeviceLaunch, 0},
    };
    for (const auto& c : cases) {
        int value = -12345;
        EXPECT_EQ(cudaDeviceGetAttribute(&value, c.attr, 0), cudaSuccess) << c.attr;
        EXPECT_EQ(value, c.expected) << c.attr;
    }
    const int fields[][2] = {
        {cudaDevAttrMaxTexture2DGatherWidth, p.maxTexture2DGather[0]},
        {cudaDevAttrMaxTexture3DWidthAlt, p.maxTexture3DAlt[0]},
        {cudaDevAttrMaxTexture2DMipmappedHeight, p.maxTexture2DMipmap[1]},
        {cudaDevAttrMaxSurface2DLayeredLayers, p.maxSurface2DLayered[2]},
        {cudaDevAttrMaxTexture1DMipmappedWidth, p.maxTexture1DMipmap},
    };
    for (const auto& [attr, field] : fields) {
        int value = -12345;
        EXPECT_EQ(cudaDeviceGetAttribute(&value, cudaDeviceAttr(attr), 0), cudaSuccess) << attr;
        EXPECT_EQ(value, field) << attr;
    }
    for (cudaDeviceAttr reserved : {cudaDevAttrReserved92, cudaDevAttrReserved145, cudaDevAttrMax}) {
        int value = 0;
        EXPECT_EQ(cudaDeviceGetAttribute(&value, reserved, 0), cudaErrorInvalidValue) << reserved;
    }
}

// cudaHostGetFlags gives back what cudaHostAlloc was given, for any address in the allocation;
// other memory has none.
TEST(RuntimeApi, PageLockedMemoryKeepsTheFlagsItWasAllocatedWith) {
    for (unsigned flags : {unsigned(cudaHostAllocDefault), unsigned(cudaHostAllocMapped),
                           unsigned(cudaHostAllocPortable | cudaHostAllocWriteCombined)}) {
        char* host = nullptr;
        ASSERT_EQ(cudaHostAlloc(&host, 256, flags), cudaSuccess);
        unsigned got = ~0u;
        EXPECT_EQ(cudaHostGetFlags(&got, host + 100), cudaSuccess);
        EXPECT_EQ(got, flags);
        EXPECT_EQ(cudaHostGetFlags(nullptr, host), cudaErrorInvalidValue);
        EXPECT_EQ(cudaFreeHost(host), cudaSuccess);
    }
    char registered[64];
    ASSERT_EQ(cudaHostRegister(registered, sizeof registered, 0), cudaSuccess);
    void* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 64), cudaSuccess);
    unsigned got = 0;
    for (void* other : {static_cast<void*>(registered), device, static_cast<void*>(&got)})
        EXPECT_EQ(cudaHostGetFlags(&got, other), cudaErrorInvalidValue);
    EXPECT_EQ(cudaHostUnregister(registered), cudaSuccess);
    EXPECT_EQ(cudaFree(device), cudaSuccess);
}

__global__ void mixedParameters(char, double, int, float3, char, const float*) {}
__global__ void neverNamedByItsType(int) {}

// A parameter's place in the parameter buffer: each at the next offset that its alignment allows.
TEST(RuntimeApi, AKernelsParametersLieWhereTheirAlignmentsPlaceThem) {
    const std::size_t expected[][2] = {{0, 1}, {8, 8}, {16, 4}, {20, 12}, {32, 1}, {40, 8}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        std::size_t offset = 0, size = 0;
        ASSERT_EQ(cudaFuncGetParamInfo(mixedParameters, i, &offset, &size), cudaSuccess) << i;
        EXPECT_EQ(offset, expected[i][0]) << i;
        EXPECT_EQ(size, expected[i][1]) << i;
        offset = size = 0;
        ASSERT_EQ(cudaFuncGetParamInfo(reinterpret_cast<const void*>(mixedParameters), i, &offset, &size),
                  cudaSuccess)
            << "by its address, once known";
        EXPECT_EQ(offset, expected[i][0]) << i;
    }
    std::size_t offset = 0, size = 0;
    EXPECT_EQ(cudaFuncGetParamInfo(mixedParameters, 6, &offset, &size), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFuncGetParamInfo(mixedParameters, 0, nullptr, &size), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFuncGetParamInfo(reinterpret_cast<const void*>(neverNamedByItsType), 0, &offset, &size),
              cudaErrorInvalidDeviceFunction);
}

// A batch copies each of its copies, in any direction; a malformed batch copies nothing.
TEST(RuntimeApi, ABatchOfCopiesCarriesEachCopysBytes) {
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    std::vector<int> host(64), back(64, -1);
    for (int i = 0; i < 64; ++i)
        host[i] = i * 7;
    int *a = nullptr, *b = nullptr;
    ASSERT_EQ(cudaMalloc(&a, 64 * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&b, 64 * sizeof(int)), cudaSuccess);
    // Host to a, a to b, b to the host: in order, as the stream orders them.
    int* dsts[] = {a, b, back.data()};
    const int* srcs[] = {host.data(), a, b};
    const std::size_t sizes[] = {64 * sizeof(int), 64 * sizeof(int), 32 * sizeof(int)};
    cudaMemcpyAttributes attrs[2] = {};
    attrs[0].srcAccessOrder = cudaMemcpySrcAccessOrderStream;
    attrs[1].srcAccessOrder = cudaMemcpySrcAccessOrderDuringApiCall;
    attrs[1].flags = cudaMemcpyFlagPreferOverlapWithCompute;
    std::size_t attrsIdxs[] = {0, 2};
    ASSERT_EQ(cudaMemcpyBatchAsync(dsts, srcs, sizes, 3, attrs, attrsIdxs, 2, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 32, host.begin()));
    EXPECT_EQ(back[32], -1) << "the last copy was of half";

    std::size_t outOfOrder[] = {0, 0}, notFromTheFirst[] = {1, 2};
    cudaMemcpyAttributes noOrder = {};
    const struct {
        const char* what;
        std::size_t count;
        cudaMemcpyAttributes* attrs;
        std::size_t* idxs;
        std::size_t numAttrs;
        cudaStream_t stream;
    } refused[] = {
        {"no copies", 0, attrs, attrsIdxs, 1, stream},
        {"no attributes", 3, attrs, attrsIdxs, 0, stream},
        {"more attributes than copies", 1, attrs, attrsIdxs, 2, stream},
        {"indices that do not rise", 3, attrs, outOfOrder, 2, stream},
        {"a first index that is not 0", 3, attrs, notFromTheFirst, 2, stream},
        {"an invalid access order", 3, &noOrder, attrsIdxs, 1, stream},
        {"the legacy default stream", 3, attrs, attrsIdxs, 2, nullptr},
    };
    for (const auto& r : refused) {
        std::fill(back.begin(), back.end(), -1);
        EXPECT_EQ(cudaMemcpyBatchAsync(dsts, srcs, sizes, r.count, r.attrs, r.idxs, r.numAttrs, r.stream),
                  cudaErrorInvalidValue)
            << r.what;
        EXPECT_EQ(back[0], -1) << r.what;
    }
    cudaGetLastError();
    EXPECT_EQ(cudaFree(a), cudaSuccess);
    EXPECT_EQ(cudaFree(b), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

cudaMemcpy3DOperand pointerOperand(void* ptr, std::size_t rowLength, std::size_t layerHeight) {
    cudaMemcpy3DOperand operand = {};
    operand.type = cudaMemcpyOperandTypePointer;
    operand.op.ptr.ptr = ptr;
    operand.op.ptr.rowLength = rowLength;
    operand.op.ptr.layerHeight = layerHeight;
    return operand;
}

cudaMemcpy3DOperand arrayOperand(cudaArray_t array, cudaOffset3D offset) {
    cudaMemcpy3DOperand operand = {};
    operand.type = cudaMemcpyOperandTypeArray;
    operand.op.array.array = array;
    operand.op.array.offset = offset;
    return operand;
}

// A batch of 3-D copies counts in elements: bytes between memory, the array's elements where an
// array takes part, for the extent, the rows, the layers and the array's offset. A host volume
// goes into a 3-D array at an offset and comes back into a volume of longer rows, against plain
// loops; a malformed copy refuses the whole batch.
TEST(RuntimeApi, ABatchOfThreeDimensionalCopiesCountsInElements) {
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    const std::size_t width = 6, height = 4, depth = 3, backRow = 9;
    std::vector<float> volume(width * height * depth), back(backRow * height * depth, -1.0f);
    for (std::size_t i = 0; i < volume.size(); ++i)
        volume[i] = float(i);
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<float>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMalloc3DArray(&array, &format, make_cudaExtent(8, 5, 4)), cudaSuccess);
    const cudaOffset3D at = {1, 1, 1};
    cudaMemcpy3DBatchOp ops[2] = {};
    ops[0].src = pointerOperand(volume.data(), 0, 0);  // tightly packed
    ops[0].dst = arrayOperand(array, at);
    ops[0].extent = make_cudaExtent(width, height - 1, depth);
    ops[0].srcAccessOrder = cudaMemcpySrcAccessOrderStream;
    ops[1].src = arrayOperand(array, at);
    ops[1].dst = pointerOperand(back.data(), backRow, height);
    ops[1].extent = ops[0].extent;
    ops[1].srcAccessOrder = cudaMemcpySrcAccessOrderDuringApiCall;
    ASSERT_EQ(cudaMemcpy3DBatchAsync(2, ops, 0, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    for (std::size_t z = 0; z < depth; ++z)
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < backRow; ++x) {
                const bool copied = x < width && y < height - 1;
                const float packed = volume[(z * (height - 1) + y) * width + x];
                ASSERT_EQ(back[(z * height + y) * backRow + x], copied ? packed : -1.0f) << x << " " << y << " " << z;
            }

    // Between memory an element is a byte.
    std::vector<unsigned char> bytes(24, 7), copy(24, 0);
    cudaMemcpy3DBatchOp byBytes = {};
    byBytes.src = pointerOperand(bytes.data(), 0, 0);
    byBytes.dst = pointerOperand(copy.data(), 0, 0);
    byBytes.extent = make_cudaExtent(4, 3, 2);
    byBytes.srcAccessOrder = cudaMemcpySrcAccessOrderAny;
    ASSERT_EQ(cudaMemcpy3DBatchAsync(1, &byBytes, 0, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(copy, bytes);

    const cudaChannelFormatDesc bytesFormat = cudaCreateChannelDesc<unsigned char>();
    cudaArray_t other = nullptr;
    ASSERT_EQ(cudaMalloc3DArray(&other, &bytesFormat, make_cudaExtent(8, 5, 4)), cudaSuccess);
    const struct {
        const char* what;
        void (*spoil)(cudaMemcpy3DBatchOp&, cudaArray_t);
    } refused[] = {
        {"an extent of 0", [](cudaMemcpy3DBatchOp& op, cudaArray_t) { op.extent.depth = 0; }},
        {"no access order", [](cudaMemcpy3DBatchOp& op, cudaArray_t) { op.srcAccessOrder = cudaMemcpySrcAccessOrderInvalid; }},
        {"an unknown flag", [](cudaMemcpy3DBatchOp& op, cudaArray_t) { op.flags = 2; }},
        {"rows shorter than the extent", [](cudaMemcpy3DBatchOp& op, cudaArray_t) { op.dst.op.ptr.rowLength = 2; }},
        {"an unknown operand", [](cudaMemcpy3DBatchOp& op, cudaArray_t) { op.dst.type = cudaMemcpyOperandTypeMax; }},
        {"arrays of other elements", [](cudaMemcpy3DBatchOp& op, cudaArray_t o) { op.dst = arrayOperand(o, {}); }},
    };
    for (const auto& r : refused) {
        cudaMemcpy3DBatchOp spoilt[2] = {byBytes, ops[1]};
        r.spoil(spoilt[1], other);
        std::fill(copy.begin(), copy.end(), 0);
        EXPECT_EQ(cudaMemcpy3DBatchAsync(2, spoilt, 0, stream), cudaErrorInvalidValue) << r.what;
        EXPECT_EQ(copy[0], 0) << r.what << ": the good copy was made";
    }
    EXPECT_EQ(cudaMemcpy3DBatchAsync(1, &byBytes, 1, stream), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy3DBatchAsync(1, &byBytes, 0, nullptr), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy3DBatchAsync(0, &byBytes, 0, stream), cudaErrorInvalidValue);
    cudaGetLastError();
    EXPECT_EQ(cudaFreeArray(other), cudaSuccess);
    EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

// The host's atomics on memory the device shares are the processor's own: every operation, of 32
// and 64 bits, integers signed and unsigned; the device has no peer to share atomics with.
TEST(RuntimeApi, TheDevicesAtomicsOnHostMemoryAreEveryOperation) {
    const cudaAtomicOperation operations[] = {cudaAtomicOperationIntegerAdd, cudaAtomicOperationCAS,
                                              cudaAtomicOperationXOR, cudaAtomicOperationFloatAdd};
    unsigned capabilities[4] = {};
    ASSERT_EQ(cudaDeviceGetHostAtomicCapabilities(capabilities, operations, 4, 0), cudaSuccess);
    const unsigned sizes = cudaAtomicCapabilityScalar32 | cudaAtomicCapabilityScalar64 | cudaAtomicCapabilityReduction;
    const unsigned integers = sizes | cudaAtomicCapabilitySigned | cudaAtomicCapabilityUnsigned;
    EXPECT_EQ(capabilities[0], integers);
    EXPECT_EQ(capabilities[1], integers);
    EXPECT_EQ(capabilities[2], integers);
    EXPECT_EQ(capabilities[3], sizes);
    EXPECT_EQ(cudaDeviceGetHostAtomicCapabilities(capabilities, operations, 4, 1), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceGetHostAtomicCapabilities(nullptr, operations, 4, 0), cudaErrorInvalidValue);
    const cudaAtomicOperation unknown[] = {cudaAtomicOperation(13)};
    EXPECT_EQ(cudaDeviceGetHostAtomicCapabilities(capabilities, unknown, 1, 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaDeviceGetP2PAtomicCapabilities(capabilities, operations, 4, 0, 1), cudaErrorInvalidDevice);
    cudaGetLastError();
}

}  // namespace
