// Private header of the runtime library: CUDA arrays as arrays.cpp keeps them and textures.cpp
// and surfaces read them. Not installed.
#pragma once

#include "runtime.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

// An array's elements, row after row and slice after slice (the layers of a layered array), in
// device memory of the runtime's own.
struct cudaArray {
    cudaChannelFormatDesc format{};
    std::size_t elementBytes = 0;
    cudaExtent extent{};  // as allocated: height 0 in one dimension, depth 0 in two
    unsigned int flags = 0;
    char* data = nullptr;
    bool ownedByMipmap = false;  // a level, freed with its mipmapped array

    std::size_t rowBytes() const { return extent.width * elementBytes; }
    std::size_t rows() const { return extent.height != 0 ? extent.height : 1; }
    std::size_t sliceBytes() const { return rowBytes() * rows(); }
    std::size_t slices() const { return extent.depth != 0 ? extent.depth : 1; }
};

struct cudaMipmappedArray {
    std::vector<std::unique_ptr<cudaArray>> levels;  // the first is the full size
    unsigned int flags = 0;
};

namespace cpu_runtime {
namespace detail {

// The handles of one kind of object that are live: arrays, textures, surfaces.
class Handles {
public:
    void add(const void* handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        live_.insert(handle);
    }
    bool remove(const void* handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.erase(handle) != 0;
    }
    bool contains(const void* handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        return handle != nullptr && live_.count(handle) != 0;
    }
    // Hands over every handle, which are then no longer known.
    std::set<const void*> takeAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(live_, {});
    }

private:
    std::mutex mutex_;
    std::set<const void*> live_;
};

// The bytes of an element of `format`, or 0 when the format is not one the runtime provides:
// one, two or four channels of 8, 16 or 32 bits (of 16 or 32 when float), all of one size.
std::size_t elementBytesOf(const cudaChannelFormatDesc& format);

// Whether `array` is an array allocated and not yet freed (a mipmapped array's level included).
bool liveArray(cudaArray_const_t array);
bool liveMipmappedArray(cudaMipmappedArray_const_t mipmappedArray);

}  // namespace detail
}  // namespace cpu_runtime
