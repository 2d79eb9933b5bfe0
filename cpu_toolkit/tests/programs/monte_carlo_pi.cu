// Monte Carlo pi as cuRAND's samples write it: each thread draws points from its own Philox
// subsequence (the device API), and the host API fills a buffer with the coordinates of as many
// points; both estimates must be close to pi. Links -lcurand.
#include <cstdio>
#include <cstdlib>

#include <curand.h>
#include <curand_kernel.h>

#define CHECK(call)                                                                      \
    do {                                                                                 \
        cudaError_t err = (call);                                                        \
        if (err != cudaSuccess) {                                                        \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, cudaGetErrorString(err)); \
            exit(1);                                                                     \
        }                                                                                \
    } while (0)
#define CURAND_CHECK(call)                                                        \
    do {                                                                          \
        curandStatus_t status = (call);                                           \
        if (status != CURAND_STATUS_SUCCESS) {                                    \
            fprintf(stderr, "%s:%d: cuRAND error %d\n", __FILE__, __LINE__, (int)status); \
            exit(1);                                                              \
        }                                                                         \
    } while (0)

const int threads = 256, blocks = 64, pointsPerThread = 1024;

__global__ void setupStates(curandStatePhilox4_32_10_t* states, unsigned long long seed) {
    int id = blockIdx.x * blockDim.x + threadIdx.x;
    curand_init(seed, id, 0, &states[id]);
}

__global__ void countInsideWithStates(curandStatePhilox4_32_10_t* states, unsigned int* inside) {
    int id = blockIdx.x * blockDim.x + threadIdx.x;
    curandStatePhilox4_32_10_t state = states[id];
    unsigned int count = 0;
    for (int i = 0; i < pointsPerThread; i += 2) {
        float4 xy = curand_uniform4(&state);
        count += (xy.x * xy.x + xy.y * xy.y <= 1.0f) + (xy.z * xy.z + xy.w * xy.w <= 1.0f);
    }
    states[id] = state;
    atomicAdd(inside, count);
}

__global__ void countInsideOfPoints(const float* coordinates, int points, unsigned int* inside) {
    int id = blockIdx.x * blockDim.x + threadIdx.x;
    unsigned int count = 0;
    for (int i = id; i < points; i += gridDim.x * blockDim.x) {
        float x = coordinates[2 * i], y = coordinates[2 * i + 1];
        count += x * x + y * y <= 1.0f;
    }
    atomicAdd(inside, count);
}

static double estimate(unsigned int* d_inside, int points) {
    unsigned int inside = 0;
    CHECK(cudaMemcpy(&inside, d_inside, sizeof inside, cudaMemcpyDeviceToHost));
    return 4.0 * inside / points;
}

int main() {
    const int points = threads * blocks * pointsPerThread;
    curandStatePhilox4_32_10_t* d_states;
    unsigned int* d_inside;
    float* d_coordinates;
    CHECK(cudaMalloc((void**)&d_states, threads * blocks * sizeof *d_states));
    CHECK(cudaMalloc((void**)&d_inside, 2 * sizeof *d_inside));
    CHECK(cudaMalloc((void**)&d_coordinates, 2 * points * sizeof *d_coordinates));
    CHECK(cudaMemset(d_inside, 0, 2 * sizeof *d_inside));

    setupStates<<<blocks, threads>>>(d_states, 1234);
    countInsideWithStates<<<blocks, threads>>>(d_states, d_inside);
    CHECK(cudaGetLastError());

    curandGenerator_t generator;
    CURAND_CHECK(curandCreateGenerator(&generator, CURAND_RNG_PSEUDO_DEFAULT));
    CURAND_CHECK(curandSetPseudoRandomGeneratorSeed(generator, 1234ULL));
    CURAND_CHECK(curandGenerateUniform(generator, d_coordinates, 2 * points));
    countInsideOfPoints<<<blocks, threads>>>(d_coordinates, points, d_inside + 1);
    CHECK(cudaGetLastError());

    double devicePi = estimate(d_inside, points), hostPi = estimate(d_inside + 1, points);
    printf("pi: %.5f by the device API, %.5f by the host API, of %d points each\n", devicePi, hostPi, points);
    CURAND_CHECK(curandDestroyGenerator(generator));
    CHECK(cudaFree(d_states));
    CHECK(cudaFree(d_inside));
    CHECK(cudaFree(d_coordinates));
    if (devicePi < 3.13 || devicePi > 3.153 || hostPi < 3.13 || hostPi > 3.153) {
        fprintf(stderr, "An estimate is far from pi\n");
        return 1;
    }
    return 0;
}
