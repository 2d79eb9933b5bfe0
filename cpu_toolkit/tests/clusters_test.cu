// Thread block clusters and launches with attributes: a reduction through distributed shared
// memory against a plain loop, the places __cluster_dims__ may stand, each block's place in its
// cluster against the grid's arithmetic, the cluster's barrier ordering rounds of writes and reads
// across blocks, the cluster sizes a GPU refuses with their codes, cudaLaunchKernelEx with each
// attribute, the occupancy of clusters, and the stream and context calls that come with launch
// attributes. The faults of clusters are in kernel_faults_test.cu.
#include <gtest/gtest.h>

#include <cooperative_groups.h>

#include <numeric>
#include <vector>

namespace cg = cooperative_groups;

namespace {

constexpr int threads = 64;

template <typename T>
struct DeviceArray {
    explicit DeviceArray(std::size_t n) : count(n) {
        EXPECT_EQ(cudaMalloc(&data, n * sizeof(T)), cudaSuccess);
        EXPECT_EQ(cudaMemset(data, 0, n * sizeof(T)), cudaSuccess);
    }
    DeviceArray(const std::vector<T>& values) : DeviceArray(values.size()) {
        EXPECT_EQ(cudaMemcpy(data, values.data(), count * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
    }
    ~DeviceArray() { cudaFree(data); }
    std::vector<T> download() const {
        std::vector<T> values(count);
        EXPECT_EQ(cudaMemcpy(values.data(), data, count * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
        return values;
    }
    std::size_t count;
    T* data = nullptr;
};

// Each block sums its part of `in` in shared memory; block 0 of each cluster then adds the sums of
// the others, read from their shared memory, and writes the cluster's sum. The parameter is const,
// so that a launch with a float* converts it: the launch still finds the kernel's clusters.
__global__ void __cluster_dims__(4, 1, 1) clusterSums(const float* in, float* out) {
    __shared__ float blockSum[threads];
    const cg::cluster_group cluster = cg::this_cluster();
    blockSum[threadIdx.x] = in[blockIdx.x * blockDim.x + threadIdx.x];
    __syncthreads();
    for (unsigned half = threads / 2; half > 0; half /= 2) {
        if (threadIdx.x < half)
            blockSum[threadIdx.x] += blockSum[threadIdx.x + half];
        __syncthreads();
    }
    cluster.sync();
    if (cluster.block_rank() == 0 && threadIdx.x == 0) {
        float sum = 0;
        for (unsigned r = 0; r < cluster.num_blocks(); ++r)
            sum += *cluster.map_shared_rank(&blockSum[0], int(r));
        out[blockIdx.x / cluster.num_blocks()] = sum;
    }
    cluster.sync();  // the others' shared memory stays theirs until block 0 has read it
}

TEST(Clusters, AReductionThroughDistributedSharedMemoryGivesThePlainLoopsSums) {
    const int blocks = 32, clusterBlocks = 4;
    std::vector<float> values(blocks * threads);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = float(i % 97);
    DeviceArray<float> in(values), out(blocks / clusterBlocks);
    clusterSums<<<blocks, threads>>>(in.data, out.data);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<float> sums = out.download();
    for (int c = 0; c < blocks / clusterBlocks; ++c) {
        const auto first = values.begin() + c * clusterBlocks * threads;
        EXPECT_EQ(sums[c], std::accumulate(first, first + clusterBlocks * threads, 0.0f)) << "cluster " << c;
    }
    cudaFuncAttributes attributes{};
    ASSERT_EQ(cudaFuncGetAttributes(&attributes, clusterSums), cudaSuccess);
    EXPECT_EQ(attributes.requiredClusterWidth, 4);
    EXPECT_EQ(attributes.requiredClusterHeight, 1);
    EXPECT_EQ(attributes.requiredClusterDepth, 1);
}

// Where __cluster_dims__ may stand: in a namespace, on one of two overloads, on a declaration
// before the definition (with a default argument), on a template, whose instances may have
// clusters of their own. Each block's first thread writes its cluster's size.
__device__ void writeClusterSize(unsigned* out, unsigned scale = 1) {
    if (threadIdx.x == 0)
        out[blockIdx.x + gridDim.x * blockIdx.y] = scale * cg::this_cluster().num_blocks();
}
namespace clustered {
__global__ void __cluster_dims__(2) inNamespace(unsigned* out) { writeClusterSize(out); }
}  // namespace clustered
__global__ void overloaded(unsigned* out) { writeClusterSize(out); }
__cluster_dims__(4, 1, 1) __global__ void overloaded(unsigned* out, int) { writeClusterSize(out); }
__global__ void __cluster_dims__(2, 2) declaredFirst(unsigned* out, unsigned scale = 1);
__global__ void declaredFirst(unsigned* out, unsigned scale) { writeClusterSize(out, scale); }
template <unsigned N, typename T = unsigned>
__global__ void __cluster_dims__(N, 1, 1) templated(T* out) { writeClusterSize(out); }
template <typename... Ts>
__global__ void __cluster_dims__(2) variadic(unsigned* out, Ts...) { writeClusterSize(out); }

TEST(Clusters, EachKernelsClusterDimsReachItsLaunches) {
    struct Case {
        const char* what;
        void (*launch)(unsigned*);
        unsigned blocks, clusterBlocks;
    } cases[] = {
        {"in a namespace", [](unsigned* d) { clustered::inNamespace<<<4, 32>>>(d); }, 4, 2},
        {"the overload without", [](unsigned* d) { overloaded<<<4, 32>>>(d); }, 4, 1},
        {"the overload with", [](unsigned* d) { overloaded<<<4, 32>>>(d, 1); }, 4, 4},
        {"on a declaration", [](unsigned* d) { declaredFirst<<<dim3(2, 2), 32>>>(d); }, 4, 4},
        {"a template's instance", [](unsigned* d) { templated<4><<<8, 32>>>(d); }, 8, 4},
        {"another instance", [](unsigned* d) { templated<8><<<8, 32>>>(d); }, 8, 8},
        {"a variadic template's deduced instance", [](unsigned* d) { variadic<<<4, 32>>>(d, 1, 2.0); }, 4, 2},
    };
    for (const Case& c : cases) {
        DeviceArray<unsigned> out(c.blocks);
        c.launch(out.data);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess) << c.what;
        EXPECT_EQ(out.download(), std::vector<unsigned>(c.blocks, c.clusterBlocks)) << c.what;
    }
}

// What a block's threads see of their cluster and of the grid in clusters, one record per thread.
struct Place {
    unsigned blockRank, numBlocks, threadRank, numThreads, sharedRank;
    dim3 blockIndex, dimBlocks, clusterIndex, dimClusters;
};

__global__ void recordPlace(Place* places) {
    __shared__ int marker;
    const cg::cluster_group cluster = cg::this_cluster();
    const cg::grid_group grid = cg::this_grid();
    const unsigned block = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
    places[block * blockDim.x + threadIdx.x] =
        Place{cluster.block_rank(),         cluster.num_blocks(),  cluster.thread_rank(),
              cluster.num_threads(),        cluster.query_shared_rank(&marker), cluster.block_index(),
              cluster.dim_blocks(),         grid.cluster_index(),  grid.dim_clusters()};
}

void expectEqual(dim3 a, dim3 b, const char* what) {
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
    EXPECT_EQ(a.z, b.z) << what;
}

cudaLaunchAttribute clusterAttribute(dim3 c) {
    cudaLaunchAttribute a{};
    a.id = cudaLaunchAttributeClusterDimension;
    a.val.clusterDim.x = c.x;
    a.val.clusterDim.y = c.y;
    a.val.clusterDim.z = c.z;
    return a;
}

TEST(Clusters, EachBlockKnowsItsPlaceInItsClusterAndTheGridOfClusters) {
    ASSERT_EQ(cudaFuncSetAttribute(recordPlace, cudaFuncAttributeNonPortableClusterSizeAllowed, 1), cudaSuccess);
    struct Case {
        dim3 grid, cluster;
    } cases[] = {
        {{4, 2, 1}, {1, 1, 1}}, {{8, 1, 1}, {2, 1, 1}}, {{4, 4, 2}, {2, 2, 2}},
        {{8, 3, 1}, {4, 1, 1}}, {{16, 2, 1}, {8, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cluster " << c.cluster.x << "x" << c.cluster.y << "x" << c.cluster.z);
        const dim3 g = c.grid, k = c.cluster;
        const unsigned blockThreads = 32, blocks = g.x * g.y * g.z, size = k.x * k.y * k.z;
        DeviceArray<Place> places(blocks * blockThreads);
        cudaLaunchAttribute attribute = clusterAttribute(k);
        const cudaLaunchConfig_t config{g, dim3(blockThreads), 0, nullptr, &attribute, 1};
        ASSERT_EQ(cudaLaunchKernelEx(&config, recordPlace, places.data), cudaSuccess);
        const std::vector<Place> got = places.download();
        for (unsigned z = 0; z < g.z; ++z)
            for (unsigned y = 0; y < g.y; ++y)
                for (unsigned x = 0; x < g.x; ++x) {
                    const dim3 within(x % k.x, y % k.y, z % k.z);
                    const unsigned rank = within.x + k.x * (within.y + k.y * within.z);
                    const unsigned block = x + g.x * (y + g.y * z);
                    for (unsigned t = 0; t < blockThreads; t += 31) {
                        const Place& p = got[block * blockThreads + t];
                        ASSERT_EQ(p.blockRank, rank) << "block " << block;
                        EXPECT_EQ(p.numBlocks, size);
                        EXPECT_EQ(p.threadRank, rank * blockThreads + t);
                        EXPECT_EQ(p.numThreads, size * blockThreads);
                        EXPECT_EQ(p.sharedRank, rank);
                        expectEqual(p.blockIndex, within, "block_index");
                        expectEqual(p.dimBlocks, k, "dim_blocks");
                        expectEqual(p.clusterIndex, dim3(x / k.x, y / k.y, z / k.z), "cluster_index");
                        expectEqual(p.dimClusters, dim3(g.x / k.x, g.y / k.y, g.z / k.z), "dim_clusters");
                    }
                }
    }
}

// Rounds of a ring: each block writes its round's value into its dynamic shared memory, and after
// the cluster's barrier reads its neighbour's; a barrier between the reads and the next round's
// writes keeps each read to its round. Any missing order shows as a value of another round.
__global__ void ringRounds(int rounds, int* seen) {
    extern __shared__ int slot[];
    const cg::cluster_group cluster = cg::this_cluster();
    const unsigned rank = cluster.block_rank(), size = cluster.num_blocks();
    int* neighbour = cluster.map_shared_rank(slot, int((rank + 1) % size));
    for (int round = 0; round < rounds; ++round) {
        slot[threadIdx.x] = round * 1000 + int(rank) * 10 + int(threadIdx.x % 10);
        cluster.sync();
        seen[(round * gridDim.x + blockIdx.x) * blockDim.x + threadIdx.x] = neighbour[threadIdx.x];
        cluster.barrier_wait(cluster.barrier_arrive());
    }
}

TEST(Clusters, TheClustersBarrierOrdersEachRoundOfWritesBeforeItsReads) {
    const int rounds = 5;
    for (const dim3 cluster : {dim3(2), dim3(8)}) {
        const unsigned blocks = 16, size = cluster.x;
        DeviceArray<int> seen(rounds * blocks * threads);
        cudaLaunchAttribute attribute = clusterAttribute(cluster);
        const cudaLaunchConfig_t config{dim3(blocks), dim3(threads), threads * sizeof(int), nullptr, &attribute, 1};
        ASSERT_EQ(cudaLaunchKernelEx(&config, ringRounds, rounds, seen.data), cudaSuccess);
        const std::vector<int> got = seen.download();
        for (int round = 0; round < rounds; ++round)
            for (unsigned b = 0; b < blocks; ++b)
                for (unsigned t = 0; t < unsigned(threads); ++t) {
                    const int neighbour = int((b % size + 1) % size);
                    ASSERT_EQ(got[(round * blocks + b) * threads + t], round * 1000 + neighbour * 10 + int(t % 10))
                        << "round " << round << ", block " << b << ", thread " << t << ", clusters of " << size;
                }
    }
}

// Half the threads of each block return at once; the others meet at the cluster's barrier, as a
// GPU counts the threads that have returned as arrived, and read the next block's value.
__global__ void halfReturnBeforeClusterBarrier(int* out) {
    __shared__ int value;
    const cg::cluster_group cluster = cg::this_cluster();
    if (threadIdx.x % 2 == 1)
        return;
    if (threadIdx.x == 0)
        value = int(cluster.block_rank()) + 1;
    cluster.sync();
    out[blockIdx.x * blockDim.x + threadIdx.x] =
        *cluster.map_shared_rank(&value, int((cluster.block_rank() + 1) % cluster.num_blocks()));
    cluster.sync();
}

TEST(Clusters, ThreadsThatReturnedCountAsArrivedAtTheClustersBarrier) {
    const unsigned blocks = 8, clusterBlocks = 4;
    DeviceArray<int> out(blocks * threads);
    cudaLaunchAttribute attribute = clusterAttribute(dim3(clusterBlocks));
    const cudaLaunchConfig_t config{dim3(blocks), dim3(threads), 0, nullptr, &attribute, 1};
    ASSERT_EQ(cudaLaunchKernelEx(&config, halfReturnBeforeClusterBarrier, out.data), cudaSuccess);
    const std::vector<int> got = out.download();
    for (unsigned i = 0; i < blocks * threads; ++i)
        ASSERT_EQ(got[i], i % 2 == 1 ? 0 : int((i / threads + 1) % clusterBlocks) + 1) << "thread " << i;
}

// A kernel launched with clusters launches, from each block, a kernel without: the child grids
// have none of their parent's clusters, whichever thread runs the parent's blocks.
__global__ void childWithoutClusters(unsigned* out) { writeClusterSize(out); }
__global__ void parentInClusters(unsigned* out) {
    if (threadIdx.x == 0)
        childWithoutClusters<<<1, 32>>>(out + blockIdx.x);
}

TEST(Clusters, AKernelLaunchedWithClustersLaunchesKernelsWithout) {
    const unsigned blocks = 8;
    DeviceArray<unsigned> out(blocks);
    cudaLaunchAttribute attribute = clusterAttribute(dim3(4));
    const cudaLaunchConfig_t config{dim3(blocks), dim3(32), 0, nullptr, &attribute, 1};
    ASSERT_EQ(cudaLaunchKernelEx(&config, parentInClusters, out.data), cudaSuccess);
    EXPECT_EQ(out.download(), std::vector<unsigned>(blocks, 1));
}

// ---- What a GPU refuses.

__global__ void addOne(int* data) { atomicAdd(data, 1); }
__global__ void __cluster_dims__(2, 1, 1) addOneInPairs(int* data) { atomicAdd(data, 1); }

cudaError_t launchInClusters(void (*kernel)(int*), dim3 grid, dim3 cluster, int* data) {
    cudaLaunchAttribute attribute = clusterAttribute(cluster);
    const cudaLaunchConfig_t config{grid, dim3(32), 0, nullptr, &attribute, cluster.x == 0 ? 0u : 1u};
    return cudaLaunchKernelEx(&config, kernel, data);
}

TEST(Clusters, ALaunchWithClustersAGpuCannotRunIsRefusedWithItsCode) {
    DeviceArray<int> count(1);
    struct Case {
        const char* what;
        void (*kernel)(int*);
        dim3 grid, cluster;
        bool nonPortable;
        cudaError_t expected;
    } cases[] = {
        {"the portable maximum", addOne, {8}, {8}, false, cudaSuccess},
        {"many clusters, more than run at once", addOne, {1 << 14}, {2}, false, cudaSuccess},
        {"more than the portable maximum", addOne, {9}, {9}, false, cudaErrorInvalidClusterSize},
        {"16 blocks without the non-portable attribute", addOne, {4, 4}, {4, 4}, false, cudaErrorInvalidClusterSize},
        {"16 blocks with it", addOne, {4, 4}, {4, 4}, true, cudaSuccess},
        {"more than 16 blocks, even with it", addOne, {34}, {17}, true, cudaErrorInvalidClusterSize},
        {"a cluster that does not divide the grid", addOne, {6}, {4}, false, cudaErrorInvalidClusterSize},
        {"an empty extent", addOne, {4}, {2, 0, 1}, false, cudaErrorInvalidClusterSize},
        {"the kernel's own clusters", addOneInPairs, {4}, {2}, false, cudaSuccess},
        {"others than the kernel's", addOneInPairs, {4}, {4}, false, cudaErrorInvalidClusterSize},
        {"no attribute: the kernel's own", addOneInPairs, {4}, {0}, false, cudaSuccess},
        {"no attribute, a grid they do not divide", addOneInPairs, {3}, {0}, false, cudaErrorInvalidClusterSize},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(cudaFuncSetAttribute(c.kernel, cudaFuncAttributeNonPortableClusterSizeAllowed, c.nonPortable),
                  cudaSuccess);
        ASSERT_EQ(cudaMemset(count.data, 0, sizeof(int)), cudaSuccess);
        EXPECT_EQ(launchInClusters(c.kernel, c.grid, c.cluster, count.data), c.expected) << c.what;
        EXPECT_EQ(cudaGetLastError(), c.expected) << c.what << ": left as the last error";
        EXPECT_EQ(count.download()[0], c.expected == cudaSuccess ? int(c.grid.x * c.grid.y * c.grid.z) * 32 : 0) << c.what;
    }
    addOneInPairs<<<3, 32>>>(count.data);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidClusterSize) << "<<<...>>> of a kernel whose clusters do not divide";
    EXPECT_EQ(cudaFuncSetAttribute(addOneInPairs, cudaFuncAttributeRequiredClusterWidth, 4), cudaErrorNotPermitted)
        << "__cluster_dims__ is the kernel's for good";
    EXPECT_EQ(cudaFuncSetAttribute(addOne, cudaFuncAttributeNonPortableClusterSizeAllowed, 2), cudaErrorInvalidValue);
}

TEST(Clusters, AKernelsRequiredClustersComeFromItsAttributes) {
    DeviceArray<int> count(1);
    for (const auto& [attribute, value] : {std::pair{cudaFuncAttributeRequiredClusterWidth, 2},
                                           {cudaFuncAttributeRequiredClusterHeight, 1},
                                           {cudaFuncAttributeRequiredClusterDepth, 1}})
        ASSERT_EQ(cudaFuncSetAttribute(addOne, attribute, value), cudaSuccess);
    addOne<<<3, 32>>>(count.data);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidClusterSize) << "2 blocks a cluster do not divide 3";
    addOne<<<4, 32>>>(count.data);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(count.download()[0], 4 * 32);
    cudaFuncAttributes attributes{};
    ASSERT_EQ(cudaFuncGetAttributes(&attributes, addOne), cudaSuccess);
    EXPECT_EQ(attributes.requiredClusterWidth, 2);
    int size = 0;
    const cudaLaunchConfig_t config{dim3(4), dim3(32), 0, nullptr, nullptr, 0};
    EXPECT_EQ(cudaOccupancyMaxPotentialClusterSize(&size, addOne, &config), cudaSuccess);
    EXPECT_EQ(size, 2) << "the required size";
    ASSERT_EQ(cudaFuncSetAttribute(addOne, cudaFuncAttributeRequiredClusterWidth, 0), cudaSuccess);
    ASSERT_EQ(cudaFuncSetAttribute(addOne, cudaFuncAttributeRequiredClusterHeight, 0), cudaSuccess);
    ASSERT_EQ(cudaFuncSetAttribute(addOne, cudaFuncAttributeRequiredClusterDepth, 0), cudaSuccess);
    addOne<<<3, 32>>>(count.data);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "none required any more";
    ASSERT_EQ(cudaFuncSetAttribute(addOne, cudaFuncAttributeRequiredClusterHeight, 2), cudaSuccess);
    addOne<<<dim3(2, 2), 32>>>(count.data);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidClusterSize) << "a height without a width and a depth";
    ASSERT_EQ(cudaFuncSetAttribute(addOne, cudaFuncAttributeRequiredClusterHeight, 0), cudaSuccess);
    ASSERT_EQ(cudaFuncSetAttribute(addOne, cudaFuncAttributeClusterDimMustBeSet, 1), cudaSuccess);
    addOne<<<4, 32>>>(count.data);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidClusterSize) << "clusters must be given, and none are";
    ASSERT_EQ(launchInClusters(addOne, dim3(4), dim3(2), count.data), cudaSuccess) << "by the launch's attribute";
    ASSERT_EQ(cudaFuncSetAttribute(addOne, cudaFuncAttributeClusterDimMustBeSet, 0), cudaSuccess);
}

TEST(Clusters, TheOccupancyOfClustersIsCountedInBlocksOfTheDevice) {
    ASSERT_EQ(cudaFuncSetAttribute(recordPlace, cudaFuncAttributeNonPortableClusterSizeAllowed, 0), cudaSuccess);
    cudaDeviceProp device{};
    ASSERT_EQ(cudaGetDeviceProperties(&device, 0), cudaSuccess);
    EXPECT_EQ(device.clusterLaunch, 1);
    cudaLaunchConfig_t config{dim3(64), dim3(256), 0, nullptr, nullptr, 0};
    int size = 0, clusters = 0, blocksPerProcessor = 0;
    ASSERT_EQ(cudaOccupancyMaxPotentialClusterSize(&size, recordPlace, &config), cudaSuccess);
    EXPECT_EQ(size, 8) << "the portable maximum";
    ASSERT_EQ(cudaFuncSetAttribute(recordPlace, cudaFuncAttributeNonPortableClusterSizeAllowed, 1), cudaSuccess);
    ASSERT_EQ(cudaOccupancyMaxPotentialClusterSize(&size, recordPlace, &config), cudaSuccess);
    EXPECT_EQ(size, std::min(16, device.multiProcessorCount * 4)) << "the non-portable one, as far as blocks fit";
    EXPECT_EQ(cudaOccupancyMaxActiveClusters(&clusters, recordPlace, &config), cudaErrorInvalidClusterSize)
        << "no cluster extent given";
    cudaLaunchAttribute attribute = clusterAttribute(dim3(4));
    config.attrs = &attribute;
    config.numAttrs = 1;
    ASSERT_EQ(cudaOccupancyMaxActiveClusters(&clusters, recordPlace, &config), cudaSuccess);
    ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocksPerProcessor, recordPlace, 256, 0), cudaSuccess);
    EXPECT_EQ(clusters, blocksPerProcessor * device.multiProcessorCount / 4);
}

// ---- Launches with attributes.

__global__ void gridTotals(int* values, int* out) {
    const cg::grid_group grid = cg::this_grid();
    values[grid.thread_rank()] = 1;
    grid.sync();
    int sum = 0;
    for (unsigned long long i = 0; i < grid.size(); ++i)
        sum += values[i];
    out[grid.thread_rank()] = sum;
}

// Known by its address from then on, as cudaLaunchKernelExC needs it.
template <typename Kernel>
const void* named(Kernel kernel) {
    cudaFuncAttributes attributes;
    EXPECT_EQ(cudaFuncGetAttributes(&attributes, kernel), cudaSuccess);
    return reinterpret_cast<const void*>(kernel);
}

cudaLaunchAttribute attributeOf(cudaLaunchAttributeID id, void (*set)(cudaLaunchAttributeValue&)) {
    cudaLaunchAttribute a{};
    a.id = id;
    set(a.val);
    return a;
}

TEST(LaunchKernelEx, EveryAttributeALaunchMayHaveIsTakenAndOutOfRangeValuesAreRefused) {
    using V = cudaLaunchAttributeValue&;
    struct Case {
        const char* what;
        cudaLaunchAttribute attribute;
        cudaError_t expected;
    } cases[] = {
        {"ignore", attributeOf(cudaLaunchAttributeIgnore, [](V) {}), cudaSuccess},
        {"priority", attributeOf(cudaLaunchAttributePriority, [](V v) { v.priority = -3; }), cudaSuccess},
        {"access policy window",
         attributeOf(cudaLaunchAttributeAccessPolicyWindow,
                     [](V v) { v.accessPolicyWindow = {nullptr, 0, 0.5f, cudaAccessPropertyPersisting, cudaAccessPropertyStreaming}; }),
         cudaSuccess},
        {"a hit ratio above 1",
         attributeOf(cudaLaunchAttributeAccessPolicyWindow,
                     [](V v) { v.accessPolicyWindow = {nullptr, 0, 1.5f, cudaAccessPropertyNormal, cudaAccessPropertyNormal}; }),
         cudaErrorInvalidValue},
        {"synchronisation policy", attributeOf(cudaLaunchAttributeSynchronizationPolicy, [](V v) { v.syncPolicy = cudaSyncPolicySpin; }),
         cudaSuccess},
        {"no such policy", attributeOf(cudaLaunchAttributeSynchronizationPolicy, [](V v) { v.syncPolicy = cudaSynchronizationPolicy(9); }),
         cudaErrorInvalidValue},
        {"programmatic serialization",
         attributeOf(cudaLaunchAttributeProgrammaticStreamSerialization, [](V v) { v.programmaticStreamSerializationAllowed = 1; }),
         cudaSuccess},
        {"memory synchronisation domain", attributeOf(cudaLaunchAttributeMemSyncDomain, [](V v) { v.memSyncDomain = cudaLaunchMemSyncDomainRemote; }),
         cudaSuccess},
        {"no such domain", attributeOf(cudaLaunchAttributeMemSyncDomain, [](V v) { v.memSyncDomain = cudaLaunchMemSyncDomain(2); }),
         cudaErrorInvalidValue},
        {"domain map", attributeOf(cudaLaunchAttributeMemSyncDomainMap, [](V v) { v.memSyncDomainMap = {0, 1}; }), cudaSuccess},
        {"cluster scheduling policy",
         attributeOf(cudaLaunchAttributeClusterSchedulingPolicyPreference,
                     [](V v) { v.clusterSchedulingPolicyPreference = cudaClusterSchedulingPolicySpread; }),
         cudaSuccess},
        {"preferred clusters", attributeOf(cudaLaunchAttributePreferredClusterDimension, [](V v) { v.preferredClusterDim = {2, 1, 1}; }),
         cudaSuccess},
        {"shared memory carveout", attributeOf(cudaLaunchAttributePreferredSharedMemoryCarveout, [](V v) { v.sharedMemCarveout = 50; }),
         cudaSuccess},
        {"a carveout above 100", attributeOf(cudaLaunchAttributePreferredSharedMemoryCarveout, [](V v) { v.sharedMemCarveout = 101; }),
         cudaErrorInvalidValue},
        {"a graph node's attribute", attributeOf(cudaLaunchAttributeDeviceUpdatableKernelNode, [](V v) { v.deviceUpdatableKernelNode.deviceUpdatable = 1; }),
         cudaErrorInvalidValue},
    };
    DeviceArray<int> count(1);
    for (Case& c : cases) {
        ASSERT_EQ(cudaMemset(count.data, 0, sizeof(int)), cudaSuccess);
        const cudaLaunchConfig_t config{dim3(3), dim3(32), 0, nullptr, &c.attribute, 1};
        EXPECT_EQ(cudaLaunchKernelEx(&config, addOne, count.data), c.expected) << c.what;
        EXPECT_EQ(cudaGetLastError(), c.expected) << c.what;
        EXPECT_EQ(count.download()[0], c.expected == cudaSuccess ? 3 * 32 : 0) << c.what;
    }
}

TEST(LaunchKernelEx, TheCFormTheCooperativeAttributeAndTheCompletionEventDoWhatTheySay) {
    const int blocks = 2, blockThreads = 32, n = blocks * blockThreads;
    DeviceArray<int> values(n), out(n);
    cudaEvent_t start, done;
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&done), cudaSuccess);
    cudaLaunchAttribute attributes[2] = {
        attributeOf(cudaLaunchAttributeCooperative, [](cudaLaunchAttributeValue& v) { v.cooperative = 1; }), {}};
    attributes[1].id = cudaLaunchAttributeLaunchCompletionEvent;
    attributes[1].val.launchCompletionEvent.event = done;
    const cudaLaunchConfig_t config{dim3(blocks), dim3(blockThreads), 0, nullptr, attributes, 2};
    ASSERT_EQ(cudaEventRecord(start), cudaSuccess);
    void* args[] = {&values.data, &out.data};
    ASSERT_EQ(cudaLaunchKernelExC(&config, named(gridTotals), args), cudaSuccess);
    for (int sum : out.download())
        ASSERT_EQ(sum, n) << "every block met at the grid's barrier";
    float ms = -1;
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, done), cudaSuccess) << "the completion event was recorded";
    EXPECT_GE(ms, 0.0f);
    ASSERT_EQ(cudaEventDestroy(done), cudaSuccess);
    EXPECT_EQ(cudaLaunchKernelExC(&config, named(gridTotals), args),
              cudaErrorInvalidResourceHandle)
        << "a destroyed event";
    cudaEventDestroy(start);
    EXPECT_EQ(cudaLaunchKernelExC(nullptr, reinterpret_cast<const void*>(gridTotals), args), cudaErrorInvalidValue);
    const cudaLaunchConfig_t missing{dim3(1), dim3(1), 0, nullptr, nullptr, 1};
    EXPECT_EQ(cudaLaunchKernelExC(&missing, reinterpret_cast<const void*>(gridTotals), args), cudaErrorInvalidValue)
        << "attributes counted but not given";
    cudaGetLastError();
}

TEST(LaunchKernelEx, APlainLaunchIsCapturedAndOneWithClustersInvalidatesTheCapture) {
    DeviceArray<int> count(1);
    cudaStream_t stream;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    cudaGraph_t graph = nullptr;
    cudaGraphExec_t exec = nullptr;
    const cudaLaunchConfig_t plain{dim3(2), dim3(32), 0, stream, nullptr, 0};
    ASSERT_EQ(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal), cudaSuccess);
    ASSERT_EQ(cudaLaunchKernelEx(&plain, addOne, count.data), cudaSuccess);
    ASSERT_EQ(cudaStreamEndCapture(stream, &graph), cudaSuccess);
    EXPECT_EQ(count.download()[0], 0) << "captured, not run";
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
    EXPECT_EQ(count.download()[0], 2 * 32);
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(graph);

    cudaLaunchAttribute attribute = clusterAttribute(dim3(2));
    const cudaLaunchConfig_t clustered{dim3(2), dim3(32), 0, stream, &attribute, 1};
    ASSERT_EQ(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal), cudaSuccess);
    EXPECT_EQ(cudaLaunchKernelEx(&clustered, addOne, count.data), cudaErrorStreamCaptureUnsupported);
    EXPECT_EQ(cudaStreamEndCapture(stream, &graph), cudaErrorStreamCaptureInvalidated);
    cudaGetLastError();
    cudaStreamDestroy(stream);
}

// Programmatic dependent launch: the second kernel waits for the first's memory, which a launch
// that has ended when its call returns always gives.
__global__ void produce(int* data) {
    data[threadIdx.x] = int(threadIdx.x) * 3;
    cudaTriggerProgrammaticLaunchCompletion();
}
__global__ void consume(const int* data, int* out) {
    cudaGridDependencySynchronize();
    out[threadIdx.x] = data[threadIdx.x] + 1;
}

TEST(LaunchKernelEx, ADependentLaunchSeesWhatTheKernelBeforeItWrote) {
    DeviceArray<int> data(threads), out(threads);
    cudaStream_t stream;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    produce<<<1, threads, 0, stream>>>(data.data);
    cudaLaunchAttribute attribute = attributeOf(cudaLaunchAttributeProgrammaticStreamSerialization,
                                                [](cudaLaunchAttributeValue& v) { v.programmaticStreamSerializationAllowed = 1; });
    const cudaLaunchConfig_t config{dim3(1), dim3(threads), 0, stream, &attribute, 1};
    ASSERT_EQ(cudaLaunchKernelEx(&config, consume, data.data, out.data), cudaSuccess);
    const std::vector<int> got = out.download();
    for (int t = 0; t < threads; ++t)
        ASSERT_EQ(got[t], t * 3 + 1);
    cudaStreamDestroy(stream);
}

// ---- Stream attributes copied, persisting lines reset.

TEST(LaunchAttributes, AStreamsAttributesAreCopiedToAnother) {
    cudaStream_t from, to;
    ASSERT_EQ(cudaStreamCreate(&from), cudaSuccess);
    ASSERT_EQ(cudaStreamCreateWithPriority(&to, cudaStreamDefault, -2), cudaSuccess);
    cudaStreamAttrValue value{};
    value.syncPolicy = cudaSyncPolicyYield;
    ASSERT_EQ(cudaStreamSetAttribute(from, cudaStreamAttributeSynchronizationPolicy, &value), cudaSuccess);
    value.memSyncDomain = cudaLaunchMemSyncDomainRemote;
    ASSERT_EQ(cudaStreamSetAttribute(from, cudaStreamAttributeMemSyncDomain, &value), cudaSuccess);
    ASSERT_EQ(cudaStreamCopyAttributes(to, from), cudaSuccess);
    cudaStreamAttrValue got{};
    ASSERT_EQ(cudaStreamGetAttribute(to, cudaStreamAttributeSynchronizationPolicy, &got), cudaSuccess);
    EXPECT_EQ(got.syncPolicy, cudaSyncPolicyYield);
    ASSERT_EQ(cudaStreamGetAttribute(to, cudaStreamAttributeMemSyncDomain, &got), cudaSuccess);
    EXPECT_EQ(got.memSyncDomain, cudaLaunchMemSyncDomainRemote);
    int priority = 0;
    ASSERT_EQ(cudaStreamGetPriority(to, &priority), cudaSuccess);
    EXPECT_EQ(priority, -2) << "a created stream's priority stays its own";
    cudaStreamDestroy(from);
    EXPECT_EQ(cudaStreamCopyAttributes(to, from), cudaErrorInvalidResourceHandle) << "from a destroyed stream";
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
    cudaStreamDestroy(to);
    EXPECT_EQ(cudaCtxResetPersistingL2Cache(), cudaSuccess);
}

// A launch without clusters: each block is a cluster of one, its barrier the block's.
__global__ void clusterOfOne(int* out) {
    __shared__ int value;
    const cg::cluster_group cluster = cg::this_cluster();
    if (threadIdx.x == 0)
        value = int(blockIdx.x) + 7;
    cluster.sync();
    out[blockIdx.x * blockDim.x + threadIdx.x] = *cluster.map_shared_rank(&value, 0) * 100 + int(cluster.num_blocks()) * 10 +
                                                 int(cluster.block_rank()) + int(__clusterDimIsSpecified());
}

TEST(Clusters, ALaunchWithoutClustersHasClustersOfOneBlock) {
    const int blocks = 3;
    DeviceArray<int> out(blocks * threads);
    clusterOfOne<<<blocks, threads>>>(out.data);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<int> got = out.download();
    for (int i = 0; i < blocks * threads; ++i)
        ASSERT_EQ(got[i], (i / threads + 7) * 100 + 10) << "thread " << i;
}

}  // namespace
