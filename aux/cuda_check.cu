#include "cuda_check.h"

#include <cuda_runtime.h>

#include <cstdlib>
#include <iostream>

std::string prev_file = "";
int prev_line = 0;

void cuda_check(std::string file, int line) {
    const cudaError_t error = cudaGetLastError();
    if (error == cudaSuccess) {
        prev_file = file;
        prev_line = line;
        return;
    }
    std::cout << std::endl;
    std::cout << file << ", line " << line << ": " << cudaGetErrorString(error) << " (" << int(error) << ")"
              << std::endl;
    if (prev_line > 0)
        std::cout << "Previous CUDA call:" << std::endl << prev_file << ", line " << prev_line << std::endl;
    std::exit(1);
}
