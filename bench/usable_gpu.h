// The benchmarks' start-up check: without a GPU that runs kernels there is nothing to time, and
// their checks of results would report differences that are not there.
#pragma once

#include <cuda_runtime.h>

#include <iostream>

// False, with the message that the tests skip on, when there is no usable GPU.
inline bool usableGpu(const char* benchmarked) {
    if (cudaDeviceSynchronize() == cudaSuccess)
        return true;
    std::cerr << "ERROR: No usable GPU: " << benchmarked << " cannot be benchmarked" << std::endl;
    return false;
}
