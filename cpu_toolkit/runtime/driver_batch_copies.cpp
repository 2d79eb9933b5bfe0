// The driver API's batches of copies: the runtime's cudaMemcpyBatchAsync and
// cudaMemcpy3DBatchAsync (batch_copies.cpp), given the runtime's forms of their operands.
#include "driver.h"

#include <vector>

using namespace cpu_runtime::detail;

namespace {

// The access order crosses by its number, so the two enums must keep equal values; the hints need
// runtimeLocation, as their types differ.
cudaMemcpyAttributes runtimeAttributesOf(const CUmemcpyAttributes& a) {
    return cudaMemcpyAttributes{static_cast<cudaMemcpySrcAccessOrder>(a.srcAccessOrder), runtimeLocation(a.srcLocHint),
                                runtimeLocation(a.dstLocHint), a.flags};
}

cudaMemcpy3DOperand runtimeOperandOf(const CUmemcpy3DOperand& operand) {
    cudaMemcpy3DOperand o{};
    o.type = static_cast<cudaMemcpy3DOperandType>(operand.type);
    // `op` holds either an array or a pointer, and `type` says which may be read. Any other type
    // is read as a pointer and keeps its number in `o.type`.
    if (operand.type == CU_MEMCPY_OPERAND_TYPE_ARRAY) {
        const CUoffset3D& offset = operand.op.array.offset;
        o.op.array.array = runtimeArray(operand.op.array.array);
        o.op.array.offset = cudaOffset3D{offset.x, offset.y, offset.z};
    } else {
        o.op.ptr.ptr = address(operand.op.ptr.ptr);
        o.op.ptr.rowLength = operand.op.ptr.rowLength;
        o.op.ptr.layerHeight = operand.op.ptr.layerHeight;
        o.op.ptr.locHint = runtimeLocation(operand.op.ptr.locHint);
    }
    return o;
}

cudaMemcpy3DBatchOp runtimeOpOf(const CUDA_MEMCPY3D_BATCH_OP& op) {
    return cudaMemcpy3DBatchOp{runtimeOperandOf(op.src), runtimeOperandOf(op.dst),
                               cudaExtent{op.extent.width, op.extent.height, op.extent.depth},
                               static_cast<cudaMemcpySrcAccessOrder>(op.srcAccessOrder), op.flags};
}

// `To` can't be deduced from the arguments, so callers spell out both types. Null `items` give an
// empty vector whatever `count` says, so a null list with a count of 3 is never read.
template <typename From, typename To, typename Convert>
std::vector<To> convertedAll(const From* items, std::size_t count, Convert convert) {
    std::vector<To> converted;
    if (items != nullptr)
        for (std::size_t i = 0; i < count; ++i)
            converted.push_back(convert(items[i]));
    return converted;
}

// Null stays null, for the runtime to refuse.
template <typename T>
T* dataOrNull(std::vector<T>& items, const void* given) {
    // The test is on the caller's pointer because an empty vector's data() may be null or not: a
    // list given with a count of 0 can't be told from a missing one by the vector.
    return given != nullptr ? items.data() : nullptr;
}

}  // namespace

extern "C" {

CUresult cuMemcpyBatchAsync_v2(CUdeviceptr* dsts, CUdeviceptr* srcs, size_t* sizes, size_t count,
                               CUmemcpyAttributes* attrs, size_t* attrsIdxs, size_t numAttrs, CUstream hStream) {
    return inContext([&] {
        // The converted lists are locals of this lambda, so the runtime call has to be made inside
        // it, while they still exist.
        std::vector<void*> dstPointers = convertedAll<CUdeviceptr, void*>(dsts, count, address);
        std::vector<const void*> srcPointers =
            convertedAll<CUdeviceptr, const void*>(srcs, count, [](CUdeviceptr p) -> const void* { return address(p); });
        std::vector<cudaMemcpyAttributes> attributes =
            convertedAll<CUmemcpyAttributes, cudaMemcpyAttributes>(attrs, numAttrs, runtimeAttributesOf);
        // `sizes` and `attrsIdxs` have the same type in both APIs and pass through unconverted,
        // null or not.
        return cudaMemcpyBatchAsync(dataOrNull(dstPointers, dsts), dataOrNull(srcPointers, srcs), sizes, count,
                                    dataOrNull(attributes, attrs), attrsIdxs, numAttrs, hStream);
    });
}

CUresult cuMemcpy3DBatchAsync_v2(size_t numOps, CUDA_MEMCPY3D_BATCH_OP* opList, unsigned long long flags,
                                 CUstream hStream) {
    return inContext([&] {
        // Each operation is rebuilt whole, both operands included, before the runtime sees the
        // first one.
        std::vector<cudaMemcpy3DBatchOp> ops =
            convertedAll<CUDA_MEMCPY3D_BATCH_OP, cudaMemcpy3DBatchOp>(opList, numOps, runtimeOpOf);
        return cudaMemcpy3DBatchAsync(numOps, dataOrNull(ops, opList), flags, hStream);
    });
}

}  // extern "C"
