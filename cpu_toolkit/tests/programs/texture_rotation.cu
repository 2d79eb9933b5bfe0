// Rotates an image through a texture: normalised coordinates that wrap, bilinear filtering by the
// texture unit, the result written through a surface into a second CUDA array. Checks the result
// against a CPU gold and prints PASSED or FAILED, which is also its exit status.
#include <cuda_runtime.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#define CHECK(call)                                                                                \
    do {                                                                                           \
        cudaError_t error_ = (call);                                                               \
        if (error_ != cudaSuccess) {                                                               \
            std::fprintf(stderr, "%s:%d: %s: %s\n", __FILE__, __LINE__, #call,                     \
                         cudaGetErrorString(error_));                                              \
            std::exit(EXIT_FAILURE);                                                               \
        }                                                                                          \
    } while (0)

const int width = 128;
const int height = 96;
const float angle = 0.5f;             // radians
const float maxEpsilonError = 5e-3f;  // the texture unit's weights have 8 fractional bits

// Each thread reads the source at its pixel turned by `theta` about the centre.
__global__ void rotate(cudaSurfaceObject_t output, cudaTextureObject_t input, int w, int h, float theta) {
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= w || y >= h)
        return;
    const float u = (float)x / (float)w - 0.5f;
    const float v = (float)y / (float)h - 0.5f;
    const float tu = u * cosf(theta) - v * sinf(theta) + 0.5f;
    const float tv = v * cosf(theta) + u * sinf(theta) + 0.5f;
    surf2Dwrite(tex2D<float>(input, tu, tv), output, x * (int)sizeof(float), y);
}

// Bilinear interpolation at full precision, addresses wrapped.
float goldSample(const std::vector<float>& image, float u, float v) {
    const float x = u * width - 0.5f, y = v * height - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float a = x - fx, b = y - fy;
    const auto texel = [&](int i, int j) {
        i = ((i % width) + width) % width;
        j = ((j % height) + height) % height;
        return image[j * width + i];
    };
    const int i = (int)fx, j = (int)fy;
    return (1 - a) * (1 - b) * texel(i, j) + a * (1 - b) * texel(i + 1, j) + (1 - a) * b * texel(i, j + 1) +
           a * b * texel(i + 1, j + 1);
}

int main() {
    std::vector<float> source(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            source[y * width + x] = 0.5f + 0.25f * sinf(x * 0.11f) + 0.25f * cosf(y * 0.07f + x * 0.03f);

    const cudaChannelFormatDesc channelDesc = cudaCreateChannelDesc(32, 0, 0, 0, cudaChannelFormatKindFloat);
    cudaArray_t inputArray, outputArray;
    CHECK(cudaMallocArray(&inputArray, &channelDesc, width, height));
    CHECK(cudaMallocArray(&outputArray, &channelDesc, width, height, cudaArraySurfaceLoadStore));
    const size_t rowBytes = width * sizeof(float);
    CHECK(cudaMemcpy2DToArray(inputArray, 0, 0, source.data(), rowBytes, rowBytes, height, cudaMemcpyHostToDevice));

    cudaResourceDesc inputResource = {};
    inputResource.resType = cudaResourceTypeArray;
    inputResource.res.array.array = inputArray;
    cudaTextureDesc texDesc = {};
    texDesc.addressMode[0] = cudaAddressModeWrap;
    texDesc.addressMode[1] = cudaAddressModeWrap;
    texDesc.filterMode = cudaFilterModeLinear;
    texDesc.readMode = cudaReadModeElementType;
    texDesc.normalizedCoords = 1;
    cudaTextureObject_t texture = 0;
    CHECK(cudaCreateTextureObject(&texture, &inputResource, &texDesc, NULL));

    cudaResourceDesc outputResource = {};
    outputResource.resType = cudaResourceTypeArray;
    outputResource.res.array.array = outputArray;
    cudaSurfaceObject_t surface = 0;
    CHECK(cudaCreateSurfaceObject(&surface, &outputResource));

    const dim3 block(16, 16);
    const dim3 grid((width + block.x - 1) / block.x, (height + block.y - 1) / block.y);
    rotate<<<grid, block>>>(surface, texture, width, height, angle);
    CHECK(cudaGetLastError());
    CHECK(cudaDeviceSynchronize());

    std::vector<float> result(width * height);
    CHECK(cudaMemcpy2DFromArray(result.data(), rowBytes, outputArray, 0, 0, rowBytes, height, cudaMemcpyDeviceToHost));

    float maxError = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = (float)x / (float)width - 0.5f;
            const float v = (float)y / (float)height - 0.5f;
            const float tu = u * cosf(angle) - v * sinf(angle) + 0.5f;
            const float tv = v * cosf(angle) + u * sinf(angle) + 0.5f;
            maxError = std::fmax(maxError, std::fabs(result[y * width + x] - goldSample(source, tu, tv)));
        }

    CHECK(cudaDestroySurfaceObject(surface));
    CHECK(cudaDestroyTextureObject(texture));
    CHECK(cudaFreeArray(inputArray));
    CHECK(cudaFreeArray(outputArray));

    const bool passed = maxError <= maxEpsilonError;
    std::printf("texture_rotation: largest difference from the gold %g: %s\n", maxError, passed ? "PASSED" : "FAILED");
    return passed ? EXIT_SUCCESS : EXIT_FAILURE;
}
