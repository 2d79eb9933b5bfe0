// Thread block clusters (clusters.cpp): a launch's clusters of more than one block, whose blocks
// run at the same time, each on a worker of its own; their barrier, and their shared memory, which
// each block reaches in the others'.
#pragma once

#include "runtime.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace cpu_runtime {
namespace detail {

// The most blocks a cluster may have, and with cudaFuncAttributeNonPortableClusterSizeAllowed.
constexpr unsigned portableClusterBlocks = 8;
constexpr unsigned nonPortableClusterBlocks = 16;

class LaunchClusters {
public:
    LaunchClusters(dim3 grid, dim3 cluster, std::size_t dynamicSharedBytes, LaunchState& state)
        : cluster_(cluster),
          clustersInGrid_(grid.x / cluster.x, grid.y / cluster.y, grid.z / cluster.z),
          size_(cluster.x * cluster.y * cluster.z),
          dynamicSharedBytes_(dynamicSharedBytes),
          state_(state) {}

    unsigned blocksPerCluster() const { return size_; }

    // The block that runs as item `item` of the launch: the clusters one after another, each
    // block by block in rank order, so that the blocks of a cluster are taken one right after
    // another.
    uint3 blockOf(std::uint64_t item) const;

    // This worker's block `item` starts: its shared memory is known to its cluster from now on.
    void join(std::uint64_t item);
    // This worker's block has ended: waits until every block of its cluster has, so that the
    // others may read its shared memory until they end, or until the launch fails. The last to
    // leave forgets the cluster: only those that run are kept.
    void leave();
    // The cluster's barrier, for the block that has arrived at it whole: false when the launch
    // has failed meanwhile.
    bool sync();
    // Where the race checker's threads meet at the barrier they wait at now.
    void* barrierSync();
    // Wakes the blocks that wait, when the launch fails.
    void wake();

    void* map(const void* p, unsigned rank);
    int rankOf(const void* p);

private:
    // One block of a cluster, where its worker keeps its shared memory.
    struct Member {
        bool started = false;
        const std::vector<ThreadLocalBlock>* staticShared = nullptr;
        const char* dynamicShared = nullptr;
    };
    struct Cluster {
        explicit Cluster(unsigned size) : members(size) {}
        std::vector<Member> members;
        unsigned arrived = 0;
        unsigned finished = 0;
        unsigned left = 0;
        unsigned generation = 0;
        char sync[2] = {};
    };
    struct Place {
        Cluster* cluster = nullptr;
        std::uint64_t index = 0;
        unsigned rank = 0;
    };

    void openIfAllArrived(Cluster& c);
    const char* translate(const void* p, const Member& from, const Member& to) const;
    bool failed() const;

    const dim3 cluster_;
    const dim3 clustersInGrid_;
    const unsigned size_;
    const std::size_t dynamicSharedBytes_;
    LaunchState& state_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::uint64_t, Cluster> running_;  // by the cluster's linear index
    static thread_local Place place_;  // of the block on this worker
};

}  // namespace detail
}  // namespace cpu_runtime
