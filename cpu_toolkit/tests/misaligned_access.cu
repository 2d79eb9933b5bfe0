// Misaligned accesses in kernels: an int at an odd address, a float4 at a 4-byte offset. Built with
// the alignment check (-Xcompiler -fsanitize=alignment) and run as `misaligned_access checked`, each
// ends its launch with cudaErrorMisalignedAddress, kept until cudaDeviceReset as a fault is, and an
// aligned access does not; without the check the processor makes them all, and nothing fails.
#include <cstdio>
#include <cstring>

__global__ void readOddInt(const char* bytes, int* out) {
    out[threadIdx.x] = *reinterpret_cast<const int*>(bytes + 1 + 4 * threadIdx.x);
}

__global__ void readFloat4AtFourBytes(const float* in, float* out) {
    const float4* v = reinterpret_cast<const float4*>(in + 1);
    out[threadIdx.x] = v->x + v->w;
}

__global__ void copyAligned(const float* in, float* out) { out[threadIdx.x] = in[threadIdx.x]; }

int main(int argc, char** argv) {
    const bool checked = argc > 1 && std::strcmp(argv[1], "checked") == 0;
    const cudaError_t fault = checked ? cudaErrorMisalignedAddress : cudaSuccess;
    int wrong = 0;
    for (int kernel = 0; kernel < 2; ++kernel) {
        float *in = nullptr, *out = nullptr;
        cudaMalloc(&in, 1024);
        cudaMalloc(&out, 1024);
        if (kernel == 0)
            readOddInt<<<4, 32>>>(reinterpret_cast<const char*>(in), reinterpret_cast<int*>(out));
        else
            readFloat4AtFourBytes<<<4, 32>>>(in, out);
        wrong += cudaDeviceSynchronize() != fault;
        copyAligned<<<1, 32>>>(in, out);
        wrong += cudaDeviceSynchronize() != fault;  // kept
        cudaDeviceReset();
        cudaMalloc(&in, 1024);
        cudaMalloc(&out, 1024);
        copyAligned<<<1, 32>>>(in, out);
        wrong += cudaDeviceSynchronize() != cudaSuccess;
        cudaFree(in);
        cudaFree(out);
    }
    std::printf("%d wrong\n", wrong);
    return wrong != 0;
}
