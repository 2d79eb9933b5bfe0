// Cooperative groups: the block, the grid of a cooperative launch, the block's cluster, tiles of up
// to a warp (of a block or of a tile), the lanes of a warp that run together and their partitions,
// over the runtime's barriers and warp operations.
#pragma once

#include "cuda_runtime.h"
#include "nv/target"

#include <type_traits>
#include <utility>

// libcu++'s scopes of threads, by which each group says whom it spans (Group::thread_scope).
namespace cuda {
namespace std {
enum thread_scope {
    thread_scope_system = 0,
    thread_scope_device = 1,
    thread_scope_block = 2,
    thread_scope_thread = 3,
};
}  // namespace std
}  // namespace cuda

CPU_RUNTIME_DEVICE_API_BEGIN

namespace cooperative_groups {

namespace details {

// Numbers the block's threads with x running fastest. In a 4 by 2 by 1 block, thread (1, 1, 0)
// gets 1 + 4 * 1 = 5. Ranks, lanes and tile masks below are all derived from this number.
inline unsigned linearThread() { return threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z); }
inline unsigned blockThreads() { return blockDim.x * blockDim.y * blockDim.z; }
inline unsigned lane() { return linearThread() % warpSize; }
inline unsigned popcount(unsigned bits) { return unsigned(__builtin_popcount(bits)); }

// The lane of the `rank`-th lane of `mask`, counted from the lowest.
inline unsigned laneOfRank(unsigned mask, unsigned rank) {
    // `rank` counts down on set bits only, because && skips the decrement for lanes outside the
    // mask. With mask 0b10110 and rank 2, lanes 1 and 2 bring it to 0 and lane 4 is returned.
    for (unsigned l = 0; l < unsigned(warpSize); ++l)
        if ((mask >> l & 1) != 0 && rank-- == 0)
            return l;
    // Reached when the mask has no more than `rank` lanes; the caller then gets its own lane.
    return lane();
}

// The lanes of `mask` in `bits`, packed by their rank in `mask`.
inline unsigned byRank(unsigned bits, unsigned mask) {
    unsigned packed = 0, rank = 0;
    // `rank` advances for each lane of the mask, whether or not its bit is set in `bits`, so a 0
    // keeps its place. Mask 0b10110 with bits 0b10010 packs to 0b101: lanes 1 and 4 are ranks 0
    // and 2, and lane 2 leaves a 0 at rank 1.
    for (unsigned l = 0; l < unsigned(warpSize); ++l)
        if ((mask >> l & 1) != 0)
            packed |= unsigned(bits >> l & 1) << rank++;
    return packed;
}

}  // namespace details

class thread_block;
template <unsigned Size, typename ParentT>
class thread_block_tile;

namespace details {

// The threads of the group a tile was partitioned from: the block's, or its parent tile's.
template <typename ParentT>
struct partitioned {
    static unsigned threads() { return blockThreads(); }
};
template <unsigned Size, typename ParentT>
struct partitioned<thread_block_tile<Size, ParentT>> {
    static unsigned threads() { return Size; }
};

}  // namespace details

class thread_block {
public:
    static constexpr cuda::std::thread_scope thread_scope = cuda::std::thread_scope_block;

    CPU_RUNTIME_WARP_INLINE void sync(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        cpu_runtime::detail::syncThreads(file, line);
    }
    // A barrier split in two: each thread arrives, may work on, and waits until all have arrived.
    // Here the wait is the block's barrier, which every thread reaches after its arrival: work
    // between the two must not wait for what another thread does after its own wait.
    class arrival_token {};
    arrival_token barrier_arrive() const { return arrival_token(); }
    CPU_RUNTIME_WARP_INLINE void barrier_wait(arrival_token&&, const char* file = __builtin_FILE(),
                                              int line = __builtin_LINE()) const {
        cpu_runtime::detail::syncThreads(file, line);
    }
    unsigned thread_rank() const { return details::linearThread(); }
    unsigned size() const { return details::blockThreads(); }
    unsigned num_threads() const { return size(); }
    dim3 group_index() const { return dim3(blockIdx.x, blockIdx.y, blockIdx.z); }
    dim3 thread_index() const { return dim3(threadIdx.x, threadIdx.y, threadIdx.z); }
    dim3 group_dim() const { return blockDim; }
    dim3 dim_threads() const { return blockDim; }
};

inline thread_block this_thread_block() { return thread_block(); }

// The shared memory that tiles of more than 32 threads need on a GPU; here the block needs none,
// and tiles are of at most 32 threads.
template <unsigned MaxBlockSize = 1024>
struct block_tile_memory {};

template <unsigned MaxBlockSize>
thread_block this_thread_block(block_tile_memory<MaxBlockSize>&) {
    return thread_block();
}

// All threads of a grid launched by cudaLaunchCooperativeKernel.
class grid_group {
public:
    static constexpr cuda::std::thread_scope thread_scope = cuda::std::thread_scope_device;

    // Only a cooperative launch's grid may meet.
    bool is_valid() const { return cpu_runtime::detail::inCooperativeLaunch(); }
    CPU_RUNTIME_WARP_INLINE void sync(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        cpu_runtime::detail::syncGrid(file, line);
    }
    // The grid's barrier split in two, as the block's is.
    using arrival_token = unsigned int;
    arrival_token barrier_arrive() const { return 0; }
    CPU_RUNTIME_WARP_INLINE void barrier_wait(arrival_token&&, const char* file = __builtin_FILE(),
                                              int line = __builtin_LINE()) const {
        cpu_runtime::detail::syncGrid(file, line);
    }
    unsigned long long block_rank() const { return blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * (unsigned long long)blockIdx.z); }
    unsigned long long num_blocks() const { return (unsigned long long)gridDim.x * gridDim.y * gridDim.z; }
    unsigned long long thread_rank() const { return block_rank() * details::blockThreads() + details::linearThread(); }
    unsigned long long size() const { return num_blocks() * details::blockThreads(); }
    unsigned long long num_threads() const { return size(); }
    dim3 block_index() const { return dim3(blockIdx.x, blockIdx.y, blockIdx.z); }
    dim3 dim_blocks() const { return gridDim; }
    dim3 group_dim() const { return gridDim; }
    dim3 dim_threads() const { return dim3(gridDim.x * blockDim.x, gridDim.y * blockDim.y, gridDim.z * blockDim.z); }
    dim3 thread_index() const {
        return dim3(blockIdx.x * blockDim.x + threadIdx.x, blockIdx.y * blockDim.y + threadIdx.y,
                    blockIdx.z * blockDim.z + threadIdx.z);
    }
    static dim3 dim_clusters() { return __clusterGridDimInClusters(); }
    static unsigned long long num_clusters() {
        const dim3 c = dim_clusters();
        return (unsigned long long)c.x * c.y * c.z;
    }
    static dim3 cluster_index() { return __clusterIdx(); }
    static unsigned long long cluster_rank() {
        const dim3 i = cluster_index(), c = dim_clusters();
        return i.x + c.x * (i.y + c.y * (unsigned long long)i.z);
    }
};

inline grid_group this_grid() { return grid_group(); }

// The blocks of the running block's thread block cluster (one block, in a launch without
// clusters), which run at the same time and reach each other's shared memory.
class cluster_group {
public:
    using arrival_token = struct {};

    CPU_RUNTIME_WARP_INLINE static void sync(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        cpu_runtime::detail::syncCluster(file, line);
    }
    static arrival_token barrier_arrive() {
        __cluster_barrier_arrive();
        return arrival_token();
    }
    CPU_RUNTIME_WARP_INLINE static void barrier_wait(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        __cluster_barrier_wait(file, line);
    }
    CPU_RUNTIME_WARP_INLINE static void barrier_wait(arrival_token&&, const char* file = __builtin_FILE(),
                                                     int line = __builtin_LINE()) {
        __cluster_barrier_wait(file, line);
    }
    static unsigned query_shared_rank(const void* addr) { return __cluster_query_shared_rank(addr); }
    template <typename T>
    static T* map_shared_rank(T* addr, int rank) {
        return static_cast<T*>(__cluster_map_shared_rank(addr, unsigned(rank)));
    }
    // `extern __shared__ T name[]` is an object here, which stands for the array.
    template <typename T>
    static T* map_shared_rank(const cpu_runtime::detail::DynamicSharedArray<T>& addr, int rank) {
        return map_shared_rank(addr.get(), rank);
    }
    static dim3 block_index() { return __clusterRelativeBlockIdx(); }
    static unsigned block_rank() { return __clusterRelativeBlockRank(); }
    static dim3 dim_blocks() { return __clusterDim(); }
    static unsigned num_blocks() { return __clusterSizeInBlocks(); }
    static dim3 dim_threads() {
        const dim3 c = __clusterDim();
        return dim3(c.x * blockDim.x, c.y * blockDim.y, c.z * blockDim.z);
    }
    static dim3 thread_index() {
        const dim3 b = block_index();
        return dim3(b.x * blockDim.x + threadIdx.x, b.y * blockDim.y + threadIdx.y, b.z * blockDim.z + threadIdx.z);
    }
    static unsigned num_threads() { return num_blocks() * details::blockThreads(); }
    static unsigned thread_rank() { return block_rank() * details::blockThreads() + details::linearThread(); }
    static unsigned size() { return num_threads(); }

private:
    friend cluster_group this_cluster();
    cluster_group() = default;
};

inline cluster_group this_cluster() { return cluster_group(); }

// A tile of Size consecutive threads of a block, within one warp.
template <unsigned Size, typename ParentT = void>
class thread_block_tile {
    // A power of two up to 32 divides a 32-lane warp evenly, so no tile straddles two warps and
    // one 32-bit mask can describe it.
    static_assert(Size >= 1 && Size <= 32 && (Size & (Size - 1)) == 0, "tiles of 1, 2, 4, ..., 32 threads");

public:
    // Has to be spelled out, since declaring the converting constructor below suppresses the
    // implicit default one.
    thread_block_tile() = default;
    // A tile of a known parent is also a tile of its size alone: thread_block_tile<32> t =
    // tiled_partition<32>(block).
    template <typename OtherParentT>
    thread_block_tile(const thread_block_tile<Size, OtherParentT>&) {}

    unsigned mask() const {
        const unsigned first = details::lane() / Size * Size;
        return Size == 32 ? 0xffffffffu : ((1u << Size) - 1) << first;
    }
    CPU_RUNTIME_WARP_INLINE void sync(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        __syncwarp(mask(), file, line);
    }
    unsigned thread_rank() const { return details::linearThread() % Size; }
    static constexpr unsigned size() { return Size; }
    static constexpr unsigned num_threads() { return Size; }
    // The tile's rank and count among the tiles of its parent, a block or a tile.
    unsigned meta_group_rank() const { return details::linearThread() % parentThreads() / Size; }
    unsigned meta_group_size() const { return (parentThreads() + Size - 1) / Size; }

    template <typename T>
    CPU_RUNTIME_WARP_INLINE T shfl(T var, int srcRank, const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE()) const {
        // Passing Size as the shuffle width makes `srcRank` count within the caller's own tile,
        // not from lane 0 of the warp.
        return __shfl_sync(mask(), var, srcRank, Size, file, line);
    }
    template <typename T>
    CPU_RUNTIME_WARP_INLINE T shfl_up(T var, unsigned delta, const char* file = __builtin_FILE(),
                                      int line = __builtin_LINE()) const {
        return __shfl_up_sync(mask(), var, delta, Size, file, line);
    }
    template <typename T>
    CPU_RUNTIME_WARP_INLINE T shfl_down(T var, unsigned delta, const char* file = __builtin_FILE(),
                                        int line = __builtin_LINE()) const {
        return __shfl_down_sync(mask(), var, delta, Size, file, line);
    }
    template <typename T>
    CPU_RUNTIME_WARP_INLINE T shfl_xor(T var, unsigned laneMask, const char* file = __builtin_FILE(),
                                       int line = __builtin_LINE()) const {
        return __shfl_xor_sync(mask(), var, int(laneMask), Size, file, line);
    }
    CPU_RUNTIME_WARP_INLINE int any(int predicate, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        return __any_sync(mask(), predicate, file, line);
    }
    CPU_RUNTIME_WARP_INLINE int all(int predicate, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        return __all_sync(mask(), predicate, file, line);
    }
    // The lanes by their rank in the tile.
    CPU_RUNTIME_WARP_INLINE unsigned ballot(int predicate, const char* file = __builtin_FILE(),
                                            int line = __builtin_LINE()) const {
        // The warp operation answers in warp lanes, so the bits are moved down to tile ranks. In
        // the tile of lanes 8 to 15, a ballot of 0x0500 becomes 0x05.
        return details::byRank(__ballot_sync(mask(), predicate, file, line), mask());
    }
    template <typename T>
    CPU_RUNTIME_WARP_INLINE unsigned match_any(T value, const char* file = __builtin_FILE(),
                                               int line = __builtin_LINE()) const {
        return details::byRank(__match_any_sync(mask(), value, file, line), mask());
    }
    template <typename T>
    CPU_RUNTIME_WARP_INLINE unsigned match_all(T value, int& pred, const char* file = __builtin_FILE(),
                                               int line = __builtin_LINE()) const {
        // `pred` is filled in by the warp operation through the pointer; only the returned mask is
        // renumbered.
        return details::byRank(__match_all_sync(mask(), value, &pred, file, line), mask());
    }

private:
    static unsigned parentThreads() { return details::partitioned<ParentT>::threads(); }
};

// A group known at run time: the whole block, or a tile of 1, 2, 4, ..., 32 threads (what
// tiled_partition(block, n) gives). Blocks and static tiles convert to it, so that device code
// may take any group, as the programming guide's `reduce_sum(thread_group g, ...)` does.
class thread_group {
public:
    static constexpr cuda::std::thread_scope thread_scope = cuda::std::thread_scope_block;

    // A tile of `size` threads of a parent of `parentThreads` (consecutive, from a multiple of it).
    thread_group(unsigned size, unsigned parentThreads) : size_(size), parentThreads_(parentThreads) {}
    thread_group(const thread_block&) : wholeBlock_(true) {}
    template <unsigned Size, typename ParentT>
    thread_group(const thread_block_tile<Size, ParentT>& tile) : size_(Size), parentThreads_(tile.meta_group_size() * Size) {}

    unsigned mask() const {
        const unsigned first = details::lane() / size_ * size_;
        return size_ >= 32 ? 0xffffffffu : ((1u << size_) - 1) << first;
    }
    CPU_RUNTIME_WARP_INLINE void sync(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        if (wholeBlock_)
            cpu_runtime::detail::syncThreads(file, line);
        else
            __syncwarp(mask(), file, line);
    }
    unsigned long long thread_rank() const {
        return wholeBlock_ ? details::linearThread() : details::linearThread() % size_;
    }
    unsigned long long size() const { return wholeBlock_ ? details::blockThreads() : size_; }
    unsigned long long num_threads() const { return size(); }
    unsigned meta_group_rank() const { return wholeBlock_ ? 0 : details::linearThread() % parentThreads_ / size_; }
    unsigned meta_group_size() const { return wholeBlock_ ? 1 : (parentThreads_ + size_ - 1) / size_; }

private:
    unsigned size_ = 0;
    unsigned parentThreads_ = 0;
    bool wholeBlock_ = false;
};

// Only the parent's type is used, so a call names Size and lets ParentT be deduced. Nothing is
// synchronized, and each thread finds its tile from its own index.
template <unsigned Size, typename ParentT>
thread_block_tile<Size, ParentT> tiled_partition(const ParentT&) {
    return thread_block_tile<Size, ParentT>();
}

// The calling thread alone.
inline thread_block_tile<1, void> this_thread() { return thread_block_tile<1, void>(); }

// Tiles of a block or of a tile, of `size` threads (1, 2, 4, ..., 32, no more than the parent's).
inline thread_group tiled_partition(const thread_group& parent, unsigned size) {
    return thread_group(size, unsigned(parent.size()));
}
inline thread_group tiled_partition(const thread_block& parent, unsigned size) {
    return thread_group(size, parent.size());
}

// The lanes of a warp that run together.
class coalesced_group {
public:
    static constexpr cuda::std::thread_scope thread_scope = cuda::std::thread_scope_block;

    explicit coalesced_group(unsigned mask, unsigned metaGroupRank = 0, unsigned metaGroupSize = 1)
        : mask_(mask), metaGroupRank_(metaGroupRank), metaGroupSize_(metaGroupSize) {}
    unsigned mask() const { return mask_; }
    CPU_RUNTIME_WARP_INLINE void sync(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        __syncwarp(mask_, file, line);
    }
    unsigned thread_rank() const { return details::popcount(mask_ & ((1u << details::lane()) - 1)); }
    unsigned size() const { return details::popcount(mask_); }
    unsigned num_threads() const { return size(); }
    unsigned meta_group_rank() const { return metaGroupRank_; }
    unsigned meta_group_size() const { return metaGroupSize_; }

    template <typename T>
    CPU_RUNTIME_WARP_INLINE T shfl(T var, unsigned srcRank, const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE()) const {
        return __shfl_sync(mask_, var, int(details::laneOfRank(mask_, srcRank % size())), 32, file, line);
    }
    template <typename T>
    CPU_RUNTIME_WARP_INLINE T shfl_up(T var, unsigned delta, const char* file = __builtin_FILE(),
                                      int line = __builtin_LINE()) const {
        const unsigned rank = thread_rank();
        const unsigned source = rank >= delta ? details::laneOfRank(mask_, rank - delta) : details::lane();
        return __shfl_sync(mask_, var, int(source), 32, file, line);
    }
    template <typename T>
    CPU_RUNTIME_WARP_INLINE T shfl_down(T var, unsigned delta, const char* file = __builtin_FILE(),
                                        int line = __builtin_LINE()) const {
        const unsigned rank = thread_rank();
        const unsigned source = rank + delta < size() ? details::laneOfRank(mask_, rank + delta) : details::lane();
        return __shfl_sync(mask_, var, int(source), 32, file, line);
    }
    CPU_RUNTIME_WARP_INLINE int any(int predicate, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        return __any_sync(mask_, predicate, file, line);
    }
    CPU_RUNTIME_WARP_INLINE int all(int predicate, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        return __all_sync(mask_, predicate, file, line);
    }
    CPU_RUNTIME_WARP_INLINE unsigned ballot(int predicate, const char* file = __builtin_FILE(),
                                            int line = __builtin_LINE()) const {
        return details::byRank(__ballot_sync(mask_, predicate, file, line), mask_);
    }
    template <typename T>
    CPU_RUNTIME_WARP_INLINE unsigned match_any(T value, const char* file = __builtin_FILE(),
                                               int line = __builtin_LINE()) const {
        return details::byRank(__match_any_sync(mask_, value, file, line), mask_);
    }
    template <typename T>
    CPU_RUNTIME_WARP_INLINE unsigned match_all(T value, int& pred, const char* file = __builtin_FILE(),
                                               int line = __builtin_LINE()) const {
        return details::byRank(__match_all_sync(mask_, value, &pred, file, line), mask_);
    }

private:
    unsigned mask_;
    unsigned metaGroupRank_;
    unsigned metaGroupSize_;
};

// The group's lanes in tiles of `size` by their rank in it (1, 2, 4, ..., 32).
inline coalesced_group tiled_partition(const coalesced_group& parent, unsigned size) {
    const unsigned first = parent.thread_rank() / size * size;
    unsigned tileMask = 0;
    for (unsigned rank = first; rank < first + size && rank < parent.size(); ++rank)
        tileMask |= 1u << details::laneOfRank(parent.mask(), rank);
    return coalesced_group(tileMask, first / size, (parent.size() + size - 1) / size);
}

namespace details {

// The lanes of `groupMask` whose predicate is true, or those whose is false: ranked 1 and 0 among
// the two, or one group where all agree.
CPU_RUNTIME_WARP_INLINE coalesced_group binaryPartition(unsigned groupMask, bool predicate, const char* file, int line) {
    const unsigned trueMask = __ballot_sync(groupMask, predicate, file, line);
    if (trueMask == groupMask || trueMask == 0)
        return coalesced_group(groupMask);
    return coalesced_group(predicate ? trueMask : groupMask & ~trueMask, predicate ? 1 : 0, 2);
}

// The lanes of `groupMask` with the same label as the caller's, ranked among the groups by their
// lowest lanes; a bool label splits them as binary_partition does.
template <typename Label>
CPU_RUNTIME_WARP_INLINE coalesced_group labeledPartition(unsigned groupMask, Label label, const char* file, int line) {
    static_assert(std::is_integral_v<Label> || std::is_pointer_v<Label>, "an integral or pointer label");
    if constexpr (std::is_same_v<Label, bool>)
        return binaryPartition(groupMask, label, file, line);
    else {
        const unsigned sameLabel = __match_any_sync(groupMask, label, file, line);
        const unsigned lowest = sameLabel & (~sameLabel + 1);
        const unsigned leaders = __ballot_sync(groupMask, (lowest >> lane() & 1) != 0, file, line);
        return coalesced_group(sameLabel, popcount(leaders & (lowest - 1)), popcount(leaders));
    }
}

}  // namespace details

CPU_RUNTIME_WARP_INLINE coalesced_group binary_partition(const coalesced_group& group, bool predicate,
                                                         const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return details::binaryPartition(group.mask(), predicate, file, line);
}
template <unsigned Size, typename ParentT>
CPU_RUNTIME_WARP_INLINE coalesced_group binary_partition(const thread_block_tile<Size, ParentT>& tile, bool predicate,
                                                         const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return details::binaryPartition(tile.mask(), predicate, file, line);
}

// The lanes of a group by an integral or pointer label.
template <typename Label>
CPU_RUNTIME_WARP_INLINE coalesced_group labeled_partition(const coalesced_group& group, Label label,
                                                          const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return details::labeledPartition(group.mask(), label, file, line);
}
template <typename Label, unsigned ParentSize, typename ParentT>
CPU_RUNTIME_WARP_INLINE coalesced_group labeled_partition(const thread_block_tile<ParentSize, ParentT>& tile, Label label,
                                                          const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return details::labeledPartition(tile.mask(), label, file, line);
}

CPU_RUNTIME_WARP_INLINE coalesced_group coalesced_threads(const char* file = __builtin_FILE(),
                                                          int line = __builtin_LINE()) {
    // Lanes that took different branches get different groups, each holding the lanes active with
    // the caller at this call.
    return coalesced_group(__activemask(file, line));
}

// One thread of the group, its first, calls `fn`; the broadcast form gives every thread the result.
template <typename Group, typename Fn, typename... Args>
void invoke_one(const Group& group, Fn&& fn, Args&&... args) {
    if (group.thread_rank() == 0)
        std::forward<Fn>(fn)(std::forward<Args>(args)...);
}
namespace details {

template <typename Group, typename Fn, typename... Args>
CPU_RUNTIME_WARP_INLINE auto invokeOneBroadcast(const Group& group, Fn&& fn, Args&&... args) {
    std::remove_cv_t<std::remove_reference_t<decltype(std::forward<Fn>(fn)(std::forward<Args>(args)...))>> result{};
    if (group.thread_rank() == 0)
        result = std::forward<Fn>(fn)(std::forward<Args>(args)...);
    return group.shfl(result, 0);
}

}  // namespace details

template <typename Fn, typename... Args>
CPU_RUNTIME_WARP_INLINE auto invoke_one_broadcast(const coalesced_group& group, Fn&& fn, Args&&... args)
    -> typename std::remove_reference<decltype(std::forward<Fn>(fn)(std::forward<Args>(args)...))>::type {
    return details::invokeOneBroadcast(group, std::forward<Fn>(fn), std::forward<Args>(args)...);
}
template <unsigned Size, typename Parent, typename Fn, typename... Args>
CPU_RUNTIME_WARP_INLINE auto invoke_one_broadcast(const thread_block_tile<Size, Parent>& group, Fn&& fn, Args&&... args)
    -> typename std::remove_reference<decltype(std::forward<Fn>(fn)(std::forward<Args>(args)...))>::type {
    return details::invokeOneBroadcast(group, std::forward<Fn>(fn), std::forward<Args>(args)...);
}

template <typename Group>
CPU_RUNTIME_WARP_INLINE void sync(const Group& group, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    group.sync(file, line);
}
template <typename Group>
auto thread_rank(const Group& g) -> decltype(g.thread_rank()) {
    return g.thread_rank();
}
template <typename Group>
auto group_size(const Group& g) -> decltype(g.num_threads()) {
    return g.num_threads();
}

}  // namespace cooperative_groups

CPU_RUNTIME_DEVICE_API_END
