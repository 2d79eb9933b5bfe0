// Memory pools and stream-ordered allocation. Work on every stream is done by the time the call
// that queues it returns, so an allocation or free "in stream order" happens at its call: a
// cudaFreeAsync after a kernel frees what the kernel has finished with. A pool's blocks are the
// device's ordinary allocations; the pool keeps its attributes and counts what it holds: in use,
// and reserved, which is what is in use plus what the release threshold lets it keep once freed.
#include "runtime.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

using namespace cpu_runtime::detail;

struct CUmemPoolHandle_st {
    cudaMemPoolProps props{};
    std::uint64_t releaseThreshold = 0;
    int reuseFollowEventDependencies = 1;
    int reuseAllowOpportunistic = 1;
    int reuseAllowInternalDependencies = 1;
    std::uint64_t usedCurrent = 0, usedHigh = 0;
    std::uint64_t reservedCurrent = 0, reservedHigh = 0;
    std::map<void*, std::size_t> blocks;  // the allocations it handed out and that are not yet freed

    void allocated(void* p, std::size_t size) {
        blocks[p] = size;
        usedCurrent += size;
        usedHigh = std::max(usedHigh, usedCurrent);
        reservedCurrent = std::max(reservedCurrent, usedCurrent);
        reservedHigh = std::max(reservedHigh, reservedCurrent);
    }
    void freed(std::map<void*, std::size_t>::iterator block) {
        usedCurrent -= block->second;
        blocks.erase(block);
        keepAtMost(releaseThreshold);
    }
    // Releases what is reserved and not in use beyond `bytes`.
    void keepAtMost(std::uint64_t bytes) { reservedCurrent = std::max(usedCurrent, std::min(reservedCurrent, bytes)); }
};

namespace {

constexpr int deviceId = 0;

cudaMemPoolProps devicePoolProps() {
    cudaMemPoolProps props{};
    props.allocType = cudaMemAllocationTypePinned;
    props.handleTypes = cudaMemHandleTypeNone;
    props.location = cudaMemLocation{cudaMemLocationTypeDevice, deviceId};
    return props;
}

// The live pools, the device's default one among them, and the one cudaMallocAsync allocates
// from. Used under `mutex`.
struct Pools {
    Pools() { reset(); }

    cudaMemPool_t add(const cudaMemPoolProps& props) {
        auto pool = std::make_unique<CUmemPoolHandle_st>();
        pool->props = props;
        cudaMemPool_t handle = pool.get();
        live.emplace(handle, std::move(pool));
        return handle;
    }
    bool remove(cudaMemPool_t pool) {
        if (pool == defaultPool || live.erase(pool) == 0)
            return false;
        if (current == pool)
            current = defaultPool;
        return true;
    }
    bool contains(cudaMemPool_t pool) const { return live.count(pool) != 0; }
    void reset() {
        live.clear();
        defaultPool = add(devicePoolProps());
        current = defaultPool;
    }

    std::mutex mutex;
    std::map<cudaMemPool_t, std::unique_ptr<CUmemPoolHandle_st>> live;
    cudaMemPool_t defaultPool = nullptr;
    cudaMemPool_t current = nullptr;
};

Pools& pools() {
    static Pools all;
    return all;
}

bool validLocation(const cudaMemLocation& location) {
    return location.type == cudaMemLocationTypeDevice && location.id == deviceId;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

void resetMemoryPools() {
    std::lock_guard<std::mutex> lock(pools().mutex);
    pools().reset();
}

void forgetPoolBlock(void* p) {
    std::lock_guard<std::mutex> lock(pools().mutex);
    for (auto& [handle, pool] : pools().live) {
        const auto block = pool->blocks.find(p);
        if (block != pool->blocks.end())
            return pool->freed(block);
    }
}

}  // namespace detail
}  // namespace cpu_runtime

namespace {

// The entry of a call on a pool: runs `use` on it under the pools' lock; a pool that is not live is
// an invalid value.
template <typename Use>
cudaError_t withPool(cudaMemPool_t memPool, Use use) {
    return enterCall([&] {
        std::lock_guard<std::mutex> lock(pools().mutex);
        return pools().contains(memPool) ? use(*memPool) : fail(cudaErrorInvalidValue);
    });
}

// The device's default pool or its current one.
cudaError_t devicePool(cudaMemPool_t* memPool, int device, cudaMemPool_t Pools::*which) {
    return enterCall([&] {
        if (memPool == nullptr)
            return fail(cudaErrorInvalidValue);
        if (device != deviceId)
            return fail(cudaErrorInvalidDevice);
        std::lock_guard<std::mutex> lock(pools().mutex);
        *memPool = pools().*which;
        return cudaSuccess;
    });
}

}  // namespace

cudaError_t cudaDeviceGetDefaultMemPool(cudaMemPool_t* memPool, int device) {
    return devicePool(memPool, device, &Pools::defaultPool);
}

cudaError_t cudaDeviceGetMemPool(cudaMemPool_t* memPool, int device) {
    return devicePool(memPool, device, &Pools::current);
}

cudaError_t cudaDeviceSetMemPool(int device, cudaMemPool_t memPool) {
    return withPool(memPool, [&](CUmemPoolHandle_st&) {
        if (device != deviceId)
            return fail(cudaErrorInvalidDevice);
        pools().current = memPool;
        return cudaSuccess;
    });
}

namespace {

// The pools of a memory location, CUDA 13's form of the calls above: those of the device's pinned
// memory. Pools of host memory and of managed memory are not provided
// (cudaDevAttrHostMemoryPoolsSupported is 0).
cudaError_t locationPool(const cudaMemLocation* location, cudaMemAllocationType type, cudaMemPool_t* memPool,
                         cudaMemPool_t Pools::*which) {
    if (location != nullptr && location->type == cudaMemLocationTypeDevice && type == cudaMemAllocationTypePinned)
        return devicePool(memPool, location->id, which);
    return enterCall([&] {
        if (location == nullptr || type < cudaMemAllocationTypePinned || type > cudaMemAllocationTypeManaged ||
            location->type < cudaMemLocationTypeDevice || location->type > cudaMemLocationTypeHostNumaCurrent)
            return fail(cudaErrorInvalidValue);
        return fail(cudaErrorNotSupported);
    });
}

}  // namespace

cudaError_t cudaMemGetDefaultMemPool(cudaMemPool_t* memPool, cudaMemLocation* location, cudaMemAllocationType type) {
    return locationPool(location, type, memPool, &Pools::defaultPool);
}

cudaError_t cudaMemGetMemPool(cudaMemPool_t* memPool, cudaMemLocation* location, cudaMemAllocationType type) {
    return locationPool(location, type, memPool, &Pools::current);
}

cudaError_t cudaMemSetMemPool(cudaMemLocation* location, cudaMemAllocationType type, cudaMemPool_t memPool) {
    cudaMemPool_t unused = nullptr;
    if (const cudaError_t refused = locationPool(location, type, &unused, &Pools::current))
        return refused;
    return cudaDeviceSetMemPool(location->id, memPool);
}

// Pools of the device's memory, which no other process can be handed: a pool for export (a file
// descriptor, a fabric handle) is not supported.
cudaError_t cudaMemPoolCreate(cudaMemPool_t* memPool, const cudaMemPoolProps* poolProps) {
    return enterCall([&] {
        if (memPool == nullptr || poolProps == nullptr || poolProps->allocType != cudaMemAllocationTypePinned)
            return fail(cudaErrorInvalidValue);
        if (poolProps->location.type != cudaMemLocationTypeDevice)
            return fail(cudaErrorInvalidValue);
        if (poolProps->location.id != deviceId)
            return fail(cudaErrorInvalidDevice);
        if (poolProps->handleTypes != cudaMemHandleTypeNone)
            return fail(cudaErrorNotSupported);
        std::lock_guard<std::mutex> lock(pools().mutex);
        *memPool = pools().add(*poolProps);
        return cudaSuccess;
    });
}

// Blocks still in use stay valid, to be freed with cudaFreeAsync or cudaFree; the default pool
// stays.
cudaError_t cudaMemPoolDestroy(cudaMemPool_t memPool) {
    return enterCall([&] {
        std::lock_guard<std::mutex> lock(pools().mutex);
        return pools().remove(memPool) ? cudaSuccess : fail(cudaErrorInvalidValue);
    });
}

cudaError_t cudaMallocFromPoolAsync(void** ptr, std::size_t size, cudaMemPool_t memPool, cudaStream_t stream) {
    return withPool(memPool, [&](CUmemPoolHandle_st& pool) {
        if (ptr == nullptr)
            return fail(cudaErrorInvalidValue);
        *ptr = nullptr;
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        if (cudaError_t result; captureAllocation(stream, size, ptr, &result))
            return result;
        const std::size_t maxSize = pool.props.maxSize;
        if (maxSize != 0 && pool.usedCurrent + size > maxSize)
            return fail(cudaErrorMemoryAllocation);
        if (const cudaError_t error = allocateMemory(ptr, size, MemoryKind::device))
            return error;
        if (*ptr != nullptr)
            pool.allocated(*ptr, size);
        return cudaSuccess;
    });
}

cudaError_t cudaMallocAsync(void** devPtr, std::size_t size, cudaStream_t hStream) {
    cudaMemPool_t current = nullptr;
    if (const cudaError_t error = cudaDeviceGetMemPool(&current, deviceId))
        return error;
    return cudaMallocFromPoolAsync(devPtr, size, current, hStream);
}

// Memory of a pool goes back to it (cudaFree says so); memory of cudaMalloc may be freed in stream
// order too.
cudaError_t cudaFreeAsync(void* devPtr, cudaStream_t hStream) {
    return enterCall([&] {
        if (!validStream(hStream))
            return fail(cudaErrorInvalidResourceHandle);
        if (cudaError_t result; captureFree(hStream, devPtr, &result))
            return result;
        return cudaFree(devPtr);
    });
}

// Memory is released at once, so what a pool reserves beyond its use is a count only.
cudaError_t cudaMemPoolTrimTo(cudaMemPool_t memPool, std::size_t minBytesToKeep) {
    return withPool(memPool, [&](CUmemPoolHandle_st& pool) {
        pool.keepAtMost(minBytesToKeep);
        return cudaSuccess;
    });
}

// The reuse policies are int; the threshold and the counts cuuint64_t. Only the high-water marks
// of the counts may be set, and only to 0, which resets them.
cudaError_t cudaMemPoolSetAttribute(cudaMemPool_t memPool, cudaMemPoolAttr attr, void* value) {
    return withPool(memPool, [&](CUmemPoolHandle_st& pool) {
        if (value == nullptr)
            return fail(cudaErrorInvalidValue);
        const int flag = *static_cast<const int*>(value);
        const auto bytes = [value] { return *static_cast<const std::uint64_t*>(value); };
        switch (attr) {
        case cudaMemPoolReuseFollowEventDependencies: pool.reuseFollowEventDependencies = flag; break;
        case cudaMemPoolReuseAllowOpportunistic: pool.reuseAllowOpportunistic = flag; break;
        case cudaMemPoolReuseAllowInternalDependencies: pool.reuseAllowInternalDependencies = flag; break;
        case cudaMemPoolAttrReleaseThreshold:
            pool.releaseThreshold = bytes();
            pool.keepAtMost(pool.releaseThreshold);
            break;
        case cudaMemPoolAttrReservedMemHigh:
            if (bytes() != 0)
                return fail(cudaErrorInvalidValue);
            pool.reservedHigh = pool.reservedCurrent;
            break;
        case cudaMemPoolAttrUsedMemHigh:
            if (bytes() != 0)
                return fail(cudaErrorInvalidValue);
            pool.usedHigh = pool.usedCurrent;
            break;
        default: return fail(cudaErrorInvalidValue);
        }
        return cudaSuccess;
    });
}

cudaError_t cudaMemPoolGetAttribute(cudaMemPool_t memPool, cudaMemPoolAttr attr, void* value) {
    return withPool(memPool, [&](const CUmemPoolHandle_st& pool) {
        if (value == nullptr)
            return fail(cudaErrorInvalidValue);
        int* flag = static_cast<int*>(value);
        std::uint64_t* bytes = static_cast<std::uint64_t*>(value);
        switch (attr) {
        case cudaMemPoolReuseFollowEventDependencies: *flag = pool.reuseFollowEventDependencies; break;
        case cudaMemPoolReuseAllowOpportunistic: *flag = pool.reuseAllowOpportunistic; break;
        case cudaMemPoolReuseAllowInternalDependencies: *flag = pool.reuseAllowInternalDependencies; break;
        case cudaMemPoolAttrReleaseThreshold: *bytes = pool.releaseThreshold; break;
        case cudaMemPoolAttrReservedMemCurrent: *bytes = pool.reservedCurrent; break;
        case cudaMemPoolAttrReservedMemHigh: *bytes = pool.reservedHigh; break;
        case cudaMemPoolAttrUsedMemCurrent: *bytes = pool.usedCurrent; break;
        case cudaMemPoolAttrUsedMemHigh: *bytes = pool.usedHigh; break;
        default: return fail(cudaErrorInvalidValue);
        }
        return cudaSuccess;
    });
}

// The one device reads and writes every pool's memory.
cudaError_t cudaMemPoolSetAccess(cudaMemPool_t memPool, const cudaMemAccessDesc* descList, std::size_t count) {
    return withPool(memPool, [&](CUmemPoolHandle_st&) {
        if (descList == nullptr && count != 0)
            return fail(cudaErrorInvalidValue);
        for (std::size_t i = 0; i < count; ++i)
            if (!validLocation(descList[i].location))
                return fail(cudaErrorInvalidDevice);
            else if (descList[i].flags != cudaMemAccessFlagsProtReadWrite)
                return fail(cudaErrorInvalidValue);
        return cudaSuccess;
    });
}

cudaError_t cudaMemPoolGetAccess(cudaMemAccessFlags* flags, cudaMemPool_t memPool, cudaMemLocation* location) {
    return withPool(memPool, [&](CUmemPoolHandle_st&) {
        if (flags == nullptr || location == nullptr)
            return fail(cudaErrorInvalidValue);
        if (!validLocation(*location))
            return fail(cudaErrorInvalidDevice);
        *flags = cudaMemAccessFlagsProtReadWrite;
        return cudaSuccess;
    });
}
