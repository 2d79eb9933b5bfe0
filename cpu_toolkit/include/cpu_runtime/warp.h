// Private: the warp-level primitives. The lanes of a warp are 32 consecutive threads of a block by
// linear index; those named in a call's mask meet there as on a GPU, each warp independently of
// the others. Each function takes its caller's file and line, for reports of lanes that never
// arrive or disagree; every call site is a meeting of its own.
#pragma once

#include "block.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace cpu_runtime {
namespace detail {

// Packs a value's own bytes into the 64-bit word in which it travels through warpOp. This copies
// bits and does not convert numbers: the float 1.0f goes in as 0x3f800000, and fromWarpBits with
// the same T restores it.
template <typename T>
std::uint64_t warpBits(const T& value) {
    // A larger T would make the copy below write past the eight bytes of bits, and a byte copy
    // carries the whole value only when T is trivially copyable.
    static_assert(sizeof(T) <= sizeof(std::uint64_t) && std::is_trivially_copyable_v<T>,
                  "warp operations exchange values of up to 8 bytes");
    // Starting from zero gives the bytes that a narrower T leaves untouched a fixed value. Without
    // it, two lanes holding the same int could send different words.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    return bits;
}

// Reverses warpBits by reading the first sizeof(T) bytes. It has no size check of its own, since
// the callers here also instantiate warpBits with the same T.
template <typename T>
T fromWarpBits(std::uint64_t bits) {
    // The object exists before its bytes are filled in, so T must be default constructible too.
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
}

// The single path from the primitives below to warpMeet. The meaning of operand depends on op: a
// source lane, a distance, a lane mask or, for reductions, whether the values are signed.
// Operations that need none pass 0.
__attribute__((always_inline)) inline std::uint64_t warpOp(WarpOp op, unsigned mask, std::uint64_t value,
                                                           int operand, int width, const char* file, int line) {
    return warpMeet(op, mask, value, operand, width, file, line);
}

}  // namespace detail
}  // namespace cpu_runtime

#define CPU_RUNTIME_WARP_INLINE __attribute__((always_inline)) inline

// The location builtins must stay default arguments: there they are evaluated at the caller's
// line, while inside the body they would name this header for every call.
template <typename T>
CPU_RUNTIME_WARP_INLINE T __shfl_sync(unsigned mask, T var, int srcLane, int width = 32,
                                      const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    using namespace cpu_runtime::detail;
    return fromWarpBits<T>(warpOp(WarpOp::shuffle, mask, warpBits(var), srcLane, width, file, line));
}

template <typename T>
CPU_RUNTIME_WARP_INLINE T __shfl_up_sync(unsigned mask, T var, unsigned delta, int width = 32,
                                         const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    using namespace cpu_runtime::detail;
    // The operand is an int shared by all operations, hence the cast. Distances within a warp, 0
    // to 31, pass through unchanged.
    return fromWarpBits<T>(warpOp(WarpOp::shuffleUp, mask, warpBits(var), int(delta), width, file, line));
}

template <typename T>
CPU_RUNTIME_WARP_INLINE T __shfl_down_sync(unsigned mask, T var, unsigned delta, int width = 32,
                                           const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    using namespace cpu_runtime::detail;
    return fromWarpBits<T>(warpOp(WarpOp::shuffleDown, mask, warpBits(var), int(delta), width, file, line));
}

template <typename T>
CPU_RUNTIME_WARP_INLINE T __shfl_xor_sync(unsigned mask, T var, int laneMask, int width = 32,
                                          const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    using namespace cpu_runtime::detail;
    return fromWarpBits<T>(warpOp(WarpOp::shuffleXor, mask, warpBits(var), laneMask, width, file, line));
}

CPU_RUNTIME_WARP_INLINE unsigned __ballot_sync(unsigned mask, int predicate, const char* file = __builtin_FILE(),
                                               int line = __builtin_LINE()) {
    using namespace cpu_runtime::detail;
    // Comparing with 0 turns the predicate into 0 or 1 before it is exchanged, so 4 or -1 counts
    // as a plain true. The result has a bit for each of the 32 lanes and fits an unsigned.
    return unsigned(warpOp(WarpOp::ballot, mask, predicate != 0, 0, 32, file, line));
}

CPU_RUNTIME_WARP_INLINE int __any_sync(unsigned mask, int predicate, const char* file = __builtin_FILE(),
                                       int line = __builtin_LINE()) {
    using namespace cpu_runtime::detail;
    return int(warpOp(WarpOp::any, mask, predicate != 0, 0, 32, file, line));
}

CPU_RUNTIME_WARP_INLINE int __all_sync(unsigned mask, int predicate, const char* file = __builtin_FILE(),
                                       int line = __builtin_LINE()) {
    using namespace cpu_runtime::detail;
    return int(warpOp(WarpOp::all, mask, predicate != 0, 0, 32, file, line));
}

// Whether the lanes of `mask` agree on the predicate.
CPU_RUNTIME_WARP_INLINE int __uni_sync(unsigned mask, int pred, const char* file = __builtin_FILE(),
                                       int line = __builtin_LINE()) {
    using namespace cpu_runtime::detail;
    // Agreement is read from a ballot: with mask 0xf, ballots of 0x0 and 0xf give 1, while 0x3
    // means a split and gives 0.
    const unsigned ballot = unsigned(warpOp(WarpOp::ballot, mask, pred != 0, 0, 32, file, line));
    return int(ballot == 0 || ballot == mask);
}

// The lanes of the warp that run this call together: here, those that reach it before the warp
// waits for its next meeting.
CPU_RUNTIME_WARP_INLINE unsigned __activemask(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    using namespace cpu_runtime::detail;
    // The caller names no lanes, so the mask passed is 0 and the answer comes from the meeting
    // itself.
    return unsigned(warpOp(WarpOp::activeMask, 0, 0, 0, 32, file, line));
}

CPU_RUNTIME_WARP_INLINE void __syncwarp(unsigned mask = 0xffffffffu, const char* file = __builtin_FILE(),
                                        int line = __builtin_LINE()) {
    using namespace cpu_runtime::detail;
    warpOp(WarpOp::sync, mask, 0, 0, 32, file, line);
}

template <typename T>
CPU_RUNTIME_WARP_INLINE unsigned __match_any_sync(unsigned mask, T value, const char* file = __builtin_FILE(),
                                                  int line = __builtin_LINE()) {
    using namespace cpu_runtime::detail;
    // The meeting receives bits without a type, so values match by representation: 0.0f and -0.0f
    // differ, though == calls them equal.
    return unsigned(warpOp(WarpOp::matchAny, mask, warpBits(value), 0, 32, file, line));
}

template <typename T>
CPU_RUNTIME_WARP_INLINE unsigned __match_all_sync(unsigned mask, T value, int* pred,
                                                  const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    using namespace cpu_runtime::detail;
    // The predicate is derived from the returned mask, so the two cannot disagree. It is written
    // on both outcomes, so pred must point to an int.
    const unsigned lanes = unsigned(warpOp(WarpOp::matchAll, mask, warpBits(value), 0, 32, file, line));
    *pred = lanes != 0;
    return lanes;
}

// __reduce_<op>_sync for unsigned and, where CUDA has them, int values.
#define CPU_RUNTIME_WARP_REDUCE(name, op, type, isSigned)                                                  \
    CPU_RUNTIME_WARP_INLINE type name(unsigned mask, type value, const char* file = __builtin_FILE(),      \
                                      int line = __builtin_LINE()) {                                     \
        using namespace cpu_runtime::detail;                                                             \
        return fromWarpBits<type>(warpOp(WarpOp::op, mask, warpBits(value), isSigned, 32, file, line));  \
    }
// The signed flag is needed because the word alone does not tell: int -1 travels as 0xffffffff,
// which is the smaller of -1 and 1 when signed and the larger when unsigned.
CPU_RUNTIME_WARP_REDUCE(__reduce_add_sync, reduceAdd, unsigned, 0)
CPU_RUNTIME_WARP_REDUCE(__reduce_add_sync, reduceAdd, int, 1)
CPU_RUNTIME_WARP_REDUCE(__reduce_min_sync, reduceMin, unsigned, 0)
CPU_RUNTIME_WARP_REDUCE(__reduce_min_sync, reduceMin, int, 1)
CPU_RUNTIME_WARP_REDUCE(__reduce_max_sync, reduceMax, unsigned, 0)
CPU_RUNTIME_WARP_REDUCE(__reduce_max_sync, reduceMax, int, 1)
CPU_RUNTIME_WARP_REDUCE(__reduce_and_sync, reduceAnd, unsigned, 0)
CPU_RUNTIME_WARP_REDUCE(__reduce_or_sync, reduceOr, unsigned, 0)
CPU_RUNTIME_WARP_REDUCE(__reduce_xor_sync, reduceXor, unsigned, 0)
#undef CPU_RUNTIME_WARP_REDUCE
