// Thread block clusters as the programming guide shows them: a histogram whose bins are spread over
// the shared memory of a cluster's blocks, each thread adding to the bin in whichever block holds
// it, launched by cudaLaunchKernelEx with a cluster dimension; and a kernel whose clusters
// __cluster_dims__ gives, which sums each cluster's blocks through distributed shared memory. Both
// are checked against the CPU.
#include <cooperative_groups.h>
#include <cuda_runtime.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace cg = cooperative_groups;

#define CHECK(call)                                                                      \
    do {                                                                                 \
        cudaError_t err = (call);                                                        \
        if (err != cudaSuccess) {                                                        \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, cudaGetErrorString(err)); \
            exit(EXIT_FAILURE);                                                          \
        }                                                                                \
    } while (0)

#define THREADS 128
#define CLUSTER_SIZE 4

__global__ void clusterHistogram(int* bins, int nbins, int binsPerBlock, const int* __restrict__ input,
                                 size_t count) {
    extern __shared__ int smem[];
    cg::cluster_group cluster = cg::this_cluster();
    const int tid = cg::this_grid().thread_rank();

    for (int i = threadIdx.x; i < binsPerBlock; i += blockDim.x)
        smem[i] = 0;
    // Every block's bins are zero before any block adds to them.
    cluster.sync();

    for (size_t i = tid; i < count; i += blockDim.x * gridDim.x) {
        int bin = input[i];
        if (bin < 0)
            bin = 0;
        if (bin >= nbins)
            bin = nbins - 1;
        const int rank = bin / binsPerBlock;
        const int offset = bin % binsPerBlock;
        int* remote = cluster.map_shared_rank(smem, rank);
        atomicAdd(remote + offset, 1);
    }
    // No block leaves while others may still add to its bins.
    cluster.sync();

    int* local = bins + (blockIdx.x / cluster.num_blocks()) * nbins + cluster.block_rank() * binsPerBlock;
    for (int i = threadIdx.x; i < binsPerBlock; i += blockDim.x)
        local[i] = smem[i];
}

// Each cluster's first block adds up the first values of the cluster's blocks.
__global__ void __cluster_dims__(2, 1, 1) clusterFirstSums(const int* input, int* sums) {
    __shared__ int first;
    cg::cluster_group cluster = cg::this_cluster();
    if (threadIdx.x == 0)
        first = input[blockIdx.x * blockDim.x];
    cluster.sync();
    if (cluster.block_rank() == 0 && threadIdx.x == 0) {
        int sum = 0;
        for (unsigned r = 0; r < cluster.num_blocks(); ++r)
            sum += *cluster.map_shared_rank(&first, r);
        sums[blockIdx.x / cluster.num_blocks()] = sum;
    }
    cluster.sync();
}

int main() {
    int supported = 0;
    CHECK(cudaDeviceGetAttribute(&supported, cudaDevAttrClusterLaunch, 0));
    if (!supported) {
        printf("cluster_histogram: the device cannot launch clusters: WAIVED\n");
        return 0;
    }
    const int nbins = 64, binsPerBlock = nbins / CLUSTER_SIZE, blocks = 16;
    const size_t count = 100000;
    std::vector<int> input(count);
    for (size_t i = 0; i < count; ++i)
        input[i] = int((i * 2654435761u) % (nbins + 8)) - 4;

    int *dInput, *dBins, *dSums;
    const int clusters = blocks / CLUSTER_SIZE;
    CHECK(cudaMalloc(&dInput, count * sizeof(int)));
    CHECK(cudaMalloc(&dBins, clusters * nbins * sizeof(int)));
    CHECK(cudaMalloc(&dSums, blocks / 2 * sizeof(int)));
    CHECK(cudaMemcpy(dInput, input.data(), count * sizeof(int), cudaMemcpyHostToDevice));

    cudaLaunchConfig_t config = {};
    config.gridDim = blocks;
    config.blockDim = THREADS;
    config.dynamicSmemBytes = binsPerBlock * sizeof(int);
    cudaLaunchAttribute attribute[1];
    attribute[0].id = cudaLaunchAttributeClusterDimension;
    attribute[0].val.clusterDim.x = CLUSTER_SIZE;
    attribute[0].val.clusterDim.y = 1;
    attribute[0].val.clusterDim.z = 1;
    config.attrs = attribute;
    config.numAttrs = 1;

    int activeClusters = 0;
    CHECK(cudaOccupancyMaxActiveClusters(&activeClusters, clusterHistogram, &config));
    printf("up to %d clusters of %d blocks at once\n", activeClusters, CLUSTER_SIZE);
    CHECK(cudaLaunchKernelEx(&config, clusterHistogram, dBins, nbins, binsPerBlock, dInput, count));
    clusterFirstSums<<<blocks, THREADS>>>(dInput, dSums);
    CHECK(cudaGetLastError());

    std::vector<int> bins(clusters * nbins), sums(blocks / 2);
    CHECK(cudaMemcpy(bins.data(), dBins, bins.size() * sizeof(int), cudaMemcpyDeviceToHost));
    CHECK(cudaMemcpy(sums.data(), dSums, sums.size() * sizeof(int), cudaMemcpyDeviceToHost));

    // The clusters' histograms together are the whole input's.
    std::vector<int> gold(nbins, 0), total(nbins, 0);
    for (size_t i = 0; i < count; ++i)
        ++gold[input[i] < 0 ? 0 : input[i] >= nbins ? nbins - 1 : input[i]];
    for (int c = 0; c < clusters; ++c)
        for (int b = 0; b < nbins; ++b)
            total[b] += bins[c * nbins + b];
    bool passed = total == gold;
    for (int c = 0; c < blocks / 2; ++c)
        passed = passed && sums[c] == input[2 * c * THREADS] + input[(2 * c + 1) * THREADS];

    CHECK(cudaFree(dInput));
    CHECK(cudaFree(dBins));
    CHECK(cudaFree(dSums));
    printf("cluster_histogram: %s\n", passed ? "PASSED" : "FAILED");
    return passed ? EXIT_SUCCESS : EXIT_FAILURE;
}
