// Block matching as sample collections write it: the device is picked as their helper header
// picks it (the most cores times clock rate among the devices whose compute mode lets programs
// use them), a kernel finds for each 4-pixel row of a reference image the best shift in a search
// image by SIMD sums of absolute differences read through the read-only cache, and scores it by a
// dot product of packed bytes; a stream callback reports when the work is done, and a kernel that
// spins for 10 ms of the device's cycles tells the clock's speed. Host checks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#define checkCudaErrors(call)                                                                   \
    do {                                                                                        \
        cudaError_t err = (call);                                                               \
        if (err != cudaSuccess) {                                                               \
            fprintf(stderr, "CUDA error at %s:%d: %s\n", __FILE__, __LINE__, cudaGetErrorName(err)); \
            exit(EXIT_FAILURE);                                                                 \
        }                                                                                       \
    } while (0)

// Cores per multiprocessor by compute capability, as the helper header tabulates them.
inline int convertSMVer2Cores(int major, int minor) {
    const struct {
        int sm;
        int cores;
    } table[] = {{0x70, 64}, {0x72, 64}, {0x75, 64}, {0x80, 64}, {0x86, 128}, {0x87, 128}, {0x89, 128},
                 {0x90, 128}, {0xa0, 128}, {0xc0, 128}, {-1, -1}};
    for (int i = 0; table[i].sm != -1; ++i)
        if (table[i].sm == ((major << 4) + minor))
            return table[i].cores;
    return 128;
}

// The device with the most cores times clock rate, passing over those no program may use.
inline int gpuGetMaxGflopsDeviceId() {
    int deviceCount = 0;
    checkCudaErrors(cudaGetDeviceCount(&deviceCount));
    int best = -1;
    unsigned long long bestPerf = 0;
    for (int device = 0; device < deviceCount; ++device) {
        int computeMode = -1, major = 0, minor = 0, multiProcessors = 0, clockRate = 0;
        checkCudaErrors(cudaDeviceGetAttribute(&computeMode, cudaDevAttrComputeMode, device));
        checkCudaErrors(cudaDeviceGetAttribute(&major, cudaDevAttrComputeCapabilityMajor, device));
        checkCudaErrors(cudaDeviceGetAttribute(&minor, cudaDevAttrComputeCapabilityMinor, device));
        checkCudaErrors(cudaDeviceGetAttribute(&multiProcessors, cudaDevAttrMultiProcessorCount, device));
        checkCudaErrors(cudaDeviceGetAttribute(&clockRate, cudaDevAttrClockRate, device));
        if (computeMode == cudaComputeModeProhibited)
            continue;
        const unsigned long long perf =
            (unsigned long long)multiProcessors * convertSMVer2Cores(major, minor) * clockRate;
        if (perf > bestPerf) {
            bestPerf = perf;
            best = device;
        }
    }
    if (best < 0) {
        fprintf(stderr, "gpuGetMaxGflopsDeviceId() CUDA error: all devices have compute mode prohibited.\n");
        exit(EXIT_FAILURE);
    }
    return best;
}

const int kWidth = 64;   // pixels per row, four to a word
const int kRows = 256;
const int kShifts = 8;   // the search image is kWidth + 4 * kShifts pixels wide

// For each row: the shift (in words) whose 4-pixel words of the search image differ least from
// the reference row, and the dot product of the two rows at that shift.
__global__ void matchRows(const unsigned int* reference, const unsigned int* search, int* bestShift, int* score) {
    const int row = blockIdx.x * blockDim.x + threadIdx.x;
    if (row >= kRows)
        return;
    const int words = kWidth / 4;
    const unsigned int* ref = reference + row * words;
    const unsigned int* img = search + row * (words + kShifts);
    unsigned int bestSad = 0xffffffffu;
    int best = 0;
    for (int shift = 0; shift <= kShifts; ++shift) {
        unsigned int sad = 0;
        for (int w = 0; w < words; ++w)
            sad += __vsadu4(__ldg(ref + w), __ldg(img + shift + w));
        if (sad < bestSad) {
            bestSad = sad;
            best = shift;
        }
    }
    unsigned int dot = 0;
    for (int w = 0; w < words; ++w)
        dot = __dp4a(__ldg(ref + w), __ldg(img + best + w), dot);
    bestShift[row] = best;
    score[row] = (int)dot;
}

// Spins until clock_count cycles have passed, as the samples' clock_block does.
__global__ void clockBlock(clock_t* d_o, clock_t clock_count) {
    unsigned int start_clock = (unsigned int)clock();
    clock_t clock_offset = 0;
    while (clock_offset < clock_count) {
        unsigned int end_clock = (unsigned int)clock();
        clock_offset = (clock_t)(end_clock - start_clock);
    }
    d_o[0] = clock_offset;
}

void CUDART_CB workDone(cudaStream_t, cudaError_t status, void* data) {
    *(int*)data = status == cudaSuccess ? 1 : -1;
}

int main() {
    const int device = gpuGetMaxGflopsDeviceId();
    checkCudaErrors(cudaSetDevice(device));
    int clockRate = 0;
    checkCudaErrors(cudaDeviceGetAttribute(&clockRate, cudaDevAttrClockRate, device));

    // A search image of random bytes, and the reference rows cut from it at a known shift.
    const int words = kWidth / 4;
    std::vector<unsigned int> search(kRows * (words + kShifts)), reference(kRows * words);
    std::vector<int> expectedShift(kRows);
    unsigned int seed = 2027;
    for (unsigned int& w : search) {
        seed = seed * 1103515245u + 12345u;
        w = seed;
    }
    for (int row = 0; row < kRows; ++row) {
        expectedShift[row] = (row * 5) % (kShifts + 1);
        memcpy(&reference[row * words], &search[row * (words + kShifts) + expectedShift[row]], words * 4);
    }

    unsigned int *d_reference, *d_search;
    int *d_shift, *d_score;
    clock_t* d_clocks;
    checkCudaErrors(cudaMalloc(&d_reference, reference.size() * 4));
    checkCudaErrors(cudaMalloc(&d_search, search.size() * 4));
    checkCudaErrors(cudaMalloc(&d_shift, kRows * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_score, kRows * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_clocks, sizeof(clock_t)));
    cudaStream_t stream;
    checkCudaErrors(cudaStreamCreate(&stream));
    checkCudaErrors(
        cudaMemcpyAsync(d_reference, reference.data(), reference.size() * 4, cudaMemcpyHostToDevice, stream));
    checkCudaErrors(cudaMemcpyAsync(d_search, search.data(), search.size() * 4, cudaMemcpyHostToDevice, stream));
    matchRows<<<kRows / 64, 64, 0, stream>>>(d_reference, d_search, d_shift, d_score);
    checkCudaErrors(cudaGetLastError());
    // 10 ms of the device's cycles: clockRate is in kHz.
    const clock_t spinCycles = (clock_t)10 * clockRate;
    clockBlock<<<1, 1, 0, stream>>>(d_clocks, spinCycles);
    checkCudaErrors(cudaGetLastError());
    volatile int done = 0;
    checkCudaErrors(cudaStreamAddCallback(stream, workDone, (void*)&done, 0));
    checkCudaErrors(cudaStreamSynchronize(stream));

    std::vector<int> shift(kRows), score(kRows);
    clock_t spun = 0;
    checkCudaErrors(cudaMemcpy(shift.data(), d_shift, kRows * sizeof(int), cudaMemcpyDeviceToHost));
    checkCudaErrors(cudaMemcpy(score.data(), d_score, kRows * sizeof(int), cudaMemcpyDeviceToHost));
    checkCudaErrors(cudaMemcpy(&spun, d_clocks, sizeof spun, cudaMemcpyDeviceToHost));

    int matched = 0;
    for (int row = 0; row < kRows; ++row) {
        int dot = 0;
        const unsigned char* r = (const unsigned char*)&reference[row * words];
        for (int b = 0; b < kWidth; ++b)
            dot += r[b] * r[b];
        if (shift[row] == expectedShift[row] && score[row] == dot)
            ++matched;
    }
    printf("device %d: %d of %d rows matched, the callback %s, spun %.1f ms of cycles\n", device, matched, kRows,
           done == 1 ? "came" : "did not come", (double)spun / clockRate);
    const bool passed = matched == kRows && done == 1 && spun >= spinCycles;

    checkCudaErrors(cudaStreamDestroy(stream));
    checkCudaErrors(cudaFree(d_reference));
    checkCudaErrors(cudaFree(d_search));
    checkCudaErrors(cudaFree(d_shift));
    checkCudaErrors(cudaFree(d_score));
    checkCudaErrors(cudaFree(d_clocks));
    printf(passed ? "Test passed\n" : "Test FAILED\n");
    return passed ? EXIT_SUCCESS : EXIT_FAILURE;
}
