// Device memory: ordinary heap blocks, registered so that pointers can be checked.
//
// A freed block is kept for the next allocation of the same size, as GPU runtimes' caching
// allocators do: a program that allocates the same buffers for every pass then maps no fresh
// pages each time. Under AddressSanitizer a kept block is poisoned, so that a use after free is
// still caught.
#include "runtime.h"

#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>

using namespace cpu_runtime::detail;

namespace {

class DeviceMemory {
public:
    ~DeviceMemory() {
        // Like a device context at process exit: everything goes, freed or not.
        for (const auto& [block, size] : live_)
            std::free(const_cast<char*>(block));
        for (const auto& [size, block] : kept_) {
            unpoisonMemory(block, size);
            std::free(block);
        }
    }

    // Null when the request cannot be served.
    void* allocate(std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        char* block = nullptr;
        const auto kept = kept_.find(size);
        if (kept != kept_.end()) {
            block = kept->second;
            kept_.erase(kept);
            keptBytes_ -= size;
            unpoisonMemory(block, size);
        } else {
            block = static_cast<char*>(std::malloc(size));
            if (block == nullptr)
                return nullptr;
        }
        live_[block] = size;
        return block;
    }

    // False when `p` is not the start of a live allocation.
    bool release(void* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = live_.find(static_cast<const char*>(p));
        if (found == live_.end())
            return false;
        const std::size_t size = found->second;
        live_.erase(found);
        if (keptBytes_ + size > maxKeptBytes) {
            std::free(p);
            return true;
        }
        poisonMemory(p, size);
        kept_.emplace(size, static_cast<char*>(p));
        keptBytes_ += size;
        return true;
    }

    // Whether [p, p + count) lies within one live allocation.
    bool contains(const void* p, std::size_t count) {
        const char* c = static_cast<const char*>(p);
        std::lock_guard<std::mutex> lock(mutex_);
        const auto next = live_.upper_bound(c);
        if (p == nullptr || next == live_.begin())
            return false;
        const auto& [start, size] = *std::prev(next);
        const std::size_t offset = std::size_t(c - start);
        return offset < size && count <= size - offset;
    }

private:
    static constexpr std::size_t maxKeptBytes = std::size_t(1) << 30;
    std::mutex mutex_;
    std::map<const char*, std::size_t> live_;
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

bool deviceContains(const void* p, std::size_t count) { return deviceMemory().contains(p, count); }

bool isDevicePointer(const void* p) { return deviceContains(p, 1); }

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaMalloc(void** devPtr, std::size_t size) {
    if (devPtr == nullptr)
        return fail(cudaErrorInvalidValue);
    *devPtr = nullptr;
    if (injectedFault(Operation::malloc))
        return fail(cudaErrorMemoryAllocation);
    if (size == 0)
        return cudaSuccess;
    *devPtr = deviceMemory().allocate(size);
    return *devPtr != nullptr ? cudaSuccess : fail(cudaErrorMemoryAllocation);
}

cudaError_t cudaFree(void* devPtr) {
    if (devPtr == nullptr)
        return cudaSuccess;
    return deviceMemory().release(devPtr) ? cudaSuccess : fail(cudaErrorInvalidValue);
}
