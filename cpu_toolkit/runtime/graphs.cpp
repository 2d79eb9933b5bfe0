// Graphs: their nodes and dependencies, executable instances, and their launch, which runs every
// node to completion, one after another in an order that respects the dependencies, before it
// returns, as all stream work here is done.
#include "graphs.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

using namespace cpu_runtime::detail;

struct CUgraphExec_st {
    std::unique_ptr<CUgraph_st> graph;
    // The node of this instance that each node of the graphs it was made or updated from became.
    std::unordered_map<const CUgraphNode_st*, CUgraphNode_st*> instanceOf;
    std::mutex running;  // an instance's launches run one after another
};

namespace {

// A kernel's arguments, copied as its parameters lay them out.
class ArgumentCopy {
public:
    ArgumentCopy(const std::vector<ParameterLayout>& parameters, void** args) {
        const std::vector<std::size_t> offsets = parameterOffsets(parameters);
        for (const ParameterLayout& p : parameters)
            alignment_ = std::max(alignment_, std::align_val_t(p.alignment));
        bytes_ = static_cast<unsigned char*>(::operator new(std::max<std::size_t>(offsets.back(), 1), alignment_));
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            std::memcpy(bytes_ + offsets[i], args[i], parameters[i].size);
            pointers_.push_back(bytes_ + offsets[i]);
        }
    }
    ~ArgumentCopy() { ::operator delete(bytes_, alignment_); }
    ArgumentCopy(const ArgumentCopy&) = delete;
    ArgumentCopy& operator=(const ArgumentCopy&) = delete;

    void** pointers() { return pointers_.empty() ? nullptr : pointers_.data(); }

private:
    std::align_val_t alignment_{alignof(std::max_align_t)};
    unsigned char* bytes_;
    std::vector<void*> pointers_;
};

cudaError_t launchCopiedArguments(const void* task, const char*, const void* kernel, dim3 grid, dim3 block,
                                  std::size_t sharedBytes) {
    void** args = const_cast<ArgumentCopy*>(static_cast<const ArgumentCopy*>(task))->pointers();
    return cudaLaunchKernel(kernel, grid, block, args, sharedBytes, nullptr);
}

// The same kernel with the same arguments keeps its copy (or its captured launch), with a new
// configuration; otherwise the arguments are copied anew.
cudaError_t updatedKernelWork(const KernelWork& current, const cudaKernelNodeParams& params, KernelWork* work) {
    if (params.func != current.params.func || params.kernelParams != current.params.kernelParams ||
        params.extra != nullptr)
        return kernelWork(params, work);
    *work = current;
    work->params = params;
    return cudaSuccess;
}

// Exactly one of an array and a pitched pointer on each side, as cudaMemcpy3D takes them.
bool validCopy(const cudaMemcpy3DParms& p) {
    return (p.srcArray == nullptr) != (p.srcPtr.ptr == nullptr) && (p.dstArray == nullptr) != (p.dstPtr.ptr == nullptr);
}

bool validFill(const cudaMemsetParams& p) {
    return p.dst != nullptr && (p.elementSize == 1 || p.elementSize == 2 || p.elementSize == 4);
}

// Rows of elements of 1, 2 or 4 bytes, each the value's low bytes.
cudaError_t fill(const cudaMemsetParams& p) {
    if (p.width == 0 || p.height == 0)
        return cudaSuccess;
    const std::size_t rowBytes = p.width * p.elementSize;
    const std::size_t pitch = p.height == 1 ? rowBytes : p.pitch;
    if (rowBytes > pitch)
        return fail(cudaErrorInvalidPitchValue);
    if (!deviceContains(p.dst, pitch * (p.height - 1) + rowBytes))
        return fail(cudaErrorInvalidValue);
    for (std::size_t row = 0; row < p.height; ++row) {
        char* const start = static_cast<char*>(p.dst) + row * pitch;
        for (std::size_t i = 0; i < p.width; ++i)
            std::memcpy(start + i * p.elementSize, &p.value, p.elementSize);
    }
    return cudaSuccess;
}

// The nodes in the order they were added, each after those it depends on; none when the
// dependencies make a cycle.
std::optional<std::vector<CUgraphNode_st*>> executionOrder(const CUgraph_st& graph) {
    std::unordered_map<const CUgraphNode_st*, std::size_t> waiting;
    std::deque<CUgraphNode_st*> ready;
    for (const auto& node : graph.nodes) {
        waiting[node.get()] = node->dependencies.size();
        if (node->dependencies.empty())
            ready.push_back(node.get());
    }
    std::vector<CUgraphNode_st*> order;
    while (!ready.empty()) {
        CUgraphNode_st* node = ready.front();
        ready.pop_front();
        order.push_back(node);
        for (CUgraphNode_st* next : node->dependents)
            if (--waiting[next] == 0)
                ready.push_back(next);
    }
    if (order.size() != graph.nodes.size())
        return std::nullopt;
    return order;
}

bool acyclic(const CUgraph_st& graph) {
    if (!executionOrder(graph))
        return false;
    return std::all_of(graph.nodes.begin(), graph.nodes.end(), [](const auto& node) {
        const auto* child = std::get_if<ChildGraph>(&node->work);
        return child == nullptr || acyclic(*child->graph);
    });
}

cudaError_t runGraph(const CUgraph_st& graph);

template <typename... Ways>
struct Overloaded : Ways... {
    using Ways::operator()...;
};
template <typename... Ways>
Overloaded(Ways...) -> Overloaded<Ways...>;

cudaError_t runNode(const CUgraphNode_st& node) {
    return std::visit(
        Overloaded{
            [](const KernelWork& k) {
                const cudaKernelNodeParams& p = k.params;
                return k.run(k.task.get(), k.name, p.func, p.gridDim, p.blockDim, p.sharedMemBytes);
            },
            [](const cudaMemcpy3DParms& p) { return cudaMemcpy3D(&p); },
            [](const cudaMemsetParams& p) { return fill(p); },
            [](const cudaHostNodeParams& p) {
                p.fn(p.userData);
                return cudaSuccess;
            },
            [](const ChildGraph& c) { return runGraph(*c.graph); },
            [](const EmptyWork&) { return cudaSuccess; },
            [](const EventWait&) { return cudaSuccess; },  // what it waits for is done
            [](const EventRecord& e) { return cudaEventRecord(e.event, nullptr); },
        },
        node.work);
}

// A node's failure ends the launch, with its error.
cudaError_t runGraph(const CUgraph_st& graph) {
    const auto order = executionOrder(graph);
    if (!order)
        return fail(cudaErrorInvalidValue);  // a cycle that an update brought in
    for (const CUgraphNode_st* node : *order)
        if (const cudaError_t error = runNode(*node); error != cudaSuccess)
            return error;
    return cudaSuccess;
}

using NodeMap = std::unordered_map<const CUgraphNode_st*, CUgraphNode_st*>;

// A child graph's copy is its own.
NodeWork copyWork(const NodeWork& work) {
    if (const auto* child = std::get_if<ChildGraph>(&work))
        return ChildGraph{cloneGraph(*child->graph)};
    return work;
}

std::unique_ptr<CUgraph_st> cloneInto(const CUgraph_st& graph, NodeMap* copies) {
    auto clone = std::make_unique<CUgraph_st>();
    for (const auto& node : graph.nodes) {
        std::vector<cudaGraphNode_t> dependencies;
        for (const CUgraphNode_st* d : node->dependencies)
            dependencies.push_back((*copies)[d]);
        (*copies)[node.get()] = addNode(clone.get(), dependencies, copyWork(node->work));
    }
    return clone;
}

std::size_t indexOf(const CUgraphNode_st* node) {
    const auto& nodes = node->graph->nodes;
    return std::find_if(nodes.begin(), nodes.end(), [&](const auto& n) { return n.get() == node; }) - nodes.begin();
}

std::vector<std::size_t> dependencyIndices(const CUgraphNode_st& node) {
    std::vector<std::size_t> indices;
    for (const CUgraphNode_st* d : node.dependencies)
        indices.push_back(indexOf(d));
    std::sort(indices.begin(), indices.end());
    return indices;
}

// Whether `graph` has the nodes and dependencies of an instance's graph, node for node in the
// order they were added; the first difference otherwise.
bool sameTopology(const CUgraph_st& instance, const CUgraph_st& graph, cudaGraphExecUpdateResultInfo* info) {
    if (instance.nodes.size() != graph.nodes.size()) {
        *info = {cudaGraphExecUpdateErrorTopologyChanged, nullptr, nullptr};
        return false;
    }
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const CUgraphNode_st& old = *instance.nodes[i];
        CUgraphNode_st* node = graph.nodes[i].get();
        if (old.work.index() != node->work.index()) {
            *info = {cudaGraphExecUpdateErrorNodeTypeChanged, node, nullptr};
            return false;
        }
        const auto* oldChild = std::get_if<ChildGraph>(&old.work);
        const bool childChanged =
            oldChild != nullptr && !sameTopology(*oldChild->graph, *std::get<ChildGraph>(node->work).graph, info);
        if (childChanged || dependencyIndices(old) != dependencyIndices(*node)) {
            *info = {cudaGraphExecUpdateErrorTopologyChanged, node, nullptr};
            return false;
        }
    }
    return true;
}

bool belongsTo(cudaGraphNode_t node, cudaGraph_t graph) { return node != nullptr && node->graph == graph; }

// The checks of every cudaGraphAdd*Node call.
cudaError_t addChecked(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                       std::size_t numDependencies, NodeWork work) {
    if (pGraphNode == nullptr || graph == nullptr || (pDependencies == nullptr && numDependencies != 0))
        return fail(cudaErrorInvalidValue);
    const std::vector<cudaGraphNode_t> dependencies(pDependencies, pDependencies + numDependencies);
    for (std::size_t i = 0; i < dependencies.size(); ++i)
        if (!belongsTo(dependencies[i], graph) ||
            std::find(dependencies.begin(), dependencies.begin() + i, dependencies[i]) != dependencies.begin() + i)
            return fail(cudaErrorInvalidValue);
    *pGraphNode = addNode(graph, dependencies, std::move(work));
    return cudaSuccess;
}

// The work of a node of the given kind, or null.
template <typename Work>
Work* workOf(cudaGraphNode_t node) {
    return node == nullptr ? nullptr : std::get_if<Work>(&node->work);
}

template <typename Work>
cudaError_t getWork(cudaGraphNode_t node, Work* out) {
    const Work* work = workOf<Work>(node);
    if (work == nullptr || out == nullptr)
        return fail(cudaErrorInvalidValue);
    *out = *work;
    return cudaSuccess;
}

// A node's new parameters, when it is of their kind and they are `valid`.
template <typename Work>
cudaError_t assignWork(Work* work, const Work* params, bool valid) {
    if (work == nullptr || params == nullptr || !valid)
        return fail(cudaErrorInvalidValue);
    *work = *params;
    return cudaSuccess;
}

template <typename Work>
cudaError_t setWork(cudaGraphNode_t node, const Work* params, bool valid) {
    return assignWork(workOf<Work>(node), params, valid);
}

// The event of an event record or wait node.
template <typename EventWork>
cudaError_t getEvent(cudaGraphNode_t node, cudaEvent_t* event) {
    const EventWork* work = workOf<EventWork>(node);
    if (work == nullptr || event == nullptr)
        return fail(cudaErrorInvalidValue);
    *event = work->event;
    return cudaSuccess;
}

template <typename EventWork>
cudaError_t setEvent(cudaGraphNode_t node, cudaEvent_t event) {
    const EventWork work{event};
    return setWork(node, &work, event != nullptr);
}

// Node lists as the real runtime gives them: the count alone for a null array; else up to
// `*count` entries, the rest of them null, and the count there is.
template <typename Item>
cudaError_t listItems(const std::vector<Item>& items, Item* out, std::size_t* count) {
    if (count == nullptr)
        return fail(cudaErrorInvalidValue);
    if (out != nullptr) {
        for (std::size_t i = 0; i < *count; ++i)
            out[i] = i < items.size() ? items[i] : Item{};
    }
    *count = items.size();
    return cudaSuccess;
}

cudaError_t listNodes(const std::vector<CUgraphNode_st*>& nodes, cudaGraphNode_t* out, cudaGraphEdgeData* edgeData,
                      std::size_t* count) {
    if (edgeData != nullptr && count != nullptr)
        std::fill(edgeData, edgeData + std::min(*count, nodes.size()), cudaGraphEdgeData{});
    return listItems(nodes, out, count);
}

// Only the default edge, all zero, joins nodes here.
bool defaultEdges(const cudaGraphEdgeData* edgeData, std::size_t count) {
    return edgeData == nullptr || std::all_of(edgeData, edgeData + count, [](const cudaGraphEdgeData& e) {
               return e.from_port == 0 && e.to_port == 0 && e.type == cudaGraphDependencyTypeDefault;
           });
}

cudaError_t changeDependencies(cudaGraph_t graph, const cudaGraphNode_t* from, const cudaGraphNode_t* to,
                               const cudaGraphEdgeData* edgeData, std::size_t count, bool add) {
    if (graph == nullptr || (count != 0 && (from == nullptr || to == nullptr)) || !defaultEdges(edgeData, count))
        return fail(cudaErrorInvalidValue);
    for (std::size_t i = 0; i < count; ++i) {
        if (!belongsTo(from[i], graph) || !belongsTo(to[i], graph) || from[i] == to[i])
            return fail(cudaErrorInvalidValue);
        auto& dependencies = to[i]->dependencies;
        const auto edge = std::find(dependencies.begin(), dependencies.end(), from[i]);
        if ((edge != dependencies.end()) == add)
            return fail(cudaErrorInvalidValue);  // an edge added twice, or removed where there is none
        if (add) {
            dependencies.push_back(from[i]);
            from[i]->dependents.push_back(to[i]);
        } else {
            dependencies.erase(edge);
            auto& dependents = from[i]->dependents;
            dependents.erase(std::find(dependents.begin(), dependents.end(), to[i]));
        }
    }
    return cudaSuccess;
}

const char* nodeTypeName(const NodeWork& work) {
    constexpr const char* names[] = {"kernel", "memcpy",     "memset", "host", "graph",
                                     "empty",  "wait event", "record event"};
    return names[work.index()];
}

// The node of an instance that `node` became, when it is of the given kind.
template <typename Work>
Work* instanceWork(cudaGraphExec_t exec, cudaGraphNode_t node) {
    if (exec == nullptr)
        return nullptr;
    const auto found = exec->instanceOf.find(node);
    return found == exec->instanceOf.end() ? nullptr : std::get_if<Work>(&found->second->work);
}

template <typename Work>
cudaError_t setInstanceWork(cudaGraphExec_t exec, cudaGraphNode_t node, const Work* params, bool valid) {
    return assignWork(instanceWork<Work>(exec, node), params, valid);
}

}  // namespace

namespace cpu_runtime {
namespace detail {

cudaError_t kernelWork(const cudaKernelNodeParams& params, KernelWork* work) {
    const auto parameters = kernelParameters(params.func);
    if (!parameters)
        return fail(cudaErrorInvalidDeviceFunction);
    // Arguments in the `extra` form are not taken.
    if (params.extra != nullptr || (params.kernelParams == nullptr && !parameters->empty()))
        return fail(cudaErrorInvalidValue);
    const auto arguments = std::make_shared<ArgumentCopy>(*parameters, params.kernelParams);
    *work = KernelWork{params, "(kernel node)", arguments, &launchCopiedArguments};
    work->params.kernelParams = arguments->pointers();
    return cudaSuccess;
}

cudaMemcpy3DParms copyParameters(void* dst, std::size_t dpitch, const void* src, std::size_t spitch,
                                 std::size_t width, std::size_t height, cudaMemcpyKind kind) {
    cudaMemcpy3DParms p{};
    p.srcPtr = cudaPitchedPtr{const_cast<void*>(src), spitch, width, height};
    p.dstPtr = cudaPitchedPtr{dst, dpitch, width, height};
    p.extent = cudaExtent{width, height, 1};
    p.kind = kind;
    return p;
}

cudaGraphNode_t addNode(cudaGraph_t graph, const std::vector<cudaGraphNode_t>& dependencies, NodeWork work) {
    graph->nodes.push_back(std::make_unique<CUgraphNode_st>(CUgraphNode_st{graph, std::move(work), dependencies, {}}));
    CUgraphNode_st* node = graph->nodes.back().get();
    for (CUgraphNode_st* d : dependencies)
        d->dependents.push_back(node);
    return node;
}

std::unique_ptr<CUgraph_st> cloneGraph(const CUgraph_st& graph) {
    NodeMap copies;
    return cloneInto(graph, &copies);
}

bool captureKernelLaunch(const void* func, dim3 grid, dim3 block, void** args, std::size_t sharedBytes,
                         cudaStream_t stream, cudaError_t* result) {
    if (capturesUnderWay.load(std::memory_order_relaxed) == 0)
        return false;
    KernelWork work;
    const cudaKernelNodeParams params{const_cast<void*>(func), grid, block, unsigned(sharedBytes), args, nullptr};
    if (kernelWork(params, &work) != cudaSuccess)
        return false;  // refused as the launch is
    return captureWork(stream, std::move(work), result);
}

bool captureLaunch(cudaStream_t stream, const CapturedLaunch& launch) {
    KernelWork work;
    work.params = cudaKernelNodeParams{const_cast<void*>(launch.kernel), launch.grid, launch.block,
                                       unsigned(launch.sharedBytes), nullptr, nullptr};
    work.name = launch.name;
    work.task = std::shared_ptr<const void>(launch.task, launch.destroy);
    work.run = launch.run;
    cudaError_t result = cudaSuccess;
    return captureWork(stream, std::move(work), &result);
}

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaGraphCreate(cudaGraph_t* pGraph, unsigned int flags) {
    return enterCall([&] {
        if (pGraph == nullptr || flags != 0)
            return fail(cudaErrorInvalidValue);
        *pGraph = new CUgraph_st;
        return cudaSuccess;
    });
}

cudaError_t cudaGraphDestroy(cudaGraph_t graph) {
    return enterCall([&] {
        if (graph == nullptr)
            return fail(cudaErrorInvalidValue);
        delete graph;
        return cudaSuccess;
    });
}

cudaError_t cudaGraphClone(cudaGraph_t* pGraphClone, cudaGraph_t originalGraph) {
    return enterCall([&] {
        if (pGraphClone == nullptr || originalGraph == nullptr)
            return fail(cudaErrorInvalidValue);
        *pGraphClone = cloneGraph(*originalGraph).release();
        return cudaSuccess;
    });
}

// A clone has its original's nodes in the same order.
cudaError_t cudaGraphNodeFindInClone(cudaGraphNode_t* pNode, cudaGraphNode_t originalNode, cudaGraph_t clonedGraph) {
    return enterCall([&] {
        if (pNode == nullptr || originalNode == nullptr || clonedGraph == nullptr)
            return fail(cudaErrorInvalidValue);
        const std::size_t index = indexOf(originalNode);
        if (index >= clonedGraph->nodes.size() ||
            clonedGraph->nodes[index]->work.index() != originalNode->work.index())
            return fail(cudaErrorInvalidValue);
        *pNode = clonedGraph->nodes[index].get();
        return cudaSuccess;
    });
}

cudaError_t cudaGraphAddKernelNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                   size_t numDependencies, const cudaKernelNodeParams* pNodeParams) {
    return enterCall([&] {
        if (pNodeParams == nullptr)
            return fail(cudaErrorInvalidValue);
        KernelWork work;
        if (const cudaError_t error = kernelWork(*pNodeParams, &work))
            return error;
        return addChecked(pGraphNode, graph, pDependencies, numDependencies, std::move(work));
    });
}

cudaError_t cudaGraphAddMemcpyNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                   size_t numDependencies, const cudaMemcpy3DParms* pCopyParams) {
    return enterCall([&] {
        if (pCopyParams == nullptr || !validCopy(*pCopyParams))
            return fail(cudaErrorInvalidValue);
        return addChecked(pGraphNode, graph, pDependencies, numDependencies, *pCopyParams);
    });
}

cudaError_t cudaGraphAddMemcpyNode1D(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                     const cudaGraphNode_t* pDependencies, size_t numDependencies, void* dst,
                                     const void* src, size_t count, cudaMemcpyKind kind) {
    return enterCall([&] {
        const cudaMemcpy3DParms copy = copyParameters(dst, count, src, count, count, 1, kind);
        return cudaGraphAddMemcpyNode(pGraphNode, graph, pDependencies, numDependencies, &copy);
    });
}

cudaError_t cudaGraphAddMemsetNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                   size_t numDependencies, const cudaMemsetParams* pMemsetParams) {
    return enterCall([&] {
        if (pMemsetParams == nullptr || !validFill(*pMemsetParams))
            return fail(cudaErrorInvalidValue);
        return addChecked(pGraphNode, graph, pDependencies, numDependencies, *pMemsetParams);
    });
}

cudaError_t cudaGraphAddHostNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                 size_t numDependencies, const cudaHostNodeParams* pNodeParams) {
    return enterCall([&] {
        if (pNodeParams == nullptr || pNodeParams->fn == nullptr)
            return fail(cudaErrorInvalidValue);
        return addChecked(pGraphNode, graph, pDependencies, numDependencies, *pNodeParams);
    });
}

cudaError_t cudaGraphAddChildGraphNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                       const cudaGraphNode_t* pDependencies, size_t numDependencies,
                                       cudaGraph_t childGraph) {
    return enterCall([&] {
        if (childGraph == nullptr || childGraph == graph)
            return fail(cudaErrorInvalidValue);
        return addChecked(pGraphNode, graph, pDependencies, numDependencies, ChildGraph{cloneGraph(*childGraph)});
    });
}

cudaError_t cudaGraphAddEmptyNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                  size_t numDependencies) {
    return enterCall([&] {
        return addChecked(pGraphNode, graph, pDependencies, numDependencies, EmptyWork{});
    });
}

cudaError_t cudaGraphAddEventRecordNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                        const cudaGraphNode_t* pDependencies, size_t numDependencies,
                                        cudaEvent_t event) {
    return enterCall([&] {
        if (event == nullptr)
            return fail(cudaErrorInvalidValue);
        return addChecked(pGraphNode, graph, pDependencies, numDependencies, EventRecord{event});
    });
}

cudaError_t cudaGraphAddEventWaitNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                      const cudaGraphNode_t* pDependencies, size_t numDependencies, cudaEvent_t event) {
    return enterCall([&] {
        if (event == nullptr)
            return fail(cudaErrorInvalidValue);
        return addChecked(pGraphNode, graph, pDependencies, numDependencies, EventWait{event});
    });
}

cudaError_t cudaGraphKernelNodeGetParams(cudaGraphNode_t node, cudaKernelNodeParams* pNodeParams) {
    return enterCall([&] {
        const KernelWork* work = workOf<KernelWork>(node);
        if (work == nullptr || pNodeParams == nullptr)
            return fail(cudaErrorInvalidValue);
        *pNodeParams = work->params;
        return cudaSuccess;
    });
}

cudaError_t cudaGraphKernelNodeSetParams(cudaGraphNode_t node, const cudaKernelNodeParams* pNodeParams) {
    return enterCall([&] {
        KernelWork* work = workOf<KernelWork>(node);
        if (work == nullptr || pNodeParams == nullptr)
            return fail(cudaErrorInvalidValue);
        return updatedKernelWork(*work, *pNodeParams, work);
    });
}

cudaError_t cudaGraphMemcpyNodeGetParams(cudaGraphNode_t node, cudaMemcpy3DParms* pNodeParams) {
    return enterCall([&] {
        return getWork(node, pNodeParams);
    });
}

cudaError_t cudaGraphMemcpyNodeSetParams(cudaGraphNode_t node, const cudaMemcpy3DParms* pNodeParams) {
    return enterCall([&] { return setWork(node, pNodeParams, pNodeParams != nullptr && validCopy(*pNodeParams)); });
}

cudaError_t cudaGraphMemsetNodeGetParams(cudaGraphNode_t node, cudaMemsetParams* pNodeParams) {
    return enterCall([&] {
        return getWork(node, pNodeParams);
    });
}

cudaError_t cudaGraphMemsetNodeSetParams(cudaGraphNode_t node, const cudaMemsetParams* pNodeParams) {
    return enterCall([&] { return setWork(node, pNodeParams, pNodeParams != nullptr && validFill(*pNodeParams)); });
}

cudaError_t cudaGraphHostNodeGetParams(cudaGraphNode_t node, cudaHostNodeParams* pNodeParams) {
    return enterCall([&] {
        return getWork(node, pNodeParams);
    });
}

cudaError_t cudaGraphHostNodeSetParams(cudaGraphNode_t node, const cudaHostNodeParams* pNodeParams) {
    return enterCall([&] { return setWork(node, pNodeParams, pNodeParams != nullptr && pNodeParams->fn != nullptr); });
}

// The node's own copy, which may be changed through the handle.
cudaError_t cudaGraphChildGraphNodeGetGraph(cudaGraphNode_t node, cudaGraph_t* pGraph) {
    return enterCall([&] {
        const ChildGraph* child = workOf<ChildGraph>(node);
        if (child == nullptr || pGraph == nullptr)
            return fail(cudaErrorInvalidValue);
        *pGraph = child->graph.get();
        return cudaSuccess;
    });
}

cudaError_t cudaGraphEventRecordNodeGetEvent(cudaGraphNode_t node, cudaEvent_t* event_out) {
    return enterCall([&] { return getEvent<EventRecord>(node, event_out); });
}

cudaError_t cudaGraphEventRecordNodeSetEvent(cudaGraphNode_t node, cudaEvent_t event) {
    return enterCall([&] { return setEvent<EventRecord>(node, event); });
}

cudaError_t cudaGraphEventWaitNodeGetEvent(cudaGraphNode_t node, cudaEvent_t* event_out) {
    return enterCall([&] { return getEvent<EventWait>(node, event_out); });
}

cudaError_t cudaGraphEventWaitNodeSetEvent(cudaGraphNode_t node, cudaEvent_t event) {
    return enterCall([&] { return setEvent<EventWait>(node, event); });
}

cudaError_t cudaGraphNodeGetType(cudaGraphNode_t node, cudaGraphNodeType* pType) {
    return enterCall([&] {
        if (node == nullptr || pType == nullptr)
            return fail(cudaErrorInvalidValue);
        *pType = cudaGraphNodeType(node->work.index());
        return cudaSuccess;
    });
}

cudaError_t cudaGraphDestroyNode(cudaGraphNode_t node) {
    return enterCall([&] {
        if (node == nullptr)
            return fail(cudaErrorInvalidValue);
        for (CUgraphNode_st* d : node->dependencies)
            d->dependents.erase(std::find(d->dependents.begin(), d->dependents.end(), node));
        for (CUgraphNode_st* d : node->dependents)
            d->dependencies.erase(std::find(d->dependencies.begin(), d->dependencies.end(), node));
        auto& nodes = node->graph->nodes;
        nodes.erase(nodes.begin() + indexOf(node));
        return cudaSuccess;
    });
}

cudaError_t cudaGraphGetNodes(cudaGraph_t graph, cudaGraphNode_t* nodes, size_t* numNodes) {
    return enterCall([&] {
        if (graph == nullptr)
            return fail(cudaErrorInvalidValue);
        std::vector<CUgraphNode_st*> all;
        for (const auto& node : graph->nodes)
            all.push_back(node.get());
        return listItems(all, nodes, numNodes);
    });
}

cudaError_t cudaGraphGetRootNodes(cudaGraph_t graph, cudaGraphNode_t* pRootNodes, size_t* pNumRootNodes) {
    return enterCall([&] {
        if (graph == nullptr)
            return fail(cudaErrorInvalidValue);
        std::vector<CUgraphNode_st*> roots;
        for (const auto& node : graph->nodes)
            if (node->dependencies.empty())
                roots.push_back(node.get());
        return listItems(roots, pRootNodes, pNumRootNodes);
    });
}

cudaError_t cudaGraphGetEdges(cudaGraph_t graph, cudaGraphNode_t* from, cudaGraphNode_t* to,
                              cudaGraphEdgeData* edgeData, size_t* numEdges) {
    return enterCall([&] {
        if (graph == nullptr || numEdges == nullptr || (from == nullptr) != (to == nullptr))
            return fail(cudaErrorInvalidValue);
        std::vector<CUgraphNode_st*> sources, targets;
        for (const auto& node : graph->nodes)
            for (CUgraphNode_st* d : node->dependencies) {
                sources.push_back(d);
                targets.push_back(node.get());
            }
        std::size_t count = *numEdges;
        listItems(targets, to, &count);
        return listNodes(sources, from, edgeData, numEdges);
    });
}

cudaError_t cudaGraphNodeGetDependencies(cudaGraphNode_t node, cudaGraphNode_t* pDependencies,
                                         cudaGraphEdgeData* edgeData, size_t* pNumDependencies) {
    return enterCall([&] {
        if (node == nullptr)
            return fail(cudaErrorInvalidValue);
        return listNodes(node->dependencies, pDependencies, edgeData, pNumDependencies);
    });
}

cudaError_t cudaGraphNodeGetDependentNodes(cudaGraphNode_t node, cudaGraphNode_t* pDependentNodes,
                                           cudaGraphEdgeData* edgeData, size_t* pNumDependentNodes) {
    return enterCall([&] {
        if (node == nullptr)
            return fail(cudaErrorInvalidValue);
        return listNodes(node->dependents, pDependentNodes, edgeData, pNumDependentNodes);
    });
}

cudaError_t cudaGraphAddDependencies(cudaGraph_t graph, const cudaGraphNode_t* from, const cudaGraphNode_t* to,
                                     const cudaGraphEdgeData* edgeData, size_t numDependencies) {
    return enterCall([&] {
        return changeDependencies(graph, from, to, edgeData, numDependencies, true);
    });
}

cudaError_t cudaGraphRemoveDependencies(cudaGraph_t graph, const cudaGraphNode_t* from, const cudaGraphNode_t* to,
                                        const cudaGraphEdgeData* edgeData, size_t numDependencies) {
    return enterCall([&] {
        return changeDependencies(graph, from, to, edgeData, numDependencies, false);
    });
}

// The graph's nodes by type and the order they were added, and its edges, in Graphviz's DOT.
cudaError_t cudaGraphDebugDotPrint(cudaGraph_t graph, const char* path, unsigned int) {
    return enterCall([&] {
        if (graph == nullptr || path == nullptr)
            return fail(cudaErrorInvalidValue);
        std::ofstream dot(path);
        dot << "digraph cudaGraph {\n";
        for (const auto& node : graph->nodes)
            dot << "  node" << indexOf(node.get()) << " [label=\"" << indexOf(node.get()) << ": "
                << nodeTypeName(node->work) << "\"];\n";
        for (const auto& node : graph->nodes)
            for (const CUgraphNode_st* d : node->dependencies)
                dot << "  node" << indexOf(d) << " -> node" << indexOf(node.get()) << ";\n";
        dot << "}\n";
        return dot.flush() ? cudaSuccess : fail(cudaErrorInvalidValue);
    });
}

// Instances run on the processor, so the flags that place or free their work change nothing;
// one to be launched from the device is not provided.
cudaError_t cudaGraphInstantiate(cudaGraphExec_t* pGraphExec, cudaGraph_t graph, unsigned long long flags) {
    return enterCall([&] {
        constexpr unsigned long long accepted = cudaGraphInstantiateFlagAutoFreeOnLaunch |
                                                cudaGraphInstantiateFlagUseNodePriority;
        if (pGraphExec == nullptr || graph == nullptr || (flags & ~accepted) != 0 || !acyclic(*graph))
            return fail(cudaErrorInvalidValue);
        auto exec = std::make_unique<CUgraphExec_st>();
        exec->graph = cloneInto(*graph, &exec->instanceOf);
        *pGraphExec = exec.release();
        return cudaSuccess;
    });
}

cudaError_t cudaGraphInstantiateWithFlags(cudaGraphExec_t* pGraphExec, cudaGraph_t graph, unsigned long long flags) {
    return cudaGraphInstantiate(pGraphExec, graph, flags);
}

cudaError_t cudaGraphUpload(cudaGraphExec_t graphExec, cudaStream_t stream) {
    return enterCall([&] {
        if (graphExec == nullptr)
            return fail(cudaErrorInvalidValue);
        return validStream(stream) ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
    });
}

// On a capturing stream, the launch becomes a child graph node of the instance's graph.
cudaError_t cudaGraphLaunch(cudaGraphExec_t graphExec, cudaStream_t stream) {
    return enterCall([&] {
        if (graphExec == nullptr)
            return fail(cudaErrorInvalidValue);
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        std::lock_guard<std::mutex> lock(graphExec->running);
        cudaError_t result = cudaSuccess;
        if (capturesUnderWay.load(std::memory_order_relaxed) != 0 &&
            captureWork(stream, ChildGraph{cloneGraph(*graphExec->graph)}, &result))
            return result;
        return runGraph(*graphExec->graph);
    });
}

cudaError_t cudaGraphExecDestroy(cudaGraphExec_t graphExec) {
    return enterCall([&] {
        if (graphExec == nullptr)
            return fail(cudaErrorInvalidValue);
        delete graphExec;
        return cudaSuccess;
    });
}

// A graph of the instance's topology gives the instance its nodes' parameters; the nodes of both
// graphs then name the instance's nodes.
cudaError_t cudaGraphExecUpdate(cudaGraphExec_t hGraphExec, cudaGraph_t hGraph,
                                cudaGraphExecUpdateResultInfo* resultInfo) {
    return enterCall([&] {
        if (hGraphExec == nullptr || hGraph == nullptr)
            return fail(cudaErrorInvalidValue);
        cudaGraphExecUpdateResultInfo info{cudaGraphExecUpdateSuccess, nullptr, nullptr};
        const bool same = sameTopology(*hGraphExec->graph, *hGraph, &info);
        if (resultInfo != nullptr)
            *resultInfo = info;
        if (!same)
            return fail(cudaErrorGraphExecUpdateFailure);
        for (std::size_t i = 0; i < hGraph->nodes.size(); ++i) {
            CUgraphNode_st& instance = *hGraphExec->graph->nodes[i];
            instance.work = copyWork(hGraph->nodes[i]->work);
            hGraphExec->instanceOf[hGraph->nodes[i].get()] = &instance;
        }
        return cudaSuccess;
    });
}

cudaError_t cudaGraphExecKernelNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                             const cudaKernelNodeParams* pNodeParams) {
    return enterCall([&] {
        KernelWork* work = instanceWork<KernelWork>(hGraphExec, node);
        if (work == nullptr || pNodeParams == nullptr)
            return fail(cudaErrorInvalidValue);
        return updatedKernelWork(*work, *pNodeParams, work);
    });
}

cudaError_t cudaGraphExecMemcpyNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                             const cudaMemcpy3DParms* pNodeParams) {
    return enterCall([&] {
        return setInstanceWork(hGraphExec, node, pNodeParams, pNodeParams != nullptr && validCopy(*pNodeParams));
    });
}

cudaError_t cudaGraphExecMemsetNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                             const cudaMemsetParams* pNodeParams) {
    return enterCall([&] {
        return setInstanceWork(hGraphExec, node, pNodeParams, pNodeParams != nullptr && validFill(*pNodeParams));
    });
}

cudaError_t cudaGraphExecHostNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                           const cudaHostNodeParams* pNodeParams) {
    return enterCall([&] {
        return setInstanceWork(hGraphExec, node, pNodeParams, pNodeParams != nullptr && pNodeParams->fn != nullptr);
    });
}
