// Private: what a running GPU thread asks of its block.
#pragma once

#include <cstdint>

namespace cpu_runtime {
namespace detail {

// Waits until every thread of the block has reached this barrier. The call's return address
// tells barriers apart (two on one line, or one in a helper called from two branches, are two);
// `file` and `line` name it in reports of divergence.
void syncThreads(const char* file, int line);

// The operations at which the lanes of a warp meet.
enum class WarpOp : unsigned char {
    sync,
    shuffle,
    shuffleUp,
    shuffleDown,
    shuffleXor,
    ballot,
    any,
    all,
    matchAny,
    matchAll,
    reduceAdd,
    reduceMin,
    reduceMax,
    reduceAnd,
    reduceOr,
    reduceXor,
    activeMask,
    count
};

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

// Waits until every lane of `call.mask` in this thread's warp has reached the same warp operation,
// and returns this lane's result. Warps meet independently of each other.
std::uint64_t warpMeet(const WarpCall& call);

// Waits until every thread of the grid has reached this point; only in a cooperative launch.
void syncGrid(const char* file, int line);

// The dynamic shared memory of the block running on this worker. The same for every call in a
// kernel's code, so that the compiler may read it once.
__attribute__((const)) void* dynamicSharedMemory();

}  // namespace detail
}  // namespace cpu_runtime
