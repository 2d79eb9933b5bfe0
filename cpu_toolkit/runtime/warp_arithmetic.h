// The arithmetic of warp operations: what a vote, match or reduction gives the lanes that meet,
// the lanes of a mask one by one, and the operations' names for reports.
#pragma once

#include "runtime.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace cpu_runtime {
namespace detail {

// The names of the warp operations, in the order of WarpOp, for reports.
inline constexpr const char* warpOpNames[] = {
    "__syncwarp()",         "__shfl_sync()",         "__shfl_up_sync()",       "__shfl_down_sync()",
    "__shfl_xor_sync()",    "__ballot_sync()",       "__any_sync()",           "__all_sync()",
    "__match_any_sync()",   "__match_all_sync()",    "__reduce_add_sync()",    "__reduce_min_sync()",
    "__reduce_max_sync()",  "__reduce_and_sync()",   "__reduce_or_sync()",     "__reduce_xor_sync()",
    "__activemask()",
};
static_assert(std::size(warpOpNames) == std::size_t(WarpOp::count));

// The result of a vote, match or reduction over the lanes `members` of a warp, with `values`
// indexed by lane.
inline std::uint64_t combine(const WarpCall& call, unsigned lane, unsigned members, const std::uint64_t* values) {
    unsigned ballot = 0, equal = 0;
    bool allEqual = true;
    std::uint64_t folded = 0;
    bool first = true;
    for (unsigned l = 0; l < warpLanes; ++l) {
        if ((members >> l & 1) == 0)
            continue;
        const std::uint64_t v = values[l];
        ballot |= unsigned(v != 0) << l;
        equal |= unsigned(v == values[lane]) << l;
        allEqual = allEqual && v == values[lane];
        const auto asSigned = [](std::uint64_t x) { return std::int32_t(std::uint32_t(x)); };
        const bool isSigned = call.operand != 0;
        if (first)
            folded = v;
        else
            switch (call.op) {
            case WarpOp::reduceAdd: folded = std::uint32_t(folded + v); break;
            case WarpOp::reduceMin:
                folded = isSigned ? (asSigned(v) < asSigned(folded) ? v : folded) : std::min(folded, v);
                break;
            case WarpOp::reduceMax:
                folded = isSigned ? (asSigned(v) > asSigned(folded) ? v : folded) : std::max(folded, v);
                break;
            case WarpOp::reduceAnd: folded &= v; break;
            case WarpOp::reduceOr: folded |= v; break;
            case WarpOp::reduceXor: folded ^= v; break;
            default: break;
            }
        first = false;
    }
    switch (call.op) {
    case WarpOp::ballot: return ballot;
    case WarpOp::any: return ballot != 0;
    case WarpOp::all: return ballot == members;
    case WarpOp::matchAny: return equal;
    case WarpOp::matchAll: return allEqual ? members : 0;
    case WarpOp::activeMask: return members;
    case WarpOp::sync: return 0;
    default: return folded;
    }
}

// The lanes of a warp in `lanes`, lowest first.
template <typename Visit>
void forEachLane(unsigned lanes, Visit visit) {
    for (; lanes != 0; lanes &= lanes - 1)
        visit(unsigned(__builtin_ctz(lanes)));
}

}  // namespace detail
}  // namespace cpu_runtime
