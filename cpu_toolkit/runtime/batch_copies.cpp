// Copies in batches (cudaMemcpyBatchAsync): each copy as cudaMemcpyAsync makes it with
// cudaMemcpyDefault, one after another on the stream. Every source is read during the call, which
// keeps every access order the attributes may ask for; the locations are hints.
#include "runtime.h"

using namespace cpu_runtime::detail;

namespace {

bool validAttributes(const cudaMemcpyAttributes& attributes) {
    return attributes.srcAccessOrder >= cudaMemcpySrcAccessOrderStream &&
           attributes.srcAccessOrder <= cudaMemcpySrcAccessOrderAny &&
           (attributes.flags & ~unsigned(cudaMemcpyFlagPreferOverlapWithCompute)) == 0;
}

// The attributes hold from the copy of their index on: the first index is 0, and they rise.
bool validBatch(void* const* dsts, const void* const* srcs, const std::size_t* sizes, std::size_t count,
                const cudaMemcpyAttributes* attrs, const std::size_t* attrsIdxs, std::size_t numAttrs) {
    if (dsts == nullptr || srcs == nullptr || sizes == nullptr || count == 0 || attrs == nullptr ||
        attrsIdxs == nullptr || numAttrs == 0 || numAttrs > count || attrsIdxs[0] != 0)
        return false;
    for (std::size_t i = 0; i < numAttrs; ++i)
        if (!validAttributes(attrs[i]) || (i != 0 && (attrsIdxs[i] <= attrsIdxs[i - 1] || attrsIdxs[i] >= count)))
            return false;
    return true;
}

}  // namespace

// Not on the legacy default stream, which the real runtime refuses for batches.
cudaError_t cudaMemcpyBatchAsync(void* const* dsts, const void* const* srcs, const std::size_t* sizes,
                                 std::size_t count, cudaMemcpyAttributes* attrs, std::size_t* attrsIdxs,
                                 std::size_t numAttrs, cudaStream_t stream) {
    const cudaError_t refused = enterCall([&] {
        if (stream == nullptr || stream == cudaStreamLegacy ||
            !validBatch(dsts, srcs, sizes, count, attrs, attrsIdxs, numAttrs))
            return fail(cudaErrorInvalidValue);
        return cudaSuccess;
    });
    for (std::size_t i = 0; refused == cudaSuccess && i < count; ++i)
        if (const cudaError_t error = cudaMemcpyAsync(dsts[i], srcs[i], sizes[i], cudaMemcpyDefault, stream))
            return error;
    return refused;
}
