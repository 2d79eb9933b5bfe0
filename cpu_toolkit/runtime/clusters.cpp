// Thread block clusters: the blocks of each cluster run at the same time, each on a worker of its
// own, so that a cluster's barrier cannot wait for a block that has not started; a block reaches
// another's shared memory in that block's worker: its __shared__ variables at the same place in
// the worker's thread-local storage, its dynamic shared memory at the same offset.
#include "clusters.h"

#include "blocks.h"

#include <cstdio>

using namespace cpu_runtime::detail;

namespace cpu_runtime {
namespace detail {

thread_local LaunchClusters::Place LaunchClusters::place_;

uint3 LaunchClusters::blockOf(std::uint64_t item) const {
    const std::uint64_t c = item / size_;
    const unsigned rank = unsigned(item % size_);
    const dim3 g = clustersInGrid_;
    const uint3 cluster{unsigned(c % g.x), unsigned(c / g.x % g.y), unsigned(c / g.x / g.y)};
    const uint3 within{rank % cluster_.x, rank / cluster_.x % cluster_.y, rank / cluster_.x / cluster_.y};
    return uint3{cluster.x * cluster_.x + within.x, cluster.y * cluster_.y + within.y,
                 cluster.z * cluster_.z + within.z};
}

void LaunchClusters::join(std::uint64_t item) {
    const Member self{true, &workerThreadLocalStorage(), static_cast<const char*>(workerDynamicShared)};
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t index = item / size_;
    Cluster& c = running_.try_emplace(index, size_).first->second;
    place_ = Place{&c, index, unsigned(item % size_)};
    c.members[place_.rank] = self;
    changed_.notify_all();
}

void LaunchClusters::leave() {
    Cluster& c = *place_.cluster;
    std::unique_lock<std::mutex> lock(mutex_);
    ++c.finished;
    openIfAllArrived(c);
    changed_.notify_all();
    changed_.wait(lock, [&] { return c.finished == size_ || failed(); });
    if (++c.left == size_)
        running_.erase(place_.index);
    place_ = Place{};
}

// A GPU since sm_90 counts the threads that have exited as arrived at the cluster's barrier.
void LaunchClusters::openIfAllArrived(Cluster& c) {
    if (c.arrived > 0 && c.arrived + c.finished == size_) {
        c.arrived = 0;
        ++c.generation;
        changed_.notify_all();
    }
}

bool LaunchClusters::sync() {
    Cluster& c = *place_.cluster;
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned generation = c.generation;
    ++c.arrived;
    openIfAllArrived(c);
    changed_.wait(lock, [&] { return c.generation != generation || failed(); });
    return c.generation != generation;
}

void* LaunchClusters::barrierSync() {
    Cluster& c = *place_.cluster;
    std::lock_guard<std::mutex> lock(mutex_);
    return &c.sync[c.generation % 2];
}

void LaunchClusters::wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
}

bool LaunchClusters::failed() const { return state_.error != cudaSuccess || state_.timedOut; }

// Waits for block `rank` to start, which it does, as its cluster's blocks run at the same time.
void* LaunchClusters::map(const void* p, unsigned rank) {
    if (rank >= size_)
        return nullptr;
    Cluster& c = *place_.cluster;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return c.members[rank].started || failed(); });
    if (!c.members[rank].started)
        return nullptr;
    return const_cast<char*>(translate(p, c.members[place_.rank], c.members[rank]));
}

int LaunchClusters::rankOf(const void* p) {
    const Cluster& c = *place_.cluster;
    std::lock_guard<std::mutex> lock(mutex_);
    for (unsigned r = 0; r < size_; ++r)
        if (c.members[r].started && translate(p, c.members[r], c.members[r]) != nullptr)
            return int(r);
    return -1;
}

// Where `p`, in the shared memory of block `from`, lies in that of block `to`; null where it is in
// no shared memory of `from`.
const char* LaunchClusters::translate(const void* p, const Member& from, const Member& to) const {
    const char* c = static_cast<const char*>(p);
    if (from.dynamicShared != nullptr && c >= from.dynamicShared && c < from.dynamicShared + dynamicSharedBytes_)
        return to.dynamicShared + (c - from.dynamicShared);
    for (const ThreadLocalBlock& b : *from.staticShared)
        if (c >= b.start && c < b.start + b.size)
            for (const ThreadLocalBlock& other : *to.staticShared)
                if (other.module == b.module)
                    return other.start + (c - b.start);
    return nullptr;
}

}  // namespace detail
}  // namespace cpu_runtime

namespace {

[[noreturn]] void endWithBadAddress(const void* p, const char* what) {
    char report[160];
    std::snprintf(report, sizeof report, "%s of address %p, which is in no shared memory of its cluster", what, p);
    endGpuThreadWithFault(cudaErrorIllegalAddress, report);
}

}  // namespace

namespace cpu_runtime {
namespace detail {

// In a launch without clusters each block is a cluster of one, rank 0. Outside a GPU thread there
// is no shared memory.
void* mapSharedRank(const void* p, unsigned rank) {
    if (!insideGpuThread())
        return nullptr;
    LaunchClusters* clusters = currentBlock->clusters();
    if (clusters == nullptr) {
        if (rank != 0 || addressSpaceOf(p) != AddressSpace::shared)
            endWithBadAddress(p, "map_shared_rank");
        return const_cast<void*>(p);
    }
    void* mapped = clusters->map(p, rank);
    if (mapped == nullptr) {
        if (clusters->blocksPerCluster() <= rank) {
            char report[160];
            std::snprintf(report, sizeof report, "map_shared_rank to block %u of a cluster of %u blocks", rank,
                          clusters->blocksPerCluster());
            endGpuThreadWithFault(cudaErrorIllegalAddress, report);
        }
        endWithBadAddress(p, "map_shared_rank");
    }
    return mapped;
}

unsigned sharedRank(const void* p) {
    if (!insideGpuThread())
        return 0;
    LaunchClusters* clusters = currentBlock->clusters();
    const int rank = clusters != nullptr ? clusters->rankOf(p) : addressSpaceOf(p) == AddressSpace::shared ? 0 : -1;
    if (rank < 0)
        endWithBadAddress(p, "query_shared_rank");
    return unsigned(rank);
}

bool inClusterShared(const void* p) {
    LaunchClusters* clusters = insideGpuThread() ? currentBlock->clusters() : nullptr;
    return clusters != nullptr ? clusters->rankOf(p) >= 0 : addressSpaceOf(p) == AddressSpace::shared;
}

}  // namespace detail
}  // namespace cpu_runtime
