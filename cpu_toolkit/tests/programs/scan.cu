// An exclusive prefix sum of the usual course shape: each block scans twice its thread count of
// elements in shared memory by the work-efficient up-sweep and down-sweep, whose barriers stand in
// loops around conditions on the thread's index; the blocks' sums are scanned by one block and
// added to every element.
#include <cstdio>
#include <vector>

constexpr int threads = 256;
constexpr int perBlock = 2 * threads;

__global__ void blockScan(const int* in, int* out, int* blockSums) {
    __shared__ int temp[perBlock];
    const int thid = threadIdx.x;
    const int base = blockIdx.x * perBlock;
    temp[2 * thid] = in[base + 2 * thid];
    temp[2 * thid + 1] = in[base + 2 * thid + 1];
    int offset = 1;
    for (int d = perBlock / 2; d > 0; d >>= 1) {
        __syncthreads();
        if (thid < d) {
            const int ai = offset * (2 * thid + 1) - 1, bi = offset * (2 * thid + 2) - 1;
            temp[bi] += temp[ai];
        }
        offset *= 2;
    }
    if (thid == 0) {
        blockSums[blockIdx.x] = temp[perBlock - 1];
        temp[perBlock - 1] = 0;
    }
    for (int d = 1; d < perBlock; d *= 2) {
        offset >>= 1;
        __syncthreads();
        if (thid < d) {
            const int ai = offset * (2 * thid + 1) - 1, bi = offset * (2 * thid + 2) - 1;
            const int t = temp[ai];
            temp[ai] = temp[bi];
            temp[bi] += t;
        }
    }
    __syncthreads();
    out[base + 2 * thid] = temp[2 * thid];
    out[base + 2 * thid + 1] = temp[2 * thid + 1];
}

__global__ void addBlockSums(int* out, const int* scannedSums) {
    out[blockIdx.x * perBlock + threadIdx.x] += scannedSums[blockIdx.x];
    out[blockIdx.x * perBlock + threads + threadIdx.x] += scannedSums[blockIdx.x];
}

int main() {
    const int blocks = 24, n = blocks * perBlock;
    std::vector<int> h(n), result(n);
    for (int i = 0; i < n; ++i)
        h[i] = (i * 37) % 11 - 5;
    int *in, *out, *sums, *scannedSums, *total;
    cudaMalloc(&in, n * sizeof(int));
    cudaMalloc(&out, n * sizeof(int));
    cudaMalloc(&sums, perBlock * sizeof(int));
    cudaMalloc(&scannedSums, perBlock * sizeof(int));
    cudaMalloc(&total, sizeof(int));
    cudaMemset(sums, 0, perBlock * sizeof(int));
    cudaMemcpy(in, h.data(), n * sizeof(int), cudaMemcpyHostToDevice);
    blockScan<<<blocks, threads>>>(in, out, sums);
    blockScan<<<1, threads>>>(sums, scannedSums, total);
    addBlockSums<<<blocks, threads>>>(out, scannedSums);
    cudaMemcpy(result.data(), out, n * sizeof(int), cudaMemcpyDeviceToHost);
    int sum = 0, wrong = 0;
    for (int i = 0; i < n; ++i) {
        wrong += result[i] != sum;
        sum += h[i];
    }
    printf("%d of %d prefix sums wrong: %s\n", wrong, n, cudaGetErrorString(cudaGetLastError()));
    return wrong == 0 ? 0 : 1;
}
