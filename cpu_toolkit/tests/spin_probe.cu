// A kernel whose thread 0 waits for a flag that thread 1 of its block sets: on a GPU both run at
// once, here a block's threads run one after another until one reaches a barrier, so thread 1
// never comes. With the argument after-barrier, the same wait follows a barrier, from which the
// threads run from one meeting to the next; with any other argument or none, it comes at once.
// Prints the launch's error and the next call's, for the watchdog's test.

#include <cstdio>
#include <cstring>

namespace {

__device__ void waitForThread1(volatile int* flag) {
    if (threadIdx.x == 0)
        while (*flag == 0) {
        }
    if (threadIdx.x == 1)
        *flag = 1;
}

__global__ void waitForFlag(volatile int* flag) { waitForThread1(flag); }

__global__ void waitForFlagAfterBarrier(volatile int* flag) {
    __syncthreads();
    waitForThread1(flag);
}

}  // namespace

int main(int argc, char** argv) {
    int* flag = nullptr;
    const int zero = 0;
    cudaMalloc(&flag, sizeof zero);
    cudaMemcpy(flag, &zero, sizeof zero, cudaMemcpyHostToDevice);
    if (argc > 1 && std::strcmp(argv[1], "after-barrier") == 0)
        waitForFlagAfterBarrier<<<dim3(1), dim3(32)>>>(flag);
    else
        waitForFlag<<<dim3(1), dim3(32)>>>(flag);
    const cudaError_t launched = cudaGetLastError();
    int value = 0;
    std::printf("%d %d\n", int(launched), int(cudaMemcpy(&value, flag, sizeof value, cudaMemcpyDeviceToHost)));
    return 0;
}
