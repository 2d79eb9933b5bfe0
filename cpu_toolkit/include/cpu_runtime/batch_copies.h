// Private: the types of batches of copies (cudaMemcpyBatchAsync), which driver_types.h includes.
#pragma once

// When the copies may read their sources: in stream order, during the call, or at any time. Work
// is done here when its call returns, so every order is kept.
enum cudaMemcpySrcAccessOrder {
    cudaMemcpySrcAccessOrderInvalid = 0x0,
    cudaMemcpySrcAccessOrderStream = 0x1,
    cudaMemcpySrcAccessOrderDuringApiCall = 0x2,
    cudaMemcpySrcAccessOrderAny = 0x3,
    cudaMemcpySrcAccessOrderMax = 0x7FFFFFFF,
};

enum cudaMemcpyFlags {
    cudaMemcpyFlagDefault = 0x0,
    cudaMemcpyFlagPreferOverlapWithCompute = 0x1,
};

// What holds for the copies of a batch from the one it is given for on; the locations are hints.
struct cudaMemcpyAttributes {
    enum cudaMemcpySrcAccessOrder srcAccessOrder;
    struct cudaMemLocation srcLocHint;
    struct cudaMemLocation dstLocHint;
    unsigned int flags;
};

// The batches of 3-D copies (cudaMemcpy3DBatchAsync): each side is memory or an array.
enum cudaMemcpy3DOperandType {
    cudaMemcpyOperandTypePointer = 0x1,
    cudaMemcpyOperandTypeArray = 0x2,
    cudaMemcpyOperandTypeMax = 0x7FFFFFFF,
};

// A place in an array, in elements.
struct cudaOffset3D {
    size_t x;
    size_t y;
    size_t z;
};

// Memory's rows are `rowLength` elements long and its layers `layerHeight` rows high (0: as the
// copy's extent); an element is a byte, or the array's element when the other side is one.
struct cudaMemcpy3DOperand {
    enum cudaMemcpy3DOperandType type;
    union {
        struct {
            void* ptr;
            size_t rowLength;
            size_t layerHeight;
            struct cudaMemLocation locHint;
        } ptr;
        struct {
            cudaArray_t array;
            struct cudaOffset3D offset;
        } array;
    } op;
};

// The extent is in elements, none of its sizes 0; two arrays have elements of one size.
struct cudaMemcpy3DBatchOp {
    struct cudaMemcpy3DOperand src;
    struct cudaMemcpy3DOperand dst;
    struct cudaExtent extent;
    enum cudaMemcpySrcAccessOrder srcAccessOrder;
    unsigned int flags;
};
