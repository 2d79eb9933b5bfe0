// Texture sampling through the driver API, as a course's exercise writes it: an image in a CUDA
// array made by cuArray3DCreate and filled by cuMemcpy2D, a texture object over it, and a kernel,
// launched by cuLaunchKernel on its CUfunction, that writes the image transposed (point sampling)
// and halved (linear filtering between four texels) into buffers of cuMemAllocAsync. Its
// CUfunction comes from cudaGetFuncBySymbol, given the kernel's address. Built with
// -lcuda; prints PASSED or FAILED, and the status says the same.
#include <cuda.h>
#include <cuda_runtime.h>

#include <cmath>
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

const int WIDTH = 48;
const int HEIGHT = 32;

// out[x][y] = image[y][x] at texel centres; half[y][x] = the mean of the 2x2 texels at (2x, 2y).
__global__ void sampleImage(CUtexObject point, CUtexObject linear, float* transposed, float* halved) {
    int x = blockIdx.x * blockDim.x + threadIdx.x;
    int y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x < WIDTH && y < HEIGHT)
        transposed[x * HEIGHT + y] = tex2D<float>(point, x + 0.5f, y + 0.5f);
    if (x < WIDTH / 2 && y < HEIGHT / 2)
        halved[y * (WIDTH / 2) + x] = tex2D<float>(linear, 2.0f * x + 1.0f, 2.0f * y + 1.0f);
}

static CUtexObject textureOf(CUarray array, CUfilter_mode filter) {
    CUDA_RESOURCE_DESC resource = {};
    resource.resType = CU_RESOURCE_TYPE_ARRAY;
    resource.res.array.hArray = array;
    CUDA_TEXTURE_DESC texture = {};
    texture.addressMode[0] = texture.addressMode[1] = CU_TR_ADDRESS_MODE_CLAMP;
    texture.filterMode = filter;
    CUtexObject object = 0;
    checkCuErrors(cuTexObjectCreate(&object, &resource, &texture, NULL));
    return object;
}

int main() {
    checkCuErrors(cuInit(0));
    CUdevice device;
    checkCuErrors(cuDeviceGet(&device, 0));
    CUcontext context;
    checkCuErrors(cuDevicePrimaryCtxRetain(&context, device));
    checkCuErrors(cuCtxSetCurrent(context));

    std::vector<float> image(WIDTH * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            image[y * WIDTH + x] = std::sin(0.3f * x) * std::cos(0.2f * y) + 0.01f * (x + y);

    CUDA_ARRAY3D_DESCRIPTOR descriptor = {};
    descriptor.Width = WIDTH;
    descriptor.Height = HEIGHT;
    descriptor.Format = CU_AD_FORMAT_FLOAT;
    descriptor.NumChannels = 1;
    CUarray array;
    checkCuErrors(cuArray3DCreate(&array, &descriptor));
    CUDA_MEMCPY2D upload = {};
    upload.srcMemoryType = CU_MEMORYTYPE_HOST;
    upload.srcHost = image.data();
    upload.srcPitch = WIDTH * sizeof(float);
    upload.dstMemoryType = CU_MEMORYTYPE_ARRAY;
    upload.dstArray = array;
    upload.WidthInBytes = WIDTH * sizeof(float);
    upload.Height = HEIGHT;
    checkCuErrors(cuMemcpy2D(&upload));
    CUtexObject point = textureOf(array, CU_TR_FILTER_MODE_POINT);
    CUtexObject linear = textureOf(array, CU_TR_FILTER_MODE_LINEAR);

    CUstream stream;
    checkCuErrors(cuStreamCreate(&stream, CU_STREAM_NON_BLOCKING));
    CUdeviceptr transposed, halved;
    checkCuErrors(cuMemAllocAsync(&transposed, WIDTH * HEIGHT * sizeof(float), stream));
    checkCuErrors(cuMemAllocAsync(&halved, WIDTH * HEIGHT / 4 * sizeof(float), stream));

    // The kernel's attributes, then its CUfunction, by its address.
    cudaFuncAttributes attributes;
    cudaFunction_t function;
    if (cudaFuncGetAttributes(&attributes, sampleImage) != cudaSuccess ||
        cudaGetFuncBySymbol(&function, (const void*)sampleImage) != cudaSuccess) {
        fprintf(stderr, "the kernel's attributes or its function are not known\n");
        return EXIT_FAILURE;
    }
    printf("sampleImage: up to %d threads a block\n", attributes.maxThreadsPerBlock);
    void* params[] = {&point, &linear, &transposed, &halved};
    checkCuErrors(cuLaunchKernel(function, (WIDTH + 15) / 16, (HEIGHT + 15) / 16, 1, 16, 16, 1, 0, stream, params,
                                 NULL));
    std::vector<float> gotTransposed(WIDTH * HEIGHT), gotHalved(WIDTH * HEIGHT / 4);
    checkCuErrors(cuMemcpyDtoHAsync(gotTransposed.data(), transposed, gotTransposed.size() * sizeof(float), stream));
    checkCuErrors(cuMemcpyDtoHAsync(gotHalved.data(), halved, gotHalved.size() * sizeof(float), stream));
    checkCuErrors(cuMemFreeAsync(transposed, stream));
    checkCuErrors(cuMemFreeAsync(halved, stream));
    checkCuErrors(cuStreamSynchronize(stream));

    int errors = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            errors += gotTransposed[x * HEIGHT + y] != image[y * WIDTH + x];
    for (int y = 0; y < HEIGHT / 2; ++y)
        for (int x = 0; x < WIDTH / 2; ++x) {
            const float* row = &image[2 * y * WIDTH + 2 * x];
            float mean = 0.25f * (row[0] + row[1] + row[WIDTH] + row[WIDTH + 1]);
            errors += std::fabs(gotHalved[y * (WIDTH / 2) + x] - mean) > 1e-5f;
        }

    checkCuErrors(cuTexObjectDestroy(point));
    checkCuErrors(cuTexObjectDestroy(linear));
    checkCuErrors(cuArrayDestroy(array));
    checkCuErrors(cuStreamDestroy(stream));
    checkCuErrors(cuDevicePrimaryCtxRelease(device));
    printf("%s: %d of %d samples wrong\n", errors == 0 ? "PASSED" : "FAILED", errors, WIDTH * HEIGHT * 5 / 4);
    return errors == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
