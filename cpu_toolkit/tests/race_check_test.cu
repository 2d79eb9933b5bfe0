// In the race-checking build every GPU thread is a ThreadSanitizer fiber and only barriers and
// atomics order them: a kernel that leaves a barrier out, or writes plainly where others update
// atomically, gets a report with its own line; a correct one, the programming guide's atomic idioms
// included, none.
#include "check_lines.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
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

struct RaceCase {
    const char* name;
    void (*launch)(int*);
    const char* race;  // what marks the line the report must point to; null: no report
};

template <std::size_t n>
void expectReports(const RaceCase (&cases)[n]) {
    for (const RaceCase& c : cases) {
        const std::string err = raceReportsOf(c.launch);
        if (c.race == nullptr) {
            EXPECT_EQ(err.find("ThreadSanitizer"), std::string::npos) << c.name << ": " << err;
            continue;
        }
        const std::string line = "race_check_test.cu:" +
                                 std::to_string(markedLine("cpu_toolkit/tests/race_check_test.cu",
                                                           std::string("// race: ") + c.race));
        EXPECT_NE(err.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find(line), std::string::npos) << c.name << ": " << err;
        // Each report is followed by the GPU thread that made the access it shows.
        const std::regex gpuThread(R"(ERROR: kernel \w+, block \(0,0,0\), thread \(\d+,0,0\): )"
                                   "the ThreadSanitizer report above is of this GPU thread");
        EXPECT_TRUE(std::regex_search(err, gpuThread)) << c.name << ": " << err;
    }
}

TEST(RaceCheck, AMissingBarrierOrAContestedElementIsReportedAtTheKernelsLine) {
#ifndef __SANITIZE_THREAD__
    GTEST_SKIP() << "only the race-checking build can see it";
#endif
    const RaceCase cases[] = {
        {"missing barrier", [](int* d) { rotateWithoutBarrier<<<dim3(1), dim3(64)>>>(d); },
         "reads another's write"},
        {"one element for all", [](int* d) { allWriteOneElement<<<dim3(1), dim3(32)>>>(d); },
         "all write one"},
        {"with the barrier", [](int* d) { rotateWithBarrier<<<dim3(1), dim3(64)>>>(d); }, nullptr},
    };
    expectReports(cases);
}

// Atomics alone, from many blocks on several workers.
__global__ void countTogether(int* data) {
    atomicAdd(&data[0], 1);
    atomicMax(&data[1], int(threadIdx.x));
    atomicCAS(&data[2], 0, 1);
    atomicExch(&data[3], 5);
}

// The programming guide's atomicAdd for double: a compare-and-swap loop that starts with a plain
// read of the value the other threads change atomically.
__device__ double addByCompareAndSwap(double* address, double val) {
    unsigned long long* address_as_ull = reinterpret_cast<unsigned long long*>(address);
    unsigned long long old = *address_as_ull, assumed;
    do {
        assumed = old;
        old = atomicCAS(address_as_ull, assumed, __double_as_longlong(val + __longlong_as_double(assumed)));
    } while (assumed != old);
    return __longlong_as_double(old);
}

__global__ void sumByCompareAndSwap(int* data) { addByCompareAndSwap(reinterpret_cast<double*>(data), 1.0); }

// The guide's "last block" pattern: each block writes its result, fences, and counts itself done;
// the block that counts last reads every block's result.
__global__ void lastBlockSums(int* data) {
    unsigned* done = reinterpret_cast<unsigned*>(&data[0]);
    int* results = &data[1];
    __shared__ bool isLastBlockDone;
    if (threadIdx.x == 0) {
        results[blockIdx.x] = int(blockIdx.x);
        __threadfence();
        const unsigned value = atomicInc(done, gridDim.x);
        isLastBlockDone = value == gridDim.x - 1;
    }
    __syncthreads();
    if (isLastBlockDone && threadIdx.x == 0) {
        int total = 0;
        for (unsigned b = 0; b < gridDim.x; ++b)
            total += results[b];
        data[63] = total;
    }
}

// A plain write among atomic updates of the same element.
__global__ void writeAmongAtomics(int* data) {
    if (threadIdx.x == 5)
        data[0] = 0;  // race: a plain write among the others' atomicAdd
    else
        atomicAdd(&data[0], 1);
}

TEST(RaceCheck, AtomicsAndTheGuidesIdiomsGiveNoReportAPlainWriteAmongAtomicsDoes) {
#ifndef __SANITIZE_THREAD__
    GTEST_SKIP() << "only the race-checking build can see it";
#endif
    const RaceCase cases[] = {
        {"atomics alone", [](int* d) { countTogether<<<dim3(24), dim3(64)>>>(d); }, nullptr},
        {"compare-and-swap loop", [](int* d) { sumByCompareAndSwap<<<dim3(24), dim3(64)>>>(d); }, nullptr},
        {"last block", [](int* d) { lastBlockSums<<<dim3(60), dim3(32)>>>(d); }, nullptr},
        {"plain write among atomics", [](int* d) { writeAmongAtomics<<<dim3(1), dim3(32)>>>(d); },
         "a plain write among the others' atomicAdd"},
    };
    expectReports(cases);
}

}  // namespace
