// The driver API's memory pools and stream-ordered allocations: the runtime's (memory_pools.cpp).
// A CUmemoryPool is a cudaMemPool_t; locations, access and properties are translated field by field.
#include "driver.h"

#include <vector>

using namespace cpu_runtime::detail;

namespace {

// Starting from zeros means that any field of the runtime's struct not set below is zero and not
// left undefined.
cudaMemPoolProps runtimePropsOf(const CUmemPoolProps& props) {
    cudaMemPoolProps runtime{};
    // The enums are converted by number, so their values must agree between the two APIs; the
    // location is a struct and is converted by its own function.
    runtime.allocType = static_cast<cudaMemAllocationType>(props.allocType);
    runtime.handleTypes = static_cast<cudaMemAllocationHandleType>(props.handleTypes);
    runtime.location = runtimeLocation(props.location);
    // Only the pointer is copied, so what it points to must stay valid while the result is in use.
    runtime.win32SecurityAttributes = props.win32SecurityAttributes;
    runtime.maxSize = props.maxSize;
    runtime.usage = props.usage;
    return runtime;
}

// An allocation made by `allocate` into a pointer, given back as a device address.
template <typename Allocate>
CUresult allocation(CUdeviceptr* dptr, Allocate allocate) {
    return inContext([&] {
        // Checked before allocate runs, so no allocation is made that could not be given back.
        if (dptr == nullptr)
            return cudaErrorInvalidValue;
        // Null at first, because *dptr is written on failure as well as on success.
        void* p = nullptr;
        const cudaError_t error = allocate(&p);
        *dptr = deviceAddress(p);
        return error;
    });
}

// The device of a location whose pools are the device's.
CUresult poolDevice(const CUmemLocation* location, CUmemAllocationType type, CUdevice* device) {
    // Writes *device only on success, so callers must look at the result before using it.
    if (const CUresult r = initialisedFor(true))
        return r;
    if (location == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    // Only pinned memory located on a device has a pool here. A host location or a managed type is
    // a valid question without an answer, hence not supported and not invalid.
    if (location->type != CU_MEM_LOCATION_TYPE_DEVICE || type != CU_MEM_ALLOCATION_TYPE_PINNED)
        return CUDA_ERROR_NOT_SUPPORTED;
    *device = location->id;
    return CUDA_SUCCESS;
}

}  // namespace

extern "C" {

CUresult cuDeviceGetDefaultMemPool(CUmemoryPool* pool_out, CUdevice dev) {
    // The device is checked first, so a bad ordinal gets the driver's own error and the runtime is
    // not called.
    if (const CUresult r = checkDevice(dev))
        return r;
    return throughRuntime([&] { return cudaDeviceGetDefaultMemPool(pool_out, dev); });
}

CUresult cuDeviceGetMemPool(CUmemoryPool* pool, CUdevice dev) {
    if (const CUresult r = checkDevice(dev))
        return r;
    return throughRuntime([&] { return cudaDeviceGetMemPool(pool, dev); });
}

CUresult cuDeviceSetMemPool(CUdevice dev, CUmemoryPool pool) {
    // Nothing is changed for a bad device; the pool itself is left for the runtime to judge.
    if (const CUresult r = checkDevice(dev))
        return r;
    return throughRuntime([&] { return cudaDeviceSetMemPool(dev, pool); });
}

CUresult cuMemGetDefaultMemPool(CUmemoryPool* pool_out, CUmemLocation* location, CUmemAllocationType type) {
    CUdevice device = 0;
    if (const CUresult r = poolDevice(location, type, &device))
        return r;
    // The location's id has not been checked yet; the function called here does that with
    // checkDevice.
    return cuDeviceGetDefaultMemPool(pool_out, device);
}

CUresult cuMemGetMemPool(CUmemoryPool* pool, CUmemLocation* location, CUmemAllocationType type) {
    CUdevice device = 0;
    if (const CUresult r = poolDevice(location, type, &device))
        return r;
    return cuDeviceGetMemPool(pool, device);
}

CUresult cuMemSetMemPool(CUmemLocation* location, CUmemAllocationType type, CUmemoryPool pool) {
    CUdevice device = 0;
    if (const CUresult r = poolDevice(location, type, &device))
        return r;
    // As with the two getters, the id taken from the location is checked by the function called.
    return cuDeviceSetMemPool(device, pool);
}

CUresult cuMemPoolCreate(CUmemoryPool* pool, const CUmemPoolProps* poolProps) {
    return inContext([&] {
        // Null properties cannot be translated, so null is passed on and the runtime chooses the
        // error.
        if (poolProps == nullptr)
            return cudaMemPoolCreate(pool, nullptr);
        // The translated copy is local, so it lasts only until cudaMemPoolCreate has returned.
        const cudaMemPoolProps props = runtimePropsOf(*poolProps);
        return cudaMemPoolCreate(pool, &props);
    });
}

CUresult cuMemPoolDestroy(CUmemoryPool pool) {
    return inContext([&] { return cudaMemPoolDestroy(pool); });
}

CUresult cuMemPoolTrimTo(CUmemoryPool pool, size_t minBytesToKeep) {
    return inContext([&] { return cudaMemPoolTrimTo(pool, minBytesToKeep); });
}

// The attributes' numbers and values are the runtime's.
CUresult cuMemPoolSetAttribute(CUmemoryPool pool, CUmemPool_attribute attr, void* value) {
    // value is passed on untyped, so it must point to the type that the runtime expects for that
    // attribute.
    return inContext([&] { return cudaMemPoolSetAttribute(pool, static_cast<cudaMemPoolAttr>(attr), value); });
}

CUresult cuMemPoolGetAttribute(CUmemoryPool pool, CUmemPool_attribute attr, void* value) {
    return inContext([&] { return cudaMemPoolGetAttribute(pool, static_cast<cudaMemPoolAttr>(attr), value); });
}

CUresult cuMemPoolSetAccess(CUmemoryPool pool, const CUmemAccessDesc* map, size_t count) {
    return inContext([&] {
        // A null map is allowed only with a count of zero, as otherwise the loop would read
        // through it.
        if (map == nullptr && count != 0)
            return cudaErrorInvalidValue;
        std::vector<cudaMemAccessDesc> access;
        // Each entry is rebuilt in the same order, so access holds exactly count entries when it
        // is passed on.
        for (std::size_t i = 0; i < count; ++i)
            access.push_back(
                cudaMemAccessDesc{runtimeLocation(map[i].location), static_cast<cudaMemAccessFlags>(map[i].flags)});
        return cudaMemPoolSetAccess(pool, access.data(), count);
    });
}

CUresult cuMemPoolGetAccess(CUmemAccess_flags* flags, CUmemoryPool memPool, CUmemLocation* location) {
    return inContext([&] {
        if (flags == nullptr || location == nullptr)
            return cudaErrorInvalidValue;
        // A converted copy is needed because the runtime takes a pointer to its own type of
        // location.
        cudaMemLocation where = runtimeLocation(*location);
        // *flags is written even when the call fails, so starting from no access keeps an error
        // from leaving an undefined value there.
        cudaMemAccessFlags access = cudaMemAccessFlagsProtNone;
        const cudaError_t error = cudaMemPoolGetAccess(&access, memPool, &where);
        *flags = static_cast<CUmemAccess_flags>(access);
        return error;
    });
}

CUresult cuMemAllocAsync(CUdeviceptr* dptr, size_t bytesize, CUstream hStream) {
    // The lambda receives the address of allocation's local pointer, and the number the caller
    // gets is made from that pointer afterwards.
    return allocation(dptr, [&](void** p) { return cudaMallocAsync(p, bytesize, hStream); });
}

CUresult cuMemAllocFromPoolAsync(CUdeviceptr* dptr, size_t bytesize, CUmemoryPool pool, CUstream hStream) {
    // The same path as cuMemAllocAsync, except that the caller names the pool.
    return allocation(dptr, [&](void** p) { return cudaMallocFromPoolAsync(p, bytesize, pool, hStream); });
}

CUresult cuMemFreeAsync(CUdeviceptr dptr, CUstream hStream) {
    // The number is turned back into the pointer that the runtime gave out, undoing what
    // allocation did.
    return inContext([&] { return cudaFreeAsync(address(dptr), hStream); });
}

}  // extern "C"
