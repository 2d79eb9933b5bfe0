// Private: the thread block cluster of the running block, as device code asks for it. The blocks
// of a cluster run at the same time, each on a worker of its own (runtime/clusters.cpp).
#pragma once

#include "../device_launch_parameters.h"
#include "../vector_types.h"
#include "block.h"

#include <atomic>

namespace cpu_runtime {
namespace detail {

// The cluster's extent in blocks, set by the runtime on each worker as gridDim is: (1,1,1) for a
// launch without clusters, where each block is a cluster of one.
inline thread_local dim3 clusterDim{1, 1, 1};
inline thread_local bool clusterDimSpecified = false;

// The address that `p`, in the shared memory of the running block, has in the shared memory of
// block `rank` of its cluster, once that block has started; a fault of the launch where `p` is no
// shared memory or the cluster has no such block.
void* mapSharedRank(const void* p, unsigned rank);

// The rank of the block of this cluster whose shared memory holds `p`; a fault where none does.
unsigned sharedRank(const void* p);

// Whether `p` is in the shared memory of a block of this cluster.
bool inClusterShared(const void* p);

inline unsigned clusterLinear(dim3 i, dim3 extent) { return i.x + extent.x * (i.y + extent.y * i.z); }

}  // namespace detail
}  // namespace cpu_runtime

// The built-in functions of sm_90 that name the running block's place in its cluster.
inline unsigned __clusterDimIsSpecified() { return cpu_runtime::detail::clusterDimSpecified ? 1 : 0; }
inline dim3 __clusterDim() { return cpu_runtime::detail::clusterDim; }
inline dim3 __clusterRelativeBlockIdx() {
    const dim3 c = cpu_runtime::detail::clusterDim;
    return dim3(blockIdx.x % c.x, blockIdx.y % c.y, blockIdx.z % c.z);
}
inline dim3 __clusterIdx() {
    const dim3 c = cpu_runtime::detail::clusterDim;
    return dim3(blockIdx.x / c.x, blockIdx.y / c.y, blockIdx.z / c.z);
}
inline dim3 __clusterGridDimInClusters() {
    const dim3 c = cpu_runtime::detail::clusterDim;
    return dim3(gridDim.x / c.x, gridDim.y / c.y, gridDim.z / c.z);
}
inline unsigned __clusterRelativeBlockRank() {
    return cpu_runtime::detail::clusterLinear(__clusterRelativeBlockIdx(), cpu_runtime::detail::clusterDim);
}
inline unsigned __clusterSizeInBlocks() {
    const dim3 c = cpu_runtime::detail::clusterDim;
    return c.x * c.y * c.z;
}
inline void* __cluster_map_shared_rank(const void* ptr, unsigned target_block_rank) {
    return cpu_runtime::detail::mapSharedRank(ptr, target_block_rank);
}
inline unsigned __cluster_query_shared_rank(const void* ptr) { return cpu_runtime::detail::sharedRank(ptr); }
inline unsigned __isClusterShared(const void* ptr) { return cpu_runtime::detail::inClusterShared(ptr) ? 1 : 0; }

// The cluster's barrier in two halves. A GPU thread here gives way to others only where it meets
// them, so the arrival marks nothing and the wait is the whole barrier: what a thread does between
// the two cannot depend on what another does after its own wait.
inline void __cluster_barrier_arrive() {}
inline void __cluster_barrier_arrive_relaxed() {}
__attribute__((always_inline)) inline void __cluster_barrier_wait(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    cpu_runtime::detail::syncCluster(file, line);
}
inline void __threadfence_cluster() { std::atomic_thread_fence(std::memory_order_seq_cst); }
