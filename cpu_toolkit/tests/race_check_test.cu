// In the race-checking build every GPU thread is a ThreadSanitizer fiber and only barriers order
// them: a kernel that leaves one out gets a report with its own line, a correct one none.
#include "launch.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each thread reads its neighbour's value; the fault is the missing barrier between.
__global__ void rotateWithoutBarrier(int* data) {
    __shared__ int staged[64];
    staged[threadIdx.x] = data[threadIdx.x];
    data[threadIdx.x] = staged[(threadIdx.x + 1) % blockDim.x];  // line 16: reads another's write
}

__global__ void rotateWithBarrier(int* data) {
    __shared__ int staged[64];
    staged[threadIdx.x] = data[threadIdx.x];
    __syncthreads();
    data[threadIdx.x] = staged[(threadIdx.x + 1) % blockDim.x];
}

// Every thread of the block writes the same element.
__global__ void allWriteOneElement(int* data) { data[0] = int(threadIdx.x); }

std::string raceReportsOf(void (*launch)(int*)) {
    const ProgramRun run = runInChild([launch] {
        int* data = nullptr;
        cudaMalloc(&data, 64 * sizeof(int));
        launch(data);
        cudaFree(data);
    });
    return run.err;
}

TEST(RaceCheck, AMissingBarrierOrAContestedElementIsReportedAtTheKernelsLine) {
#ifndef __SANITIZE_THREAD__
    GTEST_SKIP() << "only the race-checking build can see it";
#endif
    struct Case {
        const char* name;
        void (*launch)(int*);
        const char* line;  // where the report must point; null: no report
    } cases[] = {
        {"missing barrier", [](int* d) { LAUNCH_KERNEL(rotateWithoutBarrier, dim3(1), dim3(64), d); },
         "race_check_test.cu:16"},
        {"one element for all", [](int* d) { LAUNCH_KERNEL(allWriteOneElement, dim3(1), dim3(32), d); },
         "race_check_test.cu:27"},
        {"with the barrier", [](int* d) { LAUNCH_KERNEL(rotateWithBarrier, dim3(1), dim3(64), d); }, nullptr},
    };
    for (const Case& c : cases) {
        const std::string err = raceReportsOf(c.launch);
        if (c.line == nullptr) {
            EXPECT_EQ(err.find("ThreadSanitizer"), std::string::npos) << c.name << ": " << err;
            continue;
        }
        EXPECT_NE(err.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find(c.line), std::string::npos) << c.name << ": " << err;
    }
}

}  // namespace
