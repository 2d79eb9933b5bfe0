// In the race-checking build every GPU thread is a ThreadSanitizer fiber and only barriers order
// them: a kernel that leaves one out gets a report with its own line, a correct one none.
#include "check_lines.h"
#include "launch.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each thread reads its neighbour's value; the fault is the missing barrier between.
__global__ void rotateWithoutBarrier(int* data) {
    __shared__ int staged[64];
    staged[threadIdx.x] = data[threadIdx.x];
    data[threadIdx.x] = staged[(threadIdx.x + 1) % blockDim.x];  // race: reads another's write
}

__global__ void rotateWithBarrier(int* data) {
    __shared__ int staged[64];
    staged[threadIdx.x] = data[threadIdx.x];
    __syncthreads();
    data[threadIdx.x] = staged[(threadIdx.x + 1) % blockDim.x];
}

// Every thread of the block writes the same element.
__global__ void allWriteOneElement(int* data) { data[0] = int(threadIdx.x); }  // race: all write one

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
        const char* race;  // what marks the line the report must point to; null: no report
    } cases[] = {
        {"missing barrier", [](int* d) { LAUNCH_KERNEL(rotateWithoutBarrier, dim3(1), dim3(64), d); },
         "reads another's write"},
        {"one element for all", [](int* d) { LAUNCH_KERNEL(allWriteOneElement, dim3(1), dim3(32), d); },
         "all write one"},
        {"with the barrier", [](int* d) { LAUNCH_KERNEL(rotateWithBarrier, dim3(1), dim3(64), d); }, nullptr},
    };
    const std::string file = "cpu_toolkit/tests/race_check_test.cu";
    for (const Case& c : cases) {
        const std::string err = raceReportsOf(c.launch);
        if (c.race == nullptr) {
            EXPECT_EQ(err.find("ThreadSanitizer"), std::string::npos) << c.name << ": " << err;
            continue;
        }
        const std::string line = "race_check_test.cu:" + std::to_string(markedLine(file, std::string("// race: ") + c.race));
        EXPECT_NE(err.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find(line), std::string::npos) << c.name << ": " << err;
    }
}

}  // namespace
