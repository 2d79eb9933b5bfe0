// The driver API's memory, copies and fills over the runtime's: device addresses are the
// runtime's, as numbers.
#include "driver.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

using namespace cpu_runtime::detail;

namespace {

// cuMemsetD8/D16/D32: `count` elements from `dst`, which is aligned to them and lies within memory
// the device reaches.
template <typename Element>
cudaError_t fillElements(CUdeviceptr dst, Element value, std::size_t count) {
    // Asked before anything else, so a refusal is reported even for a fill of no elements.
    if (const cudaError_t refused = callRefusal())
        return refused;
    // An empty fill succeeds before the address is looked at, so a null or misaligned dst does not
    // matter when count is zero.
    if (count == 0)
        return cudaSuccess;
    Element* start = static_cast<Element*>(address(dst));
    // An address of 0x1002 leaves a remainder of 2 for a four-byte element and is refused, while a
    // two-byte element may start there.
    const bool aligned = dst % sizeof(Element) == 0;
    // The division has to come before the product is used. With a 64-bit size_t and four-byte
    // elements, a count of 2^62 + 1 would wrap to 4 bytes and pass deviceContains, yet fill_n
    // would run far beyond them.
    if (!aligned || count > std::numeric_limits<std::size_t>::max() / sizeof(Element) ||
        !deviceContains(start, count * sizeof(Element)))
        return cudaErrorInvalidValue;
    // The calling thread writes the memory itself, so the fill is complete on return.
    std::fill_n(start, count, value);
    return cudaSuccess;
}

// cuMemsetD2D8/D16/D32: `width` elements of each of `height` rows `pitch` bytes apart.
template <typename Element>
cudaError_t fillRows(CUdeviceptr dst, std::size_t pitch, Element value, std::size_t width, std::size_t height) {
    // Rows must not overlap: ten four-byte elements need a pitch of at least 40. The pitch of a
    // single row is never used, so any value is accepted. A width whose product wraps here is
    // still refused by fillElements.
    if (height > 1 && pitch < width * sizeof(Element))
        return cudaErrorInvalidValue;
    // Row 3 with a pitch of 256 starts at dst + 768. Each row is checked on its own just before it
    // is filled, so the first bad row ends the call and the rows before it stay filled. The bytes
    // between rows are neither checked nor written, and a height of zero succeeds without touching
    // anything.
    for (std::size_t row = 0; row < height; ++row)
        if (const cudaError_t error = fillElements(dst + row * pitch, value, width))
            return error;
    return cudaSuccess;
}

// The same on a stream, whose work is done when its call returns.
template <typename Fill>
CUresult onStream(CUstream stream, Fill fill) {
    // The stream serves only to be validated: fill runs right here, on the calling thread. With a
    // bad stream fill is not called, so no memory changes.
    return inContext([&] { return validStream(stream) ? fill() : cudaErrorInvalidResourceHandle; });
}

// Peer copies are accepted only between the primary context and itself, which is why the callers
// can name device 0 on both sides.
CUresult checkPeers(CUcontext dst, CUcontext src) {
    if (const CUresult r = initialisedFor(true))
        return r;
    return dst == primaryContext() && src == primaryContext() ? CUDA_SUCCESS : CUDA_ERROR_INVALID_CONTEXT;
}

// The runtime's forms of a batch's addresses and locations; null stays null, for the runtime to
// refuse.
class RuntimeBatch {
public:
    // Entries are converted in order, so index i means the same in the runtime's arrays as in the
    // caller's, and arrays passed along unconverted, such as sizes and prefetchLocIdxs, still
    // match. The flag in each loop's condition keeps a null array from being read, whatever its
    // count.
    RuntimeBatch(const CUdeviceptr* dptrs, std::size_t count, const CUmemLocation* locations, std::size_t numLocations)
        : givenPointers_(dptrs != nullptr), givenLocations_(locations != nullptr) {
        for (std::size_t i = 0; givenPointers_ && i < count; ++i)
            pointers_.push_back(address(dptrs[i]));
        for (std::size_t i = 0; givenLocations_ && i < numLocations; ++i)
            locations_.push_back(runtimeLocation(locations[i]));
    }
    // An empty vector's data() may or may not be null, so the flag decides what the runtime sees.
    // The array belongs to this object, which must therefore outlive the runtime call that uses
    // it.
    void** pointers() { return givenPointers_ ? pointers_.data() : nullptr; }
    cudaMemLocation* locations() { return givenLocations_ ? locations_.data() : nullptr; }

private:
    // Kept apart from the vectors because a null array and a real array of no entries both leave a
    // vector empty, and the runtime is to see the difference.
    bool givenPointers_, givenLocations_;
    std::vector<void*> pointers_;
    std::vector<cudaMemLocation> locations_;
};

// What the pointer attributes answer: each writes a value of its own type to `data`, from the
// range that holds the address, or the null value where no range does.
template <typename Value>
void put(void* data, Value value) {
    // The type of value sets how many bytes are written, so the casts at the calls below matter:
    // an int writes 4 bytes where a size_t may write 8. Copying bytes also asks no alignment of
    // data.
    std::memcpy(data, &value, sizeof value);
}

// The values of CUmemAccess_flags are those of the attribute.
unsigned accessOf(const MemoryRange& range, const MappedRange& mapping) {
    // Tested first, because an unknown address has no mapping either and would otherwise be
    // reported as readable and writable.
    if (range.size == 0)
        return CU_POINTER_ATTRIBUTE_ACCESS_FLAG_NONE;
    // Only mapped memory has a mapping with a size, so all other known memory answers read and
    // write.
    return mapping.size != 0 ? unsigned(mapping.access) : unsigned(CU_POINTER_ATTRIBUTE_ACCESS_FLAG_READWRITE);
}

// False means that the attribute is not one handled here, and data is then untouched. An address
// in no known range is not a failure: it gets the null value of each attribute, and callers that
// want an error must test the range themselves.
bool attributeOf(CUpointer_attribute attribute, CUdeviceptr ptr, const MemoryRange& range, void* data) {
    // A range of size zero stands for no range. Its kind means nothing, so the cases that look at
    // the kind also test known.
    const bool known = range.size != 0;
    // Managed memory counts as the device's here, though it has a host pointer as well.
    const bool onDevice = range.kind == MemoryKind::device || range.kind == MemoryKind::managed ||
                          range.kind == MemoryKind::mapped;
    // Mapped memory is a mapping of virtual memory management, with the access it was given.
    const MappedRange mapping = range.kind == MemoryKind::mapped ? findMapping(address(ptr)) : MappedRange{};
    // True when no mapping was found, in which case the range itself is reported as the mapping.
    const bool whole = mapping.size == 0;
    switch (attribute) {
    case CU_POINTER_ATTRIBUTE_CONTEXT: put(data, known ? primaryContext() : CUcontext{}); return true;
    case CU_POINTER_ATTRIBUTE_MEMORY_TYPE:
        // An unknown address gives 0, which is neither of the two memory types.
        put(data, unsigned(!known ? 0 : onDevice ? CU_MEMORYTYPE_DEVICE : CU_MEMORYTYPE_HOST));
        return true;
    // Known host memory answers with the same address, since the device uses the runtime's
    // addresses unchanged.
    case CU_POINTER_ATTRIBUTE_DEVICE_POINTER: put(data, known ? ptr : CUdeviceptr{}); return true;
    case CU_POINTER_ATTRIBUTE_HOST_POINTER:
        // Host and managed memory give the address itself. Plain device memory and mapped memory
        // give null, which cuPointerGetAttribute turns into an error.
        put(data, known && (!onDevice || range.kind == MemoryKind::managed) ? address(ptr) : nullptr);
        return true;
    case CU_POINTER_ATTRIBUTE_SYNC_MEMOPS: put(data, int(known)); return true;
    case CU_POINTER_ATTRIBUTE_IS_MANAGED: put(data, int(range.kind == MemoryKind::managed && known)); return true;
    // All known memory, host memory included, is reported on device 0; -2 marks an unknown
    // address.
    case CU_POINTER_ATTRIBUTE_DEVICE_ORDINAL: put(data, known ? 0 : -2); return true;
    case CU_POINTER_ATTRIBUTE_IS_LEGACY_CUDA_IPC_CAPABLE:
        // Holds for plain device allocations alone, not for managed or mapped memory.
        put(data, int(known && range.kind == MemoryKind::device));
        return true;
    // This is the start of the whole range, not ptr: an address 16 bytes into an allocation
    // answers with the allocation's start.
    case CU_POINTER_ATTRIBUTE_RANGE_START_ADDR: put(data, deviceAddress(range.start)); return true;
    case CU_POINTER_ATTRIBUTE_RANGE_SIZE: put(data, range.size); return true;
    // For mapped memory the start comes from the mapping that findMapping gave, which need not be
    // the start of the range.
    case CU_POINTER_ATTRIBUTE_MAPPING_BASE_ADDR: put(data, deviceAddress(whole ? range.start : mapping.start)); return true;
    case CU_POINTER_ATTRIBUTE_MAPPING_SIZE: put(data, whole ? range.size : mapping.size); return true;
    case CU_POINTER_ATTRIBUTE_MAPPED: put(data, int(known)); return true;
    case CU_POINTER_ATTRIBUTE_IS_GPU_DIRECT_RDMA_CAPABLE:
    case CU_POINTER_ATTRIBUTE_IS_HW_DECOMPRESS_CAPABLE: put(data, int(0)); return true;
    case CU_POINTER_ATTRIBUTE_ACCESS_FLAGS:
        put(data, accessOf(range, mapping));
        return true;
    default: return false;
    }
}

}  // namespace

extern "C" {

// ---- Memory

CUresult cuMemGetInfo_v2(size_t* free, size_t* total) {
    return inContext([&] { return cudaMemGetInfo(free, total); });
}

// Unlike cudaMalloc, the driver refuses an allocation of no bytes.
CUresult cuMemAlloc_v2(CUdeviceptr* dptr, size_t bytesize) {
    return inContext([&] {
        // Checked before allocating, so no memory is obtained that could not be handed back to the
        // caller.
        if (dptr == nullptr || bytesize == 0)
            return cudaErrorInvalidValue;
        // Starts as null because the result is stored whether or not the allocation succeeded, and
        // an uninitialised pointer must not reach the caller.
        void* p = nullptr;
        const cudaError_t error = cudaMalloc(&p, bytesize);
        *dptr = deviceAddress(p);
        return error;
    });
}

CUresult cuMemAllocManaged(CUdeviceptr* dptr, size_t bytesize, unsigned int flags) {
    return inContext([&] {
        // As for cuMemAlloc_v2, a size of zero is refused here; the flags are left for the runtime
        // to judge.
        if (dptr == nullptr || bytesize == 0)
            return cudaErrorInvalidValue;
        void* p = nullptr;
        const cudaError_t error = cudaMallocManaged(&p, bytesize, flags);
        *dptr = deviceAddress(p);
        return error;
    });
}

// The element size says how a GPU would align the rows; the runtime's rows suit every size.
CUresult cuMemAllocPitch_v2(CUdeviceptr* dptr, size_t* pPitch, size_t WidthInBytes, size_t Height,
                            unsigned int ElementSizeBytes) {
    return inContext([&] {
        // The element size is checked and then goes no further: 4, 8 and 16 are accepted, and 12
        // is refused.
        if (dptr == nullptr || WidthInBytes == 0 || Height == 0 ||
            (ElementSizeBytes != 4 && ElementSizeBytes != 8 && ElementSizeBytes != 16))
            return cudaErrorInvalidValue;
        void* p = nullptr;
        // The runtime writes the pitch straight to the caller's pPitch, which is not checked here.
        const cudaError_t error = cudaMallocPitch(&p, pPitch, WidthInBytes, Height);
        *dptr = deviceAddress(p);
        return error;
    });
}

CUresult cuMemFree_v2(CUdeviceptr dptr) {
    return inContext([&] { return cudaFree(address(dptr)); });
}

// The allocation that holds `dptr`; either result may be left out.
CUresult cuMemGetAddressRange_v2(CUdeviceptr* pbase, size_t* psize, CUdeviceptr dptr) {
    // The answer comes from a lookup and not from a runtime call, so there is no cudaError_t to
    // translate and the driver's results are returned directly.
    if (const CUresult r = initialisedFor(true))
        return r;
    // Any address inside an allocation will do. For 0x400 bytes at 0x1000, a dptr of 0x1200 gives
    // the base 0x1000 and the full size 0x400, not what is left after dptr.
    const MemoryRange range = findMemory(address(dptr));
    if (range.size == 0)
        return CUDA_ERROR_NOT_FOUND;
    if (pbase != nullptr)
        *pbase = deviceAddress(range.start);
    if (psize != nullptr)
        *psize = range.size;
    return CUDA_SUCCESS;
}

CUresult cuMemAllocHost_v2(void** pp, size_t bytesize) {
    // A host allocation is a plain pointer in both APIs, so pp goes to the runtime as it is.
    return inContext([&] { return cudaMallocHost(pp, bytesize); });
}

// CU_MEMHOSTALLOC_* are the runtime's cudaHostAlloc* flags.
CUresult cuMemHostAlloc(void** pp, size_t bytesize, unsigned int Flags) {
    return inContext([&] { return cudaHostAlloc(pp, bytesize, Flags); });
}

CUresult cuMemFreeHost(void* p) {
    return inContext([&] { return cudaFreeHost(p); });
}

CUresult cuMemHostGetDevicePointer_v2(CUdeviceptr* pdptr, void* p, unsigned int Flags) {
    return inContext([&] {
        if (pdptr == nullptr)
            return cudaErrorInvalidValue;
        // Null to begin with, as *pdptr is written even when the runtime reports an error.
        void* device = nullptr;
        const cudaError_t error = cudaHostGetDevicePointer(&device, p, Flags);
        *pdptr = deviceAddress(device);
        return error;
    });
}

// CU_MEMHOSTREGISTER_* are the runtime's cudaHostRegister* flags.
CUresult cuMemHostRegister_v2(void* p, size_t bytesize, unsigned int Flags) {
    return inContext([&] { return cudaHostRegister(p, bytesize, Flags); });
}

CUresult cuMemHostUnregister(void* p) {
    return inContext([&] { return cudaHostUnregister(p); });
}

CUresult cuMemHostGetFlags(unsigned int* pFlags, void* p) {
    return inContext([&] { return cudaHostGetFlags(pFlags, p); });
}

CUresult cuMemPrefetchAsync_v2(CUdeviceptr devPtr, size_t count, CUmemLocation location, unsigned int flags,
                               CUstream hStream) {
    return inContext(
        [&] { return cudaMemPrefetchAsync(address(devPtr), count, runtimeLocation(location), flags, hStream); });
}

CUresult cuMemAdvise_v2(CUdeviceptr devPtr, size_t count, CUmem_advise advice, CUmemLocation location) {
    return inContext([&] {
        // The advice is converted by number, while the location is a struct and needs
        // runtimeLocation.
        return cudaMemAdvise(address(devPtr), count, static_cast<cudaMemoryAdvise>(advice), runtimeLocation(location));
    });
}

CUresult cuMemRangeGetAttribute(void* data, size_t dataSize, CUmem_range_attribute attribute, CUdeviceptr devPtr,
                                size_t count) {
    return inContext([&] {
        return cudaMemRangeGetAttribute(data, dataSize, static_cast<cudaMemRangeAttribute>(attribute), address(devPtr),
                                        count);
    });
}

CUresult cuMemRangeGetAttributes(void** data, size_t* dataSizes, CUmem_range_attribute* attributes,
                                 size_t numAttributes, CUdeviceptr devPtr, size_t count) {
    return inContext([&] {
        // The caller's array is reinterpreted in place and not copied, which requires the two
        // enums to have the same size as well as the same numbers.
        return cudaMemRangeGetAttributes(data, dataSizes, reinterpret_cast<cudaMemRangeAttribute*>(attributes),
                                         numAttributes, address(devPtr), count);
    });
}

CUresult cuMemPrefetchBatchAsync(CUdeviceptr* dptrs, size_t* sizes, size_t count, CUmemLocation* prefetchLocs,
                                 size_t* prefetchLocIdxs, size_t numPrefetchLocs, unsigned long long flags,
                                 CUstream hStream) {
    return inContext([&] {
        // A named local, so that the converted arrays live until the runtime call has returned.
        RuntimeBatch batch(dptrs, count, prefetchLocs, numPrefetchLocs);
        return cudaMemPrefetchBatchAsync(batch.pointers(), sizes, count, batch.locations(), prefetchLocIdxs,
                                         numPrefetchLocs, flags, hStream);
    });
}

CUresult cuMemDiscardBatchAsync(CUdeviceptr* dptrs, size_t* sizes, size_t count, unsigned long long flags,
                                CUstream hStream) {
    return inContext([&] {
        // A discard has no destinations, so only the addresses are converted.
        RuntimeBatch batch(dptrs, count, nullptr, 0);
        return cudaMemDiscardBatchAsync(batch.pointers(), sizes, count, flags, hStream);
    });
}

CUresult cuMemDiscardAndPrefetchBatchAsync(CUdeviceptr* dptrs, size_t* sizes, size_t count,
                                           CUmemLocation* prefetchLocs, size_t* prefetchLocIdxs,
                                           size_t numPrefetchLocs, unsigned long long flags, CUstream hStream) {
    return inContext([&] {
        // The same conversion as for a plain prefetch; sizes and prefetchLocIdxs go through
        // untouched.
        RuntimeBatch batch(dptrs, count, prefetchLocs, numPrefetchLocs);
        return cudaMemDiscardAndPrefetchBatchAsync(batch.pointers(), sizes, count, batch.locations(),
                                                   prefetchLocIdxs, numPrefetchLocs, flags, hStream);
    });
}

CUresult cuStreamAttachMemAsync(CUstream hStream, CUdeviceptr dptr, size_t length, unsigned int flags) {
    return inContext([&] { return cudaStreamAttachMemAsync(hStream, address(dptr), length, flags); });
}

// ---- What a pointer is

// Memory the device does not know is an invalid value here, unlike cuPointerGetAttributes.
CUresult cuPointerGetAttribute(void* data, CUpointer_attribute attribute, CUdeviceptr ptr) {
    if (const CUresult r = initialisedFor(true))
        return r;
    const MemoryRange range = findMemory(address(ptr));
    // data is tested before attributeOf writes through it. The range is tested because attributeOf
    // would answer an unknown address with null values instead of failing.
    if (data == nullptr || range.size == 0)
        return CUDA_ERROR_INVALID_VALUE;
    // An attribute that is not handled gives the same error as an unknown address.
    if (!attributeOf(attribute, ptr, range, data))
        return CUDA_ERROR_INVALID_VALUE;
    // Memory of the device alone has no host address to give.
    const bool noHostPointer = attribute == CU_POINTER_ATTRIBUTE_HOST_POINTER && *static_cast<void**>(data) == nullptr;
    // By now null has been written to data, so a caller that gets this error finds its pointer
    // overwritten.
    return noHostPointer ? CUDA_ERROR_INVALID_VALUE : CUDA_SUCCESS;
}

CUresult cuPointerGetAttributes(unsigned int numAttributes, CUpointer_attribute* attributes, void** data,
                                CUdeviceptr ptr) {
    if (const CUresult r = initialisedFor(true))
        return r;
    // The arrays are checked here, and the entries of data one by one in the loop.
    if (numAttributes == 0 || attributes == nullptr || data == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    // One lookup serves all the attributes, so they describe the same range.
    const MemoryRange range = findMemory(address(ptr));
    // The first null entry or unhandled attribute ends the call, and answers already written stay.
    // An address in no known range still succeeds, with null values throughout.
    for (unsigned i = 0; i < numAttributes; ++i)
        if (data[i] == nullptr || !attributeOf(attributes[i], ptr, range, data[i]))
            return CUDA_ERROR_INVALID_VALUE;
    return CUDA_SUCCESS;
}

// Copies that touch the memory are synchronous whatever the value: a set changes nothing.
CUresult cuPointerSetAttribute(const void* value, CUpointer_attribute attribute, CUdeviceptr ptr) {
    if (const CUresult r = initialisedFor(true))
        return r;
    // value must be given but is never read, and the address must lie in known memory even though
    // nothing is stored for it.
    if (value == nullptr || attribute != CU_POINTER_ATTRIBUTE_SYNC_MEMOPS || findMemory(address(ptr)).size == 0)
        return CUDA_ERROR_INVALID_VALUE;
    return CUDA_SUCCESS;
}

// ---- Copies

CUresult cuMemcpy(CUdeviceptr dst, CUdeviceptr src, size_t ByteCount) {
    // Neither side is named as host or device, so cudaMemcpyDefault leaves the runtime to tell
    // from the addresses.
    return inContext([&] { return cudaMemcpy(address(dst), address(src), ByteCount, cudaMemcpyDefault); });
}

CUresult cuMemcpyHtoD_v2(CUdeviceptr dstDevice, const void* srcHost, size_t ByteCount) {
    // Only the device side is a number that needs converting; the host side is already a pointer.
    return inContext([&] { return cudaMemcpy(address(dstDevice), srcHost, ByteCount, cudaMemcpyHostToDevice); });
}

CUresult cuMemcpyDtoH_v2(void* dstHost, CUdeviceptr srcDevice, size_t ByteCount) {
    return inContext([&] { return cudaMemcpy(dstHost, address(srcDevice), ByteCount, cudaMemcpyDeviceToHost); });
}

CUresult cuMemcpyDtoD_v2(CUdeviceptr dstDevice, CUdeviceptr srcDevice, size_t ByteCount) {
    return inContext(
        [&] { return cudaMemcpy(address(dstDevice), address(srcDevice), ByteCount, cudaMemcpyDeviceToDevice); });
}

CUresult cuMemcpyAsync(CUdeviceptr dst, CUdeviceptr src, size_t ByteCount, CUstream hStream) {
    // The same copy as cuMemcpy, with the stream passed on for the runtime to check and order.
    return inContext(
        [&] { return cudaMemcpyAsync(address(dst), address(src), ByteCount, cudaMemcpyDefault, hStream); });
}

CUresult cuMemcpyHtoDAsync_v2(CUdeviceptr dstDevice, const void* srcHost, size_t ByteCount, CUstream hStream) {
    return inContext(
        [&] { return cudaMemcpyAsync(address(dstDevice), srcHost, ByteCount, cudaMemcpyHostToDevice, hStream); });
}

CUresult cuMemcpyDtoHAsync_v2(void* dstHost, CUdeviceptr srcDevice, size_t ByteCount, CUstream hStream) {
    return inContext(
        [&] { return cudaMemcpyAsync(dstHost, address(srcDevice), ByteCount, cudaMemcpyDeviceToHost, hStream); });
}

CUresult cuMemcpyDtoDAsync_v2(CUdeviceptr dstDevice, CUdeviceptr srcDevice, size_t ByteCount, CUstream hStream) {
    return inContext([&] {
        return cudaMemcpyAsync(address(dstDevice), address(srcDevice), ByteCount, cudaMemcpyDeviceToDevice, hStream);
    });
}

CUresult cuMemcpyPeer(CUdeviceptr dstDevice, CUcontext dstContext, CUdeviceptr srcDevice, CUcontext srcContext,
                      size_t ByteCount) {
    // Checked before the copy, so a foreign context is reported as such and no memory is touched.
    // This also covers the initialisation check, and the copy can go straight to throughRuntime.
    if (const CUresult r = checkPeers(dstContext, srcContext))
        return r;
    // Both devices are 0 because checkPeers lets only the primary context through.
    return throughRuntime([&] { return cudaMemcpyPeer(address(dstDevice), 0, address(srcDevice), 0, ByteCount); });
}

CUresult cuMemcpyPeerAsync(CUdeviceptr dstDevice, CUcontext dstContext, CUdeviceptr srcDevice, CUcontext srcContext,
                           size_t ByteCount, CUstream hStream) {
    // The same condition as for the synchronous form; the stream is left to the runtime.
    if (const CUresult r = checkPeers(dstContext, srcContext))
        return r;
    return throughRuntime(
        [&] { return cudaMemcpyPeerAsync(address(dstDevice), 0, address(srcDevice), 0, ByteCount, hStream); });
}

// ---- Fills

CUresult cuMemsetD8_v2(CUdeviceptr dstDevice, unsigned char uc, size_t N) {
    // The type of uc picks the element size for fillElements, one byte here, so N is also the
    // number of bytes.
    return inContext([&] { return fillElements(dstDevice, uc, N); });
}

CUresult cuMemsetD16_v2(CUdeviceptr dstDevice, unsigned short us, size_t N) {
    // N counts elements and not bytes: 100 of them fill 200 bytes, and dstDevice must be even.
    return inContext([&] { return fillElements(dstDevice, us, N); });
}

CUresult cuMemsetD32_v2(CUdeviceptr dstDevice, unsigned int ui, size_t N) {
    // Four-byte elements, so dstDevice must be a multiple of 4.
    return inContext([&] { return fillElements(dstDevice, ui, N); });
}

CUresult cuMemsetD2D8_v2(CUdeviceptr dstDevice, size_t dstPitch, unsigned char uc, size_t Width, size_t Height) {
    // Width counts elements and dstPitch counts bytes, which come to the same only in this
    // one-byte form.
    return inContext([&] { return fillRows(dstDevice, dstPitch, uc, Width, Height); });
}

CUresult cuMemsetD2D16_v2(CUdeviceptr dstDevice, size_t dstPitch, unsigned short us, size_t Width, size_t Height) {
    return inContext([&] { return fillRows(dstDevice, dstPitch, us, Width, Height); });
}

CUresult cuMemsetD2D32_v2(CUdeviceptr dstDevice, size_t dstPitch, unsigned int ui, size_t Width, size_t Height) {
    // With more than one row, a Width of 16 needs a dstPitch of at least 64 bytes. The pitch must
    // also keep each row's start a multiple of 4, or fillElements refuses the second row after
    // filling the first.
    return inContext([&] { return fillRows(dstDevice, dstPitch, ui, Width, Height); });
}

CUresult cuMemsetD8Async(CUdeviceptr dstDevice, unsigned char uc, size_t N, CUstream hStream) {
    // The fill has finished by the time this returns, so a caller may read the memory without
    // waiting on the stream.
    return onStream(hStream, [&] { return fillElements(dstDevice, uc, N); });
}

CUresult cuMemsetD16Async(CUdeviceptr dstDevice, unsigned short us, size_t N, CUstream hStream) {
    return onStream(hStream, [&] { return fillElements(dstDevice, us, N); });
}

CUresult cuMemsetD32Async(CUdeviceptr dstDevice, unsigned int ui, size_t N, CUstream hStream) {
    // A bad stream is reported before a bad address, since onStream checks it before fillElements
    // runs.
    return onStream(hStream, [&] { return fillElements(dstDevice, ui, N); });
}

CUresult cuMemsetD2D8Async(CUdeviceptr dstDevice, size_t dstPitch, unsigned char uc, size_t Width, size_t Height,
                           CUstream hStream) {
    return onStream(hStream, [&] { return fillRows(dstDevice, dstPitch, uc, Width, Height); });
}

CUresult cuMemsetD2D16Async(CUdeviceptr dstDevice, size_t dstPitch, unsigned short us, size_t Width, size_t Height,
                            CUstream hStream) {
    return onStream(hStream, [&] { return fillRows(dstDevice, dstPitch, us, Width, Height); });
}

CUresult cuMemsetD2D32Async(CUdeviceptr dstDevice, size_t dstPitch, unsigned int ui, size_t Width, size_t Height,
                            CUstream hStream) {
    // As in the synchronous form, an error in a later row leaves the earlier rows filled.
    return onStream(hStream, [&] { return fillRows(dstDevice, dstPitch, ui, Width, Height); });
}

}  // extern "C"
