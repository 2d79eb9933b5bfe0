// Stream capture: between cudaStreamBeginCapture and cudaStreamEndCapture, the work queued on a
// stream (and on the streams that wait for its events) becomes nodes of a graph, each after the
// stream's last work, instead of running; the calls that would wait for captured work are
// refused, as the programming guide lays down.
#include "graphs.h"

#include <algorithm>
#include <thread>
#include <unordered_map>
#include <unordered_set>

using namespace cpu_runtime::detail;

namespace cpu_runtime {
namespace detail {

// Counts captures, not streams: beginCapture adds one and endCapture takes one away, both while
// holding capturesMutex. The calls below read it without the mutex, so that with no capture under
// way they return without locking; when it is not 0 they take the mutex and look at the maps,
// which decide.
std::atomic<unsigned> capturesUnderWay{0};

}  // namespace detail
}  // namespace cpu_runtime

namespace {

// One capture sequence: the graph it builds, from the stream that began it.
struct Capture {
    // Taken from lastCaptureId, so the first capture has id 1 and each later one the next number.
    unsigned long long id;
    cudaStreamCaptureMode mode;
    std::thread::id thread;  // that began it
    cudaStream_t origin;
    std::unique_ptr<CUgraph_st> ownGraph;  // null for a capture into the caller's graph
    CUgraph_st* graph;
    // Set when a call breaks the capture's rules and not cleared afterwards. The capture stays in
    // capturingStreams, failing further work, until it is ended on its origin.
    bool invalidated = false;
    bool ended = false;
};

// An entry exists in capturingStreams exactly while its stream captures. Streams of one capture
// share the Capture object, so invalidating it through one of them shows on the others.
struct CapturingStream {
    std::shared_ptr<Capture> capture;
    std::vector<cudaGraphNode_t> dependencies;  // what the stream's next work comes after
    std::vector<cudaGraphEdgeData> edgeData;    // theirs, for cudaStreamGetCaptureInfo
};

// Where a capture recorded an event: the work a wait for it comes after.
struct CapturedEvent {
    // Weak, so that an event recorded in a capture does not keep that capture or its graph alive.
    // The entry may outlast the capture; capturedEvent then treats the event as not captured.
    std::weak_ptr<Capture> capture;
    std::vector<cudaGraphNode_t> nodes;
};

// Guards both maps, the captures they reach and lastCaptureId. Pointers returned by capturing and
// capturedEvent point into the maps, so they may be used only while it is held.
std::mutex capturesMutex;
std::unordered_map<cudaStream_t, CapturingStream> capturingStreams;
std::unordered_map<cudaEvent_t, CapturedEvent> capturedEvents;
unsigned long long lastCaptureId = 0;

// What the calling thread may do while captures are under way, read by refuseUnsafeCall. It is
// separate from Capture::mode, which is fixed when a capture begins.
thread_local cudaStreamCaptureMode threadCaptureMode = cudaStreamCaptureModeGlobal;

// The per-thread default stream is each thread's own.
cudaStream_t captureKey(cudaStream_t stream) {
    // Its value is not used: each running thread has its own copy at its own address, and that
    // address is the thread's map key. Two threads that both pass cudaStreamPerThread thus find
    // different entries.
    thread_local const char perThreadStream = 0;
    return stream == cudaStreamPerThread ? reinterpret_cast<cudaStream_t>(const_cast<char*>(&perThreadStream))
                                         : stream;
}

bool isLegacyStream(cudaStream_t stream) { return stream == nullptr || stream == cudaStreamLegacy; }

// Callers hold capturesMutex.
CapturingStream* capturing(cudaStream_t stream) {
    const auto found = capturingStreams.find(captureKey(stream));
    return found == capturingStreams.end() ? nullptr : &found->second;
}

// Callers hold capturesMutex. The result is null for an event not recorded in a capture and for
// one whose capture has ended.
const CapturedEvent* capturedEvent(cudaEvent_t event) {
    const auto found = capturedEvents.find(event);
    if (found == capturedEvents.end())
        return nullptr;
    const auto capture = found->second.capture.lock();
    return capture && !capture->ended ? &found->second : nullptr;
}

void setDependencies(CapturingStream& stream, std::vector<cudaGraphNode_t> dependencies) {
    stream.dependencies = std::move(dependencies);
    // Keeps edgeData as long as dependencies, since cudaStreamGetCaptureInfo hands out both arrays
    // with one count. Default values are enough because validDependencies accepts default edges
    // only.
    stream.edgeData.assign(stream.dependencies.size(), cudaGraphEdgeData{});
}

// The nodes that the capture's last work on its origin comes after, and theirs.
std::unordered_set<const CUgraphNode_st*> ancestors(const std::vector<cudaGraphNode_t>& nodes) {
    std::unordered_set<const CUgraphNode_st*> seen;
    std::vector<const CUgraphNode_st*> pending(nodes.begin(), nodes.end());
    while (!pending.empty()) {
        const CUgraphNode_st* node = pending.back();
        pending.pop_back();
        // The result includes the starting nodes. A node's dependencies are queued only at its
        // first visit, so shared ones are not expanded twice: if D follows B and C, and both
        // follow A, then A is queued twice but the second insert fails and adds nothing.
        if (seen.insert(node).second)
            pending.insert(pending.end(), node->dependencies.begin(), node->dependencies.end());
    }
    return seen;
}

// Nodes of `graph` joined by default edges.
bool validDependencies(cudaGraph_t graph, const cudaGraphNode_t* nodes, const cudaGraphEdgeData* edgeData,
                       std::size_t count) {
    // A null array is accepted with a count of 0, which is how a capture into its own new graph
    // passes this check.
    if (count != 0 && nodes == nullptr)
        return false;
    return defaultEdges(edgeData, count) &&
           std::all_of(nodes, nodes + count, [&](cudaGraphNode_t n) { return n != nullptr && n->graph == graph; });
}

// Ends the capture on every stream it took, and tells whether each has joined its origin again.
bool endCapture(Capture& capture) {
    // Collected before the loop, which erases the origin's entry as well. The origin must still be
    // in the map, or at() throws.
    const auto joined = ancestors(capturingStreams.at(capture.origin).dependencies);
    bool allJoined = true;
    for (auto s = capturingStreams.begin(); s != capturingStreams.end();) {
        if (s->second.capture.get() != &capture) {
            ++s;
            continue;
        }
        // A stream has joined when all its last nodes are among the origin's last nodes or their
        // ancestors. With the origin at C, which follows B, a stream left at B has joined; one
        // left at a node D that C does not follow has not. A stream with no nodes counts as
        // joined.
        for (const cudaGraphNode_t node : s->second.dependencies)
            allJoined = allJoined && joined.count(node) != 0;
        // erase returns the next entry, so this path does not advance s itself. The loop goes on
        // after an unjoined stream is found, because the capture's other entries must go too. The
        // caller must hold its own reference to the capture, since these erasures drop the map's.
        s = capturingStreams.erase(s);
    }
    capture.ended = true;
    capturesUnderWay.fetch_sub(1, std::memory_order_relaxed);
    return allJoined;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

bool isCapturing(cudaStream_t stream) {
    std::lock_guard<std::mutex> lock(capturesMutex);
    return capturing(stream) != nullptr;
}

// True means the stream is capturing: the caller must not run the work and returns *result. False
// leaves *result alone and the caller runs the work itself, as cudaLaunchHostFunc does with its
// function.
bool captureWork(cudaStream_t stream, NodeWork work, cudaError_t* result) {
    std::lock_guard<std::mutex> lock(capturesMutex);
    CapturingStream* s = capturing(stream);
    if (s == nullptr)
        return false;
    // Work for an invalidated capture is neither run nor added to the graph, but still counts as
    // handled, so the caller does not run it by mistake.
    if (s->capture->invalidated) {
        *result = fail(cudaErrorStreamCaptureInvalidated);
        return true;
    }
    // The new node is added after the stream's present dependencies and then replaces them. From
    // {A, B}, new work C comes after both, and the stream is left with {C}, so the next work
    // follows C alone.
    setDependencies(*s, {addNode(s->capture->graph, s->dependencies, std::move(work))});
    *result = cudaSuccess;
    return true;
}

// For calls that are not allowed while captures are under way, depending on the modes of the
// calling thread and of each capture. A thread in relaxed mode passes without touching any
// capture.
cudaError_t refuseUnsafeCall() {
    if (capturesUnderWay.load(std::memory_order_relaxed) == 0 || threadCaptureMode == cudaStreamCaptureModeRelaxed)
        return cudaSuccess;
    std::lock_guard<std::mutex> lock(capturesMutex);
    bool prohibited = false;
    // Goes through all streams without stopping at the first hit, because each non-relaxed capture
    // this thread began must be invalidated. A capture begun by another thread blocks the call
    // only when both modes are global, and stays valid: if T1 captures in global mode, a call from
    // T2 in global mode is refused and T1's capture goes on, while the same call from T1 also
    // spoils it.
    for (auto& [key, s] : capturingStreams) {
        Capture& capture = *s.capture;
        const bool own = capture.thread == std::this_thread::get_id();
        if (own && capture.mode != cudaStreamCaptureModeRelaxed) {
            capture.invalidated = true;
            prohibited = true;
        }
        prohibited = prohibited || (!own && threadCaptureMode == cudaStreamCaptureModeGlobal &&
                                    capture.mode == cudaStreamCaptureModeGlobal);
    }
    return prohibited ? fail(cudaErrorStreamCaptureUnsupported) : cudaSuccess;
}

// Unlike refuseUnsafeCall, this looks at one stream and ignores modes: a call that cannot be
// captured, such as cudaStreamSynchronize, invalidates the whole capture, including the other
// streams that joined it.
cudaError_t refuseDuringCapture(cudaStream_t stream) {
    if (capturesUnderWay.load(std::memory_order_relaxed) == 0)
        return cudaSuccess;
    std::lock_guard<std::mutex> lock(capturesMutex);
    CapturingStream* s = capturing(stream);
    if (s == nullptr)
        return cudaSuccess;
    s->capture->invalidated = true;
    return fail(cudaErrorStreamCaptureUnsupported);
}

// Refuses a query of, or a host wait for, an event recorded in a running capture. The capture
// itself stays valid.
cudaError_t refuseCapturedEvent(cudaEvent_t event) {
    if (capturesUnderWay.load(std::memory_order_relaxed) == 0)
        return cudaSuccess;
    std::lock_guard<std::mutex> lock(capturesMutex);
    return capturedEvent(event) != nullptr ? fail(cudaErrorCapturedEvent) : cudaSuccess;
}

bool captureEventRecord(cudaStream_t stream, cudaEvent_t event, cudaError_t* result) {
    if (capturesUnderWay.load(std::memory_order_relaxed) == 0)
        return false;
    std::lock_guard<std::mutex> lock(capturesMutex);
    CapturingStream* s = capturing(stream);
    if (s == nullptr) {
        // Without this, a later wait for the event would still be tied to the capture it was
        // recorded in before. Returning false lets cudaEventRecord stamp the time.
        capturedEvents.erase(event);  // recorded anew, outside the capture
        return false;
    }
    *result = s->capture->invalidated ? fail(cudaErrorStreamCaptureInvalidated) : cudaSuccess;
    // Adds no node: it copies the stream's present dependencies, so work queued on the stream
    // later is not part of what the event stands for. An earlier record of the same event is
    // replaced, even one from another capture.
    capturedEvents[event] = CapturedEvent{s->capture, s->dependencies};
    return true;
}

// A stream that waits for an event of a capture joins it; one that is capturing may wait only
// for an event of its own capture, or for one outside it with cudaEventWaitExternal, which
// becomes a node.
bool captureEventWait(cudaStream_t stream, cudaEvent_t event, unsigned flags, cudaError_t* result) {
    if (capturesUnderWay.load(std::memory_order_relaxed) == 0)
        return false;
    std::lock_guard<std::mutex> lock(capturesMutex);
    CapturingStream* s = capturing(stream);
    const CapturedEvent* recorded = capturedEvent(event);
    if (s == nullptr && recorded == nullptr)
        return false;
    // Returns true so that each refusal below is reported as handled, with the error in *result.
    const auto invalidate = [&](Capture& capture, cudaError_t error) {
        capture.invalidated = true;
        *result = fail(error);
        return true;
    };
    if (s == nullptr) {
        const auto capture = recorded->capture.lock();
        if (isLegacyStream(stream))
            return invalidate(*capture, cudaErrorStreamCaptureImplicit);
        // Creates the stream's entry, which makes it capture from now on. capturesUnderWay stays
        // as it is, because the stream joins an existing capture.
        CapturingStream& joining = capturingStreams[captureKey(stream)];
        joining.capture = capture;
        // The stream starts from the event's nodes, so its first captured work comes after them
        // and not after later work of the recording stream.
        setDependencies(joining, recorded->nodes);
        *result = capture->invalidated ? fail(cudaErrorStreamCaptureInvalidated) : cudaSuccess;
        return true;
    }
    if (s->capture->invalidated)
        return invalidate(*s->capture, cudaErrorStreamCaptureInvalidated);
    if (recorded == nullptr) {
        if ((flags & cudaEventWaitExternal) == 0)
            return invalidate(*s->capture, cudaErrorStreamCaptureIsolation);
        // The wait becomes a node of its own, and the stream's next work comes after it.
        setDependencies(*s, {addNode(s->capture->graph, s->dependencies, EventWait{event})});
        *result = cudaSuccess;
        return true;
    }
    const auto other = recorded->capture.lock();
    if (other != s->capture) {
        // Waiting across two captures spoils both, so ending either one fails.
        other->invalidated = true;
        return invalidate(*s->capture, cudaErrorStreamCaptureMerge);
    }
    // Adds no node, but merges the two lists without duplicates: a stream at {B} that waits for an
    // event at {A, B} goes on from {B, A}. This is how a forked stream's work joins the origin
    // again.
    std::vector<cudaGraphNode_t> dependencies = s->dependencies;
    for (const cudaGraphNode_t node : recorded->nodes)
        if (std::find(dependencies.begin(), dependencies.end(), node) == dependencies.end())
            dependencies.push_back(node);
    setDependencies(*s, std::move(dependencies));
    *result = cudaSuccess;
    return true;
}

}  // namespace detail
}  // namespace cpu_runtime

namespace {

// The legacy stream, which every blocking stream waits for, cannot capture. A capture into the
// caller's graph (`into`) comes after the given nodes of it.
cudaError_t beginCapture(cudaStream_t stream, cudaGraph_t into, const cudaGraphNode_t* dependencies,
                         const cudaGraphEdgeData* dependencyData, std::size_t numDependencies,
                         cudaStreamCaptureMode mode) {
    if (mode != cudaStreamCaptureModeGlobal && mode != cudaStreamCaptureModeThreadLocal &&
        mode != cudaStreamCaptureModeRelaxed)
        return fail(cudaErrorInvalidValue);
    // Checked before anything is changed, so a refused call leaves no entry behind and does not
    // touch the count.
    if (!validDependencies(into, dependencies, dependencyData, numDependencies))
        return fail(cudaErrorInvalidValue);
    if (isLegacyStream(stream))
        return fail(cudaErrorStreamCaptureUnsupported);
    if (!validStream(stream))
        return fail(cudaErrorInvalidResourceHandle);
    std::lock_guard<std::mutex> lock(capturesMutex);
    // Also refuses a stream that joined another capture by waiting for one of its events.
    if (capturing(stream) != nullptr)
        return fail(cudaErrorIllegalState);
    auto ownGraph = into == nullptr ? std::make_unique<CUgraph_st>() : nullptr;
    CUgraph_st* graph = into == nullptr ? ownGraph.get() : into;
    CapturingStream& s = capturingStreams[captureKey(stream)];
    // The origin is stored as its map key, so for cudaStreamPerThread it names the stream of the
    // beginning thread, and cudaStreamEndCapture can compare keys.
    s.capture = std::make_shared<Capture>(
        Capture{++lastCaptureId, mode, std::this_thread::get_id(), captureKey(stream), std::move(ownGraph), graph});
    // The two pointers form a range, so the nodes are copied. With none given the list is empty,
    // and the stream's first work depends on nothing.
    setDependencies(s, {dependencies, dependencies + numDependencies});
    capturesUnderWay.fetch_add(1, std::memory_order_relaxed);
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaStreamBeginCapture(cudaStream_t stream, cudaStreamCaptureMode mode) {
    return enterCall([&] { return beginCapture(stream, nullptr, nullptr, nullptr, 0, mode); });
}

cudaError_t cudaStreamBeginCaptureToGraph(cudaStream_t stream, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                          const cudaGraphEdgeData* dependencyData, size_t numDependencies,
                                          cudaStreamCaptureMode mode) {
    return enterCall([&] {
        // Refused here because beginCapture takes a null graph as the request to make its own.
        if (graph == nullptr)
            return fail(cudaErrorInvalidValue);
        return beginCapture(stream, graph, dependencies, dependencyData, numDependencies, mode);
    });
}

// Ending the capture on another stream than its origin invalidates it; its graph is the caller's
// only when the capture was valid and every stream it forked to has joined the origin again.
cudaError_t cudaStreamEndCapture(cudaStream_t stream, cudaGraph_t* pGraph) {
    return enterCall([&] {
        if (pGraph == nullptr)
            return fail(cudaErrorInvalidValue);
        std::lock_guard<std::mutex> lock(capturesMutex);
        CapturingStream* s = capturing(stream);
        if (s == nullptr)
            return fail(cudaErrorIllegalState);
        // Holds the capture through this call: endCapture erases the map entries, after which s
        // dangles and the map's references are gone.
        const std::shared_ptr<Capture> capture = s->capture;
        if (capture->origin != captureKey(stream)) {
            // The capture is spoiled but not over: its streams go on capturing until it is ended
            // on the origin.
            capture->invalidated = true;
            return fail(cudaErrorStreamCaptureUnmatched);
        }
        // Leaves the capture running and valid, so the thread that began it can still end it. A
        // relaxed capture may be ended from any thread.
        if (capture->mode != cudaStreamCaptureModeRelaxed && capture->thread != std::this_thread::get_id())
            return fail(cudaErrorStreamCaptureWrongThread);
        // From here the capture is over whatever is returned, and the caller gets a null graph on
        // failure. A graph the capture owns is then destroyed with it, while the caller's own
        // graph keeps the nodes already added.
        const bool joined = endCapture(*capture);
        *pGraph = nullptr;
        if (capture->invalidated)
            return fail(cudaErrorStreamCaptureInvalidated);
        if (!joined)
            return fail(cudaErrorStreamCaptureUnjoined);
        *pGraph = capture->ownGraph ? capture->ownGraph.release() : capture->graph;  // the caller's now
        return cudaSuccess;
    });
}

cudaError_t cudaStreamGetCaptureInfo(cudaStream_t stream, cudaStreamCaptureStatus* captureStatus_out,
                                     unsigned long long* id_out, cudaGraph_t* graph_out,
                                     const cudaGraphNode_t** dependencies_out, const cudaGraphEdgeData** edgeData_out,
                                     size_t* numDependencies_out) {
    return enterCall([&] {
        if (captureStatus_out == nullptr)
            return fail(cudaErrorInvalidValue);
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        std::lock_guard<std::mutex> lock(capturesMutex);
        const CapturingStream* s = capturing(stream);
        // The other outputs are left as they were when the stream is not capturing.
        if (s == nullptr) {
            *captureStatus_out = cudaStreamCaptureStatusNone;
            return cudaSuccess;
        }
        *captureStatus_out =
            s->capture->invalidated ? cudaStreamCaptureStatusInvalidated : cudaStreamCaptureStatusActive;
        if (id_out != nullptr)
            *id_out = s->capture->id;
        if (graph_out != nullptr)
            *graph_out = s->capture->graph;
        // Points into the stream's own vector, as edgeData_out does. The arrays hold until the
        // stream's dependencies next change, by new work, a wait or an update, or until the
        // capture ends.
        if (dependencies_out != nullptr)
            *dependencies_out = s->dependencies.data();
        if (edgeData_out != nullptr)
            *edgeData_out = s->edgeData.data();
        if (numDependencies_out != nullptr)
            *numDependencies_out = s->dependencies.size();
        return cudaSuccess;
    });
}

cudaError_t cudaStreamIsCapturing(cudaStream_t stream, cudaStreamCaptureStatus* pCaptureStatus) {
    return cudaStreamGetCaptureInfo(stream, pCaptureStatus);
}

cudaError_t cudaThreadExchangeStreamCaptureMode(cudaStreamCaptureMode* mode) {
    return enterCall([&] {
        if (mode == nullptr || (*mode != cudaStreamCaptureModeGlobal && *mode != cudaStreamCaptureModeThreadLocal &&
                                *mode != cudaStreamCaptureModeRelaxed))
            return fail(cudaErrorInvalidValue);
        // The caller gets the old mode back in *mode, so a second call with the same variable
        // restores it. A thread in global mode that passes relaxed receives global, and
        // refuseUnsafeCall lets its calls through until it swaps back.
        std::swap(*mode, threadCaptureMode);
        return cudaSuccess;
    });
}

// The nodes must be of the capture's graph.
cudaError_t cudaStreamUpdateCaptureDependencies(cudaStream_t stream, cudaGraphNode_t* dependencies,
                                                const cudaGraphEdgeData* dependencyData, size_t numDependencies,
                                                unsigned int flags) {
    return enterCall([&] {
        if (flags != cudaStreamAddCaptureDependencies && flags != cudaStreamSetCaptureDependencies)
            return fail(cudaErrorInvalidValue);
        std::lock_guard<std::mutex> lock(capturesMutex);
        CapturingStream* s = capturing(stream);
        if (s == nullptr)
            return fail(cudaErrorIllegalState);
        // A list that is refused leaves the stream's dependencies unchanged and the capture valid.
        if (!validDependencies(s->capture->graph, dependencies, dependencyData, numDependencies))
            return fail(cudaErrorInvalidValue);
        // Starts empty when setting and from the present nodes when adding; repeated nodes are
        // dropped either way. Adding {B, C} to {A, B} gives {A, B, C}, and setting {C, C} gives
        // {C}. Setting none leaves the stream's next work without dependencies.
        std::vector<cudaGraphNode_t> updated;
        if (flags == cudaStreamAddCaptureDependencies)
            updated = s->dependencies;
        for (std::size_t i = 0; i < numDependencies; ++i)
            if (std::find(updated.begin(), updated.end(), dependencies[i]) == updated.end())
                updated.push_back(dependencies[i]);
        setDependencies(*s, std::move(updated));
        return cudaSuccess;
    });
}
