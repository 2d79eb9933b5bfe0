// Device memory: ordinary heap blocks, registered so that pointers can be checked; managed and
// host allocations and the program's own registered memory are ranges of the same registry.
//
// A freed block is kept for the next allocation of the same size, as GPU runtimes' caching
// allocators do: a program that allocates the same buffers for every pass then maps no fresh
// pages each time. Under AddressSanitizer it goes back to the heap, whose quarantine reports a
// use after free with where the block was allocated and freed.
#include "graphs.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <iterator>
#include <map>
#include <mutex>

using namespace cpu_runtime::detail;

namespace {

class DeviceMemory {
public:
    ~DeviceMemory() { releaseAll(); }

    void* allocate(std::size_t size, MemoryKind kind, unsigned flags) {
        std::lock_guard<std::mutex> lock(mutex_);
        char* block = nullptr;
        const auto kept = kept_.find(size);
        if (kept != kept_.end()) {
            block = kept->second;
            kept_.erase(kept);
            keptBytes_ -= size;
        } else {
            block = static_cast<char*>(std::malloc(size));
            if (block == nullptr)
                return nullptr;
        }
        live_[block] = Entry{size, kind, flags};
        return block;
    }

    // A range of memory the program (or the driver's mappings) own: `registered` or `mapped`.
    bool add(void* p, std::size_t size, MemoryKind kind) {
        char* start = static_cast<char*>(p);
        std::lock_guard<std::mutex> lock(mutex_);
        const auto next = live_.lower_bound(start);
        const bool overlapsNext = next != live_.end() && next->first < start + size;
        const bool overlapsPrevious = next != live_.begin() && std::prev(next)->first + std::prev(next)->second.size > start;
        if (overlapsNext || overlapsPrevious)
            return false;
        live_[start] = Entry{size, kind, 0};
        return true;
    }

    bool release(void* p, MemoryKind kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = live_.find(static_cast<char*>(p));
        if (found == live_.end() || found->second.kind != kind)
            return false;
        const std::size_t size = found->second.size;
        live_.erase(found);
        if (!owned(kind))
            return true;  // the program's own memory
        if (keptBytes_ + size > maxKeptBytes || addressCheckActive()) {
            std::free(p);
            return true;
        }
        kept_.emplace(size, static_cast<char*>(p));
        keptBytes_ += size;
        return true;
    }

    MemoryRange find(const void* p) {
        const char* c = static_cast<const char*>(p);
        std::lock_guard<std::mutex> lock(mutex_);
        const auto next = live_.upper_bound(const_cast<char*>(c));
        if (p == nullptr || next == live_.begin())
            return {};
        const auto& [start, entry] = *std::prev(next);
        if (std::size_t(c - start) >= entry.size)
            return {};
        return MemoryRange{start, entry.size, entry.kind, entry.flags};
    }

    // Like a device context at process exit or reset: everything goes, freed or not.
    void releaseAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [block, entry] : live_)
            if (owned(entry.kind))
                std::free(block);
        for (const auto& [size, block] : kept_)
            std::free(block);
        live_.clear();
        kept_.clear();
        keptBytes_ = 0;
    }

private:
    // Whether the registry allocated the range from the heap.
    static bool owned(MemoryKind kind) { return kind != MemoryKind::registered && kind != MemoryKind::mapped; }

    struct Entry {
        std::size_t size;
        MemoryKind kind;
        unsigned flags;
    };
    static constexpr std::size_t maxKeptBytes = std::size_t(1) << 30;
    std::mutex mutex_;
    std::map<char*, Entry> live_;
    std::multimap<std::size_t, char*> kept_;
    std::size_t keptBytes_ = 0;
};

DeviceMemory& deviceMemory() {
    static DeviceMemory memory;
    return memory;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

cudaError_t allocateMemory(void** ptr, std::size_t size, MemoryKind kind, unsigned flags) {
    if (ptr == nullptr)
        return fail(cudaErrorInvalidValue);
    *ptr = nullptr;
    if (injectedFault(Operation::malloc))
        return fail(cudaErrorMemoryAllocation);
    if (size == 0)
        return cudaSuccess;
    *ptr = deviceMemory().allocate(size, kind, flags);
    return *ptr != nullptr ? cudaSuccess : fail(cudaErrorMemoryAllocation);
}

bool releaseMemory(void* p, MemoryKind kind) { return deviceMemory().release(p, kind); }

bool registerHostMemory(void* p, std::size_t size) { return deviceMemory().add(p, size, MemoryKind::registered); }

bool registerMappedMemory(void* p, std::size_t size) { return deviceMemory().add(p, size, MemoryKind::mapped); }

MemoryRange findMemory(const void* p) { return deviceMemory().find(p); }

bool deviceContains(const void* p, std::size_t count) {
    const MemoryRange range = findMemory(p);
    return range.size != 0 && count <= range.size - std::size_t(static_cast<const char*>(p) - range.start);
}

void releaseAllMemory() { deviceMemory().releaseAll(); }

// Kernels may use every range the device reaches: device, managed, mapped and registered host memory.
bool isDevicePointer(const void* p) { return findMemory(p).size != 0; }

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaMalloc(void** devPtr, std::size_t size) {
    return enterCall([&] {
        if (const cudaError_t refused = refuseUnsafeCall())
            return refused;
        return allocateMemory(devPtr, size, MemoryKind::device);
    });
}

cudaError_t cudaFree(void* devPtr) {
    return enterCall([&] {
        if (const cudaError_t refused = refuseUnsafeCall())
            return refused;
        if (devPtr == nullptr)
            return cudaSuccess;
        if (cudaError_t result; freeGraphAllocation(devPtr, &result))
            return result;
        forgetPoolBlock(devPtr);
        forgetAdvice(devPtr);
        const bool freed = releaseMemory(devPtr, MemoryKind::device) || releaseMemory(devPtr, MemoryKind::managed);
        return freed ? cudaSuccess : fail(cudaErrorInvalidValue);
    });
}

// Managed memory is ordinary memory here, which host and kernels both use.
cudaError_t cudaMallocManaged(void** devPtr, std::size_t size, unsigned int flags) {
    return enterCall([&] {
        if (flags != cudaMemAttachGlobal && flags != cudaMemAttachHost)
            return fail(cudaErrorInvalidValue);
        return allocateMemory(devPtr, size, MemoryKind::managed);
    });
}

// Rows start at multiples of the texture alignment, as on a GPU.
cudaError_t cudaMallocPitch(void** devPtr, std::size_t* pitch, std::size_t width, std::size_t height) {
    return enterCall([&] {
        if (pitch == nullptr)
            return fail(cudaErrorInvalidValue);
        const std::size_t rowBytes = (width + textureAlignment - 1) / textureAlignment * textureAlignment;
        if (height != 0 && rowBytes > std::numeric_limits<std::size_t>::max() / height)
            return fail(cudaErrorMemoryAllocation);
        *pitch = rowBytes;
        return allocateMemory(devPtr, rowBytes * height, MemoryKind::device);
    });
}

// Rows padded to the texture alignment, as cudaMallocPitch pads them, `height` of them in each of
// `depth` slices.
cudaError_t cudaMalloc3D(cudaPitchedPtr* pitchedDevPtr, cudaExtent extent) {
    return enterCall([&] {
        if (pitchedDevPtr == nullptr)
            return fail(cudaErrorInvalidValue);
        const std::size_t rows = extent.height * extent.depth;
        if (extent.depth != 0 && rows / extent.depth != extent.height)
            return fail(cudaErrorMemoryAllocation);
        *pitchedDevPtr = cudaPitchedPtr{nullptr, 0, extent.width, extent.height};
        return cudaMallocPitch(&pitchedDevPtr->ptr, &pitchedDevPtr->pitch, extent.width, rows);
    });
}

// The machine's memory: all of it is the device's, and what the system could still give is free.
cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total) {
    return enterCall([&] {
        if (free == nullptr || total == nullptr)
            return fail(cudaErrorInvalidValue);
        const long available = sysconf(_SC_AVPHYS_PAGES);
        *total = deviceProperties().totalGlobalMem;
        *free = std::min(*total, std::size_t(std::max(0L, available)) * std::size_t(sysconf(_SC_PAGESIZE)));
        return cudaSuccess;
    });
}
