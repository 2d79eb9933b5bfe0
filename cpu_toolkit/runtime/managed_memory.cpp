// Unified memory's hints: prefetches (one range or a batch), advice, discards and a stream's
// attachment, and the queries of what they said. Host and kernels reach managed memory where it
// is, so none of them moves or drops a byte; each is checked as asked, and what advice and
// prefetches said of a managed allocation is kept, byte range by byte range, for
// cudaMemRangeGetAttribute, until the allocation is freed.
#include "runtime.h"

#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

using namespace cpu_runtime::detail;

namespace {

constexpr cudaMemLocation noLocation{cudaMemLocationTypeInvalid, 0};

// What advice and prefetches have said of some bytes of a managed allocation.
struct Advice {
    bool readMostly = false;
    cudaMemLocation preferred = noLocation;
    bool accessedByDevice = false;
    bool accessedByHost = false;
    cudaMemLocation lastPrefetch = noLocation;
};

// The runs of an allocation's bytes that were told the same: each starts at its key, as an offset
// into the allocation, and lasts to the next.
using AdviceRuns = std::map<std::size_t, Advice>;

class AdviceTable {
public:
    // Applies `change` to the advice of [p, p + count); nothing where that is not within one
    // managed allocation.
    template <typename Edit>
    void change(const void* p, std::size_t count, Edit edit) {
        const MemoryRange range = managedRange(p, count);
        if (range.size == 0)
            return;
        const std::size_t offset = std::size_t(static_cast<const char*>(p) - range.start);
        std::lock_guard<std::mutex> lock(mutex_);
        AdviceRuns& runs = allocations_[range.start];
        runs.emplace(0, Advice{});
        split(runs, offset);
        split(runs, offset + count);
        for (auto run = runs.find(offset); run != runs.end() && run->first < offset + count; ++run)
            edit(run->second);
    }
    // What was said of each run of [p, p + count), which lies within one managed allocation.
    std::vector<Advice> over(const void* p, std::size_t count) {
        const MemoryRange range = managedRange(p, count);
        const std::size_t offset = std::size_t(static_cast<const char*>(p) - range.start);
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = allocations_.find(range.start);
        if (found == allocations_.end())
            return {Advice{}};
        const AdviceRuns& runs = found->second;
        std::vector<Advice> advice;
        for (auto run = std::prev(runs.upper_bound(offset)); run != runs.end() && run->first < offset + count; ++run)
            advice.push_back(run->second);
        return advice;
    }
    void forget(void* start) {
        std::lock_guard<std::mutex> lock(mutex_);
        allocations_.erase(static_cast<char*>(start));
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        allocations_.clear();
    }

private:
    static void split(AdviceRuns& runs, std::size_t at) {
        const auto holding = std::prev(runs.upper_bound(at));
        if (holding->first != at)
            runs.emplace(at, holding->second);
    }

    std::mutex mutex_;
    std::map<const char*, AdviceRuns> allocations_;
};

AdviceTable& adviceTable() {
    static AdviceTable table;
    return table;
}

bool validLocation(cudaMemLocation location) {
    switch (location.type) {
    case cudaMemLocationTypeDevice: return location.id == 0;
    case cudaMemLocationTypeHost:
    case cudaMemLocationTypeHostNuma:
    case cudaMemLocationTypeHostNumaCurrent: return true;
    default: return false;
    }
}

cudaError_t refusedLocation(cudaMemLocation location) {
    return fail(location.type == cudaMemLocationTypeDevice ? cudaErrorInvalidDevice : cudaErrorInvalidValue);
}

bool isHost(cudaMemLocation location) { return location.type != cudaMemLocationTypeDevice; }

// A prefetch of one range, checked as asked; what it asked is kept.
cudaError_t prefetch(const void* devPtr, std::size_t count, cudaMemLocation location) {
    if (devPtr == nullptr || count == 0)
        return fail(cudaErrorInvalidValue);
    if (!validLocation(location))
        return refusedLocation(location);
    adviceTable().change(devPtr, count, [&](Advice& advice) { advice.lastPrefetch = location; });
    return cudaSuccess;
}

// The locations of a batch: those of `locations` from the range of their index on; the first
// index is 0 and they rise.
bool validBatch(void** dptrs, std::size_t* sizes, std::size_t count, const cudaMemLocation* locations,
                const std::size_t* locationIndices, std::size_t locationCount, unsigned long long flags) {
    if (dptrs == nullptr || sizes == nullptr || count == 0 || flags != 0)
        return false;
    if (locations == nullptr)
        return locationCount == 0;
    if (locationIndices == nullptr || locationCount == 0 || locationCount > count || locationIndices[0] != 0)
        return false;
    for (std::size_t i = 1; i < locationCount; ++i)
        if (locationIndices[i] <= locationIndices[i - 1] || locationIndices[i] >= count)
            return false;
    return true;
}

cudaError_t prefetchBatch(void** dptrs, std::size_t* sizes, std::size_t count, const cudaMemLocation* locations,
                          const std::size_t* locationIndices, std::size_t locationCount, cudaStream_t stream) {
    std::size_t location = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (location + 1 < locationCount && locationIndices[location + 1] == i)
            ++location;
        if (const cudaError_t error = prefetch(dptrs[i], sizes[i], locations[location]))
            return error;
    }
    return validStream(stream) ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
}

// Discarded managed memory holds what it held: a program may not rely on its contents after.
cudaError_t discardBatch(void** dptrs, std::size_t* sizes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (managedRange(dptrs[i], sizes[i]).size == 0)
            return fail(cudaErrorInvalidValue);
    return cudaSuccess;
}

// ---- What cudaMemRangeGetAttribute answers, of the runs of the range.

// The location all runs share, or none.
cudaMemLocation common(const std::vector<Advice>& runs, cudaMemLocation Advice::*which) {
    const cudaMemLocation first = runs.front().*which;
    for (const Advice& run : runs)
        if ((run.*which).type != first.type || (run.*which).id != first.id)
            return noLocation;
    return first;
}

// A location as a device number: the device's, cudaCpuDeviceId for the host's, else invalid.
int deviceNumber(cudaMemLocation location) {
    if (location.type == cudaMemLocationTypeInvalid)
        return cudaInvalidDeviceId;
    return isHost(location) ? cudaCpuDeviceId : location.id;
}

cudaError_t answer(void* data, std::size_t dataSize, cudaMemRangeAttribute attribute, const std::vector<Advice>& runs) {
    const auto give = [&](int value) {
        if (dataSize != sizeof value)
            return fail(cudaErrorInvalidValue);
        std::memcpy(data, &value, sizeof value);
        return cudaSuccess;
    };
    switch (attribute) {
    case cudaMemRangeAttributeReadMostly: {
        bool all = true;
        for (const Advice& run : runs)
            all = all && run.readMostly;
        return give(all);
    }
    case cudaMemRangeAttributePreferredLocation: return give(deviceNumber(common(runs, &Advice::preferred)));
    case cudaMemRangeAttributePreferredLocationType: return give(common(runs, &Advice::preferred).type);
    case cudaMemRangeAttributePreferredLocationId: return give(common(runs, &Advice::preferred).id);
    case cudaMemRangeAttributeLastPrefetchLocation: return give(deviceNumber(common(runs, &Advice::lastPrefetch)));
    case cudaMemRangeAttributeLastPrefetchLocationType: return give(common(runs, &Advice::lastPrefetch).type);
    case cudaMemRangeAttributeLastPrefetchLocationId: return give(common(runs, &Advice::lastPrefetch).id);
    case cudaMemRangeAttributeAccessedBy: {
        // The devices that every run may be accessed by, then invalid ones to the end.
        if (dataSize == 0 || dataSize % sizeof(int) != 0)
            return fail(cudaErrorInvalidValue);
        bool byDevice = true, byHost = true;
        for (const Advice& run : runs)
            byDevice = byDevice && run.accessedByDevice, byHost = byHost && run.accessedByHost;
        std::vector<int> devices(dataSize / sizeof(int), cudaInvalidDeviceId);
        std::size_t next = 0;
        if (byDevice)
            devices[next++] = 0;
        if (byHost && next < devices.size())
            devices[next++] = cudaCpuDeviceId;
        std::memcpy(data, devices.data(), dataSize);
        return cudaSuccess;
    }
    default: return fail(cudaErrorInvalidValue);
    }
}

}  // namespace

namespace cpu_runtime {
namespace detail {

MemoryRange managedRange(const void* p, std::size_t count) {
    const MemoryRange range = findMemory(p);
    if (range.kind != MemoryKind::managed || count == 0 || !deviceContains(p, count))
        return {};
    return range;
}

void forgetAdvice(void* p) { adviceTable().forget(p); }

void forgetAllAdvice() { adviceTable().clear(); }

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaMemPrefetchAsync(const void* devPtr, std::size_t count, cudaMemLocation location, unsigned int flags,
                                 cudaStream_t stream) {
    return enterCall([&] {
        if (flags != 0)
            return fail(cudaErrorInvalidValue);
        if (const cudaError_t error = prefetch(devPtr, count, location))
            return error;
        return validStream(stream) ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
    });
}

cudaError_t cudaMemPrefetchBatchAsync(void** dptrs, std::size_t* sizes, std::size_t count,
                                      cudaMemLocation* prefetchLocs, std::size_t* prefetchLocIdxs,
                                      std::size_t numPrefetchLocs, unsigned long long flags, cudaStream_t stream) {
    return enterCall([&] {
        if (prefetchLocs == nullptr ||
            !validBatch(dptrs, sizes, count, prefetchLocs, prefetchLocIdxs, numPrefetchLocs, flags))
            return fail(cudaErrorInvalidValue);
        return prefetchBatch(dptrs, sizes, count, prefetchLocs, prefetchLocIdxs, numPrefetchLocs, stream);
    });
}

cudaError_t cudaMemDiscardBatchAsync(void** dptrs, std::size_t* sizes, std::size_t count, unsigned long long flags,
                                     cudaStream_t stream) {
    return enterCall([&] {
        if (!validBatch(dptrs, sizes, count, nullptr, nullptr, 0, flags))
            return fail(cudaErrorInvalidValue);
        if (const cudaError_t error = discardBatch(dptrs, sizes, count))
            return error;
        return validStream(stream) ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
    });
}

cudaError_t cudaMemDiscardAndPrefetchBatchAsync(void** dptrs, std::size_t* sizes, std::size_t count,
                                                cudaMemLocation* prefetchLocs, std::size_t* prefetchLocIdxs,
                                                std::size_t numPrefetchLocs, unsigned long long flags,
                                                cudaStream_t stream) {
    return enterCall([&] {
        if (prefetchLocs == nullptr ||
            !validBatch(dptrs, sizes, count, prefetchLocs, prefetchLocIdxs, numPrefetchLocs, flags))
            return fail(cudaErrorInvalidValue);
        if (const cudaError_t error = discardBatch(dptrs, sizes, count))
            return error;
        return prefetchBatch(dptrs, sizes, count, prefetchLocs, prefetchLocIdxs, numPrefetchLocs, stream);
    });
}

// Only the advice that names a location takes one.
cudaError_t cudaMemAdvise(const void* devPtr, std::size_t count, cudaMemoryAdvise advice, cudaMemLocation location) {
    return enterCall([&] {
        if (devPtr == nullptr || count == 0 || advice < cudaMemAdviseSetReadMostly ||
            advice > cudaMemAdviseUnsetAccessedBy)
            return fail(cudaErrorInvalidValue);
        const bool needsLocation = advice == cudaMemAdviseSetPreferredLocation ||
                                   advice == cudaMemAdviseSetAccessedBy || advice == cudaMemAdviseUnsetAccessedBy;
        if (needsLocation && !validLocation(location))
            return refusedLocation(location);
        adviceTable().change(devPtr, count, [&](Advice& a) {
            switch (advice) {
            case cudaMemAdviseSetReadMostly: a.readMostly = true; break;
            case cudaMemAdviseUnsetReadMostly: a.readMostly = false; break;
            case cudaMemAdviseSetPreferredLocation: a.preferred = location; break;
            case cudaMemAdviseUnsetPreferredLocation: a.preferred = noLocation; break;
            case cudaMemAdviseSetAccessedBy:
            case cudaMemAdviseUnsetAccessedBy:
                (isHost(location) ? a.accessedByHost : a.accessedByDevice) = advice == cudaMemAdviseSetAccessedBy;
                break;
            }
        });
        return cudaSuccess;
    });
}

cudaError_t cudaMemRangeGetAttribute(void* data, std::size_t dataSize, cudaMemRangeAttribute attribute,
                                     const void* devPtr, std::size_t count) {
    return enterCall([&] {
        if (data == nullptr || managedRange(devPtr, count).size == 0)
            return fail(cudaErrorInvalidValue);
        return answer(data, dataSize, attribute, adviceTable().over(devPtr, count));
    });
}

cudaError_t cudaMemRangeGetAttributes(void** data, std::size_t* dataSizes, cudaMemRangeAttribute* attributes,
                                      std::size_t numAttributes, const void* devPtr, std::size_t count) {
    return enterCall([&] {
        if (data == nullptr || dataSizes == nullptr || attributes == nullptr || numAttributes == 0 ||
            managedRange(devPtr, count).size == 0)
            return fail(cudaErrorInvalidValue);
        const std::vector<Advice> runs = adviceTable().over(devPtr, count);
        for (std::size_t i = 0; i < numAttributes; ++i) {
            if (data[i] == nullptr)
                return fail(cudaErrorInvalidValue);
            if (const cudaError_t error = answer(data[i], dataSizes[i], attributes[i], runs))
                return error;
        }
        return cudaSuccess;
    });
}

// Which host threads' streams may use managed memory matters on GPUs without concurrent access;
// here every thread's may. A managed allocation is attached whole (length 0 or its size); a
// __managed__ variable is ordinary memory here, which the registry does not hold.
cudaError_t cudaStreamAttachMemAsync(cudaStream_t stream, void* devPtr, std::size_t length, unsigned int flags) {
    return enterCall([&] {
        if (flags != cudaMemAttachGlobal && flags != cudaMemAttachHost && flags != cudaMemAttachSingle)
            return fail(cudaErrorInvalidValue);
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        const MemoryRange range = findMemory(devPtr);
        if (range.size == 0)
            return devPtr != nullptr ? cudaSuccess : fail(cudaErrorInvalidValue);
        const bool whole = range.start == devPtr && (length == 0 || length == range.size);
        return range.kind == MemoryKind::managed && whole ? cudaSuccess : fail(cudaErrorInvalidValue);
    });
}
