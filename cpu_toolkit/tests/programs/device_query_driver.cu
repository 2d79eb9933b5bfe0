// A device query through the driver API, as sample collections write one, then a round trip: a
// buffer of cuMemAlloc filled with cuMemsetD32 and cuMemcpyHtoD, scaled by a kernel on a stream of
// cuStreamCreate, copied back with cuMemcpyDtoHAsync and timed with driver events. Built with
// -lcuda; prints PASSED or FAILED, and the status says the same.
#include <cuda.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#define checkCuErrors(call)                                                                     \
    do {                                                                                        \
        CUresult err = (call);                                                                  \
        if (err != CUDA_SUCCESS) {                                                              \
            const char* name = NULL;                                                            \
            cuGetErrorName(err, &name);                                                         \
            fprintf(stderr, "Driver API error %s (%d) at %s:%d\n", name, (int)err, __FILE__, __LINE__); \
            exit(EXIT_FAILURE);                                                                 \
        }                                                                                       \
    } while (0)

__global__ void scale(float* data, float factor, int n) {
    int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        data[i] *= factor;
}

static int queryDevices() {
    int driverVersion = 0, deviceCount = 0;
    checkCuErrors(cuDriverGetVersion(&driverVersion));
    checkCuErrors(cuDeviceGetCount(&deviceCount));
    printf("CUDA Driver Version: %d.%d, %d device(s)\n", driverVersion / 1000, (driverVersion % 100) / 10,
           deviceCount);
    for (int dev = 0; dev < deviceCount; ++dev) {
        CUdevice device;
        checkCuErrors(cuDeviceGet(&device, dev));
        char name[256];
        checkCuErrors(cuDeviceGetName(name, sizeof(name), device));
        int major = 0, minor = 0, multiProcessors = 0, clockKHz = 0, warp = 0, maxThreads = 0;
        checkCuErrors(cuDeviceGetAttribute(&major, CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MAJOR, device));
        checkCuErrors(cuDeviceGetAttribute(&minor, CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MINOR, device));
        checkCuErrors(cuDeviceGetAttribute(&multiProcessors, CU_DEVICE_ATTRIBUTE_MULTIPROCESSOR_COUNT, device));
        checkCuErrors(cuDeviceGetAttribute(&clockKHz, CU_DEVICE_ATTRIBUTE_CLOCK_RATE, device));
        checkCuErrors(cuDeviceGetAttribute(&warp, CU_DEVICE_ATTRIBUTE_WARP_SIZE, device));
        checkCuErrors(cuDeviceGetAttribute(&maxThreads, CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_BLOCK, device));
        size_t totalMem = 0;
        checkCuErrors(cuDeviceTotalMem(&totalMem, device));
        printf("Device %d: \"%s\"\n", dev, name);
        printf("  CUDA Capability Major/Minor version number:    %d.%d\n", major, minor);
        printf("  Total amount of global memory:                 %llu MBytes\n",
               (unsigned long long)(totalMem >> 20));
        printf("  Multiprocessors:                               %d\n", multiProcessors);
        printf("  GPU Max Clock rate:                            %.0f MHz\n", clockKHz * 1e-3f);
        printf("  Warp size:                                     %d\n", warp);
        printf("  Maximum number of threads per block:           %d\n", maxThreads);
        if (warp != 32 || maxThreads < 32 || totalMem == 0)
            return 0;
    }
    return deviceCount;
}

int main() {
    checkCuErrors(cuInit(0));
    if (queryDevices() < 1) {
        printf("FAILED\n");
        return EXIT_FAILURE;
    }

    CUdevice device;
    CUcontext context;
    checkCuErrors(cuDeviceGet(&device, 0));
    checkCuErrors(cuDevicePrimaryCtxRetain(&context, device));
    checkCuErrors(cuCtxSetCurrent(context));

    const int n = 1 << 16;
    std::vector<float> host(n), result(n);
    for (int i = 0; i < n; ++i)
        host[i] = (float)(i % 251) * 0.5f;
    CUdeviceptr d_data, d_ones;
    checkCuErrors(cuMemAlloc(&d_data, n * sizeof(float)));
    checkCuErrors(cuMemAlloc(&d_ones, n * sizeof(float)));
    checkCuErrors(cuMemsetD32(d_ones, 0x3f800000u, n));  // the bits of 1.0f
    checkCuErrors(cuMemcpyHtoD(d_data, host.data(), n * sizeof(float)));

    CUstream stream;
    CUevent start, stop;
    checkCuErrors(cuStreamCreate(&stream, CU_STREAM_NON_BLOCKING));
    checkCuErrors(cuEventCreate(&start, CU_EVENT_DEFAULT));
    checkCuErrors(cuEventCreate(&stop, CU_EVENT_DEFAULT));
    checkCuErrors(cuEventRecord(start, stream));
    scale<<<(n + 255) / 256, 256, 0, stream>>>((float*)d_data, 3.0f, n);
    checkCuErrors(cuMemcpyDtoDAsync(d_ones, d_data, n / 2 * sizeof(float), stream));
    checkCuErrors(cuMemcpyDtoHAsync(result.data(), d_ones, n * sizeof(float), stream));
    checkCuErrors(cuEventRecord(stop, stream));
    checkCuErrors(cuStreamSynchronize(stream));
    float ms = 0;
    checkCuErrors(cuEventElapsedTime(&ms, start, stop));

    int errors = 0;
    for (int i = 0; i < n; ++i) {
        const float expected = i < n / 2 ? host[i] * 3.0f : 1.0f;
        if (result[i] != expected && errors++ < 5)
            fprintf(stderr, "element %d: %f, expected %f\n", i, result[i], expected);
    }
    printf("Round trip of %d floats: %.3f ms\n", n, ms);

    checkCuErrors(cuEventDestroy(start));
    checkCuErrors(cuEventDestroy(stop));
    checkCuErrors(cuStreamDestroy(stream));
    checkCuErrors(cuMemFree(d_data));
    checkCuErrors(cuMemFree(d_ones));
    checkCuErrors(cuDevicePrimaryCtxRelease(device));
    printf("%s\n", errors == 0 ? "PASSED" : "FAILED");
    return errors == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
