// Private header of graphs (graphs.cpp), their nodes of every kind (graph_nodes.cpp,
// graph_memory.cpp, conditional_nodes.cpp), user objects (user_objects.cpp), stream capture
// (stream_capture.cpp) and graphs launched and updated by device code (device_graphs.cpp): what a
// graph and its nodes hold, and what a capturing stream adds to one.
#pragma once

#include "runtime.h"

#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>
#include <vector>

namespace cpu_runtime {
namespace detail {

// A kernel and the copy of its arguments that the node owns; `params.kernelParams` points into
// that copy (null for a <<<>>> launch a capture took, whose arguments stay with its task).
struct KernelWork {
    cudaKernelNodeParams params{};
    const char* name = "(kernel node)";
    std::shared_ptr<const void> task;
    cudaError_t (*run)(const void* task, const char* name, const void* kernel, dim3 grid, dim3 block,
                       std::size_t sharedBytes) = nullptr;
    std::map<cudaLaunchAttributeID, cudaLaunchAttributeValue> attributes;  // those set on the node
    // Set for a device-updatable node: what device code updates it through, shared by the node
    // of the graph and that of its instance.
    std::shared_ptr<CUgraphDeviceUpdatableNode_st> deviceNode;
};

struct ChildGraph {
    std::shared_ptr<CUgraph_st> graph;  // the node's own copy of the graph it was given
};
struct EventWait {
    cudaEvent_t event;
};
struct EventRecord {
    cudaEvent_t event;
};
struct EmptyWork {};

// The memory of a memory node, reserved in the device's memory when the node is added and kept
// until no graph or instance holds the node: its address is the allocation's for every launch.
struct GraphAllocation;
struct MemAllocWork {
    cudaMemAllocNodeParams params;  // without the access descriptors, which need not outlive the call
    std::shared_ptr<GraphAllocation> allocation;
};
struct MemFreeWork {
    void* dptr;
};

// The value a conditional node reads, which device code sets; a handle is its address.
struct ConditionalValue {
    std::atomic<unsigned> value;
    unsigned defaultValue;
    bool assignDefault;  // at the start of each launch of its graph
};
struct ConditionalWork {
    std::shared_ptr<ConditionalValue> handle;
    cudaGraphConditionalNodeType type;
    std::vector<std::shared_ptr<CUgraph_st>> bodies;  // the node's own
    std::vector<cudaGraph_t> bodyHandles;             // what cudaConditionalNodeParams::phGraph_out points to
};

// What a node does; cudaGraphNodeType of each alternative in nodeTypes.
using NodeWork = std::variant<KernelWork, cudaMemcpy3DParms, cudaMemsetParams, cudaHostNodeParams, ChildGraph,
                              EmptyWork, EventWait, EventRecord, MemAllocWork, MemFreeWork, ConditionalWork>;
constexpr cudaGraphNodeType nodeTypes[] = {
    cudaGraphNodeTypeKernel,   cudaGraphNodeTypeMemcpy,  cudaGraphNodeTypeMemset,     cudaGraphNodeTypeHost,
    cudaGraphNodeTypeGraph,    cudaGraphNodeTypeEmpty,   cudaGraphNodeTypeWaitEvent,  cudaGraphNodeTypeEventRecord,
    cudaGraphNodeTypeMemAlloc, cudaGraphNodeTypeMemFree, cudaGraphNodeTypeConditional};
static_assert(std::size(nodeTypes) == std::variant_size_v<NodeWork>);

inline cudaGraphNodeType nodeType(const NodeWork& work) { return nodeTypes[work.index()]; }

// References to user objects that a graph or an instance holds, released when it goes; a copy
// takes references of its own.
class UserObjectReferences {
public:
    UserObjectReferences() = default;
    UserObjectReferences(const UserObjectReferences& other);
    UserObjectReferences& operator=(const UserObjectReferences&) = delete;
    ~UserObjectReferences();

    void retain(cudaUserObject_t object, unsigned count, bool move);
    // False when fewer references are held.
    bool release(cudaUserObject_t object, unsigned count);

private:
    std::unordered_map<cudaUserObject_t, unsigned> counts_;
};

}  // namespace detail
}  // namespace cpu_runtime

struct CUgraphNode_st {
    CUgraph_st* graph;  // which owns the node
    cpu_runtime::detail::NodeWork work;
    std::vector<CUgraphNode_st*> dependencies;
    std::vector<CUgraphNode_st*> dependents;
    bool enabled = true;  // an instance's node may be disabled
};

struct CUgraph_st {
    std::vector<std::unique_ptr<CUgraphNode_st>> nodes;  // in the order they were added
    // The handles made for its conditional nodes, shared with its clones and instances.
    std::vector<std::shared_ptr<cpu_runtime::detail::ConditionalValue>> conditionalHandles;
    cpu_runtime::detail::UserObjectReferences userObjects;
};

// A device-updatable kernel node: the node of the one instance that device code updates, or null
// while its graph has none.
struct CUgraphDeviceUpdatableNode_st {
    std::mutex mutex;
    CUgraphNode_st* node = nullptr;
};

struct CUgraphExec_st {
    std::unique_ptr<CUgraph_st> graph;
    // The node of this instance that each node of the graphs it was made or updated from became.
    std::unordered_map<const CUgraphNode_st*, CUgraphNode_st*> instanceOf;
    unsigned long long flags;  // it was instantiated with
    std::mutex running;        // an instance's launches run one after another
};

namespace cpu_runtime {
namespace detail {

// The checks of every cudaGraphAdd*Node call, and the node added.
cudaError_t addChecked(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                       std::size_t numDependencies, NodeWork work);

// Only the default edge, all zero, joins nodes here.
bool defaultEdges(const cudaGraphEdgeData* edgeData, std::size_t count);

// The work of a node of the given kind, or null.
template <typename Work>
Work* workOf(cudaGraphNode_t node) {
    return node == nullptr ? nullptr : std::get_if<Work>(&node->work);
}

// The node of an instance that `node` became, or null.
CUgraphNode_st* instanceNode(cudaGraphExec_t exec, cudaGraphNode_t node);

template <typename Work>
Work* instanceWork(cudaGraphExec_t exec, cudaGraphNode_t node) {
    return workOf<Work>(instanceNode(exec, node));
}

// A device-updatable node's argument bytes [offset, offset + size) from `value`; false beyond them.
bool writeArguments(const KernelWork& work, std::size_t offset, const void* value, std::size_t size);

// Runs the graph's nodes, each after those it depends on; a node's failure ends it, with its error.
cudaError_t runGraph(const CUgraph_st& graph);

// The graphs a node holds: a child graph, a conditional node's bodies.
std::vector<const CUgraph_st*> innerGraphs(const NodeWork& work);

// A node's work as a node of another graph has it: a graph it holds is copied.
NodeWork copyWork(const NodeWork& work);

// Whether two graphs have the same nodes and dependencies, node for node in the order they were
// added; the first difference in `*info` otherwise.
bool sameTopology(const CUgraph_st& instance, const CUgraph_st& graph, cudaGraphExecUpdateResultInfo* info);

// Conditional nodes (conditional_nodes.cpp): a new node's work from its parameters, whose bodies
// it sets; the run of one; each launch's default values.
cudaError_t conditionalWork(cudaGraph_t graph, cudaConditionalNodeParams* params, ConditionalWork* work);
cudaError_t runConditional(const ConditionalWork& work);
void assignDefaultValues(const CUgraph_st& graph);

// Launches (device_graphs.cpp): an instance's launch from the host, which runs it, the graphs
// its kernels launch and, after it, those they tail-launched; a launch from device code into one
// of the cudaStreamGraph* streams; the graphs that the current run's kernels have launched
// beside it so far, run.
cudaError_t runLaunch(cudaGraphExec_t exec);
bool deviceLaunchStream(cudaStream_t stream);
cudaError_t launchFromDevice(cudaGraphExec_t exec, cudaStream_t stream);
cudaError_t runLaunchedBeside();

// Memory nodes (graph_memory.cpp): their run.
cudaError_t runMemAlloc(const MemAllocWork& work);
cudaError_t runMemFree(const MemFreeWork& work);

// A kernel node's work from parameters as cudaGraphAddKernelNode takes them: the kernel must be
// known by its address, and its arguments are copied.
cudaError_t kernelWork(const cudaKernelNodeParams& params, KernelWork* work);

// A memcpy node's parameters for a copy of `count` bytes, or of rows of `width` bytes.
cudaMemcpy3DParms copyParameters(void* dst, std::size_t dpitch, const void* src, std::size_t spitch,
                                 std::size_t width, std::size_t height, cudaMemcpyKind kind);

// Adds a node of `work` to `graph` after `dependencies`; the graph owns it.
cudaGraphNode_t addNode(cudaGraph_t graph, const std::vector<cudaGraphNode_t>& dependencies, NodeWork work);

// A graph's deep copy, which the caller owns.
std::unique_ptr<CUgraph_st> cloneGraph(const CUgraph_st& graph);

// cudaLaunchKernel on a capturing stream: adds a kernel node and sets `*result`; false when the
// stream is not capturing.
bool captureKernelLaunch(const void* func, dim3 grid, dim3 block, void** args, std::size_t sharedBytes,
                         cudaStream_t stream, cudaError_t* result);

// When `stream` is capturing, adds a node of `work` after the stream's last work, and sets
// `*result` to the call's result; false when the stream is not capturing, and the work is to be
// done now.
bool captureWork(cudaStream_t stream, NodeWork work, cudaError_t* result);

// Whether `stream` is capturing.
bool isCapturing(cudaStream_t stream);

// The potentially unsafe calls (cudaMalloc, a synchronous copy or fill, cudaDeviceSynchronize...):
// cudaErrorStreamCaptureUnsupported, and the captures invalidated, where this thread's capture mode
// prohibits them; else cudaSuccess.
cudaError_t refuseUnsafeCall();

// A call that synchronises with a capturing stream or cannot be captured (cudaStreamSynchronize,
// cudaStreamQuery, cudaStreamAddCallback) invalidates its capture: cudaErrorStreamCaptureUnsupported
// then, else cudaSuccess.
cudaError_t refuseDuringCapture(cudaStream_t stream);

// An event last recorded in a capture that is under way cannot be waited for or queried:
// cudaErrorCapturedEvent then, else cudaSuccess.
cudaError_t refuseCapturedEvent(cudaEvent_t event);

// A stream's cudaEventRecord, cudaStreamWaitEvent, during a capture; false when neither the
// stream is capturing nor (for a wait) the event was recorded in a capture, and the call does
// what it does outside one.
bool captureEventRecord(cudaStream_t stream, cudaEvent_t event, cudaError_t* result);
bool captureEventWait(cudaStream_t stream, cudaEvent_t event, unsigned flags, cudaError_t* result);

}  // namespace detail
}  // namespace cpu_runtime
