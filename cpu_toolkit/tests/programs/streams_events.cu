// Overlapping copies and kernels with streams, timed with events, as CUDA courses write it: the
// data in chunks, each chunk's upload, kernel and download queued on a stream of its own, from
// pinned host memory; a host check.
#include <cstdio>
#include <cstdlib>
#include <cmath>

#define CHECK(call)                                                                         \
    do {                                                                                    \
        cudaError_t err = (call);                                                           \
        if (err != cudaSuccess) {                                                           \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, cudaGetErrorString(err));    \
            exit(1);                                                                        \
        }                                                                                   \
    } while (0)

__global__ void saxpy(float a, const float* x, float* y, int n) {
    int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        y[i] = a * x[i] + y[i];
}

int main() {
    const int nStreams = 4;
    const int n = 1 << 20;
    const int chunk = n / nStreams;
    const size_t chunkBytes = chunk * sizeof(float);
    const float a = 2.5f;

    float *h_x, *h_y;
    CHECK(cudaMallocHost((void**)&h_x, n * sizeof(float)));
    CHECK(cudaMallocHost((void**)&h_y, n * sizeof(float)));
    for (int i = 0; i < n; ++i) {
        h_x[i] = (float)(i % 1000) / 1000.0f;
        h_y[i] = (float)(i % 7);
    }
    float *d_x, *d_y;
    CHECK(cudaMalloc(&d_x, n * sizeof(float)));
    CHECK(cudaMalloc(&d_y, n * sizeof(float)));

    cudaStream_t streams[nStreams];
    for (int s = 0; s < nStreams; ++s)
        CHECK(cudaStreamCreate(&streams[s]));
    cudaEvent_t start, stop, uploaded[nStreams];
    CHECK(cudaEventCreate(&start));
    CHECK(cudaEventCreate(&stop));
    for (int s = 0; s < nStreams; ++s)
        CHECK(cudaEventCreateWithFlags(&uploaded[s], cudaEventDisableTiming));

    CHECK(cudaEventRecord(start, 0));
    const int threads = 256;
    const int blocks = (chunk + threads - 1) / threads;
    for (int s = 0; s < nStreams; ++s) {
        const int offset = s * chunk;
        CHECK(cudaMemcpyAsync(d_x + offset, h_x + offset, chunkBytes, cudaMemcpyHostToDevice, streams[s]));
        CHECK(cudaMemcpyAsync(d_y + offset, h_y + offset, chunkBytes, cudaMemcpyHostToDevice, streams[s]));
        CHECK(cudaEventRecord(uploaded[s], streams[s]));
        CHECK(cudaStreamWaitEvent(streams[s], uploaded[s], 0));
        saxpy<<<blocks, threads, 0, streams[s]>>>(a, d_x + offset, d_y + offset, chunk);
        CHECK(cudaGetLastError());
        CHECK(cudaMemcpyAsync(h_y + offset, d_y + offset, chunkBytes, cudaMemcpyDeviceToHost, streams[s]));
    }
    CHECK(cudaEventRecord(stop, 0));
    for (int s = 0; s < nStreams; ++s)
        CHECK(cudaStreamSynchronize(streams[s]));
    CHECK(cudaEventSynchronize(stop));
    float ms = 0;
    CHECK(cudaEventElapsedTime(&ms, start, stop));

    int errors = 0;
    for (int i = 0; i < n; ++i) {
        const float expected = a * ((float)(i % 1000) / 1000.0f) + (float)(i % 7);
        if (fabsf(h_y[i] - expected) > 1e-5f * fabsf(expected) + 1e-6f) {
            if (errors < 5)
                fprintf(stderr, "element %d: %f, expected %f\n", i, h_y[i], expected);
            ++errors;
        }
    }
    printf("%d streams, %d elements: %.3f ms\n", nStreams, n, ms);

    for (int s = 0; s < nStreams; ++s) {
        CHECK(cudaEventDestroy(uploaded[s]));
        CHECK(cudaStreamDestroy(streams[s]));
    }
    CHECK(cudaEventDestroy(start));
    CHECK(cudaEventDestroy(stop));
    CHECK(cudaFree(d_x));
    CHECK(cudaFree(d_y));
    CHECK(cudaFreeHost(h_x));
    CHECK(cudaFreeHost(h_y));
    if (errors != 0 || ms < 0) {
        printf("Test FAILED\n");
        return 1;
    }
    printf("Test PASSED\n");
    return 0;
}
