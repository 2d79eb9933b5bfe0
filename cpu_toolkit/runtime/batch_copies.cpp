// Copies in batches (cudaMemcpyBatchAsync, cudaMemcpy3DBatchAsync): each copy as cudaMemcpyAsync
// or cudaMemcpy3DAsync makes it with cudaMemcpyDefault, one after another on the stream. Every
// source is read during the call, which keeps every access order the attributes may ask for; the
// locations are hints.
#include "arrays.h"

using namespace cpu_runtime::detail;

namespace {

bool validOrderAndFlags(cudaMemcpySrcAccessOrder order, unsigned int flags) {
    return order >= cudaMemcpySrcAccessOrderStream && order <= cudaMemcpySrcAccessOrderAny &&
           (flags & ~unsigned(cudaMemcpyFlagPreferOverlapWithCompute)) == 0;
}

bool validAttributes(const cudaMemcpyAttributes& attributes) {
    return validOrderAndFlags(attributes.srcAccessOrder, attributes.flags);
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

bool isArray(const cudaMemcpy3DOperand& operand) { return operand.type == cudaMemcpyOperandTypeArray; }

// The bytes of the copy's elements: an array's (both arrays' alike), or 1 between memory; 0 when
// an operand is neither memory nor a live array, or the arrays' elements differ.
std::size_t copyElementBytes(const cudaMemcpy3DBatchOp& op) {
    std::size_t bytes = 1;
    for (const cudaMemcpy3DOperand* operand : {&op.src, &op.dst}) {
        if (isArray(*operand)) {
            if (!liveArray(operand->op.array.array) ||
                (bytes != 1 && bytes != operand->op.array.array->elementBytes))
                return 0;
            bytes = operand->op.array.array->elementBytes;
        } else if (operand->type != cudaMemcpyOperandTypePointer || operand->op.ptr.ptr == nullptr) {
            return 0;
        }
    }
    return bytes;
}

// One side as cudaMemcpy3D takes it: an array at its offset, or memory whose pitch and height
// are the operand's row length and layer height, or the extent's where those are 0.
void setSide(const cudaMemcpy3DOperand& operand, const cudaExtent& extent, std::size_t elementBytes,
             cudaArray_t* array, cudaPos* position, cudaPitchedPtr* memory) {
    if (isArray(operand)) {
        *array = operand.op.array.array;
        *position = cudaPos{operand.op.array.offset.x, operand.op.array.offset.y, operand.op.array.offset.z};
        return;
    }
    const std::size_t rowLength = operand.op.ptr.rowLength != 0 ? operand.op.ptr.rowLength : extent.width;
    const std::size_t layerHeight = operand.op.ptr.layerHeight != 0 ? operand.op.ptr.layerHeight : extent.height;
    *memory = cudaPitchedPtr{operand.op.ptr.ptr, rowLength * elementBytes, extent.width * elementBytes, layerHeight};
}

bool validRowsAndLayers(const cudaMemcpy3DOperand& operand, const cudaExtent& extent) {
    return isArray(operand) || ((operand.op.ptr.rowLength == 0 || operand.op.ptr.rowLength >= extent.width) &&
                                (operand.op.ptr.layerHeight == 0 || operand.op.ptr.layerHeight >= extent.height));
}

// The runtime's parameters of a copy of the batch; false for one the batch refuses.
bool parametersOf(const cudaMemcpy3DBatchOp& op, cudaMemcpy3DParms* p) {
    const std::size_t elementBytes = copyElementBytes(op);
    if (elementBytes == 0 || op.extent.width == 0 || op.extent.height == 0 || op.extent.depth == 0 ||
        !validOrderAndFlags(op.srcAccessOrder, op.flags) || !validRowsAndLayers(op.src, op.extent) ||
        !validRowsAndLayers(op.dst, op.extent))
        return false;
    *p = cudaMemcpy3DParms{};
    setSide(op.src, op.extent, elementBytes, &p->srcArray, &p->srcPos, &p->srcPtr);
    setSide(op.dst, op.extent, elementBytes, &p->dstArray, &p->dstPos, &p->dstPtr);
    p->extent = op.extent;
    p->kind = cudaMemcpyDefault;
    return true;
}

bool batchStream(cudaStream_t stream) { return stream != nullptr && stream != cudaStreamLegacy; }

}  // namespace

// Not on the legacy default stream, which the real runtime refuses for batches.
cudaError_t cudaMemcpyBatchAsync(void* const* dsts, const void* const* srcs, const std::size_t* sizes,
                                 std::size_t count, cudaMemcpyAttributes* attrs, std::size_t* attrsIdxs,
                                 std::size_t numAttrs, cudaStream_t stream) {
    const cudaError_t refused = enterCall([&] {
        if (!batchStream(stream) ||
            !validBatch(dsts, srcs, sizes, count, attrs, attrsIdxs, numAttrs))
            return fail(cudaErrorInvalidValue);
        return cudaSuccess;
    });
    for (std::size_t i = 0; refused == cudaSuccess && i < count; ++i)
        if (const cudaError_t error = cudaMemcpyAsync(dsts[i], srcs[i], sizes[i], cudaMemcpyDefault, stream))
            return error;
    return refused;
}

// Every copy is checked before the first is made; not on the legacy default stream either.
cudaError_t cudaMemcpy3DBatchAsync(std::size_t numOps, cudaMemcpy3DBatchOp* opList, unsigned long long flags,
                                   cudaStream_t stream) {
    std::vector<cudaMemcpy3DParms> copies(opList != nullptr ? numOps : 0);
    const cudaError_t refused = enterCall([&] {
        if (!batchStream(stream) || opList == nullptr || numOps == 0 || flags != 0)
            return fail(cudaErrorInvalidValue);
        for (std::size_t i = 0; i < numOps; ++i)
            if (!parametersOf(opList[i], &copies[i]))
                return fail(cudaErrorInvalidValue);
        return cudaSuccess;
    });
    for (std::size_t i = 0; refused == cudaSuccess && i < copies.size(); ++i)
        if (const cudaError_t error = cudaMemcpy3DAsync(&copies[i], stream))
            return error;
    return refused;
}
