// A kernel whose thread 0 waits for a flag that thread 1 of its block sets: on a GPU both run at
// once, here a block's threads run one after another until one reaches a barrier, so thread 1
// never comes. Prints the launch's error and the next call's, for the watchdog's test.

#include <cstdio>

namespace {

__global__ void waitForFlag(volatile int* flag) {
    if (threadIdx.x == 0)
        while (*flag == 0) {
        }
    if (threadIdx.x == 1)
        *flag = 1;
}

}  // namespace

int main() {
    int* flag = nullptr;
    const int zero = 0;
    cudaMalloc(&flag, sizeof zero);
    cudaMemcpy(flag, &zero, sizeof zero, cudaMemcpyHostToDevice);
    waitForFlag<<<dim3(1), dim3(32)>>>(flag);
    const cudaError_t launched = cudaGetLastError();
    int value = 0;
    std::printf("%d %d\n", int(launched), int(cudaMemcpy(&value, flag, sizeof value, cudaMemcpyDeviceToHost)));
    return 0;
}
