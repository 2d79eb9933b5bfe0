// A kernel's faults, and __trap(), end its launch as on a GPU: the documented error code, one
// line on standard error, the error kept for every later call until cudaDeviceReset, and the host
// program goes on. Also: a kernel that launches a kernel, and the watchdog.
#undef NDEBUG  // the asserts under test stay in every build type
#include "check_lines.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cassert>
#include <cstdio>
#include <string>

namespace {

// Whether a sanitizer, not the runtime, reports faults in this build.
bool sanitizerReportsFaults() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

struct Table {
    const int* row;
};

__global__ void readThroughStruct(Table table, int* out) { out[threadIdx.x] = table.row[threadIdx.x]; }

__global__ void useDynamicSharedWithoutAny(int* out) {
    extern __shared__ int staged[];
    staged[threadIdx.x] = out[threadIdx.x];
    __syncthreads();
    out[threadIdx.x] = staged[blockDim.x - 1 - threadIdx.x];
}

// The null pointer comes as an argument (of the parameter's type, not a nullptr_t that the launch
// would convert only in the kernel's call): a store through a null that the compiler sees is
// undefined behaviour, which it may drop.
__global__ void faultAfterBarrier(int* out, int* null) {
    __syncthreads();
    int* target = blockIdx.x == 1 && threadIdx.x == 3 ? null : out;
    target[threadIdx.x] = 1;
}

// Recursion whose frames the compiler cannot fold away: 4 KiB each, at places that depend on the
// depth, so that no part of a frame can be left out.
__device__ int deepSum(int depth) {
    volatile char frame[4096];
    const int slot = depth % 2048;
    frame[slot] = char(depth);
    frame[4095 - slot] = char(depth == 0 ? 0 : deepSum(depth - 1));
    return frame[slot] + frame[4095 - slot];
}

__global__ void deepRecursion(int* out, int depth) { out[threadIdx.x] = deepSum(depth); }

__global__ void deepRecursionAfterBarrier(int* out, int depth) {
    __syncthreads();
    out[threadIdx.x] = deepSum(depth);
}

// 320 KiB of locals that each thread keeps across a barrier: more than the stack limit, whether
// they lie on a GPU thread's stack or in the frame it keeps between meetings.
__global__ void largeFrameAcrossBarrier(int* out, int count) {
    int frame[80 * 1024];
    for (int i = 0; i < count; ++i)
        frame[i] = out[i % 64] + i;
    __syncthreads();
    out[threadIdx.x] = frame[(int(threadIdx.x) * 977) % count];
}

__global__ void trapInOneThread(int* out) {
    if (blockIdx.x == 1 && threadIdx.x == 3)
        __trap();
    out[threadIdx.x] = 1;
}

__global__ void assertZero(int* data) {
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    assert(data[i] == 0);  // fault: a failed assert at once
}

__global__ void assertZeroAfterBarrier(int* data) {
    __syncthreads();
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    assert(data[i] == 0);  // fault: a failed assert after a barrier
}

// A kernel of this file taking an int*, as the compiler names it in __PRETTY_FUNCTION__, which
// assert passes on.
std::string prettyName(const std::string& kernel) {
#ifdef __clang__
    return "void (anonymous namespace)::" + kernel + "(int *)";
#else
    return "void {anonymous}::" + kernel + "(int*)";
#endif
}

__global__ void writeIndices(int* out) { out[blockIdx.x * blockDim.x + threadIdx.x] = int(threadIdx.x); }

// What a launch and the calls after it returned, as one line: launch, a copy, and after
// cudaDeviceReset, a copy and a launch.
void reportAfterFault(void (*launch)(int*)) {
    int* data = nullptr;
    cudaMalloc(&data, 64 * sizeof(int));
    int host[64] = {};
    cudaMemcpy(data, host, sizeof host, cudaMemcpyHostToDevice);
    launch(data);
    const cudaError_t launched = cudaGetLastError();
    const cudaError_t copied = cudaMemcpy(host, data, sizeof host, cudaMemcpyDeviceToHost);
    const cudaError_t again = cudaGetLastError();
    cudaDeviceReset();
    int* fresh = nullptr;
    const cudaError_t allocated = cudaMalloc(&fresh, 64 * sizeof(int));
    writeIndices<<<dim3(2), dim3(32)>>>(fresh);
    std::printf("%d %d %d after reset %d %d\n", int(launched), int(copied), int(again), int(allocated),
                int(cudaGetLastError()));
}

TEST(KernelFaults, EndTheLaunchWithTheGpusCodeKeptUntilReset) {
    if (sanitizerReportsFaults())
        GTEST_SKIP() << "the sanitizer of this build reports faults itself, naming the allocation";
    struct Case {
        const char* name;
        void (*launch)(int*);
        cudaError_t expected;
        const char* line;  // what the line on standard error holds
    } cases[] = {
        {"null pointer in a struct argument",
         [](int* d) { readThroughStruct<<<dim3(1), dim3(32)>>>(Table{nullptr}, d); },
         cudaErrorIllegalAddress, "ERROR: kernel readThroughStruct, block (0,0,0), thread (0,0,0): illegal memory "
                                  "access at address (nil)"},
        {"dynamic shared memory the launch did not give",
         [](int* d) { useDynamicSharedWithoutAny<<<dim3(1), dim3(32)>>>(d); }, cudaErrorIllegalAddress,
         "ERROR: kernel useDynamicSharedWithoutAny, block (0,0,0), thread (0,0,0): illegal memory access"},
        {"after a barrier", [](int* d) { faultAfterBarrier<<<dim3(2), dim3(32)>>>(d, static_cast<int*>(nullptr)); },
         cudaErrorIllegalAddress, "ERROR: kernel faultAfterBarrier, block (1,0,0), thread (3,0,0): illegal memory "
                                  "access at address 0xc"},
        {"stack overflow", [](int* d) { deepRecursion<<<dim3(1), dim3(2)>>>(d, 1000); },
         cudaErrorHardwareStackError,
         "ERROR: kernel deepRecursion, block (0,0,0), thread (0,0,0): the stack of 262144 bytes per GPU thread "
         "overflowed; raise it with cudaDeviceSetLimit(cudaLimitStackSize, <bytes>)"},
        {"stack overflow after a barrier",
         [](int* d) { deepRecursionAfterBarrier<<<dim3(1), dim3(2)>>>(d, 1000); },
         cudaErrorHardwareStackError, "thread (0,0,0): the stack of 262144 bytes per GPU thread overflowed"},
        {"a frame kept across a barrier larger than the stack",
         [](int* d) { largeFrameAcrossBarrier<<<dim3(1), dim3(32)>>>(d, 80 * 1024); }, cudaErrorHardwareStackError,
         "ERROR: kernel largeFrameAcrossBarrier, block (0,0,0), thread (0,0,0): the stack of 262144 bytes per GPU "
         "thread overflowed"},
        {"__trap()", [](int* d) { trapInOneThread<<<dim3(2), dim3(32)>>>(d); }, cudaErrorIllegalInstruction,
         "ERROR: kernel trapInOneThread, block (1,0,0), thread (3,0,0): executed __trap()"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runInChild([&c] { reportAfterFault(c.launch); });
        const std::string code = std::to_string(int(c.expected));
        EXPECT_EQ(run.out, code + " " + code + " " + code + " after reset 0 0\n") << c.name;
        EXPECT_NE(run.err.find(c.line), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": one line: " << run.err;
    }
}

TEST(KernelFaults, TheStackLimitIsTheOneSet) {
    const ProgramRun run = runInChild([] {
        int* data = nullptr;
        cudaMalloc(&data, 2 * sizeof(int));
        std::size_t limit = 0;
        cudaDeviceGetLimit(&limit, cudaLimitStackSize);
        cudaDeviceSetLimit(cudaLimitStackSize, 8 << 20);  // 1000 frames of 4 KiB fit
        deepRecursion<<<dim3(1), dim3(2)>>>(data, 1000);
        const cudaError_t plain = cudaGetLastError();
        deepRecursionAfterBarrier<<<dim3(1), dim3(2)>>>(data, 1000);
        std::printf("%zu %d %d\n", limit, int(plain), int(cudaGetLastError()));
    });
    EXPECT_EQ(run.out, "262144 0 0\n") << run.err;
}

// Element 35 is thread 3 of block 1.
void setElement35(int* d) {
    const int one = 1;
    cudaMemcpy(d + 35, &one, sizeof one, cudaMemcpyHostToDevice);
}

TEST(KernelFaults, AFailedDeviceAssertPrintsWhatAGpuPrintsAndEndsTheLaunchWith710) {
    struct Case {
        const char* kernel;
        void (*launch)(int*);
        const char* marker;
    } cases[] = {
        {"assertZero",
         [](int* d) {
             setElement35(d);
             assertZero<<<dim3(2), dim3(32)>>>(d);
         },
         "a failed assert at once"},
        {"assertZeroAfterBarrier",
         [](int* d) {
             setElement35(d);
             assertZeroAfterBarrier<<<dim3(2), dim3(32)>>>(d);
         },
         "a failed assert after a barrier"},
    };
    const std::string file = "cpu_toolkit/tests/kernel_faults_test.cu";
    for (const Case& c : cases) {
        const ProgramRun run = runInChild([&c] { reportAfterFault(c.launch); });
        EXPECT_EQ(run.out, "710 710 710 after reset 0 0\n") << c.kernel;
        EXPECT_EQ(run.err, file + ":" + std::to_string(markedLine(file, std::string("// fault: ") + c.marker)) +
                               ": " + prettyName(c.kernel) +
                               ": block: [1,0,0], thread: [3,0,0] Assertion `data[i] == 0` failed.\n");
    }
}

TEST(KernelFaults, TheHostsAssertStillEndsTheProgram) {
    const ProgramRun run = runInChild([] {
        const int zero = 0;
        assert(zero == 1);
    });
    EXPECT_NE(run.signal, 0);
    EXPECT_NE(run.err.find("Assertion `zero == 1' failed."), std::string::npos) << run.err;
}

// A kernel that launches a kernel, as with -rdc=true: the child grid completes before the parent
// thread goes on, whose indices are its own again.
__global__ void child(int* out, int parentBlock) { out[parentBlock * 8 + threadIdx.x] += int(threadIdx.x) + 100; }

__global__ void parent(int* out, int* indices) {
    __syncthreads();
    if (threadIdx.x == 1)
        child<<<dim3(1), dim3(8)>>>(out, int(blockIdx.x));
    indices[blockIdx.x * blockDim.x + threadIdx.x] = int(blockIdx.x * 100 + threadIdx.x);
}

TEST(KernelFaults, AKernelThatLaunchesAKernelRunsTheChildGridFirst) {
    const int blocks = 6, threads = 4;
    int* out = nullptr;
    int* indices = nullptr;
    cudaMalloc(&out, blocks * 8 * sizeof(int));
    cudaMalloc(&indices, blocks * threads * sizeof(int));
    int zeros[blocks * 8] = {};
    cudaMemcpy(out, zeros, sizeof zeros, cudaMemcpyHostToDevice);
    parent<<<dim3(blocks), dim3(threads)>>>(out, indices);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    int childOut[blocks * 8], parentIndices[blocks * threads];
    cudaMemcpy(childOut, out, sizeof childOut, cudaMemcpyDeviceToHost);
    cudaMemcpy(parentIndices, indices, sizeof parentIndices, cudaMemcpyDeviceToHost);
    for (int i = 0; i < blocks * 8; ++i)
        EXPECT_EQ(childOut[i], i % 8 + 100) << i;
    for (int i = 0; i < blocks * threads; ++i)
        EXPECT_EQ(parentIndices[i], i / threads * 100 + i % threads) << i;
    cudaFree(out);
    cudaFree(indices);
}

TEST(KernelFaults, TheWatchdogEndsAKernelThatWaitsForAnotherThread) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer holds back the signal that interrupts a spinning GPU thread";
#endif
    // Before its block's first barrier, the others have not started; after it, they wait at the
    // next, and those that have returned are not counted.
    struct Case {
        const char* argument;
        const char* report;
    } cases[] = {
        {"at-once", "ERROR: kernel waitForFlag, block (0,0,0), thread (0,0,0) still running after "
                    "CPU_RUNTIME_WATCHDOG=1 seconds, 31 more not yet started in its block\n"},
        {"after-barrier", "ERROR: kernel waitForFlagAfterBarrier, block (0,0,0), thread (0,0,0) still running after "
                          "CPU_RUNTIME_WATCHDOG=1 seconds, 31 more waiting in its block\n"},
        {"late-thread", "ERROR: kernel waitForFlagAfterBarrier, block (0,0,0), thread (3,0,0) still running after "
                        "CPU_RUNTIME_WATCHDOG=1 seconds, 28 more waiting in its block\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runProgram({SPIN_PROBE, c.argument}, withEnv("CPU_RUNTIME_WATCHDOG", "1"));
        EXPECT_EQ(run.out, "702 702\n") << c.argument;
        EXPECT_EQ(run.err, c.report) << c.argument;
        EXPECT_EQ(run.status, 0) << c.argument;
    }
    for (const char* seconds : {"0", "x", "1.5", "86401"}) {
        const ProgramRun refused = runProgram({SPIN_PROBE}, withEnv("CPU_RUNTIME_WATCHDOG", seconds));
        EXPECT_EQ(refused.err, std::string("ERROR: CPU_RUNTIME_WATCHDOG=") + seconds +
                                   " is not a whole number from 1 to 86400\n");
        EXPECT_EQ(refused.status, 1);
    }
}

}  // namespace
