// A course's exercise on the driver API: a matrix in pitched memory of cuMemAllocPitch, uploaded
// with cuMemcpy2D, transposed by a kernel on a stream of the highest priority, its border cleared
// with cuMemsetD2D32Async, downloaded with cuMemcpy2DAsync; a flag written and awaited by stream
// memory operations, and a callback, mark the stream's end. Built with -lcuda; the result is
// checked against a plain loop: prints PASSED or FAILED, and the status says the same.
#include <cuda.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#define checkCuErrors(call)                                                                         \
    do {                                                                                            \
        CUresult err = (call);                                                                      \
        if (err != CUDA_SUCCESS) {                                                                  \
            const char* name = NULL;                                                                \
            cuGetErrorName(err, &name);                                                             \
            fprintf(stderr, "Driver API error %s (%d) at %s:%d\n", name, (int)err, __FILE__, __LINE__); \
            exit(EXIT_FAILURE);                                                                     \
        }                                                                                           \
    } while (0)

const int TILE = 16;

__global__ void transpose(float* out, size_t outPitch, const float* in, size_t inPitch, int rows, int cols) {
    __shared__ float tile[TILE][TILE + 1];
    int x = blockIdx.x * TILE + threadIdx.x;
    int y = blockIdx.y * TILE + threadIdx.y;
    if (x < cols && y < rows)
        tile[threadIdx.y][threadIdx.x] = ((const float*)((const char*)in + y * inPitch))[x];
    __syncthreads();
    x = blockIdx.y * TILE + threadIdx.x;
    y = blockIdx.x * TILE + threadIdx.y;
    if (x < rows && y < cols)
        ((float*)((char*)out + y * outPitch))[x] = tile[threadIdx.x][threadIdx.y];
}

static void CUDA_CB streamDone(CUstream, CUresult status, void* userData) {
    *(CUresult*)userData = status;
}

int main() {
    checkCuErrors(cuInit(0));
    CUdevice device;
    CUcontext context;
    checkCuErrors(cuDeviceGet(&device, 0));
    checkCuErrors(cuCtxCreate(&context, NULL, CU_CTX_SCHED_AUTO, device));
    size_t stackBytes = 0;
    checkCuErrors(cuCtxGetLimit(&stackBytes, CU_LIMIT_STACK_SIZE));
    printf("Stack per GPU thread: %zu bytes\n", stackBytes);

    const int rows = 100, cols = 70;
    std::vector<float> host(rows * cols), result(cols * rows);
    for (int i = 0; i < rows * cols; ++i)
        host[i] = (float)(i % 97) - 20.0f;

    CUdeviceptr d_in, d_out, d_flag;
    size_t inPitch, outPitch;
    checkCuErrors(cuMemAllocPitch(&d_in, &inPitch, cols * sizeof(float), rows, sizeof(float)));
    checkCuErrors(cuMemAllocPitch(&d_out, &outPitch, rows * sizeof(float), cols, sizeof(float)));
    checkCuErrors(cuMemAlloc(&d_flag, sizeof(cuuint32_t)));
    checkCuErrors(cuMemsetD32(d_flag, 0, 1));

    CUDA_MEMCPY2D upload = {};
    upload.srcMemoryType = CU_MEMORYTYPE_HOST;
    upload.srcHost = host.data();
    upload.srcPitch = cols * sizeof(float);
    upload.dstMemoryType = CU_MEMORYTYPE_DEVICE;
    upload.dstDevice = d_in;
    upload.dstPitch = inPitch;
    upload.WidthInBytes = cols * sizeof(float);
    upload.Height = rows;
    checkCuErrors(cuMemcpy2D(&upload));

    int leastPriority, greatestPriority;
    checkCuErrors(cuCtxGetStreamPriorityRange(&leastPriority, &greatestPriority));
    CUstream stream;
    checkCuErrors(cuStreamCreateWithPriority(&stream, CU_STREAM_NON_BLOCKING, greatestPriority));

    dim3 block(TILE, TILE), grid((cols + TILE - 1) / TILE, (rows + TILE - 1) / TILE);
    transpose<<<grid, block, 0, stream>>>((float*)d_out, outPitch, (const float*)d_in, inPitch, rows, cols);
    // The first and last rows of the transpose are cleared: 0.0f has all bits 0.
    checkCuErrors(cuMemsetD2D32Async(d_out, (cols - 1) * outPitch, 0, rows, 2, stream));

    CUDA_MEMCPY2D download = {};
    download.srcMemoryType = CU_MEMORYTYPE_DEVICE;
    download.srcDevice = d_out;
    download.srcPitch = outPitch;
    download.dstMemoryType = CU_MEMORYTYPE_HOST;
    download.dstHost = result.data();
    download.dstPitch = rows * sizeof(float);
    download.WidthInBytes = rows * sizeof(float);
    download.Height = cols;
    checkCuErrors(cuMemcpy2DAsync(&download, stream));
    checkCuErrors(cuStreamWriteValue32(stream, d_flag, 1, CU_STREAM_WRITE_VALUE_DEFAULT));
    checkCuErrors(cuStreamWaitValue32(stream, d_flag, 1, CU_STREAM_WAIT_VALUE_EQ));
    CUresult callbackStatus = CUDA_ERROR_UNKNOWN;
    checkCuErrors(cuStreamAddCallback(stream, streamDone, &callbackStatus, 0));
    checkCuErrors(cuStreamSynchronize(stream));

    int errors = callbackStatus == CUDA_SUCCESS ? 0 : 1;
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const float expected = c == 0 || c == cols - 1 ? 0.0f : host[r * cols + c];
            if (result[c * rows + r] != expected && errors++ < 5)
                fprintf(stderr, "element (%d, %d): %f, expected %f\n", c, r, result[c * rows + r], expected);
        }
    printf("Transposed %d x %d floats, pitches %zu and %zu bytes\n", rows, cols, inPitch, outPitch);

    checkCuErrors(cuStreamDestroy(stream));
    checkCuErrors(cuMemFree(d_in));
    checkCuErrors(cuMemFree(d_out));
    checkCuErrors(cuMemFree(d_flag));
    checkCuErrors(cuCtxDestroy(context));
    printf("%s\n", errors == 0 ? "PASSED" : "FAILED");
    return errors == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
