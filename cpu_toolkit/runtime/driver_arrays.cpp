// The driver API's arrays and the linear copies to and from them, over the runtime's arrays
// (arrays.cpp). The linear copies are the runtime's deprecated linear ones, built on here without
// their callers' warning.
#define CUDA_ENABLE_DEPRECATED
#include "arrays.h"
#include "driver.h"

using namespace cpu_runtime::detail;

namespace {

// The formats the stand-in's arrays hold, as the runtime describes their channels.
struct ArrayFormat {
    CUarray_format format;
    // Bits of one channel, not of a whole element.
    int bits;
    // Together with the bits this is unique in the table: 16 bits occur as unsigned, signed and
    // float, but each pair only once. arrayFormatOf needs that to find its way back to one format.
    cudaChannelFormatKind kind;
};

// Read in both directions, by channelFormatOf and arrayFormatOf, so a new row serves creation and
// description alike.
constexpr ArrayFormat arrayFormats[] = {
    {CU_AD_FORMAT_UNSIGNED_INT8, 8, cudaChannelFormatKindUnsigned},
    {CU_AD_FORMAT_UNSIGNED_INT16, 16, cudaChannelFormatKindUnsigned},
    {CU_AD_FORMAT_UNSIGNED_INT32, 32, cudaChannelFormatKindUnsigned},
    {CU_AD_FORMAT_SIGNED_INT8, 8, cudaChannelFormatKindSigned},
    {CU_AD_FORMAT_SIGNED_INT16, 16, cudaChannelFormatKindSigned},
    {CU_AD_FORMAT_SIGNED_INT32, 32, cudaChannelFormatKindSigned},
    {CU_AD_FORMAT_HALF, 16, cudaChannelFormatKindFloat},
    {CU_AD_FORMAT_FLOAT, 32, cudaChannelFormatKindFloat},
};

// A linear copy's offset into an array runs on from row to row: the runtime's linear copies take
// it as bytes into a row and the row.
template <typename Copy>
CUresult linearArrayCopy(CUarray array, std::size_t offset, Copy copy) {
    if (const CUresult r = initialisedFor(true))
        return r;
    // The handle must be found live before its row length is read, and both the remainder and the
    // quotient below need that length.
    const cudaArray* known = liveDriverArray(array);
    if (known == nullptr)
        return CUDA_ERROR_INVALID_HANDLE;
    // With rows of 256 bytes, an offset of 600 becomes byte 88 of row 2 (600 = 2 * 256 + 88). The
    // offset is not held against the array's size here; that is left to the runtime's copy. `copy`
    // runs before this returns, so the callers' lambdas may capture their arguments by reference.
    return throughRuntime([&] { return copy(offset % known->rowBytes(), offset / known->rowBytes()); });
}

CUresult arrayDescriptorOf(CUarray hArray, CUDA_ARRAY3D_DESCRIPTOR* descriptor) {
    if (const CUresult r = initialisedFor(true))
        return r;
    // Checked before the handle, so a call wrong in both gets CUDA_ERROR_INVALID_VALUE.
    if (descriptor == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    const cudaArray* array = liveDriverArray(hArray);
    if (array == nullptr)
        return CUDA_ERROR_INVALID_HANDLE;
    // Written only once every check has passed; on an error the descriptor keeps what it held.
    descriptor->Width = array->extent.width;
    descriptor->Height = array->extent.height;
    descriptor->Depth = array->extent.depth;
    descriptor->Flags = array->flags;
    // The channel format is turned back into the driver's pair of format and count, the reverse of
    // what channelFormatOf did when the array was created through the driver.
    arrayFormatOf(array->format, &descriptor->Format, &descriptor->NumChannels);
    return CUDA_SUCCESS;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

const cudaArray* liveDriverArray(CUarray array) {
    // The conversion is only a cast and reads nothing through the handle; liveArray decides
    // whether the pointer may be used as an array.
    return liveArray(runtimeArray(array)) ? runtimeArray(array) : nullptr;
}

CUresult channelFormatOf(CUarray_format format, unsigned numChannels, cudaChannelFormatDesc* desc) {
    // Tested before the format, so 3 channels of an unsupported format give
    // CUDA_ERROR_INVALID_VALUE and not CUDA_ERROR_NOT_SUPPORTED. On either error `desc` is left
    // unwritten.
    if (numChannels != 1 && numChannels != 2 && numChannels != 4)
        return CUDA_ERROR_INVALID_VALUE;
    for (const ArrayFormat& known : arrayFormats)
        if (known.format == format) {
            // Every channel in use has the same width and the rest have 0. For 8-bit unsigned, 1
            // channel gives 8, 0, 0, 0; 2 give 8, 8, 0, 0; and 4 give 8, 8, 8, 8.
            const int bits = known.bits;
            *desc = cudaChannelFormatDesc{bits, numChannels >= 2 ? bits : 0, numChannels == 4 ? bits : 0,
                                          numChannels == 4 ? bits : 0, known.kind};
            return CUDA_SUCCESS;
        }
    return CUDA_ERROR_NOT_SUPPORTED;
}

void arrayFormatOf(const cudaChannelFormatDesc& desc, CUarray_format* format, unsigned* numChannels) {
    // Comparing x alone is enough, as the channels in use share one width. `format` is written
    // only on a match, so the description must be of a kind the table has. The count is one plus
    // the non-zero widths after x: 8, 8, 0, 0 gives 2.
    for (const ArrayFormat& known : arrayFormats)
        if (known.bits == desc.x && known.kind == desc.f)
            *format = known.format;
    *numChannels = 1 + (desc.y != 0) + (desc.z != 0) + (desc.w != 0);
}

}  // namespace detail
}  // namespace cpu_runtime

extern "C" {

// ---- Arrays

CUresult cuArray3DCreate_v2(CUarray* pHandle, const CUDA_ARRAY3D_DESCRIPTOR* pAllocateArray) {
    if (const CUresult r = initialisedFor(true))
        return r;
    // Tested here and not left to the runtime, because the descriptor is read just below.
    if (pHandle == nullptr || pAllocateArray == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    const CUDA_ARRAY3D_DESCRIPTOR& d = *pAllocateArray;
    cudaChannelFormatDesc format;
    if (const CUresult r = channelFormatOf(d.Format, d.NumChannels, &format))
        return r;
    return throughRuntime([&] {
        // The runtime writes its array straight into the caller's handle; no conversion follows,
        // since both handle types point to the same object. Extent and flags go on unexamined.
        return cudaMalloc3DArray(reinterpret_cast<cudaArray_t*>(pHandle), &format,
                                 cudaExtent{d.Width, d.Height, d.Depth}, d.Flags);
    });
}

CUresult cuArrayCreate_v2(CUarray* pHandle, const CUDA_ARRAY_DESCRIPTOR* pAllocateArray) {
    // Passed on as null, so that cuArray3DCreate_v2 answers in its usual order, a missing cuInit
    // or context before the bad pointer, and nothing is read through it here.
    if (pAllocateArray == nullptr)
        return cuArray3DCreate_v2(pHandle, nullptr);
    const CUDA_ARRAY_DESCRIPTOR& d = *pAllocateArray;
    // Depth 0 and no flags describe a plain array of two dimensions, or of one when the height is
    // 0 too.
    const CUDA_ARRAY3D_DESCRIPTOR descriptor{d.Width, d.Height, 0, d.Format, d.NumChannels, 0};
    return cuArray3DCreate_v2(pHandle, &descriptor);
}

CUresult cuArray3DGetDescriptor_v2(CUDA_ARRAY3D_DESCRIPTOR* pArrayDescriptor, CUarray hArray) {
    return arrayDescriptorOf(hArray, pArrayDescriptor);
}

CUresult cuArrayGetDescriptor_v2(CUDA_ARRAY_DESCRIPTOR* pArrayDescriptor, CUarray hArray) {
    CUDA_ARRAY3D_DESCRIPTOR descriptor;
    // A null from the caller is handed on as null, so that the helper refuses it after its context
    // check. Success therefore means that pArrayDescriptor is not null, and the write below needs
    // no test. The depth and flags are dropped, as the smaller structure has no place for them.
    if (const CUresult r = arrayDescriptorOf(hArray, pArrayDescriptor != nullptr ? &descriptor : nullptr))
        return r;
    *pArrayDescriptor = CUDA_ARRAY_DESCRIPTOR{descriptor.Width, descriptor.Height, descriptor.Format,
                                              descriptor.NumChannels};
    return CUDA_SUCCESS;
}

CUresult cuArrayDestroy(CUarray hArray) {
    // The handle is not looked up first: the runtime's answer for an unknown one is translated
    // like any other.
    return inContext([&] { return cudaFreeArray(runtimeArray(hArray)); });
}

CUresult cuArrayGetPlane(CUarray* pPlaneArray, CUarray hArray, unsigned int planeIdx) {
    return inContext([&] {
        return cudaArrayGetPlane(reinterpret_cast<cudaArray_t*>(pPlaneArray), runtimeArray(hArray), planeIdx);
    });
}

// The driver's structures are the runtime's, field for field.
CUresult cuArrayGetSparseProperties(CUDA_ARRAY_SPARSE_PROPERTIES* sparseProperties, CUarray array) {
    return inContext([&] {
        return cudaArrayGetSparseProperties(reinterpret_cast<cudaArraySparseProperties*>(sparseProperties),
                                            runtimeArray(array));
    });
}

CUresult cuMipmappedArrayGetSparseProperties(CUDA_ARRAY_SPARSE_PROPERTIES* sparseProperties, CUmipmappedArray mipmap) {
    return inContext([&] {
        return cudaMipmappedArrayGetSparseProperties(reinterpret_cast<cudaArraySparseProperties*>(sparseProperties),
                                                     runtimeMipmappedArray(mipmap));
    });
}

CUresult cuArrayGetMemoryRequirements(CUDA_ARRAY_MEMORY_REQUIREMENTS* memoryRequirements, CUarray array,
                                      CUdevice device) {
    // The device is named in the call, so a thread with no current context may ask as well; the
    // array itself is left to the runtime to check.
    if (const CUresult r = checkDevice(device))
        return r;
    return throughRuntime([&] {
        return cudaArrayGetMemoryRequirements(reinterpret_cast<cudaArrayMemoryRequirements*>(memoryRequirements),
                                              runtimeArray(array), device);
    });
}

CUresult cuMipmappedArrayGetMemoryRequirements(CUDA_ARRAY_MEMORY_REQUIREMENTS* memoryRequirements,
                                               CUmipmappedArray mipmap, CUdevice device) {
    // As for a plain array, cuInit and a valid device are enough, without a current context.
    if (const CUresult r = checkDevice(device))
        return r;
    return throughRuntime([&] {
        return cudaMipmappedArrayGetMemoryRequirements(
            reinterpret_cast<cudaArrayMemoryRequirements*>(memoryRequirements), runtimeMipmappedArray(mipmap), device);
    });
}

CUresult cuMipmappedArrayCreate(CUmipmappedArray* pHandle, const CUDA_ARRAY3D_DESCRIPTOR* pMipmappedArrayDesc,
                                unsigned int numMipmapLevels) {
    if (const CUresult r = initialisedFor(true))
        return r;
    // Both pointers are needed before the runtime is reached: the descriptor is read here to build
    // the format and the extent.
    if (pHandle == nullptr || pMipmappedArrayDesc == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    const CUDA_ARRAY3D_DESCRIPTOR& d = *pMipmappedArrayDesc;
    cudaChannelFormatDesc format;
    if (const CUresult r = channelFormatOf(d.Format, d.NumChannels, &format))
        return r;
    return throughRuntime([&] {
        // The number of levels goes on as given, and the runtime's code answers for one that does
        // not suit the extent.
        return cudaMallocMipmappedArray(reinterpret_cast<cudaMipmappedArray_t*>(pHandle), &format,
                                        cudaExtent{d.Width, d.Height, d.Depth}, numMipmapLevels, d.Flags);
    });
}

CUresult cuMipmappedArrayGetLevel(CUarray* pLevelArray, CUmipmappedArray hMipmappedArray, unsigned int level) {
    return inContext([&] {
        // The level comes back as an ordinary array handle, written in place into the caller's
        // variable.
        return cudaGetMipmappedArrayLevel(reinterpret_cast<cudaArray_t*>(pLevelArray),
                                          runtimeMipmappedArray(hMipmappedArray), level);
    });
}

CUresult cuMipmappedArrayDestroy(CUmipmappedArray hMipmappedArray) {
    return inContext([&] { return cudaFreeMipmappedArray(runtimeMipmappedArray(hMipmappedArray)); });
}

// ---- Linear copies to and from arrays

CUresult cuMemcpyHtoA_v2(CUarray dstArray, size_t dstOffset, const void* srcHost, size_t ByteCount) {
    return linearArrayCopy(dstArray, dstOffset, [&](std::size_t x, std::size_t y) {
        // x is the byte within the row and y the row, both worked out by linearArrayCopy from
        // dstOffset and the destination's own row length.
        return cudaMemcpyToArray(runtimeArray(dstArray), x, y, srcHost, ByteCount, cudaMemcpyHostToDevice);
    });
}

CUresult cuMemcpyDtoA_v2(CUarray dstArray, size_t dstOffset, CUdeviceptr srcDevice, size_t ByteCount) {
    return linearArrayCopy(dstArray, dstOffset, [&](std::size_t x, std::size_t y) {
        // A device address is an integer in the driver's API, and address() makes it the pointer
        // that the runtime takes.
        return cudaMemcpyToArray(runtimeArray(dstArray), x, y, address(srcDevice), ByteCount,
                                 cudaMemcpyDeviceToDevice);
    });
}

CUresult cuMemcpyAtoH_v2(void* dstHost, CUarray srcArray, size_t srcOffset, size_t ByteCount) {
    // Here the array is the source, so it is the source's row length that splits the offset.
    return linearArrayCopy(srcArray, srcOffset, [&](std::size_t x, std::size_t y) {
        return cudaMemcpyFromArray(dstHost, runtimeArray(srcArray), x, y, ByteCount, cudaMemcpyDeviceToHost);
    });
}

CUresult cuMemcpyAtoD_v2(CUdeviceptr dstDevice, CUarray srcArray, size_t srcOffset, size_t ByteCount) {
    return linearArrayCopy(srcArray, srcOffset, [&](std::size_t x, std::size_t y) {
        return cudaMemcpyFromArray(address(dstDevice), runtimeArray(srcArray), x, y, ByteCount,
                                   cudaMemcpyDeviceToDevice);
    });
}

CUresult cuMemcpyAtoA_v2(CUarray dstArray, size_t dstOffset, CUarray srcArray, size_t srcOffset, size_t ByteCount) {
    return linearArrayCopy(dstArray, dstOffset, [&](std::size_t x, std::size_t y) {
        // linearArrayCopy has checked only the destination, so the source needs its own check
        // before its row length is read. A call with both handles bad is refused for the
        // destination first.
        const cudaArray* source = liveDriverArray(srcArray);
        // The lambda answers in the runtime's codes; driverResult turns this one into
        // CUDA_ERROR_INVALID_HANDLE, the same answer as for a bad destination.
        if (source == nullptr)
            return cudaErrorInvalidResourceHandle;
        // Each offset is split by its own array's rows, which may differ in length. With
        // destination rows of 256 bytes and source rows of 64, an offset of 128 on both sides is
        // byte 128 of row 0 in the destination, but byte 0 of row 2 in the source.
        return cudaMemcpyArrayToArray(runtimeArray(dstArray), x, y, runtimeArray(srcArray),
                                      srcOffset % source->rowBytes(), srcOffset / source->rowBytes(), ByteCount,
                                      cudaMemcpyDeviceToDevice);
    });
}

CUresult cuMemcpyHtoAAsync_v2(CUarray dstArray, size_t dstOffset, const void* srcHost, size_t ByteCount,
                              CUstream hStream) {
    return linearArrayCopy(dstArray, dstOffset, [&](std::size_t x, std::size_t y) {
        // The stream needs no cast, since CUstream and the runtime's cudaStream_t are the same
        // pointer type. The array is checked at the time of the call, as in the copy without a
        // stream.
        return cudaMemcpyToArrayAsync(runtimeArray(dstArray), x, y, srcHost, ByteCount, cudaMemcpyHostToDevice,
                                      hStream);
    });
}

CUresult cuMemcpyAtoHAsync_v2(void* dstHost, CUarray srcArray, size_t srcOffset, size_t ByteCount, CUstream hStream) {
    return linearArrayCopy(srcArray, srcOffset, [&](std::size_t x, std::size_t y) {
        // The row and byte are fixed before the copy is handed to the stream, from the source's
        // row length at the time of the call.
        return cudaMemcpyFromArrayAsync(dstHost, runtimeArray(srcArray), x, y, ByteCount, cudaMemcpyDeviceToHost,
                                        hStream);
    });
}

}  // extern "C"
