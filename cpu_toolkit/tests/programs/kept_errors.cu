// What a kernel's fault does to the calls after it, and what fork() does, as CUDA courses show it:
// a kernel that writes through a pointer nobody set ends with an illegal address, and every later
// call returns that error until cudaDeviceReset(); a child process of fork() cannot use CUDA,
// while its parent goes on.
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#define EXPECT(call, expected)                                                                   \
    do {                                                                                         \
        cudaError_t err = (call);                                                                \
        if (err != (expected)) {                                                                 \
            fprintf(stderr, "%s:%d: %s returned %s, not %s\n", __FILE__, __LINE__, #call,        \
                    cudaGetErrorName(err), cudaGetErrorName(expected));                          \
            exit(1);                                                                             \
        }                                                                                        \
    } while (0)

// Each thread writes its index into the first element of its row.
__global__ void fillRows(int** rows, int n) {
    int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        rows[i][0] = i;
}

__global__ void square(int* data, int n) {
    int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        data[i] = i * i;
}

// Squares 0..n-1 on the device and checks them on the host.
void squareAndCheck(const char* when) {
    const int n = 1000;
    int* d_data;
    EXPECT(cudaMalloc(&d_data, n * sizeof(int)), cudaSuccess);
    square<<<(n + 255) / 256, 256>>>(d_data, n);
    EXPECT(cudaGetLastError(), cudaSuccess);
    int h_data[n];
    EXPECT(cudaMemcpy(h_data, d_data, sizeof h_data, cudaMemcpyDeviceToHost), cudaSuccess);
    for (int i = 0; i < n; ++i)
        if (h_data[i] != i * i) {
            fprintf(stderr, "%s: element %d is %d\n", when, i, h_data[i]);
            exit(1);
        }
    EXPECT(cudaFree(d_data), cudaSuccess);
}

int main() {
    const int n = 64;
    int** d_rows;  // the row pointers are never set: all null
    int* d_data;
    EXPECT(cudaMalloc(&d_rows, n * sizeof(int*)), cudaSuccess);
    EXPECT(cudaMemset(d_rows, 0, n * sizeof(int*)), cudaSuccess);
    EXPECT(cudaMalloc(&d_data, n * sizeof(int)), cudaSuccess);
    cudaStream_t stream;
    cudaEvent_t event;
    EXPECT(cudaStreamCreate(&stream), cudaSuccess);
    EXPECT(cudaEventCreate(&event), cudaSuccess);
    int h_data[n] = {};

    fillRows<<<1, n>>>(d_rows, n);
    EXPECT(cudaDeviceSynchronize(), cudaErrorIllegalAddress);
    // The context is broken: every call returns the error, also those that only queue work.
    EXPECT(cudaMemset(d_data, 0, sizeof h_data), cudaErrorIllegalAddress);
    EXPECT(cudaMemsetAsync(d_data, 0, sizeof h_data, stream), cudaErrorIllegalAddress);
    EXPECT(cudaMemcpy2D(d_data, 16, h_data, 16, 16, 4, cudaMemcpyHostToDevice), cudaErrorIllegalAddress);
    EXPECT(cudaStreamSynchronize(stream), cudaErrorIllegalAddress);
    EXPECT(cudaEventRecord(event, stream), cudaErrorIllegalAddress);
    EXPECT(cudaEventSynchronize(event), cudaErrorIllegalAddress);
    EXPECT(cudaGetLastError(), cudaErrorIllegalAddress);
    EXPECT(cudaGetLastError(), cudaErrorIllegalAddress);  // not cleared: it stays
    EXPECT(cudaDeviceReset(), cudaSuccess);
    squareAndCheck("after the reset");

    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        int* d_child;
        EXPECT(cudaMalloc(&d_child, sizeof(int)), cudaErrorInitializationError);
        square<<<1, 1>>>(d_child, 1);
        EXPECT(cudaGetLastError(), cudaErrorInitializationError);
        exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "the child failed\n");
        return 1;
    }
    squareAndCheck("in the parent after the fork");
    printf("kept errors and fork: passed\n");
    return 0;
}
