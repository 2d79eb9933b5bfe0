// cooperative_groups::reduce over a tile or the lanes of a warp that run together, with the
// operators plus, less (the least), greater (the greatest), bit_and, bit_or and bit_xor; and
// reduce_store_async, which stores the result.
#pragma once

#include "../cooperative_groups.h"

#include <type_traits>
#include <utility>

CPU_RUNTIME_DEVICE_API_BEGIN

namespace cooperative_groups {

template <typename T>
struct plus {
    T operator()(T a, T b) const { return a + b; }
};
template <typename T>
struct less {
    T operator()(T a, T b) const { return b < a ? b : a; }
};
template <typename T>
struct greater {
    T operator()(T a, T b) const { return a < b ? b : a; }
};
template <typename T>
struct bit_and {
    T operator()(T a, T b) const { return a & b; }
};
template <typename T>
struct bit_or {
    T operator()(T a, T b) const { return a | b; }
};
template <typename T>
struct bit_xor {
    T operator()(T a, T b) const { return a ^ b; }
};

namespace details {

template <typename Group>
struct isTile : std::false_type {};
template <unsigned Size, typename ParentT>
struct isTile<thread_block_tile<Size, ParentT>> : std::true_type {};

}  // namespace details

// Every thread of the group gets the same result: a tile combines by halves (butterfly), the
// lanes of a coalesced group in the order of their ranks.
template <typename Group, typename T, typename Op>
CPU_RUNTIME_WARP_INLINE std::decay_t<T> reduce(const Group& group, T&& value, Op&& op) {
    using Value = std::decay_t<T>;
    Value result = value;
    if constexpr (details::isTile<Group>::value) {
        for (unsigned offset = group.size() / 2; offset > 0; offset /= 2)
            result = op(result, group.shfl_xor(result, offset));
    } else {
        result = group.shfl(result, 0);
        for (unsigned rank = 1; rank < group.size(); ++rank)
            result = op(result, group.shfl(Value(value), rank));
    }
    return result;
}

// The group's reduction, stored at `dst` by the group's first thread. A GPU may store it later;
// here it is stored when the call returns. Threads that read it sync with the group first, as on
// a GPU.
template <typename Group, typename TyVal, typename T, typename Op>
CPU_RUNTIME_WARP_INLINE void reduce_store_async(const Group& group, TyVal* dst, T&& value, Op&& op) {
    const auto result = reduce(group, std::forward<T>(value), std::forward<Op>(op));
    if (group.thread_rank() == 0)
        *dst = result;
}

}  // namespace cooperative_groups

CPU_RUNTIME_DEVICE_API_END
