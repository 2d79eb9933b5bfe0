// The programs' first step on its own: wait for the GPU and check that it answered.
#include "aux.h"

#include <iostream>

int main() {
    cudaDeviceSynchronize();
    cuda_check(__FILE__, __LINE__);
    std::cout << "GPU ready" << std::endl;
    return 0;
}
