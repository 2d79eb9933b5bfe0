// A kernel whose thread 0 waits for a flag that thread 1 of its block sets: on a GPU both run at
// once, here a block's threads run one after another until one reaches a barrier, so thread 1
// never comes. With the argument after-barrier, the same wait follows a barrier, from which the
// threads run from one meeting to the next; with late-thread, thread 3 waits there for thread 5,
// after threads 0 to 2 have returned; with any other argument or none, it comes at once. Prints
// the launch's error and the next call's, for the watchdog's test.

#include <cstdio>
#include <cstring>

namespace {

__device__ void waitForThread(volatile int* flag, unsigned waiter, unsigned setter) {
    if (threadIdx.x == waiter)
        while (*flag == 0) {
        }
    if (threadIdx.x == setter)
        *flag = 1;
}

__global__ void waitForFlag(volatile int* flag) { waitForThread(flag, 0, 1); }

__global__ void waitForFlagAfterBarrier(volatile int* flag, unsigned waiter, unsigned setter) {
    __syncthreads();
    waitForThread(flag, waiter, setter);
}

}  // namespace

int main(int argc, char** argv) {
    int* flag = nullptr;
    const int zero = 0;
    cudaMalloc(&flag, sizeof zero);
    cudaMemcpy(flag, &zero, sizeof zero, cudaMemcpyHostToDevice);
    const char* form = argc > 1 ? argv[1] : "";
    if (std::strcmp(form, "after-barrier") == 0)
        waitForFlagAfterBarrier<<<dim3(1), dim3(32)>>>(flag, 0, 1);
    else if (std::strcmp(form, "late-thread") == 0)
        waitForFlagAfterBarrier<<<dim3(1), dim3(32)>>>(flag, 3, 5);
    else
        waitForFlag<<<dim3(1), dim3(32)>>>(flag);
    const cudaError_t launched = cudaGetLastError();
    int value = 0;
    std::printf("%d %d\n", int(launched), int(cudaMemcpy(&value, flag, sizeof value, cudaMemcpyDeviceToHost)));
    return 0;
}
