// Device memory of the CPU runtime is ordinary heap memory, so in a sanitizer build a kernel
// that runs past its buffer, its dynamic or static shared memory, or reads a freed buffer is
// caught, and the report is followed by the GPU thread's line. These kernels do so on purpose.
#include "run_program.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

__global__ void writeOnePastTheEnd(float* data, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i <= n)  // the fault: should be i < n
        data[i] = 1.0f;
}

// Shared memory of 100 floats, written at 100: should be i < 100.
__global__ void writeOnePastTheSharedMemory(float* data) {
    extern __shared__ float staged[];
    staged[threadIdx.x] = 1.0f;
    __syncthreads();
    data[threadIdx.x % 100] = staged[99 - threadIdx.x % 100];
}

// A static shared array of 100 floats, written at 100 and on: should be i < 100. Through a
// pointer, which UndefinedBehaviorSanitizer's bounds check does not follow.
__global__ void writePastTheStaticSharedArray(float* data) {
    __shared__ float staged[100];
    float* const row = staged;
    row[threadIdx.x] = 1.0f;
    __syncthreads();
    data[threadIdx.x % 100] = staged[99 - threadIdx.x % 100];
}

struct Table {
    const float* row;
};

__global__ void copyRow(float* to, Table from) { to[threadIdx.x] = from.row[threadIdx.x]; }

TEST(Sanitizer, CatchesAKernelWritingPastItsMemory) {
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "only the sanitizer build can see it";
#endif
    struct Case {
        const char* kernel;
        void (*launch)(float* data);  // data: 100 floats
        const char* report;
        unsigned thread;              // threadIdx.x of the GPU thread that the report must name
    } cases[] = {
        // One block: runs in this thread.
        {"writeOnePastTheEnd", [](float* data) { writeOnePastTheEnd<<<dim3(1), dim3(128)>>>(data, 100); },
         "heap-buffer-overflow", 100},
        {"writeOnePastTheSharedMemory",
         [](float* data) {
             writeOnePastTheSharedMemory<<<dim3(1), dim3(101), 100 * sizeof(float)>>>(data);
         },
         "heap-buffer-overflow", 100},
        // Several blocks, on the workers: each has the array.
        {"writePastTheStaticSharedArray",
         [](float* data) { writePastTheStaticSharedArray<<<dim3(3), dim3(128)>>>(data); }, "global-buffer-overflow",
         100},
        // A pointer kept after cudaFree, in a structure (a pointer argument would be refused);
        // a new allocation of the same size must not take its memory.
        {"copyRow",
         [](float* data) {
             float* freed = nullptr;
             cudaMalloc(&freed, 100 * sizeof(float));
             cudaFree(freed);
             float* again = nullptr;
             cudaMalloc(&again, 100 * sizeof(float));
             copyRow<<<dim3(1), dim3(100)>>>(data, Table{freed});
         },
         "heap-use-after-free", 0},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runInChild([&c] {
            float* data = nullptr;
            cudaMalloc(&data, 100 * sizeof(float));
            c.launch(data);
            cudaFree(data);
        });
        EXPECT_NE(run.status, 0) << c.kernel;
        const std::string summary = "SUMMARY: AddressSanitizer: " + std::string(c.report);
        const std::size_t at = run.err.find(summary);
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_NE(run.err.substr(at, run.err.find('\n', at) - at).find(c.kernel), std::string::npos)
            << "names the kernel: " << run.err;
        const std::regex gpuThread("ERROR: kernel " + std::string(c.kernel) + R"(, block \(\d,0,0\), thread \()" +
                                   std::to_string(c.thread) +
                                   R"(,0,0\): the AddressSanitizer report above is of this GPU thread)");
        EXPECT_TRUE(std::regex_search(run.err, gpuThread)) << run.err;
    }
}

}  // namespace
