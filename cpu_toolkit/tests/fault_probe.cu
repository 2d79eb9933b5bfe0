// Calls each runtime operation in the order of a GPU pass and prints what each returned,
// so that tests can see CPU_RUNTIME_FAIL pick out one call.
#include "launch.h"

#include <iostream>

namespace {

__global__ void addOne(float* data, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        data[i] += 1.0f;
}

void report(const char* operation, cudaError_t result) {
    std::cout << operation << " " << int(result) << std::endl;
}

}  // namespace

int main() {
    const int n = 100;
    float host[n] = {};
    float* device = nullptr;
    report("synchronize", cudaDeviceSynchronize());
    report("malloc", cudaMalloc(&device, sizeof host));
    report("memcpy", cudaMemcpy(device, host, sizeof host, cudaMemcpyHostToDevice));
    cudaGetLastError();
    LAUNCH_KERNEL(addOne, dim3(4), dim3(32), device, n);
    report("launch", cudaGetLastError());
    report("memcpy", cudaMemcpy(host, device, sizeof host, cudaMemcpyDeviceToHost));
    report("synchronize", cudaDeviceSynchronize());
    report("free", cudaFree(device));
    float sum = 0;
    for (float v : host)
        sum += v;
    std::cout << "sum " << sum << std::endl;
    return 0;
}
