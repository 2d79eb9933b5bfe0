// Device memory of the CPU runtime is ordinary heap memory, so in a sanitizer build a kernel
// that runs past its buffer or its dynamic shared memory is caught. These kernels do so on purpose.
#include "launch.h"
#include "run_program.h"

#include <gtest/gtest.h>

namespace {

__global__ void writeOnePastTheEnd(float* data, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i <= n)  // the fault: should be i < n
        data[i] = 1.0f;
}

// Shared memory of 100 floats, written at 100: should be i < 100.
__global__ void writeOnePastTheSharedMemory(float* data) {
    DYNAMIC_SHARED(float, staged);
    staged[threadIdx.x] = 1.0f;
    __syncthreads();
    data[threadIdx.x % 100] = staged[99 - threadIdx.x % 100];
}

TEST(Sanitizer, CatchesAKernelWritingPastItsMemory) {
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "only the sanitizer build can see it";
#endif
    struct Case {
        const char* kernel;
        void (*launch)(float* data);  // data: 100 floats
    } cases[] = {
        // One block: runs in this thread.
        {"writeOnePastTheEnd", [](float* data) { LAUNCH_KERNEL(writeOnePastTheEnd, dim3(1), dim3(128), data, 100); }},
        {"writeOnePastTheSharedMemory",
         [](float* data) {
             LAUNCH_KERNEL_SHARED(writeOnePastTheSharedMemory, dim3(1), dim3(101), 100 * sizeof(float), data);
         }},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runInChild([&c] {
            float* data = nullptr;
            cudaMalloc(&data, 100 * sizeof(float));
            c.launch(data);
            cudaFree(data);
        });
        EXPECT_NE(run.status, 0) << c.kernel;
        EXPECT_NE(run.err.find("heap-buffer-overflow"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.kernel), std::string::npos) << "names the kernel: " << run.err;
    }
}

}  // namespace
