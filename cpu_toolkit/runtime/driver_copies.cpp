// The driver API's 2-D and 3-D copies, which take every kind of operand (host, device or unified
// memory, arrays) and are made one cudaMemcpy3D of the runtime (arrays.cpp), whose sides are an
// array or pitched memory.
#include "arrays.h"
#include "driver.h"

using namespace cpu_runtime::detail;

namespace {

// One side of a copy as cudaMemcpy3D takes it.
struct Operand {
    // Null means that the side is memory and `memory` describes it; otherwise `memory` stays
    // empty.
    cudaArray_t array = nullptr;
    cudaPos position{};  // in elements of an array, in bytes of memory
    cudaPitchedPtr memory{};
    // Stays false for device memory and for arrays, which kindOf therefore counts as the device.
    bool host = false;
    bool unified = false;
};

// The fields that CUDA_MEMCPY3D holds twice, once for each end, so that one operandOf serves both.
// runtimeCopyOf fills it by position, so the order of the fields here must match its two lists.
struct Side {
    // Decides which of `host`, `device` and `array` is read; the other two are ignored, whatever
    // they hold.
    CUmemorytype type;
    std::size_t xInBytes, y, z, lod;
    const void* host;
    CUdeviceptr device;
    CUarray array;
    std::size_t pitch, height;
};

// Checks one side and turns it into the runtime's terms. On an error `operand` may be partly
// filled, so the caller must drop it.
CUresult operandOf(const Side& side, std::size_t widthInBytes, Operand* operand) {
    // The runtime's parameters have no field for a mipmap level, so a level other than 0 is
    // refused and not silently lost.
    if (side.lod != 0)
        return CUDA_ERROR_INVALID_VALUE;
    operand->position = cudaPos{side.xInBytes, side.y, side.z};
    switch (side.type) {
    case CU_MEMORYTYPE_ARRAY: {
        const cudaArray* array = liveDriverArray(side.array);
        // The handle is checked before `elementBytes` is read through it below.
        if (array == nullptr)
            return CUDA_ERROR_INVALID_HANDLE;
        // An array's x must fall on an element: with 4-byte elements, 8 bytes become x = 2, while
        // 6 bytes are refused.
        if (side.xInBytes % array->elementBytes != 0)
            return CUDA_ERROR_INVALID_VALUE;
        operand->array = runtimeArray(side.array);
        operand->position.x /= array->elementBytes;
        return CUDA_SUCCESS;
    }
    case CU_MEMORYTYPE_HOST:
        operand->host = true;
        // cudaPitchedPtr has only a non-const pointer, for sources too, hence the cast. Its third
        // field is the row's width in bytes, here that of the copy.
        operand->memory = cudaPitchedPtr{const_cast<void*>(side.host), side.pitch, widthInBytes, side.height};
        return CUDA_SUCCESS;
    case CU_MEMORYTYPE_DEVICE:
    case CU_MEMORYTYPE_UNIFIED:
        operand->unified = side.type == CU_MEMORYTYPE_UNIFIED;
        operand->memory = cudaPitchedPtr{address(side.device), side.pitch, widthInBytes, side.height};
        return CUDA_SUCCESS;
    }
    // Reached only by a memory type that is none of the four above, such as the 0 of a struct left
    // zeroed.
    return CUDA_ERROR_INVALID_VALUE;
}

// Arrays are on the device; unified memory is wherever it is, which cudaMemcpyDefault finds.
cudaMemcpyKind kindOf(const Operand& src, const Operand& dst) {
    // One unified side is enough, since the other kinds each fix where both ends are.
    if (src.unified || dst.unified)
        return cudaMemcpyDefault;
    static constexpr cudaMemcpyKind kinds[2][2] = {{cudaMemcpyDeviceToDevice, cudaMemcpyDeviceToHost},
                                                   {cudaMemcpyHostToDevice, cudaMemcpyHostToHost}};
    // The bools index the table as 0 or 1, source first: host to device is kinds[1][0],
    // cudaMemcpyHostToDevice.
    return kinds[src.host][dst.host];
}

// A side of the runtime's copy as the driver describes it: an array, or memory of the type the
// copy's kind says (unified memory for cudaMemcpyDefault).
void setDriverSide(cudaArray_t array, cudaPos position, cudaPitchedPtr memory, bool host, bool unified,
                   CUmemorytype* type, std::size_t* xInBytes, std::size_t* y, std::size_t* z, CUdeviceptr* device,
                   CUarray* driverArrayOut, std::size_t* pitch, std::size_t* height, void** hostOut) {
    *xInBytes = array != nullptr ? position.x * array->elementBytes : position.x;
    *y = position.y;
    *z = position.z;
    if (array != nullptr) {
        *type = CU_MEMORYTYPE_ARRAY;
        *driverArrayOut = driverArray(array);
        // Pitch, height and both pointers are left as the caller set them, which is zero in
        // driverCopyOf.
        return;
    }
    *type = unified ? CU_MEMORYTYPE_UNIFIED : host ? CU_MEMORYTYPE_HOST : CU_MEMORYTYPE_DEVICE;
    *pitch = memory.pitch;
    *height = memory.ysize;
    if (*type == CU_MEMORYTYPE_HOST)
        *hostOut = memory.ptr;
    else
        *device = deviceAddress(memory.ptr);
}

}  // namespace

namespace cpu_runtime {
namespace detail {

// Both sides are checked before `*p` is written, so a refused copy leaves it untouched.
CUresult runtimeCopyOf(const CUDA_MEMCPY3D& c, cudaMemcpy3DParms* p) {
    const Side source{c.srcMemoryType, c.srcXInBytes, c.srcY, c.srcZ, c.srcLOD, c.srcHost,
                      c.srcDevice, c.srcArray, c.srcPitch, c.srcHeight};
    const Side destination{c.dstMemoryType, c.dstXInBytes, c.dstY, c.dstZ, c.dstLOD, c.dstHost,
                           c.dstDevice, c.dstArray, c.dstPitch, c.dstHeight};
    Operand src, dst;
    if (const CUresult r = operandOf(source, c.WidthInBytes, &src))
        return r;
    if (const CUresult r = operandOf(destination, c.WidthInBytes, &dst))
        return r;
    // The extent is in elements as soon as either side is an array, and the source's element size
    // is used when both are.
    const cudaArray_t array = src.array != nullptr ? src.array : dst.array;
    const std::size_t elementBytes = array != nullptr ? array->elementBytes : 1;
    if (c.WidthInBytes % elementBytes != 0)
        return CUDA_ERROR_INVALID_VALUE;
    // With 16-byte elements a width of 64 bytes becomes 4; between two pieces of memory the
    // divisor is 1 and the width stays 64.
    const cudaExtent extent{c.WidthInBytes / elementBytes, c.Height, c.Depth};
    *p = cudaMemcpy3DParms{src.array, src.position, src.memory, dst.array, dst.position, dst.memory, extent,
                           kindOf(src, dst)};
    return CUDA_SUCCESS;
}

// The way back from runtimeCopyOf, though not exact for unified memory: a copy from host to
// unified memory has the kind cudaMemcpyDefault, and comes back with both sides unified.
CUDA_MEMCPY3D driverCopyOf(const cudaMemcpy3DParms& p) {
    CUDA_MEMCPY3D c{};
    const bool unified = p.kind == cudaMemcpyDefault;
    const bool srcHost = p.kind == cudaMemcpyHostToHost || p.kind == cudaMemcpyHostToDevice;
    const bool dstHost = p.kind == cudaMemcpyHostToHost || p.kind == cudaMemcpyDeviceToHost;
    // `c.srcHost` points to const, which setDriverSide's `void**` can't take, so the pointer goes
    // through a local. The destination's needs none.
    void* srcHostPointer = nullptr;
    setDriverSide(p.srcArray, p.srcPos, p.srcPtr, srcHost, unified, &c.srcMemoryType, &c.srcXInBytes, &c.srcY,
                  &c.srcZ, &c.srcDevice, &c.srcArray, &c.srcPitch, &c.srcHeight, &srcHostPointer);
    c.srcHost = srcHostPointer;
    setDriverSide(p.dstArray, p.dstPos, p.dstPtr, dstHost, unified, &c.dstMemoryType, &c.dstXInBytes, &c.dstY,
                  &c.dstZ, &c.dstDevice, &c.dstArray, &c.dstPitch, &c.dstHeight, &c.dstHost);
    const cudaArray_t array = p.srcArray != nullptr ? p.srcArray : p.dstArray;
    // Undoes the division in runtimeCopyOf by the same choice of array: 4 elements of 16 bytes are
    // 64 bytes again.
    c.WidthInBytes = p.extent.width * (array != nullptr ? array->elementBytes : 1);
    c.Height = p.extent.height;
    c.Depth = p.extent.depth;
    return c;
}

}  // namespace detail
}  // namespace cpu_runtime

namespace {

// A 2-D copy is a 3-D copy of one slice.
CUDA_MEMCPY3D copy3DOf(const CUDA_MEMCPY2D& c) {
    // Zeroing leaves both z and both mipmap levels at 0, and operandOf refuses any other level.
    CUDA_MEMCPY3D copy{};
    copy.srcXInBytes = c.srcXInBytes;
    copy.srcY = c.srcY;
    copy.srcMemoryType = c.srcMemoryType;
    copy.srcHost = c.srcHost;
    copy.srcDevice = c.srcDevice;
    copy.srcArray = c.srcArray;
    copy.srcPitch = c.srcPitch;
    // The 2-D form has no height of its own for a side; the number of rows copied stands in, and
    // with a single slice no later slice is located by it.
    copy.srcHeight = c.Height;
    copy.dstXInBytes = c.dstXInBytes;
    copy.dstY = c.dstY;
    copy.dstMemoryType = c.dstMemoryType;
    copy.dstHost = c.dstHost;
    copy.dstDevice = c.dstDevice;
    copy.dstArray = c.dstArray;
    copy.dstPitch = c.dstPitch;
    copy.dstHeight = c.Height;
    copy.WidthInBytes = c.WidthInBytes;
    copy.Height = c.Height;
    // A depth left at 0 would make the extent empty.
    copy.Depth = 1;
    return copy;
}

// A copy between two contexts is one in the context, which both must be.
CUresult copy3DOf(const CUDA_MEMCPY3D_PEER& c, CUDA_MEMCPY3D* copy) {
    // The contexts are compared here because CUDA_MEMCPY3D can't carry them on; its reserved
    // fields take the nullptrs below.
    if (c.srcContext != primaryContext() || c.dstContext != primaryContext())
        return CUDA_ERROR_INVALID_CONTEXT;
    *copy = CUDA_MEMCPY3D{c.srcXInBytes, c.srcY, c.srcZ, c.srcLOD, c.srcMemoryType, c.srcHost, c.srcDevice,
                          c.srcArray, nullptr, c.srcPitch, c.srcHeight, c.dstXInBytes, c.dstY, c.dstZ, c.dstLOD,
                          c.dstMemoryType, c.dstHost, c.dstDevice, c.dstArray, nullptr, c.dstPitch, c.dstHeight,
                          c.WidthInBytes, c.Height, c.Depth};
    return CUDA_SUCCESS;
}

// The copy, made at once or on `stream` (where a capture takes it as a memcpy node).
CUresult copy3D(const CUDA_MEMCPY3D* copy, CUstream stream, bool async) {
    // Comes before the null check, so a driver that isn't ready is reported even when `copy` is
    // null.
    if (const CUresult r = initialisedFor(true))
        return r;
    if (copy == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    cudaMemcpy3DParms p;
    if (const CUresult r = runtimeCopyOf(*copy, &p))
        return r;
    // `p` is a local taken by reference, so the lambda must run before this function returns.
    // `stream` is used only when `async` is true.
    return throughRuntime([&] { return async ? cudaMemcpy3DAsync(&p, stream) : cudaMemcpy3D(&p); });
}

CUresult copy2D(const CUDA_MEMCPY2D* copy, CUstream stream, bool async) {
    // Null is handed on, not refused here, so that copy3D's own order of checks holds for 2-D
    // copies too.
    if (copy == nullptr)
        return copy3D(nullptr, stream, async);
    const CUDA_MEMCPY3D copy3 = copy3DOf(*copy);
    return copy3D(&copy3, stream, async);
}

CUresult copyPeer(const CUDA_MEMCPY3D_PEER* copy, CUstream stream, bool async) {
    // copy3D checks this again, but the contexts are compared before it is reached, and this error
    // must come ahead of theirs.
    if (const CUresult r = initialisedFor(true))
        return r;
    if (copy == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    CUDA_MEMCPY3D copy3;
    if (const CUresult r = copy3DOf(*copy, &copy3))
        return r;
    return copy3D(&copy3, stream, async);
}

}  // namespace

extern "C" {

// The default stream's are done when they return.
CUresult cuMemcpy2D_v2(const CUDA_MEMCPY2D* pCopy) { return copy2D(pCopy, nullptr, false); }

// Alignment is the GPU's concern alone.
CUresult cuMemcpy2DUnaligned_v2(const CUDA_MEMCPY2D* pCopy) { return copy2D(pCopy, nullptr, false); }

// The asynchronous forms differ from the others only in passing the caller's stream and true; the
// rest pass a null stream that goes unused.
CUresult cuMemcpy2DAsync_v2(const CUDA_MEMCPY2D* pCopy, CUstream hStream) { return copy2D(pCopy, hStream, true); }

CUresult cuMemcpy3D_v2(const CUDA_MEMCPY3D* pCopy) { return copy3D(pCopy, nullptr, false); }

CUresult cuMemcpy3DAsync_v2(const CUDA_MEMCPY3D* pCopy, CUstream hStream) { return copy3D(pCopy, hStream, true); }

CUresult cuMemcpy3DPeer(const CUDA_MEMCPY3D_PEER* pCopy) { return copyPeer(pCopy, nullptr, false); }

CUresult cuMemcpy3DPeerAsync(const CUDA_MEMCPY3D_PEER* pCopy, CUstream hStream) { return copyPeer(pCopy, hStream, true); }

}  // extern "C"
