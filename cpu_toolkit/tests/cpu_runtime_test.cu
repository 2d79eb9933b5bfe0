// The CPU stand-in for the CUDA runtime: what it refuses, with which codes, and that a launch
// runs every GPU thread of the grid exactly once.
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

// target_choices.cpp, compiled as nvcc's host pass and as its device pass for sm_80 see it.
std::map<std::string, std::string> hostPassChoices();
std::map<std::string, std::string> sm80DevicePassChoices();

namespace {

// Counts, per element, how often a GPU thread of a 3-D grid wrote it.
__global__ void countVisits(int* visits, int w, int h, int d) {
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    const int z = blockIdx.z * blockDim.z + threadIdx.z;
    if (x < w && y < h && z < d)
        visits[x + w * y + w * h * z] += 1;
}

__global__ void writeOne(float* data) { data[threadIdx.x] = 1.0f; }

// A device buffer with room for `guard` extra elements that no thread may touch.
struct DeviceInts {
    explicit DeviceInts(std::size_t n, std::size_t guard = 64) : count(n), host(n + guard, 0) {
        cudaMalloc(&device, host.size() * sizeof(int));
        cudaMemcpy(device, host.data(), host.size() * sizeof(int), cudaMemcpyHostToDevice);
    }
    ~DeviceInts() { cudaFree(device); }
    std::vector<int>& download() {
        cudaMemcpy(host.data(), device, host.size() * sizeof(int), cudaMemcpyDeviceToHost);
        return host;
    }
    std::size_t count;
    std::vector<int> host;
    int* device = nullptr;
};

dim3 cover(int w, int h, int d, dim3 block) {
    return dim3((w + block.x - 1) / block.x, (h + block.y - 1) / block.y, (d + block.z - 1) / block.z);
}

TEST(CpuRuntime, EveryThreadOfTheGridRunsOnce) {
    struct Case {
        int w, h, d;
        dim3 block;
    } cases[] = {{1, 1, 1, dim3(16, 4, 1)},  {17, 5, 1, dim3(16, 4, 1)},   {17, 5, 3, dim3(16, 4, 3)},
                 {100, 37, 1, dim3(32, 8)}, {1000, 700, 1, dim3(32, 8)}, {5, 300, 2, dim3(1, 1024)}};
    for (const Case& c : cases) {
        DeviceInts visits(std::size_t(c.w) * c.h * c.d);
        cudaGetLastError();
        countVisits<<<cover(c.w, c.h, c.d, c.block), c.block>>>(visits.device, c.w, c.h, c.d);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        const std::vector<int>& result = visits.download();
        const std::string name = std::to_string(c.w) + " x " + std::to_string(c.h) + " x " + std::to_string(c.d);
        for (std::size_t i = 0; i < result.size(); ++i)
            ASSERT_EQ(result[i], i < visits.count ? 1 : 0) << name << ", element " << i;
    }
}

TEST(CpuRuntime, RefusesLaunchConfigurationsTheGpuRefuses) {
    struct Case {
        dim3 grid, block;
        cudaError_t expected;
    } cases[] = {
        {dim3(1), dim3(1024), cudaSuccess},
        {dim3(1), dim3(1, 1024), cudaSuccess},
        {dim3(1), dim3(16, 4, 16), cudaSuccess},
        {dim3(2147483647u, 1, 1), dim3(0), cudaErrorInvalidConfiguration},  // refused before it runs
        {dim3(1), dim3(1025), cudaErrorInvalidConfiguration},
        {dim3(1), dim3(1, 1025), cudaErrorInvalidConfiguration},
        {dim3(1), dim3(1, 1, 65), cudaErrorInvalidConfiguration},
        {dim3(1), dim3(33, 32), cudaErrorInvalidConfiguration},  // 1056 threads in a block
        {dim3(1), dim3(16, 4, 17), cudaErrorInvalidConfiguration},
        {dim3(0), dim3(32), cudaErrorInvalidConfiguration},
        {dim3(1, 0), dim3(32), cudaErrorInvalidConfiguration},
        {dim3(1, 1, 0), dim3(32), cudaErrorInvalidConfiguration},
        {dim3(1, 65536), dim3(32), cudaErrorInvalidConfiguration},
        {dim3(1, 1, 65536), dim3(32), cudaErrorInvalidConfiguration},
    };
    for (const Case& c : cases) {
        DeviceInts visits(1);
        cudaGetLastError();
        countVisits<<<c.grid, c.block>>>(visits.device, 1, 1, 1);
        EXPECT_EQ(cudaGetLastError(), c.expected)
            << "grid " << c.grid.x << "," << c.grid.y << "," << c.grid.z << " block " << c.block.x << ","
            << c.block.y << "," << c.block.z;
        EXPECT_EQ(visits.download()[0], c.expected == cudaSuccess ? 1 : 0) << "a refused launch runs nothing";
    }
}

__global__ void noteLaunch(float*, int* ran) { *ran = 1; }

// Null and one past the end are admitted, since only a dereference faults; a pointer into host
// or freed memory is refused with the error its use gives on a GPU, which then stays.
TEST(CpuRuntime, KernelArgumentsMayNotPointIntoHostOrFreedMemory) {
    struct Case {
        const char* name;
        int pointer;  // which of the pointers below
        cudaError_t expected;
    } cases[] = {
        {"device memory", 0, cudaSuccess}, {"inside an allocation", 1, cudaSuccess},
        {"null", 2, cudaSuccess},          {"one past the end", 3, cudaSuccess},
        {"host memory", 4, cudaErrorIllegalAddress}, {"freed memory", 5, cudaErrorIllegalAddress},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runInChild([&c] {
            float* device = nullptr;
            float* freed = nullptr;
            int* ran = nullptr;
            cudaMalloc(&device, 8 * sizeof(float));
            cudaMalloc(&freed, 8 * sizeof(float));
            cudaMalloc(&ran, sizeof(int));
            cudaFree(freed);
            float host[8] = {};
            float* const pointers[] = {device, device + 4, nullptr, device + 8, host, freed};
            noteLaunch<<<dim3(1), dim3(1)>>>(pointers[c.pointer], ran);
            int ranOnce = 0;
            const cudaError_t launched = cudaGetLastError();
            const cudaError_t copied = cudaMemcpy(&ranOnce, ran, sizeof(int), cudaMemcpyDeviceToHost);
            std::printf("%d %d %d\n", int(launched), int(copied), ranOnce);
        });
        const int code = int(c.expected);
        EXPECT_EQ(run.out, std::to_string(code) + " " + std::to_string(code) + " " + (code == 0 ? "1" : "0") + "\n")
            << c.name;
    }
}

TEST(CpuRuntime, CopiesStayWithinOneAllocation) {
    float* device = nullptr;
    float* other = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 16 * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&other, 16 * sizeof(float)), cudaSuccess);
    float host[32] = {};
    int unknown = 0;
    struct Case {
        const char* name;
        void* dst;
        const void* src;
        std::size_t bytes;
        cudaMemcpyKind kind;
        cudaError_t expected;
    } cases[] = {
        {"whole allocation up", device, host, 16 * sizeof(float), cudaMemcpyHostToDevice, cudaSuccess},
        {"whole allocation down", host, device, 16 * sizeof(float), cudaMemcpyDeviceToHost, cudaSuccess},
        {"tail of the allocation", device + 8, host, 8 * sizeof(float), cudaMemcpyHostToDevice, cudaSuccess},
        {"beyond the end", device, host, 17 * sizeof(float), cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        {"beyond the end down", host, device + 8, 9 * sizeof(float), cudaMemcpyDeviceToHost,
         cudaErrorInvalidValue},
        {"null device pointer", nullptr, host, 4, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        {"null device source", host, nullptr, 4, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
        {"unknown device pointer", &unknown, host, 4, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        {"null host pointer", device, nullptr, 4, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        {"direction swapped", device, host, 4, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
        {"device to device", other, device, 16 * sizeof(float), cudaMemcpyDeviceToDevice, cudaSuccess},
        {"device to device, within one buffer", device + 2, device, 8 * sizeof(float), cudaMemcpyDeviceToDevice,
         cudaSuccess},
        {"device to device beyond the source", other, device + 8, 9 * sizeof(float), cudaMemcpyDeviceToDevice,
         cudaErrorInvalidValue},
        {"device to device beyond the destination", other + 8, device, 9 * sizeof(float),
         cudaMemcpyDeviceToDevice, cudaErrorInvalidValue},
        {"device to device from host memory", other, host, 4, cudaMemcpyDeviceToDevice, cudaErrorInvalidValue},
        {"device to device into host memory", host, device, 4, cudaMemcpyDeviceToDevice, cudaErrorInvalidValue},
        {"host to host", host, host + 16, 16 * sizeof(float), cudaMemcpyHostToHost, cudaSuccess},
        {"host to host from null", host, nullptr, 4, cudaMemcpyHostToHost, cudaErrorInvalidValue},
        {"host to host into null", nullptr, host, 4, cudaMemcpyHostToHost, cudaErrorInvalidValue},
        {"default, device range beyond the end", device + 8, host, 9 * sizeof(float), cudaMemcpyDefault,
         cudaErrorInvalidValue},
        {"default, device source beyond the end", host, device + 8, 9 * sizeof(float), cudaMemcpyDefault,
         cudaErrorInvalidValue},
        {"default, null", nullptr, device, 4, cudaMemcpyDefault, cudaErrorInvalidValue},
        {"not a kind", other, device, 4, cudaMemcpyKind(5), cudaErrorInvalidMemcpyDirection},
    };
    for (const Case& c : cases) {
        cudaGetLastError();
        EXPECT_EQ(cudaMemcpy(c.dst, c.src, c.bytes, c.kind), c.expected) << c.name;
        EXPECT_EQ(cudaGetLastError(), c.expected) << c.name;
    }
    cudaFree(device);
    cudaFree(other);
}

// Each kind carries the bytes through, also past 8 MiB, where the copy is shared out across the
// worker threads in slices (the odd size leaves a short last slice).
TEST(CpuRuntime, EveryKindOfCopyCarriesTheBytes) {
    for (const std::size_t bytes : {std::size_t(1000), (std::size_t(8) << 20) + 5, std::size_t(21) << 20}) {
        std::vector<unsigned char> source(bytes), result(bytes), spare(bytes);
        for (std::size_t i = 0; i < bytes; ++i)
            source[i] = static_cast<unsigned char>(i * 7 + i / 4096);
        unsigned char* first = nullptr;
        unsigned char* second = nullptr;
        ASSERT_EQ(cudaMalloc(&first, bytes), cudaSuccess);
        ASSERT_EQ(cudaMalloc(&second, bytes), cudaSuccess);
        struct Step {
            const char* name;
            void* dst;
            const void* src;
            cudaMemcpyKind kind;
        } steps[] = {
            {"host to device", first, source.data(), cudaMemcpyHostToDevice},
            {"device to device", second, first, cudaMemcpyDeviceToDevice},
            {"device to host", result.data(), second, cudaMemcpyDeviceToHost},
            {"host to host", spare.data(), result.data(), cudaMemcpyHostToHost},
            {"default, host to device", first, spare.data(), cudaMemcpyDefault},
            {"default, device to device", second, first, cudaMemcpyDefault},
            {"default, device to host", result.data(), second, cudaMemcpyDefault},
            {"default, host to host", spare.data(), result.data(), cudaMemcpyDefault},
        };
        for (const Step& step : steps) {
            std::fill(static_cast<unsigned char*>(step.dst), static_cast<unsigned char*>(step.dst) + bytes, 0);
            ASSERT_EQ(cudaMemcpy(step.dst, step.src, bytes, step.kind), cudaSuccess) << step.name << ", " << bytes;
            ASSERT_EQ(std::memcmp(step.dst, source.data(), bytes), 0) << step.name << ", " << bytes << " bytes";
        }
        cudaFree(first);
        cudaFree(second);
    }
}

TEST(CpuRuntime, AnOverlappingCopyWithinOneBufferMovesTheBytes) {
    for (const std::size_t floats : {std::size_t(100), std::size_t(3) << 20}) {  // 12 MiB: the sliced size
        std::vector<float> host(floats);
        for (std::size_t i = 0; i < floats; ++i)
            host[i] = float(i);
        float* device = nullptr;
        ASSERT_EQ(cudaMalloc(&device, floats * sizeof(float)), cudaSuccess);
        cudaMemcpy(device, host.data(), floats * sizeof(float), cudaMemcpyHostToDevice);
        const std::size_t shift = floats / 3;
        ASSERT_EQ(cudaMemcpy(device + shift, device, (floats - shift) * sizeof(float), cudaMemcpyDeviceToDevice),
                  cudaSuccess);
        std::vector<float> result(floats);
        cudaMemcpy(result.data(), device, floats * sizeof(float), cudaMemcpyDeviceToHost);
        for (std::size_t i = 0; i < floats; ++i)
            ASSERT_EQ(result[i], float(i < shift ? i : i - shift)) << floats << " floats, element " << i;
        cudaFree(device);
    }
}

TEST(CpuRuntime, AnAllocationThatCannotBeServedLeavesTheNullPointer) {
    float* device = reinterpret_cast<float*>(&device);
    EXPECT_EQ(cudaMalloc(&device, std::size_t(1) << 62), cudaErrorMemoryAllocation);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
    int notAllocated = 0;
    EXPECT_EQ(cudaFree(&notAllocated), cudaErrorInvalidValue);
}

TEST(CpuRuntime, GetLastErrorReturnsTheLatestErrorOnceThenResets) {
    cudaGetLastError();
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    cudaMemcpy(nullptr, nullptr, 4, cudaMemcpyHostToDevice);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);  // a later success does not clear it
    writeOne<<<dim3(1), dim3(2000)>>>(static_cast<float*>(nullptr));  // refused before it runs
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration) << "the latest error";
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidConfiguration), "invalid configuration argument");
    EXPECT_STREQ(cudaGetErrorString(cudaErrorIllegalAddress), "an illegal memory access was encountered");
}

TEST(CpuRuntime, TheLastErrorBelongsToTheCallingThread) {
    cudaGetLastError();
    std::thread other([] { cudaMemcpy(nullptr, nullptr, 4, cudaMemcpyHostToDevice); });
    other.join();
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST(CpuRuntime, HostThreadsLaunchAtTheSameTime) {
    const auto launchMany = [](int w, int h, int* wrongElements) {
        DeviceInts visits(std::size_t(w) * h);
        for (int launch = 1; launch <= 200; ++launch) {
            countVisits<<<cover(w, h, 1, dim3(8, 8)), dim3(8, 8)>>>(visits.device, w, h, 1);
            const std::vector<int>& result = visits.download();
            for (std::size_t i = 0; i < result.size(); ++i)
                *wrongElements += result[i] != (i < visits.count ? launch : 0);
        }
    };
    int wrongInFirst = 0, wrongInSecond = 0;
    std::thread first(launchMany, 61, 47, &wrongInFirst);
    std::thread second(launchMany, 130, 9, &wrongInSecond);
    first.join();
    second.join();
    EXPECT_EQ(wrongInFirst, 0);
    EXPECT_EQ(wrongInSecond, 0);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST(CpuRuntime, IdleWorkersUseNoProcessorTime) {
    DeviceInts visits(1000 * 700);
    countVisits<<<cover(1000, 700, 1, dim3(32, 8)), dim3(32, 8)>>>(visits.device, 1000, 700, 1);
    const std::clock_t before = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(double(std::clock() - before) / CLOCKS_PER_SEC, 0.03);
}

TEST(CpuRuntime, FaultInjectionFailsTheNthCallOfAnOperation) {
    // fault_probe makes, in order: synchronize, malloc, memcpy up, launch, memcpy down,
    // synchronize, free; its kernel adds 1 to each of 100 zeros.
    struct Case {
        const char* plan;
        const char* expected;
    } cases[] = {
        {"", "synchronize 0\nmalloc 0\nmemcpy 0\nlaunch 0\nmemcpy 0\nsynchronize 0\nfree 0\nsum 100\n"},
        {"synchronize:1", "synchronize 100\nmalloc 0\nmemcpy 0\nlaunch 0\nmemcpy 0\nsynchronize 0\nfree 0\nsum 100\n"},
        {"synchronize:2", "synchronize 0\nmalloc 0\nmemcpy 0\nlaunch 0\nmemcpy 0\nsynchronize 100\nfree 0\nsum 100\n"},
        // The kernel writes through the null pointer: an illegal address, kept for every later call.
        {"malloc:1", "synchronize 0\nmalloc 2\nmemcpy 1\nlaunch 700\nmemcpy 700\nsynchronize 700\nfree 700\nsum 0\n"},
        {"memcpy:2", "synchronize 0\nmalloc 0\nmemcpy 0\nlaunch 0\nmemcpy 1\nsynchronize 0\nfree 0\nsum 0\n"},
        {"launch:1", "synchronize 0\nmalloc 0\nmemcpy 0\nlaunch 701\nmemcpy 0\nsynchronize 0\nfree 0\nsum 0\n"},
        {"launch:2", "synchronize 0\nmalloc 0\nmemcpy 0\nlaunch 0\nmemcpy 0\nsynchronize 0\nfree 0\nsum 100\n"},
    };
    for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if (std::string(c.plan) == "malloc:1")
            continue;  // the sanitizer reports the kernel's write through null itself, and ends the probe
#endif
        const ProgramRun run = runProgram({FAULT_PROBE}, withEnv("CPU_RUNTIME_FAIL", c.plan));
        EXPECT_EQ(run.out, c.expected) << c.plan;
        EXPECT_EQ(run.status, 0) << c.plan;
    }
}

TEST(CpuRuntime, AMalformedFaultPlanIsRefused) {
    for (const char* plan : {"malloc", "malloc:", "malloc:0", "malloc:x", "free:1", "launch:2x"}) {
        const ProgramRun run = runProgram({FAULT_PROBE}, withEnv("CPU_RUNTIME_FAIL", plan));
        EXPECT_EQ(run.err.rfind("ERROR: CPU_RUNTIME_FAIL=", 0), 0u) << plan << ": " << run.err;
        EXPECT_EQ(run.status, 1) << plan;
    }
}

TEST(CpuRuntime, TheThreadCountMustBeAWholeNumberFrom1To1024) {
    for (const char* count : {"abc", "-1", "4x", "0", "1025", "+4", " 4", "4.0", "99999999999999999999"}) {
        const ProgramRun run = runProgram({FAULT_PROBE}, withEnv("CPU_RUNTIME_THREADS", count));
        EXPECT_EQ(run.err.rfind("ERROR: CPU_RUNTIME_THREADS=", 0), 0u) << count << ": " << run.err;
        EXPECT_EQ(run.out, "") << count << ": refused before the first call returns";
        EXPECT_EQ(run.status, 1) << count;
    }
    for (const char* count : {"", "1", "3", "1024"}) {
        const ProgramRun run = runProgram({FAULT_PROBE}, withEnv("CPU_RUNTIME_THREADS", count));
        EXPECT_EQ(run.err, "") << count;
        EXPECT_NE(run.out.find("sum 100\n"), std::string::npos) << count << ": " << run.out;
        EXPECT_EQ(run.status, 0) << count;
    }
}

// libcu++'s target macros choose as nvcc's passes do: the host's branch in the host pass, the
// device's and the capabilities up to its own in the device pass.
TEST(CpuRuntime, TheTargetMacrosChooseTheBranchOfThePass) {
    const struct {
        const char* query;
        const char* host;
        const char* sm80;
    } cases[] = {
        {"NV_IS_HOST", "then", "else"},
        {"NV_IS_DEVICE", "else", "then"},
        {"NV_ANY_TARGET", "then", "then"},
        {"NV_NO_TARGET", "else", "else"},
        {"NV_PROVIDES_SM_35", "else", "then"},
        {"NV_PROVIDES_SM_75", "else", "then"},
        {"NV_PROVIDES_SM_80", "else", "then"},
        {"NV_PROVIDES_SM_86", "else", "else"},
        {"NV_PROVIDES_SM_120", "else", "else"},
        {"NV_IS_EXACTLY_SM_75", "else", "else"},
        {"NV_IS_EXACTLY_SM_80", "else", "then"},
        {"NV_IS_EXACTLY_SM_86", "else", "else"},
        {"NV_HAS_FEATURE_SM_90a", "else", "else"},
        {"if without else", "host", "sm_80"},
        {"dispatch", "host", "sm_80"},
        {"dispatch of none", "none", "none"},
    };
    const std::map<std::string, std::string> host = hostPassChoices(), sm80 = sm80DevicePassChoices();
    for (const auto& c : cases) {
        EXPECT_EQ(host.at(c.query), c.host) << c.query;
        EXPECT_EQ(sm80.at(c.query), c.sm80) << c.query;
    }
    EXPECT_EQ(host.size(), std::size(cases));
}

}  // namespace
