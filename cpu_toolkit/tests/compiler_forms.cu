// Kernels whose outcome the host compiler's optimisations must not change, built by the toolkit's
// nvcc with each host compiler at each level (compiler_forms_test.cpp): `compiler_forms <case>`
// runs one and prints the error its launch ended with and whether its results are right.
#include <cstdio>
#include <cstring>

namespace {

constexpr int threads = 64;
constexpr int rounds = 20;

__global__ void storeThroughNull(int* p) { p[threadIdx.x] = 1; }  // fault: a store through null

// The condition depends on the thread and not on the loop: unswitching would make a loop of each
// value, with barriers of its own.
__global__ void conditionInvariantInTheLoop(int* out, int n) {
    __shared__ int tile[threads];
    const bool odd = threadIdx.x & 1;
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        if (odd)
            sum += 3 * i;
        else
            sum -= i;
        tile[threadIdx.x] = sum;
        __syncthreads();
        sum += tile[(threadIdx.x + 1) % threads];
        __syncthreads();
    }
    out[threadIdx.x] = sum;
}

// The end of the loop's body joins paths that depend on the thread: path splitting would copy it,
// barrier and all, onto each path.
__global__ void barrierWherePathsJoin(int* out, int n) {
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        int v = out[(threadIdx.x + i) % threads];
        if (v > 100)
            v = 1;
        sum = sum * v + i;
        __syncthreads();
    }
    out[threadIdx.x] = sum;
}

// Two barriers, however close: threads that wait at different ones diverge.
__global__ void barriersOnOneLine(int* out) {
    if (threadIdx.x & 1) __syncthreads(); else __syncthreads();  // divergence
    out[threadIdx.x] = 1;
}

// Lanes of a warp meet at any call of the same warp function, merged into one or not.
__global__ void lanesMeetApart(int* out) {
    __shared__ int tile[threads];
    const int t = int(threadIdx.x);
    tile[t] = out[t];
    if (t & 1) __syncwarp(); else __syncwarp();
    int v = tile[t ^ 1];
    if (t & 2)
        v += __shfl_xor_sync(0xffffffff, v, 4);
    else
        v -= __shfl_xor_sync(0xffffffff, v, 4);
    out[t] = v;
}

// The tutorials' guard: threads past the end return, and count as arrived at the barrier.
__global__ void threadsPastTheEndReturn(int* out, int n) {
    __shared__ int tile[threads];
    const int t = int(threadIdx.x);
    if (t >= n)
        return;
    tile[t] = out[t];
    __syncthreads();
    out[t] = tile[n - 1 - t];
}

// The references: the same steps in plain loops, a round of all threads at a time.
void conditionInvariantReference(int* out, int n) {
    int sum[threads] = {}, tile[threads];
    for (int i = 0; i < n; ++i) {
        for (int t = 0; t < threads; ++t)
            tile[t] = sum[t] += t & 1 ? 3 * i : -i;
        for (int t = 0; t < threads; ++t)
            sum[t] += tile[(t + 1) % threads];
    }
    memcpy(out, sum, sizeof sum);
}

void pathsJoinReference(int* data, int n) {
    int sum[threads] = {};
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < n; ++i)
            sum[t] = sum[t] * (data[(t + i) % threads] > 100 ? 1 : data[(t + i) % threads]) + i;
    memcpy(data, sum, sizeof sum);
}

void lanesMeetApartReference(int* data) {
    int v[threads];
    for (int t = 0; t < threads; ++t)
        v[t] = data[t ^ 1];
    for (int t = 0; t < threads; ++t)
        data[t] = t & 2 ? v[t] + v[t ^ 4] : v[t] - v[t ^ 4];
}

void pastTheEndReference(int* data, int n) {
    int tile[threads];
    memcpy(tile, data, sizeof tile);
    for (int t = 0; t < n; ++t)
        data[t] = tile[n - 1 - t];
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = argc == 2 ? argv[1] : "";
    int* device = nullptr;
    int initial[threads], expected[threads], result[threads];
    for (int t = 0; t < threads; ++t)
        expected[t] = initial[t] = t * 5;
    cudaMalloc(&device, sizeof initial);
    cudaMemcpy(device, initial, sizeof initial, cudaMemcpyHostToDevice);
    if (!strcmp(name, "null")) {
        storeThroughNull<<<1, 4>>>(nullptr);
    } else if (!strcmp(name, "invariant")) {
        conditionInvariantInTheLoop<<<1, threads>>>(device, rounds);
        conditionInvariantReference(expected, rounds);
    } else if (!strcmp(name, "join")) {
        barrierWherePathsJoin<<<1, threads>>>(device, 3);  // few rounds: the products stay small
        pathsJoinReference(expected, 3);
    } else if (!strcmp(name, "warp-apart")) {
        lanesMeetApart<<<1, threads>>>(device);
        lanesMeetApartReference(expected);
    } else if (!strcmp(name, "past-the-end")) {
        threadsPastTheEndReturn<<<1, threads>>>(device, threads - 19);
        pastTheEndReference(expected, threads - 19);
    } else if (!strcmp(name, "one-line")) {
        barriersOnOneLine<<<1, threads>>>(device);
    } else {
        fprintf(stderr, "ERROR: no case '%s'\n", name);
        return 2;
    }
    cudaError_t error = cudaDeviceSynchronize();
    if (error == cudaSuccess)
        error = cudaGetLastError();
    const bool copied = cudaMemcpy(result, device, sizeof result, cudaMemcpyDeviceToHost) == cudaSuccess;
    printf("%s %s\n", cudaGetErrorName(error), copied && !memcmp(result, expected, sizeof result) ? "right" : "wrong");
    return 0;
}
