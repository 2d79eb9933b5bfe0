// Private: what a running GPU thread asks of its block.
#pragma once

#include "../device_launch_parameters.h"
#include "plugin_contract.h"

#include <cstddef>
#include <cstdint>

// The functions at which GPU threads meet: clang may neither merge two calls of them (two barriers
// would become one) nor copy one onto paths some threads take and others do not (one barrier would
// become two), as it may not for a GPU's barriers.
#if defined(__clang__)
#define CPU_RUNTIME_MEETING [[clang::nomerge]] __attribute__((convergent))
#else
#define CPU_RUNTIME_MEETING
#endif

namespace cpu_runtime {
namespace detail {

// Waits until every thread of the block has reached this barrier. The call's return address
// tells barriers apart (two on one line, or one in a helper called from two branches, are two);
// `file` and `line` name it in reports of divergence.
CPU_RUNTIME_MEETING void syncThreads(const char* file, int line) noexcept;

// One lane's part in a warp operation: its value (the bytes of the lane's argument, zero-extended)
// and, for shuffles, the lane or offset it names within segments of `width` lanes; for the
// reductions, `operand` is 1 where the values are signed.
struct WarpCall {
    WarpOp op;
    unsigned mask;
    std::uint64_t value;
    int operand;
    int width;
    const char* file;
    int line;
};

// Waits until every lane of `mask` in this thread's warp has reached the same warp operation, and
// returns this lane's result. Warps meet independently of each other. The parts of a WarpCall one
// by one, as registers take them.
CPU_RUNTIME_MEETING std::uint64_t warpMeet(WarpOp op, unsigned mask, std::uint64_t value, int operand, int width,
                                           const char* file, int line) noexcept;

// The lanes of a warp.
constexpr unsigned warpLanes = 32;

// The lane a shuffle reads, by the rules of the PTX shfl instruction: within the caller's segment
// of `width` lanes, or the caller's own lane where the source lies outside it.
inline unsigned shuffleSource(WarpOp op, unsigned lane, int operand, int width) {
    const int segmentMask = int(warpLanes) - width;
    const int minLane = int(lane) & segmentMask;
    const int maxLane = minLane | (int(warpLanes - 1) & ~segmentMask);
    const int offset = operand & int(warpLanes - 1);  // the instruction takes five bits of it
    int source = 0;
    bool inside = true;
    if (op == WarpOp::shuffleUp) {
        source = int(lane) - offset;
        inside = source >= minLane;
    } else if (op == WarpOp::shuffleDown) {
        source = int(lane) + offset;
        inside = source <= maxLane;
    } else if (op == WarpOp::shuffleXor) {
        source = int(lane) ^ offset;
        inside = source <= maxLane;
    } else {
        source = minLane | (offset & ~segmentMask);
        inside = source <= maxLane;
    }
    return inside ? unsigned(source) : lane;
}

// What a waiting thread waits at: a barrier of its block, cluster or grid, or an operation of its
// warp.
enum class Scope : unsigned char { block, cluster, grid, warp };

struct Meeting {
    Scope scope = Scope::block;
    const void* site = nullptr;  // the call's return address, or a split thread's meeting number
    WarpCall call{};             // its file and line name the meeting in reports
};

// A GPU thread's meeting, and its result once the meeting has opened.
struct ThreadAtMeeting {
    Meeting meeting;
    std::uint64_t result = 0;
    bool arrived = false;  // a coroutine has arrived at a meeting since it was resumed
};

// The GPU thread whose coroutine runs on this worker, set by the runtime before it resumes one.
inline thread_local ThreadAtMeeting* coroutineAtMeeting = nullptr;

// Whether the block running on this worker is of a cooperative launch, whose grid may meet.
bool inCooperativeLaunch();

// Waits until every thread of the grid has reached this point; only in a cooperative launch.
CPU_RUNTIME_MEETING void syncGrid(const char* file, int line);

// Waits until every thread of the block's cluster has reached this point (of the block alone, in
// a launch without clusters, where each block is a cluster of one).
CPU_RUNTIME_MEETING void syncCluster(const char* file, int line);

// The dynamic shared memory of the block running on this worker, set by the runtime.
inline thread_local void* workerDynamicShared = nullptr;
inline void* dynamicSharedMemory() { return workerDynamicShared; }

}  // namespace detail
}  // namespace cpu_runtime

// What a GPU thread that the toolkit's compiler has made a coroutine calls in place of the
// meetings above: the frame it keeps across meetings (`bytes`, the same for every thread of a
// launch), from the runtime; its arrival at a barrier or a warp operation, before it gives way,
// with the meeting's number in the kernel (`site`) before the meeting's own arguments; after it
// has been resumed, its warp operation's result. The compiler inlines all but the first frame's
// call, which every file that includes this one has.
namespace cpu_runtime {
namespace detail {
// The frames of the coroutines of the block running on this worker, one after another; `next` is
// null before its first thread starts.
struct CoroutineFrames {
    char* next = nullptr;
    std::size_t stride = 0;
};
inline thread_local CoroutineFrames coroutineFrames;
}  // namespace detail
}  // namespace cpu_runtime

extern "C" void* CPU_RUNTIME_SPLIT_MEMORY(std::size_t bytes) noexcept;

extern "C" [[gnu::used]] inline void* CPU_RUNTIME_COROUTINE_FRAME(std::size_t bytes) noexcept {
    cpu_runtime::detail::CoroutineFrames& frames = cpu_runtime::detail::coroutineFrames;
    if (frames.next == nullptr)
        return CPU_RUNTIME_SPLIT_MEMORY(bytes);
    void* frame = frames.next;
    frames.next += frames.stride;
    return frame;
}

extern "C" [[gnu::used]] inline void CPU_RUNTIME_COROUTINE_ARRIVE_AT_BARRIER(int site, const char* file,
                                                                            int line) noexcept {
    using namespace cpu_runtime::detail;
    // A barrier of the block is known by its scope and site, and named by its file and line.
    ThreadAtMeeting& self = *coroutineAtMeeting;
    self.meeting.scope = Scope::block;
    self.meeting.site = reinterpret_cast<const void*>(std::uintptr_t(site));
    self.meeting.call.file = file;
    self.meeting.call.line = line;
    self.arrived = true;
}

extern "C" [[gnu::used]] inline void CPU_RUNTIME_COROUTINE_ARRIVE_AT_WARP_OP(int site, cpu_runtime::detail::WarpOp op,
                                                                            unsigned mask, std::uint64_t value,
                                                                            int operand, int width, const char* file,
                                                                            int line) noexcept {
    using namespace cpu_runtime::detail;
    ThreadAtMeeting& self = *coroutineAtMeeting;
    self.meeting = Meeting{Scope::warp, reinterpret_cast<const void*>(std::uintptr_t(site)),
                           WarpCall{op, mask, value, operand, width, file, line}};
    self.arrived = true;
}

extern "C" [[gnu::used]] inline std::uint64_t CPU_RUNTIME_COROUTINE_RESULT() noexcept {
    return cpu_runtime::detail::coroutineAtMeeting->result;
}

// What the loops over a block's threads call: the number of threads; before each loop, where the
// threads wait and which meeting opens, for reports, and the loop's first thread; the row of the
// block's threads that each inner loop runs; after a loop where the threads do not all wait at one meeting, which opens
// next; a shuffle's result.
namespace cpu_runtime {
namespace detail {
struct LoopRegion {
    const unsigned* waiting = nullptr;
    unsigned meeting = 0;  // the one whose loop runs, 0 for the first
};
inline thread_local LoopRegion loopRegion;
}  // namespace detail
}  // namespace cpu_runtime
extern "C" [[gnu::used]] inline unsigned CPU_RUNTIME_LOOPS_THREADS() noexcept {
    const dim3 b = blockDim;
    return b.x * b.y * b.z;
}

// Before a loop: where the threads wait, the meeting whose loop it is, and the index of its
// first thread, from its linear index.
extern "C" [[gnu::used]] inline void CPU_RUNTIME_LOOPS_REGION(const unsigned* waiting, unsigned meeting,
                                                             unsigned first) noexcept {
    const dim3 b = blockDim;
    cpu_runtime::detail::loopRegion = cpu_runtime::detail::LoopRegion{waiting, meeting};
    threadIdx = uint3{first % b.x, first / b.x % b.y, first / (b.x * b.y)};
}

// Before a loop over a row of the block's threads, from linear index `first`: threadIdx is the
// first's, and the row ends at the returned index, or at `last`, whichever comes first. In the row,
// x counts up, as the loop stores it.
extern "C" [[gnu::used]] inline unsigned CPU_RUNTIME_LOOPS_ROW(unsigned first, unsigned last) noexcept {
    const dim3 b = blockDim;
    threadIdx = uint3{first % b.x, first / b.x % b.y, first / (b.x * b.y)};
    const unsigned end = first - first % b.x + b.x;
    return end < last ? end : last;
}

// Whether the loops run one thread at a time where the compiler vectorised them: the form that
// every kernel's vectors must give the very bits of (CPU_RUNTIME_SCALAR=1).
extern "C" unsigned CPU_RUNTIME_LOOPS_SCALAR() noexcept;

// The meeting that opens next, for threads `first` to `last` (by linear index, the last not
// included), packed with the meeting as plugin_contract.h says; meeting 0 when all have returned.
// Where no meeting can open, it ends the block with a report.
extern "C" std::uint64_t CPU_RUNTIME_LOOPS_NEXT_REGION(const unsigned* waiting,
                                                       const cpu_runtime::detail::LoopMeeting* meetings) noexcept;

// A shuffle of the whole warp's result (or a sync's, none) for the thread at linear index `thread`
// of a block of `threads`, all of which have passed it, with their values in `values` by linear
// index: the source lane's value where the block has that lane, else the thread's own.
extern "C" [[gnu::used]] inline std::uint64_t CPU_RUNTIME_LOOPS_SHUFFLE(const std::uint64_t* values, unsigned thread,
                                                                      unsigned threads, unsigned op, int operand,
                                                                      int width) noexcept {
    using namespace cpu_runtime::detail;
    const unsigned lane = thread % warpLanes;
    const unsigned source = thread - lane + shuffleSource(WarpOp(op), lane, operand, width);
    return values[source < threads ? source : thread];
}
