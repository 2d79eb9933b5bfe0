// Warp-level primitives and cooperative groups, against the values the CUDA programming guide
// gives for them, and the divergence a launch fails on: lanes that never arrive or disagree, and
// barriers told apart by their call, not their line.
#include "check_lines.h"
#include "run_program.h"

#include <cooperative_groups.h>
#include <cooperative_groups/reduce.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace cg = cooperative_groups;

namespace {

// A device buffer of ints with its host copy.
struct DeviceInts {
    explicit DeviceInts(std::size_t n) : host(n, 0) {
        cudaMalloc(&device, n * sizeof(int));
        cudaMemcpy(device, host.data(), n * sizeof(int), cudaMemcpyHostToDevice);
    }
    ~DeviceInts() { cudaFree(device); }
    const std::vector<int>& download() {
        cudaMemcpy(host.data(), device, host.size() * sizeof(int), cudaMemcpyDeviceToHost);
        return host;
    }
    std::vector<int> host;
    int* device = nullptr;
};

constexpr int resultsPerLane = 21;

__device__ unsigned laneOf() { return (threadIdx.x + blockDim.x * threadIdx.y) % warpSize; }

// The programming guide's examples and the documented rules, one result each per thread.
__global__ void warpPrimitives(int* out) {
    const int laneId = int(laneOf());
    int* mine = out + (threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * blockIdx.x)) * resultsPerLane;
    // Broadcast of a single value across a warp.
    int arg = laneId == 0 ? 1234 : 0;
    mine[0] = __shfl_sync(0xffffffff, arg, 0);
    // Inclusive plus-scan across sub-partitions of 8 threads.
    int value = 31 - laneId;
    for (int i = 1; i <= 4; i *= 2) {
        const int n = __shfl_up_sync(0xffffffff, value, i, 8);
        if ((laneId & 7) >= i)
            value += n;
    }
    mine[1] = value;
    // Reduction across a warp by butterfly.
    value = 31 - laneId;
    for (int i = 16; i >= 1; i /= 2)
        value += __shfl_xor_sync(0xffffffff, value, i, 32);
    mine[2] = value;
    // A source beyond the segment: its own value; a lane index beyond the width: modulo.
    mine[3] = __shfl_down_sync(0xffffffff, laneId, 3, 16);
    mine[4] = __shfl_sync(0xffffffff, laneId, 21, 16);
    mine[5] = int(__ballot_sync(0xffffffff, laneId % 3 == 0));
    mine[6] = __any_sync(0xffffffff, laneId == 31);
    mine[7] = __all_sync(0xffffffff, laneId < 31);
    mine[8] = int(__match_any_sync(0xffffffff, laneId / 4));
    int pred = -1;
    mine[9] = int(__match_all_sync(0xffffffff, 7, &pred)) + pred;
    mine[10] = __reduce_add_sync(0xffffffff, laneId - 10);
    mine[11] = __reduce_min_sync(0xffffffff, laneId - 10);
    mine[12] = int(__reduce_max_sync(0xffffffff, unsigned(laneId * 3)));
    mine[13] = int(__reduce_xor_sync(0xffffffff, unsigned(laneId)));
    if (laneId < 10)
        mine[14] = int(__activemask());
    const float shuffled = __shfl_xor_sync(0xffffffff, float(laneId) + 0.5f, 1);
    mine[15] = int(shuffled * 2);
    // A delta or lane mask beyond the warp: its low five bits, as the instruction takes them.
    mine[16] = __shfl_down_sync(0xffffffff, laneId, unsigned(-2));
    mine[17] = __shfl_xor_sync(0xffffffff, laneId, -1);
    mine[18] = __shfl_up_sync(0xffffffff, laneId, 35);
    // Uniform over the lanes of the mask: the lanes below 16 agree, the whole warp does not.
    mine[19] = __uni_sync(0xffffffff, laneId < 16);
    mine[20] = __uni_sync(0xffffu << (laneId & 16), laneId < 16);
}

std::vector<int> expectedPrimitives(int lane) {
    int scan = 0;
    for (int l = lane & ~7; l <= lane; ++l)
        scan += 31 - l;
    unsigned everyThird = 0;
    for (int l = 0; l < 32; l += 3)
        everyThird |= 1u << l;
    return {1234,
            scan,
            496,
            (lane % 16) + 3 < 16 ? lane + 3 : lane,
            (lane & ~15) + 5,
            int(everyThird),
            1,
            0,
            int(0xFu << (lane / 4 * 4)),
            int(0xffffffffu) + 1,
            32 * 31 / 2 - 320,
            -10,
            93,
            0,
            lane < 10 ? 0x3ff : 0,
            (lane ^ 1) * 2 + 1,
            lane + 30 < 32 ? lane + 30 : lane,
            31 - lane,
            lane >= 3 ? lane - 3 : lane,
            0,
            1};
}

TEST(Warp, PrimitivesGiveTheDocumentedValues) {
    for (const dim3 block : {dim3(32), dim3(64), dim3(16, 4)}) {
        const unsigned threads = block.x * block.y * 3;
        DeviceInts out(threads * resultsPerLane);
        warpPrimitives<<<dim3(3), block>>>(out.device);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        const std::vector<int>& result = out.download();
        for (unsigned t = 0; t < threads; ++t) {
            const std::vector<int> expected = expectedPrimitives(int(t % 32));
            for (int r = 0; r < resultsPerLane; ++r)
                ASSERT_EQ(result[t * resultsPerLane + r], expected[r])
                    << "result " << r << " of thread " << t << ", block " << block.x << "x" << block.y;
        }
    }
}

// The common pattern: only the first warp reduces what the block left in shared memory.
__global__ void firstWarpSums(const int* in, int* out) {
    __shared__ int partial[256];
    const unsigned tid = threadIdx.x;
    partial[tid] = in[blockIdx.x * blockDim.x + tid];
    __syncthreads();
    if (tid < 32) {
        int sum = 0;
        for (unsigned i = tid; i < blockDim.x; i += 32)
            sum += partial[i];
        for (int offset = 16; offset > 0; offset /= 2)
            sum += __shfl_down_sync(0xffffffff, sum, offset);
        if (tid == 0)
            out[blockIdx.x] = sum;
    }
}

TEST(Warp, OneWarpMeetsWhileTheOthersHaveReturned) {
    const int blocks = 5, threads = 256;
    DeviceInts in(blocks * threads), out(blocks);
    for (int i = 0; i < blocks * threads; ++i)
        in.host[i] = i % 97 - 40;
    cudaMemcpy(in.device, in.host.data(), in.host.size() * sizeof(int), cudaMemcpyHostToDevice);
    firstWarpSums<<<dim3(blocks), dim3(threads)>>>(in.device, out.device);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<int>& sums = out.download();
    for (int b = 0; b < blocks; ++b) {
        int expected = 0;
        for (int i = 0; i < threads; ++i)
            expected += in.host[b * threads + i];
        EXPECT_EQ(sums[b], expected) << "block " << b;
    }
}

constexpr int voteRounds = 3;

// Each round's count, and and or of the block's predicates, one after another, so that a vote that
// cleared its count before the last one was read would show. With a warp vote too, the block
// runs as coroutines rather than loops.
template <bool WithWarpVote>
__global__ void blockVotes(const int* predicates, int* out) {
    const int threads = int(blockDim.x * blockDim.y);
    const int t = int(threadIdx.x + blockDim.x * threadIdx.y) + int(blockIdx.x) * threads;
    for (int round = 0; round < voteRounds; ++round) {
        const int predicate = predicates[round * threads * int(gridDim.x) + t];
        int* mine = out + (round * threads * int(gridDim.x) + t) * 3;
        mine[0] = __syncthreads_count(predicate);
        mine[1] = __syncthreads_and(predicate);
        mine[2] = syncthreads_or(predicate != 0);
        if (WithWarpVote)
            mine[0] += __any_sync(0xffffffff, 0);
    }
}

// A block's votes on rounds of predicates, against a count on the host: none, all, one thread
// (the last), every third, and values other than 1; blocks not a multiple of a warp.
TEST(BlockVotes, CountAndAndOrTheBlocksPredicates) {
    const dim3 block(8, 12);
    const int blocks = 2, threads = int(block.x * block.y), n = blocks * threads;
    const std::vector<int (*)(int)> patterns = {
        [](int) { return 0; },          [](int) { return 1; },
        [](int t) { return int(t % 96 == 95); }, [](int t) { return t % 3 == 0 ? -7 : 0; },
        [](int t) { return t % 96 < 40 ? 2 : 0; }};
    for (const bool withWarpVote : {false, true})
        for (std::size_t first = 0; first < patterns.size(); ++first) {
            DeviceInts predicates(voteRounds * n), out(voteRounds * n * 3);
            for (int round = 0; round < voteRounds; ++round)
                for (int t = 0; t < n; ++t)
                    predicates.host[round * n + t] = patterns[(first + round) % patterns.size()](t);
            cudaMemcpy(predicates.device, predicates.host.data(), predicates.host.size() * sizeof(int), cudaMemcpyHostToDevice);
            if (withWarpVote)
                blockVotes<true><<<blocks, block>>>(predicates.device, out.device);
            else
                blockVotes<false><<<blocks, block>>>(predicates.device, out.device);
            ASSERT_EQ(cudaGetLastError(), cudaSuccess);
            const std::vector<int>& r = out.download();
            for (int round = 0; round < voteRounds; ++round)
                for (int t = 0; t < n; ++t) {
                    const int* blockPredicates = &predicates.host[round * n + t / threads * threads];
                    const int count = int(std::count_if(blockPredicates, blockPredicates + threads, [](int p) { return p != 0; }));
                    const int expected[] = {count, count == threads, count > 0};
                    for (int v = 0; v < 3; ++v)
                        ASSERT_EQ(r[(round * n + t) * 3 + v], expected[v])
                            << "vote " << v << " of thread " << t << ", round " << round << ", pattern " << first
                            << (withWarpVote ? ", as coroutines" : ", in loops");
                }
        }
}

constexpr int partitionResults = 16;

// Tiles of tiles, static and dynamic, the two halves of a tile by a predicate, the groups of a
// tile by a label, one thread's call for its group, and the free functions and the grid's shape.
__global__ void partitions(int* out, int* calls) {
    const cg::thread_block block = cg::this_thread_block();
    const int rank = int(block.thread_rank());
    int* mine = out + rank * partitionResults;
    const cg::thread_block_tile<32> warp = cg::tiled_partition<32>(block);
    const auto eighth = cg::tiled_partition<4>(cg::tiled_partition<8>(warp));
    mine[0] = int(eighth.thread_rank()) * 100 + int(eighth.meta_group_rank()) * 10 + int(eighth.meta_group_size());
    mine[1] = cg::reduce(eighth, rank, cg::plus<int>());
    const cg::thread_group sixteenth = cg::tiled_partition(block, 16);
    const cg::thread_group quarter = cg::tiled_partition(sixteenth, 4);
    mine[2] = int(quarter.thread_rank()) * 100 + int(quarter.meta_group_rank()) * 10 + int(quarter.meta_group_size());
    mine[3] = int(cg::tiled_partition(warp, 8).meta_group_size());
    const cg::coalesced_group half = cg::binary_partition(warp, rank % 3 == 0);
    mine[4] = int(half.size());
    mine[5] = int(half.thread_rank());
    mine[6] = int(half.meta_group_rank()) * 10 + int(half.meta_group_size());
    mine[7] = cg::reduce(half, rank, cg::plus<int>());
    const cg::coalesced_group whole = cg::binary_partition(half, rank % 3 == 0);
    mine[8] = int(whole.size()) * 100 + int(whole.meta_group_rank()) * 10 + int(whole.meta_group_size());
    const cg::coalesced_group pair = cg::tiled_partition(half, 2);
    mine[9] = int(pair.size()) * 100 + int(pair.meta_group_rank()) * 10 + int(pair.thread_rank());
    const cg::coalesced_group labelled = cg::labeled_partition(warp, rank % 4);
    mine[10] = int(labelled.size()) * 100 + int(labelled.thread_rank()) * 10 + int(labelled.meta_group_rank());
    mine[11] = int(labelled.meta_group_size()) * 100 + int(__popc(labelled.match_any(rank % 8 < 4)));
    const auto tile = cg::tiled_partition<8>(block);
    mine[12] = cg::invoke_one_broadcast(tile, [&] { return rank * 3; });
    cg::invoke_one(tile, [&] { atomicAdd(&calls[rank / 8], 1); });
    mine[13] = int(cg::thread_rank(tile)) * 100 + int(cg::group_size(tile)) * 10 + int(cg::this_thread().size());
    const cg::grid_group grid = cg::this_grid();
    mine[14] = int(grid.thread_index().x) * 1000 + int(grid.dim_threads().x);
    mine[15] = int(grid.group_dim().x) * 10 + int(grid.dim_threads().y);
}

TEST(CooperativeGroups, PartitionsOfTilesAndByAPredicateGiveTheirThreads) {
    const int threads = 64;
    DeviceInts out(threads * partitionResults), calls(threads / 8);
    partitions<<<1, threads>>>(out.device, calls.device);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(calls.download(), std::vector<int>(threads / 8, 1)) << "one call for each tile";
    const std::vector<int>& r = out.download();
    for (int t = 0; t < threads; ++t) {
        const int warpFirst = t / 32 * 32;
        const bool chosen = t % 3 == 0;
        std::vector<int> sameHalf;  // the ranks of the warp on this thread's side, in order
        for (int i = warpFirst; i < warpFirst + 32; ++i)
            if ((i % 3 == 0) == chosen)
                sameHalf.push_back(i);
        const int halfRank = int(std::find(sameHalf.begin(), sameHalf.end(), t) - sameHalf.begin());
        int halfSum = 0;
        for (const int i : sameHalf)
            halfSum += i;
        const int halfSize = int(sameHalf.size());
        const int pairSize = std::min(2, halfSize - halfRank / 2 * 2);
        const int quarterFirst = t / 4 * 4;
        const int expected[] = {t % 4 * 100 + t % 8 / 4 * 10 + 2,
                                4 * quarterFirst + 6,
                                t % 4 * 100 + t % 16 / 4 * 10 + 4,
                                4,
                                halfSize,
                                halfRank,
                                (chosen ? 1 : 0) * 10 + 2,
                                halfSum,
                                halfSize * 100 + 1,
                                pairSize * 100 + halfRank / 2 * 10 + halfRank % 2,
                                800 + t % 32 / 4 * 10 + t % 4,
                                400 + 4,  // of a label's 8 lanes, lanes 0-3 of each 8 share rank % 8 < 4
                                t / 8 * 8 * 3,
                                t % 8 * 100 + 80 + 1,
                                t * 1000 + threads,
                                10 + 1};
        for (int i = 0; i < partitionResults; ++i)
            EXPECT_EQ(r[t * partitionResults + i], expected[i]) << "result " << i << " of thread " << t;
    }
}

// Lanes of one mask meet at any call of the same warp operation, as on a GPU since sm_70: a
// __syncwarp() in each branch orders what the lanes wrote before it, and a full-mask shuffle
// reached in two branches exchanges the values of both.
__global__ void lanesMeetAtTwoCalls(int* out) {
    __shared__ int written[64];
    const unsigned lane = threadIdx.x % 32;
    written[threadIdx.x] = int(blockIdx.x * 1000 + threadIdx.x);
    if (lane & 1)
        __syncwarp();
    else
        __syncwarp();
    int v = written[threadIdx.x ^ 1];
    if (lane < 16)
        v += 100 * __shfl_xor_sync(0xffffffff, v, 16);
    else
        v -= 100 * __shfl_xor_sync(0xffffffff, v, 16);
    out[blockIdx.x * blockDim.x + threadIdx.x] = v;
}

TEST(Warp, LanesOfAMaskMeetAtAnyCallOfTheSameOperation) {
    const int blocks = 3, threads = 64;
    DeviceInts out(blocks * threads);
    lanesMeetAtTwoCalls<<<dim3(blocks), dim3(threads)>>>(out.device);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<int>& result = out.download();
    for (int b = 0; b < blocks; ++b)
        for (int t = 0; t < threads; ++t) {
            const auto written = [b](int thread) { return b * 1000 + (thread ^ 1); };
            const int lane = t % 32, partner = written(t ^ 16);
            EXPECT_EQ(result[b * threads + t], written(t) + (lane < 16 ? 100 : -100) * partner)
                << "block " << b << ", thread " << t;
        }
}

__global__ void groups(int* out) {
    const cg::thread_block block = cg::this_thread_block();
    const auto tile = cg::tiled_partition<8>(block);
    const cg::thread_group dynamicTile = cg::tiled_partition(block, 16);
    int* mine = out + block.thread_rank() * 12;
    mine[0] = int(block.thread_rank());
    mine[1] = int(block.size()) * 100 + int(block.group_index().x);
    mine[2] = int(tile.thread_rank()) * 100 + int(tile.meta_group_rank());
    mine[3] = tile.shfl(int(tile.thread_rank()) * 10, 7);
    mine[4] = int(tile.ballot(tile.thread_rank() % 2 == 1));
    mine[5] = cg::reduce(tile, int(block.thread_rank()), cg::plus<int>());
    mine[6] = cg::reduce(tile, int(block.thread_rank()) % 5, cg::greater<int>());
    mine[7] = cg::reduce(tile, int(block.thread_rank()), cg::bit_xor<int>());
    mine[8] = int(dynamicTile.thread_rank()) * 100 + int(dynamicTile.size());
    block.sync();
    if (block.thread_rank() % 3 == 0) {
        const cg::coalesced_group active = cg::coalesced_threads();
        mine[9] = int(active.size()) * 100 + int(active.thread_rank());
        mine[10] = cg::reduce(active, int(block.thread_rank() % 32), cg::plus<int>());
        mine[11] = cg::reduce(active, int(block.thread_rank() % 32), cg::less<int>());
    }
}

TEST(CooperativeGroups, TilesAndCoalescedGroupsGiveTheDocumentedValues) {
    const int threads = 64;
    DeviceInts out(threads * 12);
    groups<<<dim3(1), dim3(threads)>>>(out.device);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<int>& r = out.download();
    for (int t = 0; t < threads; ++t) {
        const int tileFirst = t / 8 * 8, lane = t % 32;
        int tileSum = 0, tileMax = 0, tileXor = 0;
        for (int i = tileFirst; i < tileFirst + 8; ++i) {
            tileSum += i;
            tileMax = std::max(tileMax, i % 5);
            tileXor ^= i;
        }
        // Every third thread of each warp: lanes 0, 3, ..., 30 of the first, 1, 4, ..., 31 of the second.
        const int firstActive = t < 32 ? 0 : 1;
        const int expected[] = {t,       6400,    (t % 8) * 100 + t / 8, 70,
                                0xAA,    tileSum, tileMax,               tileXor,
                                (t % 16) * 100 + 16, 1100 + lane / 3, 165 + 11 * firstActive, firstActive};
        for (int i = 0; i < 12; ++i) {
            if (i >= 9 && t % 3 != 0)
                continue;
            EXPECT_EQ(r[t * 12 + i], expected[i]) << "result " << i << " of thread " << t;
        }
    }
}

// The programming guide's reduction over any group, through shared memory.
__device__ int reduceSum(cg::thread_group g, int* temp, int val) {
    const int lane = int(g.thread_rank());
    for (int i = int(g.size()) / 2; i > 0; i /= 2) {
        temp[lane] = val;
        g.sync();
        if (lane < i)
            val += temp[lane + i];
        g.sync();
    }
    return val;
}

// Each block's sum, and each tile of 32's sum, of the values 0, 1, 2, ... by thread rank.
__global__ void sumsOfGroups(int* blockSums, int* tileSums) {
    extern __shared__ int temp[];
    const cg::thread_block block = cg::this_thread_block();
    const int rank = int(block.thread_rank());
    const int blockSum = reduceSum(block, temp, rank);
    if (rank == 0)
        blockSums[blockIdx.x] = blockSum;
    block.sync();
    const cg::thread_block_tile<32> tile = cg::tiled_partition<32>(block);
    const int tileSum = reduceSum(tile, temp + rank / 32 * 32, rank);
    if (tile.thread_rank() == 0)
        tileSums[blockIdx.x * 4 + rank / 32] = tileSum;
}

TEST(CooperativeGroups, DeviceCodeTakesABlockOrATileAsAThreadGroup) {
    DeviceInts blockSums(2), tileSums(8);
    sumsOfGroups<<<dim3(2), dim3(128), 128 * sizeof(int)>>>(blockSums.device, tileSums.device);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(blockSums.download(), std::vector<int>(2, 127 * 128 / 2));
    for (int t = 0; t < 8; ++t) {
        const int first = t % 4 * 32;
        EXPECT_EQ(tileSums.download()[t], 32 * first + 31 * 32 / 2) << "tile " << t;
    }
}

__global__ void gridSums(int* values, int* out) {
    const cg::grid_group grid = cg::this_grid();
    values[grid.thread_rank()] = int(grid.thread_rank());
    grid.sync();
    int sum = 0;
    for (unsigned long long i = 0; i < grid.size(); ++i)
        sum += values[i];
    out[grid.thread_rank()] = sum;
}

TEST(CooperativeGroups, TheGridOfACooperativeLaunchMeetsAtItsBarrier) {
    const int blocks = 2, threads = 64, n = blocks * threads;
    DeviceInts values(n), out(n);
    void* args[] = {&values.device, &out.device};
    const cudaError_t launched = cudaLaunchCooperativeKernel(gridSums, dim3(blocks), dim3(threads), args);
    if (launched == cudaErrorCooperativeLaunchTooLarge)
        GTEST_SKIP() << "fewer than " << blocks << " threads run blocks here (CPU_RUNTIME_THREADS)";
    ASSERT_EQ(launched, cudaSuccess);
    for (int sum : out.download())
        ASSERT_EQ(sum, n * (n - 1) / 2);
    EXPECT_EQ(cudaLaunchCooperativeKernel(gridSums, dim3(4096), dim3(1), args), cudaErrorCooperativeLaunchTooLarge)
        << "more blocks than can run at once";
    EXPECT_EQ(cudaGetLastError(), cudaErrorCooperativeLaunchTooLarge) << "left as the last error";
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "not kept";
}

// The grid's split barrier, and whether the grid is one that may meet.
__global__ void gridSplitBarrier(int* values, int* out, int* valid) {
    const cg::grid_group grid = cg::this_grid();
    values[grid.thread_rank()] = int(grid.thread_rank());
    cg::grid_group::arrival_token token = grid.barrier_arrive();
    const int own = int(grid.thread_rank()) * 2;  // work that needs no other thread's
    grid.barrier_wait(std::move(token));
    out[grid.thread_rank()] = own + values[(grid.thread_rank() + 1) % grid.size()];
    valid[grid.thread_rank()] = grid.is_valid();
}

__global__ void gridValidity(int* valid) { valid[threadIdx.x] = cg::this_grid().is_valid(); }

// Each thread writes its value, arrives, works on its own, waits, then reads its neighbour's; a
// tile's sum is stored by reduce_store_async.
__global__ void blockSplitBarrier(int* out, int* tileSums) {
    __shared__ int values[128];
    const cg::thread_block block = cg::this_thread_block();
    values[block.thread_rank()] = int(block.thread_rank()) * 3;
    cg::thread_block::arrival_token token = block.barrier_arrive();
    const int own = int(block.thread_rank()) + 1000;
    block.barrier_wait(std::move(token));
    out[block.thread_rank()] = own + values[(block.thread_rank() + 1) % block.size()];
    const cg::thread_block_tile<32> tile = cg::tiled_partition<32>(block);
    cg::reduce_store_async(tile, &tileSums[block.thread_rank() / 32], int(block.thread_rank()), cg::plus<int>());
}

// libcu++'s scopes of the groups, with its numbers.
static_assert(cg::thread_block::thread_scope == cuda::std::thread_scope_block && cuda::std::thread_scope_block == 2);
static_assert(cg::grid_group::thread_scope == cuda::std::thread_scope_device && cuda::std::thread_scope_device == 1);
static_assert(cg::thread_group::thread_scope == cuda::std::thread_scope_block);
static_assert(cg::coalesced_group::thread_scope == cuda::std::thread_scope_block);

TEST(CooperativeGroups, SplitBarriersLetEachThreadWorkBetweenArrivingAndWaiting) {
    DeviceInts out(128), tileSums(4);
    blockSplitBarrier<<<1, 128>>>(out.device, tileSums.device);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(out.download()[i], i + 1000 + (i + 1) % 128 * 3) << i;
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(tileSums.download()[t], 32 * 32 * t + 31 * 32 / 2) << "tile " << t;

    const int blocks = 2, threads = 32, n = blocks * threads;
    DeviceInts values(n), gridOut(n), valid(n);
    void* args[] = {&values.device, &gridOut.device, &valid.device};
    const cudaError_t launched = cudaLaunchCooperativeKernel(gridSplitBarrier, dim3(blocks), dim3(threads), args);
    if (launched == cudaErrorCooperativeLaunchTooLarge)
        GTEST_SKIP() << "fewer than " << blocks << " threads run blocks here (CPU_RUNTIME_THREADS)";
    ASSERT_EQ(launched, cudaSuccess);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(gridOut.download()[i], 2 * i + (i + 1) % n) << i;
        ASSERT_EQ(valid.download()[i], 1) << i;
    }
    gridValidity<<<1, 32>>>(valid.device);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(valid.download()[0], 0) << "a grid of an ordinary launch cannot meet";
}

// Divergence a GPU does not report: it hangs or goes wrong. The stand-in fails the launch.

__global__ void laneReturnsBeforeShuffle(int* data) {
    if (threadIdx.x == 5)
        return;
    data[blockIdx.x * blockDim.x + threadIdx.x] = __shfl_down_sync(0xffffffff, int(threadIdx.x), 1);  // meets: after a return
}

__global__ void shuffleAndBallotApart(int* data) {
    if (threadIdx.x % 2 == 0)
        data[threadIdx.x] = int(__ballot_sync(0xffffffff, 1));  // meets: a ballot of even lanes
    else
        data[threadIdx.x] = __shfl_xor_sync(0xffffffff, 2, 1);  // meets: a shuffle of odd lanes
}

__global__ void shufflesOfTwoModesApart(int* data) {
    if (threadIdx.x % 2 == 0)
        data[threadIdx.x] = __shfl_down_sync(0xffffffff, 1, 1);  // meets: even lanes shift down
    else
        data[threadIdx.x] = __shfl_xor_sync(0xffffffff, 2, 1);  // meets: odd lanes swap
}

// clang-format off
__global__ void twoBarriersOnOneLine(int* data) {
    if (threadIdx.x < 16) { data[threadIdx.x] = 1; __syncthreads(); } else { __syncthreads(); }  // meets: one line
}
// clang-format on

__device__ void stage() { __syncthreads(); }  // meets: one helper

__global__ void oneHelperFromBothBranches(int* data) {
    if (threadIdx.x < 16) {
        data[threadIdx.x] = 1;
        stage();
    } else {
        stage();
    }
}

__global__ void gridSyncWithoutCooperativeLaunch(int*) { cg::this_grid().sync(); }

__global__ void barrierOfOddThreads(int* data) {
    if (threadIdx.x % 2 == 1)
        __syncthreads();  // meets: odd threads
    data[threadIdx.x] = 1;
    __syncthreads();  // meets: every thread
}

// Named barriers of the whole block meet; one of only part of it is not provided.
__global__ void namedBarriers(int* data) {
    data[threadIdx.x] = int(threadIdx.x);
    __barrier_sync(1);
    const int next = data[(threadIdx.x + 1) % blockDim.x];
    __barrier_sync_count(2, blockDim.x);
    data[threadIdx.x] = next;
}

__global__ void barrierOfTheFirstWarp(int*) {
    if (threadIdx.x < 32)
        __barrier_sync_count(1, 32);  // meets: the first warp
}

__global__ void partOfASecondWarpShuffles(int* data) {
    if (threadIdx.x < 48)
        data[threadIdx.x] = __shfl_sync(0xffffffff, 1, 0);  // meets: part of a warp
    __syncthreads();  // meets: after part of a warp
}

__global__ void returnedAndWaitingApart(int* data) {
    if (threadIdx.x >= 40)
        return;
    if (threadIdx.x % 2 == 1)
        __syncthreads();  // meets: some of those left
    data[threadIdx.x] = 1;
    __syncthreads();  // meets: the threads that have not returned
}

// Where this file's line marked "// meets: <what>" stands, as reports name it.
std::string at(const std::string& what) {
    const std::string file = "cpu_toolkit/tests/warp_test.cu";
    return file + ":" + std::to_string(markedLine(file, "// meets: " + what));
}

TEST(BlockVotes, NamedBarriersOfTheWholeBlockMeet) {
    DeviceInts data(96);
    namedBarriers<<<1, 96>>>(data.device);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (int i = 0; i < 96; ++i)
        ASSERT_EQ(data.download()[i], (i + 1) % 96) << i;
}

TEST(Warp, DivergenceFailsTheLaunchNamingTheThreadsAndTheLine) {
    struct Case {
        const char* kernel;
        void (*launch)(int*);
        std::string expected;
    } cases[] = {
        {"laneReturnsBeforeShuffle", [](int* d) { laneReturnsBeforeShuffle<<<dim3(2), dim3(32)>>>(d); },
         "waits at __shfl_down_sync() with mask 0xffffffff in " + at("after a return") +
             ", but thread (5,0,0) returned without reaching it"},
        {"shuffleAndBallotApart", [](int* d) { shuffleAndBallotApart<<<dim3(1), dim3(32)>>>(d); },
         "thread (0,0,0) waits at __ballot_sync() with mask 0xffffffff in " + at("a ballot of even lanes") +
             ", but thread (1,0,0) waits at __shfl_xor_sync() with mask 0xffffffff in " + at("a shuffle of odd lanes")},
        {"shufflesOfTwoModesApart", [](int* d) { shufflesOfTwoModesApart<<<dim3(1), dim3(32)>>>(d); },
         "thread (0,0,0) waits at __shfl_down_sync() with mask 0xffffffff in " + at("even lanes shift down") +
             ", but thread (1,0,0) waits at __shfl_xor_sync() with mask 0xffffffff in " + at("odd lanes swap")},
        {"twoBarriersOnOneLine", [](int* d) { twoBarriersOnOneLine<<<dim3(1), dim3(32)>>>(d); },
         "thread (0,0,0) waits at __syncthreads() in " + at("one line") +
             ", but thread (16,0,0) waits at __syncthreads() in " + at("one line")},
        {"oneHelperFromBothBranches",
         [](int* d) { oneHelperFromBothBranches<<<dim3(1), dim3(32)>>>(d); },
         "thread (0,0,0) waits at __syncthreads() in " + at("one helper") +
             ", but thread (16,0,0) waits at __syncthreads() in " + at("one helper")},
        {"returnedAndWaitingApart", [](int* d) { returnedAndWaitingApart<<<dim3(1), dim3(64)>>>(d); },
         "thread (0,0,0) waits at __syncthreads() in " + at("the threads that have not returned") +
             ", but thread (1,0,0) waits at __syncthreads() in " + at("some of those left")},
        {"barrierOfOddThreads", [](int* d) { barrierOfOddThreads<<<dim3(1), dim3(64)>>>(d); },
         "thread (0,0,0) waits at __syncthreads() in " + at("every thread") + ", but thread (1,0,0) waits at "
             "__syncthreads() in " + at("odd threads")},
        {"partOfASecondWarpShuffles", [](int* d) { partOfASecondWarpShuffles<<<dim3(1), dim3(64)>>>(d); },
         "thread (0,0,0) waits at __syncthreads() in " + at("after part of a warp") +
             ", but thread (32,0,0) waits at __shfl_sync() with mask 0xffffffff in " + at("part of a warp")},
        {"barrierOfTheFirstWarp", [](int* d) { barrierOfTheFirstWarp<<<dim3(1), dim3(64)>>>(d); },
         "__barrier_sync_count(1, 32) in " + at("the first warp") +
             ": a barrier of some of the block's threads is not provided"},
        {"gridSyncWithoutCooperativeLaunch",
         [](int* d) { gridSyncWithoutCooperativeLaunch<<<dim3(2), dim3(8)>>>(d); },
         "needs a launch by cudaLaunchCooperativeKernel"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runInChild([&c] {
            DeviceInts data(64);
            c.launch(data.device);
            std::printf("%d\n", int(cudaGetLastError()));
        });
        EXPECT_EQ(run.out, "719\n") << c.kernel;
        EXPECT_EQ(run.err.rfind(std::string("ERROR: kernel ") + c.kernel + ", block (", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.kernel << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line per launch: " << run.err;
    }
}

}  // namespace
