// Streams and events. Every call runs its work to completion before it returns, so a stream is an
// in-order handle with nothing ever pending, and an event completes where it is recorded: it
// records the host's steady clock, and the time between two events is real time. A capturing
// stream's work goes into its graph instead (stream_capture.cpp). A stream's attributes (an access
// policy window, a synchronisation policy, memory synchronisation domains) are kept and reported
// back; they change nothing on a processor.
#include "graphs.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_map>

using namespace cpu_runtime::detail;

// What cudaStreamSetAttribute sets. A stream starts with no window, the automatic synchronisation
// policy, the default domain, and the map that sends default work to domain 0 and remote work to 1.
struct StreamAttributes {
    cudaAccessPolicyWindow accessPolicyWindow{};
    cudaSynchronizationPolicy syncPolicy = cudaSyncPolicyAuto;
    cudaLaunchMemSyncDomainMap memSyncDomainMap{0, 1};
    cudaLaunchMemSyncDomain memSyncDomain = cudaLaunchMemSyncDomainDefault;
};

struct CUstream_st {
    unsigned flags;
    int priority;
    StreamAttributes attributes{};
};

struct CUevent_st {
    unsigned flags;
    bool recorded = false;
    std::chrono::steady_clock::time_point time{};
};

namespace {

// The priorities of a GPU of the kind the device reports: 0 the least, -5 the greatest.
constexpr int leastStreamPriority = 0;
constexpr int greatestStreamPriority = -5;

constexpr unsigned eventFlags = cudaEventBlockingSync | cudaEventDisableTiming | cudaEventInterprocess;

// The live objects behind their handles. A handle is a number that is never given out twice, so
// that one destroyed is refused rather than taken for a later object at the same address.
template <typename Object>
class Handles {
public:
    Object* add(const Object& object) {
        std::lock_guard<std::mutex> lock(mutex_);
        nextHandle_ += 1;
        live_.emplace(nextHandle_, object);
        return reinterpret_cast<Object*>(nextHandle_);
    }
    bool remove(Object* handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0;
    }
    // Runs `use` on the object while no other thread can destroy it; false when it is not live.
    template <typename Use>
    bool with(Object* handle, Use use) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = live_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == live_.end())
            return false;
        use(found->second);
        return true;
    }
    bool contains(Object* handle) {
        return with(handle, [](const Object&) {});
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        live_.clear();
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::uintptr_t, Object> live_;
    std::uintptr_t nextHandle_ = 0x1000;  // above the default streams' handles
};

Handles<CUstream_st>& streams() {
    static Handles<CUstream_st> live;
    return live;
}

Handles<CUevent_st>& events() {
    static Handles<CUevent_st> live;
    return live;
}

bool isDefaultStream(cudaStream_t stream) {
    return stream == nullptr || stream == cudaStreamLegacy || stream == cudaStreamPerThread;
}

// The default streams share one set of attributes, and always have the default flags and the least
// priority.
std::mutex defaultStreamMutex;
CUstream_st defaultStream{cudaStreamDefault, leastStreamPriority};

// Runs `use` on the stream's object while no other thread can destroy or change it; false when the
// handle is no live stream.
template <typename Use>
bool withStream(cudaStream_t stream, Use use) {
    if (isDefaultStream(stream)) {
        std::lock_guard<std::mutex> lock(defaultStreamMutex);
        use(defaultStream);
        return true;
    }
    return streams().with(stream, use);
}

}  // namespace

namespace cpu_runtime {
namespace detail {

bool validStream(cudaStream_t stream) { return isDefaultStream(stream) || streams().contains(stream); }

bool validPolicyWindow(const cudaAccessPolicyWindow& window) {
    const auto validProperty = [](cudaAccessProperty p) {
        return p == cudaAccessPropertyNormal || p == cudaAccessPropertyStreaming || p == cudaAccessPropertyPersisting;
    };
    return window.hitRatio >= 0.0f && window.hitRatio <= 1.0f && validProperty(window.hitProp) &&
           validProperty(window.missProp) && window.missProp != cudaAccessPropertyPersisting;
}

bool eventCreationFlags(cudaEvent_t event, unsigned* flags) {
    return events().with(event, [&](const CUevent_st& e) { *flags = e.flags; });
}

void destroyStreamsAndEvents() {
    streams().clear();
    events().clear();
    std::lock_guard<std::mutex> lock(defaultStreamMutex);
    defaultStream.attributes = StreamAttributes{};
}

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaStreamCreateWithPriority(cudaStream_t* pStream, unsigned int flags, int priority) {
    return enterCall([&] {
        if (pStream == nullptr || (flags & ~unsigned(cudaStreamNonBlocking)) != 0)
            return fail(cudaErrorInvalidValue);
        // As the real runtime does, a priority outside the range is clamped to it.
        const int clamped = std::min(leastStreamPriority, std::max(greatestStreamPriority, priority));
        *pStream = streams().add(CUstream_st{flags, clamped});
        return cudaSuccess;
    });
}

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* pStream, unsigned int flags) {
    return cudaStreamCreateWithPriority(pStream, flags, leastStreamPriority);
}

cudaError_t cudaStreamCreate(cudaStream_t* pStream) { return cudaStreamCreateWithFlags(pStream, cudaStreamDefault); }

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
    return enterCall([&] {
        return streams().remove(stream) ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
    });
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
    return enterCall([&] {
        return validStream(stream) ? refuseDuringCapture(stream) : fail(cudaErrorInvalidResourceHandle);
    });
}

cudaError_t cudaStreamQuery(cudaStream_t stream) { return cudaStreamSynchronize(stream); }

cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags) {
    return enterCall([&] {
        if (flags != cudaEventWaitDefault && flags != cudaEventWaitExternal)
            return fail(cudaErrorInvalidValue);
        if (!validStream(stream) || !events().contains(event))
            return fail(cudaErrorInvalidResourceHandle);
        cudaError_t result = cudaSuccess;
        captureEventWait(stream, event, flags, &result);
        return result;
    });
}

cudaError_t cudaStreamGetFlags(cudaStream_t stream, unsigned int* flags) {
    return enterCall([&] {
        if (flags == nullptr)
            return fail(cudaErrorInvalidValue);
        return withStream(stream, [&](const CUstream_st& s) { *flags = s.flags; })
                   ? cudaSuccess
                   : fail(cudaErrorInvalidResourceHandle);
    });
}

cudaError_t cudaStreamGetPriority(cudaStream_t stream, int* priority) {
    return enterCall([&] {
        if (priority == nullptr)
            return fail(cudaErrorInvalidValue);
        return withStream(stream, [&](const CUstream_st& s) { *priority = s.priority; })
                   ? cudaSuccess
                   : fail(cudaErrorInvalidResourceHandle);
    });
}

// The attributes a stream has: its priority (of a created stream; clamped to the range, as at its
// creation) and the attributes it keeps.
cudaError_t cudaStreamSetAttribute(cudaStream_t hStream, cudaStreamAttrID attr, const cudaStreamAttrValue* value) {
    return enterCall([&] {
        if (value == nullptr)
            return fail(cudaErrorInvalidValue);
        bool valid = true;
        const bool live = withStream(hStream, [&](CUstream_st& s) {
            switch (attr) {
            case cudaStreamAttributeAccessPolicyWindow:
                valid = validPolicyWindow(value->accessPolicyWindow);
                if (valid)
                    s.attributes.accessPolicyWindow = value->accessPolicyWindow;
                break;
            case cudaStreamAttributeSynchronizationPolicy:
                valid = value->syncPolicy >= cudaSyncPolicyAuto && value->syncPolicy <= cudaSyncPolicyBlockingSync;
                if (valid)
                    s.attributes.syncPolicy = value->syncPolicy;
                break;
            case cudaStreamAttributeMemSyncDomainMap: s.attributes.memSyncDomainMap = value->memSyncDomainMap; break;
            case cudaStreamAttributeMemSyncDomain:
                valid = value->memSyncDomain == cudaLaunchMemSyncDomainDefault ||
                        value->memSyncDomain == cudaLaunchMemSyncDomainRemote;
                if (valid)
                    s.attributes.memSyncDomain = value->memSyncDomain;
                break;
            case cudaStreamAttributePriority:
                valid = !isDefaultStream(hStream);
                if (valid)
                    s.priority = std::min(leastStreamPriority, std::max(greatestStreamPriority, value->priority));
                break;
            default: valid = false;
            }
        });
        if (!live)
            return fail(cudaErrorInvalidResourceHandle);
        return valid ? cudaSuccess : fail(cudaErrorInvalidValue);
    });
}

cudaError_t cudaStreamGetAttribute(cudaStream_t hStream, cudaStreamAttrID attr, cudaStreamAttrValue* value_out) {
    return enterCall([&] {
        if (value_out == nullptr)
            return fail(cudaErrorInvalidValue);
        bool valid = true;
        const bool live = withStream(hStream, [&](const CUstream_st& s) {
            switch (attr) {
            case cudaStreamAttributeAccessPolicyWindow:
                value_out->accessPolicyWindow = s.attributes.accessPolicyWindow;
                break;
            case cudaStreamAttributeSynchronizationPolicy: value_out->syncPolicy = s.attributes.syncPolicy; break;
            case cudaStreamAttributeMemSyncDomainMap:
                value_out->memSyncDomainMap = s.attributes.memSyncDomainMap;
                break;
            case cudaStreamAttributeMemSyncDomain: value_out->memSyncDomain = s.attributes.memSyncDomain; break;
            case cudaStreamAttributePriority: value_out->priority = s.priority; break;
            default: valid = false;
            }
        });
        if (!live)
            return fail(cudaErrorInvalidResourceHandle);
        return valid ? cudaSuccess : fail(cudaErrorInvalidValue);
    });
}

// The attributes a stream keeps; a created stream's priority stays its own.
cudaError_t cudaStreamCopyAttributes(cudaStream_t dst, cudaStream_t src) {
    return enterCall([&] {
        StreamAttributes copied;
        if (!withStream(src, [&](const CUstream_st& s) { copied = s.attributes; }) ||
            !withStream(dst, [&](CUstream_st& s) { s.attributes = copied; }))
            return fail(cudaErrorInvalidResourceHandle);
        return cudaSuccess;
    });
}

// A processor's caches keep no persisting lines: there are none to reset.
cudaError_t cudaCtxResetPersistingL2Cache() {
    return enterCall([] { return cudaSuccess; });
}

// A stream's handle is never given out twice, so it is the stream's id too; the default stream
// 0 is the legacy stream, as on a GPU.
cudaError_t cudaStreamGetId(cudaStream_t hStream, unsigned long long* streamId) {
    return enterCall([&] {
        if (streamId == nullptr)
            return fail(cudaErrorInvalidValue);
        if (!validStream(hStream))
            return fail(cudaErrorInvalidResourceHandle);
        *streamId = reinterpret_cast<std::uintptr_t>(hStream == nullptr ? cudaStreamLegacy : hStream);
        return cudaSuccess;
    });
}

cudaError_t cudaStreamGetDevice(cudaStream_t hStream, int* device) {
    return enterCall([&] {
        if (device == nullptr)
            return fail(cudaErrorInvalidValue);
        if (!validStream(hStream))
            return fail(cudaErrorInvalidResourceHandle);
        *device = 0;
        return cudaSuccess;
    });
}

cudaError_t cudaDeviceGetStreamPriorityRange(int* leastPriority, int* greatestPriority) {
    return enterCall([&] {
        if (leastPriority != nullptr)
            *leastPriority = leastStreamPriority;
        if (greatestPriority != nullptr)
            *greatestPriority = greatestStreamPriority;
        return cudaSuccess;
    });
}

// The stream's earlier work is done, so its callbacks run at once, on the calling thread.
cudaError_t cudaLaunchHostFunc(cudaStream_t stream, cudaHostFn_t fn, void* userData) {
    return enterCall([&] {
        if (fn == nullptr)
            return fail(cudaErrorInvalidValue);
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        cudaError_t result = cudaSuccess;
        if (!captureWork(stream, cudaHostNodeParams{fn, userData}, &result))
            fn(userData);
        return result;
    });
}

cudaError_t cudaStreamAddCallback(cudaStream_t stream, cudaStreamCallback_t callback, void* userData,
                                  unsigned int flags) {
    return enterCall([&] {
        if (callback == nullptr || flags != 0)
            return fail(cudaErrorInvalidValue);
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        if (const cudaError_t refused = refuseDuringCapture(stream))
            return refused;
        callback(stream, cudaSuccess, userData);
        return cudaSuccess;
    });
}

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
    return enterCall([&] {
        // An event shared between processes may not keep time.
        const bool interprocessTimed = (flags & cudaEventInterprocess) != 0 && (flags & cudaEventDisableTiming) == 0;
        if (event == nullptr || (flags & ~eventFlags) != 0 || interprocessTimed)
            return fail(cudaErrorInvalidValue);
        *event = events().add(CUevent_st{flags});
        return cudaSuccess;
    });
}

cudaError_t cudaEventCreate(cudaEvent_t* event) { return cudaEventCreateWithFlags(event, cudaEventDefault); }

cudaError_t cudaEventDestroy(cudaEvent_t event) {
    return enterCall([&] {
        return events().remove(event) ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
    });
}

// An external record differs from a plain one only while a stream is captured into a graph.
cudaError_t cudaEventRecordWithFlags(cudaEvent_t event, cudaStream_t stream, unsigned int flags) {
    return enterCall([&] {
        if (flags != cudaEventRecordDefault && flags != cudaEventRecordExternal)
            return fail(cudaErrorInvalidValue);
        return cudaEventRecord(event, stream);
    });
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
    return enterCall([&] {
        if (!validStream(stream) || !events().contains(event))
            return fail(cudaErrorInvalidResourceHandle);
        cudaError_t result = cudaSuccess;
        if (captureEventRecord(stream, event, &result))
            return result;
        const auto now = std::chrono::steady_clock::now();
        const bool live = events().with(event, [&](CUevent_st& e) {
            e.recorded = true;
            e.time = now;
        });
        return live ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
    });
}

// An event is complete once recorded, and one never recorded counts as complete too.
cudaError_t cudaEventQuery(cudaEvent_t event) {
    return enterCall([&] {
        return events().contains(event) ? refuseCapturedEvent(event) : fail(cudaErrorInvalidResourceHandle);
    });
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) { return cudaEventQuery(event); }

// Both events must keep time and have been recorded.
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
    return enterCall([&] {
        if (ms == nullptr)
            return fail(cudaErrorInvalidValue);
        CUevent_st first{}, last{};
        const bool live = events().with(start, [&](const CUevent_st& e) { first = e; }) &&
                          events().with(end, [&](const CUevent_st& e) { last = e; });
        const bool timed = ((first.flags | last.flags) & cudaEventDisableTiming) == 0;
        if (!live || !timed || !first.recorded || !last.recorded)
            return fail(cudaErrorInvalidResourceHandle);
        *ms = std::chrono::duration<float, std::milli>(last.time - first.time).count();
        return cudaSuccess;
    });
}
