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
#include <set>
#include <string>
#include <unordered_map>

using namespace cpu_runtime::detail;

namespace {

// A kernel's arguments, copied as its parameters lay them out.
class ArgumentCopy {
public:
    // Packs the arguments into one block this object owns. `args[i]` is read for exactly
    // `parameters[i].size` bytes and is not needed once the constructor returns, so a caller may
    // pass the addresses of its locals.
    ArgumentCopy(const std::vector<ParameterLayout>& parameters, void** args) {
        const std::vector<std::size_t> offsets = parameterOffsets(parameters);
        // The block takes the strictest alignment of its parameters, and never less than that of
        // std::max_align_t, so an argument at an aligned offset also has an aligned address.
        for (const ParameterLayout& p : parameters)
            alignment_ = std::max(alignment_, std::align_val_t(p.alignment));
        // The offset list ends with an entry past the last parameter, which serves as the total
        // size. An int and a double laid out at 0 and 8, for instance, would end with 16.
        size_ = offsets.back();
        // A kernel without parameters still gets one byte, so that `bytes_` is an ordinary
        // allocation for the destructor to release.
        bytes_ = static_cast<unsigned char*>(::operator new(std::max<std::size_t>(size_, 1), alignment_));
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            std::memcpy(bytes_ + offsets[i], args[i], parameters[i].size);
            // These addresses stay valid for the object's life because `bytes_` is not
            // reallocated. A later write() changes the bytes they point to, so the next launch
            // through the same pointers sees the new values.
            pointers_.push_back(bytes_ + offsets[i]);
        }
    }
    // The aligned form of delete has to match the aligned new in the constructor, with the same
    // alignment.
    ~ArgumentCopy() { ::operator delete(bytes_, alignment_); }
    // A member-wise copy would free `bytes_` twice and leave `pointers_` aimed at the other
    // object's block. Nodes that use the same arguments share one object through a shared_ptr
    // instead.
    ArgumentCopy(const ArgumentCopy&) = delete;
    ArgumentCopy& operator=(const ArgumentCopy&) = delete;

    // Null stands for "no parameters", so updating such a kernel node with a null `kernelParams`
    // compares equal in updatedKernelWork and keeps the existing copy.
    void** pointers() { return pointers_.empty() ? nullptr : pointers_.data(); }

    // Bytes of the arguments, as their parameters lay them out.
    bool write(std::size_t offset, const void* value, std::size_t count) {
        // The first test keeps `size_ - offset` from wrapping, and the subtraction avoids overflow
        // in `offset + count`. With 16 bytes held, offset 12 and count 8 are refused because 8 >
        // 4, while offset 16 with count 0 passes.
        if (offset > size_ || count > size_ - offset)
            return false;
        std::memcpy(bytes_ + offset, value, count);
        return true;
    }

private:
    // Kept as a member because the destructor must hand the same alignment to delete.
    std::align_val_t alignment_{alignof(std::max_align_t)};
    std::size_t size_;
    unsigned char* bytes_;
    // One address inside `bytes_` for each parameter, in parameter order: the array a launch takes
    // as its arguments.
    std::vector<void*> pointers_;
};

// `task` must point to an ArgumentCopy, which holds only for work whose `run` is
// launchCopiedArguments. Casting const away is allowed because kernelWork creates the object as
// non-const; it is merely stored behind a pointer to const.
void** copiedArguments(const void* task) {
    return const_cast<ArgumentCopy*>(static_cast<const ArgumentCopy*>(task))->pointers();
}

// The `run` function of work whose arguments were copied. Its address is also the mark of such
// work: writeArguments, nodeAttributeTaken and cudaGraphKernelNodeCopyAttributes compare `run`
// with it before they rely on `task` being an ArgumentCopy.
cudaError_t launchCopiedArguments(const void* task, const char*, const void* kernel, dim3 grid, dim3 block,
                                  std::size_t sharedBytes) {
    return cudaLaunchKernel(kernel, grid, block, copiedArguments(task), sharedBytes, nullptr);
}

// Only a node whose arguments were copied can run cooperatively: a <<<>>> launch that a capture
// took runs as it was written.
bool cooperative(const KernelWork& work) {
    // An attribute set to zero counts the same as one that was not set. Since nodeAttributeTaken
    // and cudaGraphKernelNodeCopyAttributes refuse a nonzero value on a captured launch, a true
    // result here means that `task` may be read as an ArgumentCopy.
    const auto found = work.attributes.find(cudaLaunchAttributeCooperative);
    return found != work.attributes.end() && found->second.cooperative != 0;
}

// Grid, block and shared memory size come from `params` on both paths, so a new configuration
// takes effect even for a captured launch, whose kernel and arguments stay inside `task`.
cudaError_t runKernelNode(const KernelWork& k) {
    const cudaKernelNodeParams& p = k.params;
    // The cooperative launch goes around `k.run` and passes the copied arguments itself, as the
    // signature of `run` has no place for the cooperative setting.
    if (cooperative(k))
        return cudaLaunchCooperativeKernel(p.func, p.gridDim, p.blockDim, copiedArguments(k.task.get()),
                                           p.sharedMemBytes, nullptr);
    return k.run(k.task.get(), k.name, p.func, p.gridDim, p.blockDim, p.sharedMemBytes);
}

// The same kernel with the same arguments keeps its copy (or its captured launch), with a new
// configuration; otherwise the arguments are copied anew.
cudaError_t updatedKernelWork(const KernelWork& current, const cudaKernelNodeParams& params, KernelWork* work) {
    // `kernelParams` is compared as an address, not by content. cudaGraphKernelNodeGetParams hands
    // out the address of the node's own copy, so reading the parameters, changing the grid and
    // setting them back keeps the copy. A captured launch reads back as null, and null keeps it
    // too. A non-null `extra` goes this way so that kernelWork refuses it.
    if (params.func != current.params.func || params.kernelParams != current.params.kernelParams ||
        params.extra != nullptr) {
        // kernelWork resets `*work` to an empty KernelWork, which would wipe the attributes before
        // they could be read back. When it fails it has not yet touched `*work`, so the node keeps
        // its old work.
        auto attributes = current.attributes;  // `work` may be `current`
        if (const cudaError_t error = kernelWork(params, work))
            return error;
        work->attributes = std::move(attributes);
        return cudaSuccess;
    }
    *work = current;
    // Kernel and argument pointer are equal at this point, so what changes is the configuration;
    // `task`, `run` and the attributes carry over.
    work->params = params;
    return cudaSuccess;
}

// Exactly one of an array and a pitched pointer on each side, as cudaMemcpy3D takes them.
bool validCopy(const cudaMemcpy3DParms& p) {
    // Each `!=` is an exclusive or of two null tests: array and pointer both given is refused, and
    // so is neither. The second condition asks the same of the destination.
    return (p.srcArray == nullptr) != (p.srcPtr.ptr == nullptr) && (p.dstArray == nullptr) != (p.dstPtr.ptr == nullptr);
}

// Looks at the form of the fill alone. Whether the rows lie in device memory is left to fill(),
// which runs at launch.
bool validFill(const cudaMemsetParams& p) {
    return p.dst != nullptr && (p.elementSize == 1 || p.elementSize == 2 || p.elementSize == 4);
}

// Rows of elements of 1, 2 or 4 bytes, each the value's low bytes.
cudaError_t fill(const cudaMemsetParams& p) {
    // An empty fill succeeds before pitch and destination are looked at. It also keeps `p.height -
    // 1` below from wrapping when the height is 0.
    if (p.width == 0 || p.height == 0)
        return cudaSuccess;
    const std::size_t rowBytes = p.width * p.elementSize;
    // A single row has no next row to step to, so its pitch is ignored and may be 0 or smaller
    // than the row.
    const std::size_t pitch = p.height == 1 ? rowBytes : p.pitch;
    if (rowBytes > pitch)
        return fail(cudaErrorInvalidPitchValue);
    // The last row counts with its own bytes, not a whole pitch. Three 4-byte elements in 2 rows
    // with a pitch of 16 need 16 * 1 + 12 = 28 bytes, so a fill may end exactly at the end of an
    // allocation.
    if (!deviceContains(p.dst, pitch * (p.height - 1) + rowBytes))
        return fail(cudaErrorInvalidValue);
    for (std::size_t row = 0; row < p.height; ++row) {
        char* const start = static_cast<char*>(p.dst) + row * pitch;
        // Copying byte by byte through memcpy puts no demand on the alignment of the destination.
        // The bytes between the end of a row and the next pitch are left as they were.
        for (std::size_t i = 0; i < p.width; ++i)
            std::memcpy(start + i * p.elementSize, &p.value, p.elementSize);
    }
    return cudaSuccess;
}

// The nodes in the order they were added, each after those it depends on; none when the
// dependencies make a cycle.
std::optional<std::vector<CUgraphNode_st*>> executionOrder(const CUgraph_st& graph) {
    // Counts, for each node, the dependencies that have not yet been placed in the order. A node
    // becomes ready when its count reaches zero.
    std::unordered_map<const CUgraphNode_st*, std::size_t> waiting;
    std::deque<CUgraphNode_st*> ready;
    // The nodes that depend on nothing enter the queue in the order they were added. If node 0
    // depends on node 2 and nodes 1 and 2 on nothing, the queue starts as 1, 2 and the result is
    // 1, 2, 0.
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
        // This walks `dependents` while the counts came from `dependencies`, so the two lists must
        // mirror each other. Code that changes an edge has to change both ends, or a node would be
        // left waiting or be placed too early.
        for (CUgraphNode_st* next : node->dependents)
            if (--waiting[next] == 0)
                ready.push_back(next);
    }
    // Nodes on a cycle, and those that depend on one, keep a count above zero and do not enter the
    // queue, so the order comes out shorter than the graph.
    if (order.size() != graph.nodes.size())
        return std::nullopt;
    return order;
}

// Joins several lambdas into one object whose call operator is overloaded, so that std::visit
// picks the lambda by the type a variant holds.
template <typename... Ways>
struct Overloaded : Ways... {
    using Ways::operator()...;
};
// Lets `Overloaded{...}` deduce its base types from the lambdas given to it. Lambda types cannot
// be written out, so the template could not be used without this deduction.
template <typename... Ways>
Overloaded(Ways...) -> Overloaded<Ways...>;

// Carries out the work on the calling thread and returns when it is done. There is no catch-all
// lambda, so a new alternative in NodeWork does not compile until it is handled here. A child
// graph goes back through runGraph, which calls this function for the inner nodes.
cudaError_t runNode(const CUgraphNode_st& node) {
    return std::visit(Overloaded{
                          [](const KernelWork& k) { return runKernelNode(k); },
                          [](const cudaMemcpy3DParms& p) { return cudaMemcpy3D(&p); },
                          [](const cudaMemsetParams& p) { return fill(p); },
                          [](const cudaHostNodeParams& p) {
                              // The callback returns nothing, so a host node counts as a success.
                              // `userData` is passed on as it was given and must still be valid at
                              // each launch.
                              p.fn(p.userData);
                              return cudaSuccess;
                          },
                          [](const ChildGraph& c) { return runGraph(*c.graph); },
                          [](const EmptyWork&) { return cudaSuccess; },
                          [](const EventWait&) { return cudaSuccess; },  // what it waits for is done
                          [](const EventRecord& e) { return cudaEventRecord(e.event, nullptr); },
                          [](const MemAllocWork& m) { return runMemAlloc(m); },
                          [](const MemFreeWork& m) { return runMemFree(m); },
                          [](const ConditionalWork& c) { return runConditional(c); },
                      },
                      node.work);
}

using NodeMap = std::unordered_map<const CUgraphNode_st*, CUgraphNode_st*>;

// A clone shares the original's conditional handles and takes references to its user objects. Its
// edges come once every node is there, as cudaGraphAddDependencies may make a node depend on one
// added after it.
std::unique_ptr<CUgraph_st> cloneInto(const CUgraph_st& graph, NodeMap* copies) {
    // The node list starts empty and is filled below; the two other members are copies of the
    // original's lists.
    auto clone = std::make_unique<CUgraph_st>(CUgraph_st{{}, graph.conditionalHandles, graph.userObjects});
    // The first pass adds the copies without edges and in the original's order, so node i of the
    // clone matches node i of the original. sameTopology, takeWork and cudaGraphNodeFindInClone
    // pair nodes by that position.
    for (const auto& node : graph.nodes) {
        // copyWork clones inner graphs with a map of their own, so `copies` gets entries for the
        // nodes of this graph alone. An instance's `instanceOf` therefore does not know the nodes
        // inside child graphs and conditional bodies.
        CUgraphNode_st* copy = addNode(clone.get(), {}, copyWork(node->work));
        copy->enabled = node->enabled;
        (*copies)[node.get()] = copy;
    }
    // The second pass writes both ends of each edge. If node 0 depends on node 2, the first pass
    // had no copy of node 2 when it reached node 0, but by now the map holds both.
    for (const auto& node : graph.nodes) {
        CUgraphNode_st* copy = (*copies)[node.get()];
        for (const CUgraphNode_st* d : node->dependencies) {
            copy->dependencies.push_back((*copies)[d]);
            (*copies)[d]->dependents.push_back(copy);
        }
    }
    return clone;
}

// Position of the node in its own graph, found by a linear search. It identifies a node across
// graphs of the same shape, where addresses differ, and it changes when an earlier node is
// destroyed.
std::size_t indexOf(const CUgraphNode_st* node) {
    const auto& nodes = node->graph->nodes;
    return std::find_if(nodes.begin(), nodes.end(), [&](const auto& n) { return n.get() == node; }) - nodes.begin();
}

// Turns dependencies into positions so that those of nodes in two graphs can be compared. Sorting
// makes the order in which edges were added irrelevant: dependencies added as 2, 0 and as 0, 2
// both give {0, 2}.
std::vector<std::size_t> dependencyIndices(const CUgraphNode_st& node) {
    std::vector<std::size_t> indices;
    for (const CUgraphNode_st* d : node.dependencies)
        indices.push_back(indexOf(d));
    std::sort(indices.begin(), indices.end());
    return indices;
}

}  // namespace

// The graphs a node holds: one for a child graph node, one per body for a conditional node, none
// for other kinds. The pointers do not own the graphs and are valid as long as `work` keeps them.
// Code that must reach nested graphs, such as the cycle check, the topology check and the DOT
// output, goes through this function.
std::vector<const CUgraph_st*> cpu_runtime::detail::innerGraphs(const NodeWork& work) {
    if (const auto* child = std::get_if<ChildGraph>(&work))
        return {child->graph.get()};
    std::vector<const CUgraph_st*> graphs;
    if (const auto* conditional = std::get_if<ConditionalWork>(&work))
        for (const auto& body : conditional->bodies)
            graphs.push_back(body.get());
    return graphs;
}

namespace {

// Each graph is checked by itself, then the ones its nodes hold. No cycle can run across levels,
// because addChecked and changeDependencies accept edges only between nodes of one graph.
bool acyclic(const CUgraph_st& graph) {
    if (!executionOrder(graph))
        return false;
    return std::all_of(graph.nodes.begin(), graph.nodes.end(), [](const auto& node) {
        const auto inner = innerGraphs(node->work);
        return std::all_of(inner.begin(), inner.end(), [](const CUgraph_st* g) { return acyclic(*g); });
    });
}

// The conditional handles made for the graph and the graphs its nodes hold, and those that its
// conditional nodes read.
void conditionalHandles(const CUgraph_st& graph, std::set<const ConditionalValue*>* made,
                        std::set<const ConditionalValue*>* read) {
    // Handles are told apart by address. Clones share the handles of their original, so one made
    // for the outer graph and read by a conditional node deep inside a body counts as the same
    // handle.
    for (const auto& handle : graph.conditionalHandles)
        made->insert(handle.get());
    for (const auto& node : graph.nodes) {
        if (const auto* conditional = std::get_if<ConditionalWork>(&node->work))
            read->insert(conditional->handle.get());
        for (const CUgraph_st* inner : innerGraphs(node->work))
            conditionalHandles(*inner, made, read);
    }
}

// The cycle check comes first, so a graph with both problems is reported as having an invalid
// structure.
cudaGraphInstantiateResult instantiable(const CUgraph_st& graph) {
    if (!acyclic(graph))
        return cudaGraphInstantiateInvalidStructure;
    std::set<const ConditionalValue*> made, read;
    conditionalHandles(graph, &made, &read);
    // The sets must be equal in both directions. A handle that was made but that no conditional
    // node reads fails, and so does a node that reads a handle made for some other graph; both
    // give the same result code.
    return made == read ? cudaGraphInstantiateSuccess : cudaGraphInstantiateConditionalHandleUnused;
}

// Compares the inner graphs pair by pair, in body order. It and sameTopology call each other, so
// nesting of any depth is compared.
bool sameInnerGraphs(const NodeWork& old, const NodeWork& work, cudaGraphExecUpdateResultInfo* info) {
    const auto olds = innerGraphs(old), news = innerGraphs(work);
    if (olds.size() != news.size())
        return false;
    for (std::size_t i = 0; i < olds.size(); ++i)
        if (!sameTopology(*olds[i], *news[i], info))
            return false;
    return true;
}

}  // namespace

// Compares two graphs node by node in the order they were added; a graph with the same shape but
// built in another order does not match. `info` is written only on a mismatch, so a caller that
// reads it after a success must have set it beforehand.
bool cpu_runtime::detail::sameTopology(const CUgraph_st& instance, const CUgraph_st& graph,
                                       cudaGraphExecUpdateResultInfo* info) {
    if (instance.nodes.size() != graph.nodes.size()) {
        *info = {cudaGraphExecUpdateErrorTopologyChanged, nullptr, nullptr};
        return false;
    }
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const CUgraphNode_st& old = *instance.nodes[i];
        CUgraphNode_st* node = graph.nodes[i].get();
        // The variant's index is the kind of the node. Parameters such as addresses or sizes are
        // not compared, as these are what an update is meant to change.
        if (old.work.index() != node->work.index()) {
            *info = {cudaGraphExecUpdateErrorNodeTypeChanged, node, nullptr};
            return false;
        }
        // On a mismatch inside a child graph, the inner call has already filled `info`. It is
        // overwritten below, so the caller is told of a changed topology at the outer node that
        // holds the inner graph.
        if (!sameInnerGraphs(old.work, node->work, info) || dependencyIndices(old) != dependencyIndices(*node)) {
            *info = {cudaGraphExecUpdateErrorTopologyChanged, node, nullptr};
            return false;
        }
    }
    return true;
}

namespace {

// The null test must come first, as the graph is read through the node.
bool belongsTo(cudaGraphNode_t node, cudaGraph_t graph) { return node != nullptr && node->graph == graph; }

}  // namespace

// The checked way to add a node, shared by the cudaGraphAdd... functions. The checks finish before
// addNode is called, so a refused call leaves the graph and `*pGraphNode` unchanged and `work` is
// simply dropped.
cudaError_t cpu_runtime::detail::addChecked(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                            const cudaGraphNode_t* pDependencies, std::size_t numDependencies,
                                            NodeWork work) {
    if (pGraphNode == nullptr || graph == nullptr || (pDependencies == nullptr && numDependencies != 0))
        return fail(cudaErrorInvalidValue);
    const std::vector<cudaGraphNode_t> dependencies(pDependencies, pDependencies + numDependencies);
    // The search covers only the entries before i and returns `begin() + i` when it finds nothing.
    // For dependencies {a, b, a}, at i = 2 it finds a at position 0, and the call is refused
    // because the edge would be entered twice.
    for (std::size_t i = 0; i < dependencies.size(); ++i)
        if (!belongsTo(dependencies[i], graph) ||
            std::find(dependencies.begin(), dependencies.begin() + i, dependencies[i]) != dependencies.begin() + i)
            return fail(cudaErrorInvalidValue);
    *pGraphNode = addNode(graph, dependencies, std::move(work));
    return cudaSuccess;
}

// Null edge data means default edges. As other edges are refused, the graph stores no edge data at
// all, and listNodes can report plain default values.
bool cpu_runtime::detail::defaultEdges(const cudaGraphEdgeData* edgeData, std::size_t count) {
    return edgeData == nullptr || std::all_of(edgeData, edgeData + count, [](const cudaGraphEdgeData& e) {
               return e.from_port == 0 && e.to_port == 0 && e.type == cudaGraphDependencyTypeDefault;
           });
}

namespace {

// `Work` is deduced from the type of `out`, and that picks the kind the node must have: a
// cudaMemsetParams pointer reads only a memset node.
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
    // The caller works out `valid` before the call, with a null test of its own ahead of reading
    // `*params`. A refused call leaves the old parameters in place.
    if (work == nullptr || params == nullptr || !valid)
        return fail(cudaErrorInvalidValue);
    *work = *params;
    return cudaSuccess;
}

// Changes the node of a graph. Instances made from the graph earlier hold copies of the work and
// keep their parameters; setInstanceWork is the counterpart for those.
template <typename Work>
cudaError_t setWork(cudaGraphNode_t node, const Work* params, bool valid) {
    return assignWork(workOf<Work>(node), params, valid);
}

// The event of an event record or wait node.
template <typename EventWork>
cudaError_t getEvent(cudaGraphNode_t node, cudaEvent_t* event) {
    // `EventWork` has to be named by the caller, since record and wait nodes both deal in a
    // cudaEvent_t and the arguments do not tell them apart.
    const EventWork* work = workOf<EventWork>(node);
    if (work == nullptr || event == nullptr)
        return fail(cudaErrorInvalidValue);
    *event = work->event;
    return cudaSuccess;
}

template <typename EventWork>
cudaError_t setEvent(cudaGraphNode_t node, cudaEvent_t event) {
    // The work is built even for a null event; setWork then refuses it through its `valid`
    // argument.
    const EventWork work{event};
    return setWork(node, &work, event != nullptr);
}

// Node lists as the real runtime gives them: the count alone for a null array; else up to
// `*count` entries, the rest of them null, and the count there is.
template <typename Item>
cudaError_t listItems(const std::vector<Item>& items, Item* out, std::size_t* count) {
    if (count == nullptr)
        return fail(cudaErrorInvalidValue);
    // `*count` is the room in `out` on entry and the total on return, so it must be read here
    // before it is overwritten. With 3 items and room for 5, entries 3 and 4 become null and the
    // count becomes 3; with room for 2, two are written and the count is still 3.
    if (out != nullptr) {
        for (std::size_t i = 0; i < *count; ++i)
            out[i] = i < items.size() ? items[i] : Item{};
    }
    *count = items.size();
    return cudaSuccess;
}

cudaError_t listNodes(const std::vector<CUgraphNode_st*>& nodes, cudaGraphNode_t* out, cudaGraphEdgeData* edgeData,
                      std::size_t* count) {
    // This must come before listItems, which replaces the room in `*count` with the total. It
    // fills edge data for as many entries as there are both room and nodes.
    if (edgeData != nullptr && count != nullptr)
        std::fill(edgeData, edgeData + std::min(*count, nodes.size()), cudaGraphEdgeData{});
    return listItems(nodes, out, count);
}

// Adds or removes `count` edges, pairing `from[i]` with `to[i]`. Pairs are checked and applied in
// turn, so an edge given twice in one call is refused at its second appearance.
cudaError_t changeDependencies(cudaGraph_t graph, const cudaGraphNode_t* from, const cudaGraphNode_t* to,
                               const cudaGraphEdgeData* edgeData, std::size_t count, bool add) {
    if (graph == nullptr || (count != 0 && (from == nullptr || to == nullptr)) || !defaultEdges(edgeData, count))
        return fail(cudaErrorInvalidValue);
    for (std::size_t i = 0; i < count; ++i) {
        // An edge from a node to itself is refused here. Longer cycles are accepted, since edges
        // may be rearranged step by step; instantiable() looks for them before an instance is
        // made, and runGraph when it orders the nodes.
        if (!belongsTo(from[i], graph) || !belongsTo(to[i], graph) || from[i] == to[i])
            return fail(cudaErrorInvalidValue);
        auto& dependencies = to[i]->dependencies;
        const auto edge = std::find(dependencies.begin(), dependencies.end(), from[i]);
        // Refuses when "the edge exists" equals "add": adding needs the edge to be absent,
        // removing needs it to be there.
        if ((edge != dependencies.end()) == add)
            return fail(cudaErrorInvalidValue);  // an edge added twice, or removed where there is none
        // An edge is kept at both ends, in the target's `dependencies` and in the source's
        // `dependents`, and executionOrder relies on the two agreeing.
        if (add) {
            dependencies.push_back(from[i]);
            from[i]->dependents.push_back(to[i]);
        } else {
            dependencies.erase(edge);
            auto& dependents = from[i]->dependents;
            // The entry is there to be found, because each edge is entered in both lists.
            dependents.erase(std::find(dependents.begin(), dependents.end(), to[i]));
        }
    }
    return cudaSuccess;
}

const char* nodeTypeName(const NodeWork& work) {
    // The names follow the order of NodeWork's alternatives, since the variant's index selects
    // one. The assertion below checks their number but not their order, so reordering the variant
    // means reordering this list.
    constexpr const char* names[] = {"kernel",     "memcpy",       "memset",    "host",     "graph",      "empty",
                                     "wait event", "record event", "mem alloc", "mem free", "conditional"};
    static_assert(std::size(names) == std::variant_size_v<NodeWork>);
    return names[work.index()];
}

// Gives each node of `instance` the work of the node of `graph`, of the same topology, that was
// added as it was.
void takeWork(CUgraph_st* instance, const CUgraph_st& graph) {
    // The caller must have had sameTopology succeed, as the nodes are matched by position without
    // a bounds check. Edges and the `enabled` flag of the instance stay as they are, so a disabled
    // node remains disabled after an update.
    for (std::size_t i = 0; i < graph.nodes.size(); ++i)
        instance->nodes[i]->work = copyWork(graph.nodes[i]->work);
}

template <typename Work>
cudaError_t setInstanceWork(cudaGraphExec_t exec, cudaGraphNode_t node, const Work* params, bool valid) {
    // Changes one node of the instance and leaves the node of the graph it was made from alone.
    return assignWork(instanceWork<Work>(exec, node), params, valid);
}

}  // namespace

namespace cpu_runtime {
namespace detail {

// A node's failure ends the launch, with its error; a disabled node does nothing. Graphs that a
// kernel launched beside the running one run after the kernel (a GPU may run them at once).
cudaError_t runGraph(const CUgraph_st& graph) {
    // The order is worked out on each run and not kept with the graph. Cycles are normally caught
    // at instantiation, but an instance can take over inner graphs later, so the result is tested
    // again.
    const auto order = executionOrder(graph);
    if (!order)
        return fail(cudaErrorInvalidValue);  // a cycle that an update brought in
    for (const CUgraphNode_st* node : *order) {
        // A disabled node is skipped but keeps its place in the order, so the nodes that depend on
        // it still run and still come after the ones before it.
        if (!node->enabled)
            continue;
        // The nodes after the failing one do not run, and what the earlier ones did is not undone.
        // The same holds for a failure in runLaunchedBeside.
        if (const cudaError_t error = runNode(*node); error != cudaSuccess)
            return error;
        // Called after each node that ran, before the next one starts, so later nodes can count on
        // the work a kernel launched being done.
        if (const cudaError_t error = runLaunchedBeside(); error != cudaSuccess)
            return error;
    }
    return cudaSuccess;
}

// A child graph's copy, and a conditional node's bodies, are the copy's own.
NodeWork copyWork(const NodeWork& work) {
    // For a kernel node the plain copy at the end shares `task`, the block of copied arguments,
    // with the original. That is enough as long as the arguments do not change; bindDeviceNode
    // makes a separate block where they can.
    if (const auto* child = std::get_if<ChildGraph>(&work))
        return ChildGraph{cloneGraph(*child->graph)};
    if (const auto* conditional = std::get_if<ConditionalWork>(&work)) {
        // The handle is shared with the original, so setting its value is seen by both copies. The
        // body lists start empty and are filled together below.
        ConditionalWork copy{conditional->handle, conditional->type, {}, {}};
        for (const auto& body : conditional->bodies) {
            copy.bodies.push_back(cloneGraph(*body));
            // `bodyHandles` holds plain pointers to the graphs in `bodies`, in the same order.
            // Copying the list from the original would leave them pointing at the original's
            // bodies.
            copy.bodyHandles.push_back(copy.bodies.back().get());
        }
        return copy;
    }
    return work;
}

bool writeArguments(const KernelWork& work, std::size_t offset, const void* value, std::size_t size) {
    // A captured launch keeps an object of another type in `task`, so the cast below would be
    // wrong for it. Comparing `run` tells the two apart. False is also returned when the bytes
    // would not fit in the arguments.
    if (work.run != &launchCopiedArguments)
        return false;
    return const_cast<ArgumentCopy*>(static_cast<const ArgumentCopy*>(work.task.get()))->write(offset, value, size);
}

// Translates a node of the graph an instance was made from into the instance's own node. After
// cudaGraphExecUpdate, nodes of the updating graph are found too. The result is null for a null
// instance or a node it does not know.
CUgraphNode_st* instanceNode(cudaGraphExec_t exec, cudaGraphNode_t node) {
    if (exec == nullptr)
        return nullptr;
    const auto found = exec->instanceOf.find(node);
    return found == exec->instanceOf.end() ? nullptr : found->second;
}

// Builds the work of a kernel node from the caller's parameters. `*work` is written only after the
// checks have passed and the arguments have been copied, which lets updatedKernelWork pass a
// node's current work and keep it on failure.
cudaError_t kernelWork(const cudaKernelNodeParams& params, KernelWork* work) {
    const auto parameters = kernelParameters(params.func);
    if (!parameters)
        return fail(cudaErrorInvalidDeviceFunction);
    // Arguments in the `extra` form are not taken.
    if (params.extra != nullptr || (params.kernelParams == nullptr && !parameters->empty()))
        return fail(cudaErrorInvalidValue);
    // The arguments are read now, not at launch, so the caller may change or drop them afterwards.
    // `params.kernelParams` may itself point into another ArgumentCopy, as it does when
    // bindDeviceNode calls this.
    const auto arguments = std::make_shared<ArgumentCopy>(*parameters, params.kernelParams);
    *work = KernelWork{};
    work->params = params;
    // The caller's array is replaced by the copy's own, so the stored parameters do not refer to
    // memory of the caller. The array lives as long as `task` holds the copy.
    work->params.kernelParams = arguments->pointers();
    work->task = arguments;
    work->run = &launchCopiedArguments;
    return cudaSuccess;
}

// Describes a flat copy as a 3D one with a depth of 1. The array members stay null from the
// initialisation, so validCopy accepts the result only if both pointers are set. A 1D copy of 100
// bytes becomes pitch 100, width 100, height 1.
cudaMemcpy3DParms copyParameters(void* dst, std::size_t dpitch, const void* src, std::size_t spitch,
                                 std::size_t width, std::size_t height, cudaMemcpyKind kind) {
    cudaMemcpy3DParms p{};
    p.srcPtr = cudaPitchedPtr{const_cast<void*>(src), spitch, width, height};
    p.dstPtr = cudaPitchedPtr{dst, dpitch, width, height};
    p.extent = cudaExtent{width, height, 1};
    p.kind = kind;
    return p;
}

// Adds the node without checks; the dependencies must belong to `graph` and be free of duplicates,
// which addChecked makes sure of. The graph owns its nodes through unique_ptr, so a node's
// address, which is also its handle, does not move when the list grows.
cudaGraphNode_t addNode(cudaGraph_t graph, const std::vector<cudaGraphNode_t>& dependencies, NodeWork work) {
    graph->nodes.push_back(std::make_unique<CUgraphNode_st>(CUgraphNode_st{graph, std::move(work), dependencies, {}}));
    CUgraphNode_st* node = graph->nodes.back().get();
    // The node's own dependencies were set when it was built; this enters the other end of each
    // edge.
    for (CUgraphNode_st* d : dependencies)
        d->dependents.push_back(node);
    return node;
}

std::unique_ptr<CUgraph_st> cloneGraph(const CUgraph_st& graph) {
    // The map of originals to copies is needed only while the edges are linked, so it is dropped
    // here. instantiate calls cloneInto directly because it keeps the map.
    NodeMap copies;
    return cloneInto(graph, &copies);
}

// Tries to record a launch as a kernel node. True means that the launch was captured and `*result`
// is its outcome; false means that it was not taken.
bool captureKernelLaunch(const void* func, dim3 grid, dim3 block, void** args, std::size_t sharedBytes,
                         cudaStream_t stream, cudaError_t* result) {
    // A cheap way out for ordinary launches: when no capture is under way, one atomic read is the
    // whole cost and the arguments are not copied.
    if (capturesUnderWay.load(std::memory_order_relaxed) == 0)
        return false;
    KernelWork work;
    const cudaKernelNodeParams params{const_cast<void*>(func), grid, block, unsigned(sharedBytes), args, nullptr};
    if (kernelWork(params, &work) != cudaSuccess)
        return false;  // refused as the launch is
    return captureWork(stream, std::move(work), result);
}

// Records a launch that comes with its own function and task. `kernelParams` is left null because
// the arguments are inside `task`; that null is also what updatedKernelWork compares with when the
// node gets a new configuration.
bool captureLaunch(cudaStream_t stream, const CapturedLaunch& launch) {
    KernelWork work;
    work.params = cudaKernelNodeParams{const_cast<void*>(launch.kernel), launch.grid, launch.block,
                                       unsigned(launch.sharedBytes), nullptr, nullptr};
    work.name = launch.name;
    // Takes ownership of the task. `destroy` runs when the last work that shares it is gone, and
    // clones and instances share it through copyWork.
    work.task = std::shared_ptr<const void>(launch.task, launch.destroy);
    work.run = launch.run;
    cudaError_t result = cudaSuccess;
    return captureWork(stream, std::move(work), &result);
}

}  // namespace detail
}  // namespace cpu_runtime

// The graph belongs to the caller until cudaGraphDestroy. `flags` must be 0.
cudaError_t cudaGraphCreate(cudaGraph_t* pGraph, unsigned int flags) {
    return enterCall([&] {
        if (pGraph == nullptr || flags != 0)
            return fail(cudaErrorInvalidValue);
        *pGraph = new CUgraph_st;
        return cudaSuccess;
    });
}

// The graph's nodes are destroyed with it, so their handles end here. Instances made from it run a
// clone of their own and can still be launched.
cudaError_t cudaGraphDestroy(cudaGraph_t graph) {
    return enterCall([&] {
        if (graph == nullptr)
            return fail(cudaErrorInvalidValue);
        delete graph;
        return cudaSuccess;
    });
}

// The clone passes into the caller's ownership and is destroyed with cudaGraphDestroy like a graph
// made by cudaGraphCreate.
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
        // The node is located by position: the original's index is looked up in its own graph and
        // used in the clone. An index beyond the clone's nodes, or a node of another kind at that
        // place, is refused.
        const std::size_t index = indexOf(originalNode);
        if (index >= clonedGraph->nodes.size() ||
            clonedGraph->nodes[index]->work.index() != originalNode->work.index())
            return fail(cudaErrorInvalidValue);
        *pNode = clonedGraph->nodes[index].get();
        return cudaSuccess;
    });
}

// The arguments are copied while the node is added, by kernelWork, so the caller's `kernelParams`
// need not outlive the call. An unknown kernel is refused before the graph is looked at.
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

// The parameters are stored by value, but the memory they name is read when the node runs. What it
// holds at that time is what gets copied.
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
        // A copy of one row whose pitch equals its width. The public function called next does the
        // checks, so a null `dst` or `src` is refused there by validCopy.
        const cudaMemcpy3DParms copy = copyParameters(dst, count, src, count, count, 1, kind);
        return cudaGraphAddMemcpyNode(pGraphNode, graph, pDependencies, numDependencies, &copy);
    });
}

// Element size and destination are checked now; pitch and range are checked by fill() when the
// node runs, so such an error shows up as the result of the launch.
cudaError_t cudaGraphAddMemsetNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                   size_t numDependencies, const cudaMemsetParams* pMemsetParams) {
    return enterCall([&] {
        if (pMemsetParams == nullptr || !validFill(*pMemsetParams))
            return fail(cudaErrorInvalidValue);
        return addChecked(pGraphNode, graph, pDependencies, numDependencies, *pMemsetParams);
    });
}

// The function and its data are kept as pointers, and `userData` must stay valid for as long as
// the node can be launched.
cudaError_t cudaGraphAddHostNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                 size_t numDependencies, const cudaHostNodeParams* pNodeParams) {
    return enterCall([&] {
        if (pNodeParams == nullptr || pNodeParams->fn == nullptr)
            return fail(cudaErrorInvalidValue);
        return addChecked(pGraphNode, graph, pDependencies, numDependencies, *pNodeParams);
    });
}

// The child graph is cloned when the node is added, so later changes to `childGraph`, or
// destroying it, do not affect the node. cudaGraphChildGraphNodeGetGraph gives access to the
// clone.
cudaError_t cudaGraphAddChildGraphNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                       const cudaGraphNode_t* pDependencies, size_t numDependencies,
                                       cudaGraph_t childGraph) {
    return enterCall([&] {
        if (childGraph == nullptr || childGraph == graph)
            return fail(cudaErrorInvalidValue);
        return addChecked(pGraphNode, graph, pDependencies, numDependencies, ChildGraph{cloneGraph(*childGraph)});
    });
}

// An empty node does nothing when it runs, but its edges count. It can join many nodes to many
// others: 3 before and 4 after need 3 + 4 = 7 edges through it, where direct ones would be 3 * 4 =
// 12.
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
        // The event is recorded when the node runs, through cudaEventRecord in runNode, not when
        // it is added.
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

// `kernelParams` in the result points at the node's own copy of the arguments and is valid as long
// as that copy lives. For a captured launch it is null.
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
        // The node's work is both the source and the target, a case updatedKernelWork provides
        // for. On failure the node keeps its former parameters.
        return updatedKernelWork(*work, *pNodeParams, work);
    });
}

cudaError_t cudaGraphMemcpyNodeGetParams(cudaGraphNode_t node, cudaMemcpy3DParms* pNodeParams) {
    return enterCall([&] {
        return getWork(node, pNodeParams);
    });
}

cudaError_t cudaGraphMemcpyNodeSetParams(cudaGraphNode_t node, const cudaMemcpy3DParms* pNodeParams) {
    // The null test has to precede validCopy, which reads the parameters. setWork also checks that
    // the node is a memcpy node.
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
        *pType = nodeType(node->work);
        return cudaSuccess;
    });
}

cudaError_t cudaGraphDestroyNode(cudaGraphNode_t node) {
    return enterCall([&] {
        if (node == nullptr)
            return fail(cudaErrorInvalidValue);
        // Both ends of the node's edges are removed before it is destroyed; otherwise its
        // neighbours would keep pointers to a node that is gone. The nodes it linked are not
        // joined to each other: destroying b in a -> b -> c leaves a and c independent.
        for (CUgraphNode_st* d : node->dependencies)
            d->dependents.erase(std::find(d->dependents.begin(), d->dependents.end(), node));
        for (CUgraphNode_st* d : node->dependents)
            d->dependencies.erase(std::find(d->dependencies.begin(), d->dependencies.end(), node));
        auto& nodes = node->graph->nodes;
        // Erasing the owning pointer destroys the node. indexOf is evaluated first, while the node
        // can still be read, and `nodes` refers to the graph's list, which outlives it. Later
        // nodes move down by one index.
        nodes.erase(nodes.begin() + indexOf(node));
        return cudaSuccess;
    });
}

cudaError_t cudaGraphGetNodes(cudaGraph_t graph, cudaGraphNode_t* nodes, size_t* numNodes) {
    return enterCall([&] {
        if (graph == nullptr)
            return fail(cudaErrorInvalidValue);
        // The nodes come in the order they were added, which need not be an order they can run in.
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
        // The two ends are asked for together or not at all. With both null the call gives just
        // the number of edges.
        if (graph == nullptr || numEdges == nullptr || (from == nullptr) != (to == nullptr))
            return fail(cudaErrorInvalidValue);
        // Edges are collected from the dependent's side, so each appears once although it is
        // stored at both ends. Edges 0 -> 2 and 1 -> 2 give the sources {0, 1} and the targets {2,
        // 2}, matched by position.
        std::vector<CUgraphNode_st*> sources, targets;
        for (const auto& node : graph->nodes)
            for (CUgraphNode_st* d : node->dependencies) {
                sources.push_back(d);
                targets.push_back(node.get());
            }
        // listItems replaces the count with the total, so the first list gets a copy. With room
        // for 2 and 5 edges, `*numEdges` would otherwise read 5 when the sources are written, and
        // they would run past the caller's array.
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
        // The dependencies come in the order in which their edges were entered, not by index.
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

// The new edges take part in the order from the next time it is worked out. An instance that
// already exists has edges of its own and does not see them.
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

namespace {

// Written as in a launch: a grid of 8 by 4 by 1 gives "(8,4,1)".
std::string dims(dim3 d) {
    return "(" + std::to_string(d.x) + "," + std::to_string(d.y) + "," + std::to_string(d.z) + ")";
}

// What a node's label says besides its type: a kernel's configuration, a copy's extent, a fill's
// value and size, an allocation's bytes, a conditional node's kind.
std::string nodeDetails(const NodeWork& work) {
    // The generic lambda at the end catches the kinds without details. Overload resolution prefers
    // the lambdas that name their type, so it is used only where no such lambda fits.
    return std::visit(
        Overloaded{
            [](const KernelWork& k) {
                return "<<<" + dims(k.params.gridDim) + ", " + dims(k.params.blockDim) + ", " +
                       std::to_string(k.params.sharedMemBytes) + ">>>";
            },
            [](const cudaMemcpy3DParms& p) {
                return "extent (" + std::to_string(p.extent.width) + "," + std::to_string(p.extent.height) + "," +
                       std::to_string(p.extent.depth) + ")";
            },
            [](const cudaMemsetParams& p) {
                return "value " + std::to_string(p.value) + " in " + std::to_string(p.height) + " rows of " +
                       std::to_string(p.width) + " x " + std::to_string(p.elementSize) + " bytes";
            },
            [](const MemAllocWork& m) { return std::to_string(m.params.bytesize) + " bytes"; },
            [](const ConditionalWork& c) {
                // Indexed by the conditional node's type, so the names must stay in the order of
                // that enumeration's values.
                constexpr const char* kinds[] = {"if", "while", "switch"};
                const std::size_t n = c.bodies.size();
                return std::string(kinds[c.type]) + ", " + std::to_string(n) + (n == 1 ? " body" : " bodies");
            },
            [](const auto&) { return std::string(); },
        },
        work);
}

// A graph's nodes, labelled "<index>: <type>" in the order they were added, its edges, and the
// graphs its nodes hold as clusters; `prefix` tells the nodes of inner graphs apart.
void writeDot(std::ostream& dot, const CUgraph_st& graph, const std::string& prefix) {
    // Names must be unique in the whole file, because DOT has one space of names for all
    // subgraphs. Node 1 of the first graph held by node 2 is written as "node2_0_node1", while
    // node 1 of the outermost graph is "node1".
    const auto name = [&](const CUgraphNode_st* node) { return prefix + "node" + std::to_string(indexOf(node)); };
    for (const auto& node : graph.nodes) {
        const std::string details = nodeDetails(node->work);
        // "\\n" writes a backslash and an n, which DOT shows as a line break inside the label; a
        // real line break is not meant here.
        dot << "  " << name(node.get()) << " [label=\"" << indexOf(node.get()) << ": " << nodeTypeName(node->work)
            << (details.empty() ? "" : "\\n" + details) << "\"];\n";
    }
    for (const auto& node : graph.nodes)
        for (const CUgraphNode_st* d : node->dependencies)
            dot << "  " << name(d) << " -> " << name(node.get()) << ";\n";
    for (const auto& node : graph.nodes) {
        const auto inner = innerGraphs(node->work);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            // Graphviz draws a subgraph with a frame only if its name starts with "cluster". The
            // rest of the name is also the prefix for the inner nodes: the first graph of node 2
            // gives "node2_0_".
            const std::string cluster = name(node.get()) + "_" + std::to_string(i) + "_";
            dot << "  subgraph cluster_" << cluster << " {\n  label=\"" << indexOf(node.get()) << ": "
                << nodeTypeName(node->work) << " " << i << "\";\n";
            // The recursion ends at graphs whose nodes hold no graphs.
            writeDot(dot, *inner[i], cluster);
            dot << "  }\n";
        }
    }
}

}  // namespace

cudaError_t cudaGraphDebugDotPrint(cudaGraph_t graph, const char* path, unsigned int) {
    return enterCall([&] {
        if (graph == nullptr || path == nullptr)
            return fail(cudaErrorInvalidValue);
        std::ofstream dot(path);
        dot << "digraph cudaGraph {\n";
        writeDot(dot, *graph, "");
        dot << "}\n";
        // Failures to open or write the file are not tested one by one. They stay recorded in the
        // stream, so the test after the final flush reports them as well.
        return dot.flush() ? cudaSuccess : fail(cudaErrorInvalidValue);
    });
}

namespace {

// An instance's device-updatable node has arguments of its own, which device code changes.
cudaError_t bindDeviceNode(CUgraphNode_st* node) {
    // Nodes that are not kernels, or that are not device-updatable, need no binding and count as a
    // success.
    auto* kernel = std::get_if<KernelWork>(&node->work);
    if (kernel == nullptr || kernel->deviceNode == nullptr)
        return cudaSuccess;
    // After cloning, the instance's node still shares its argument block with the graph's node.
    // Building the work again from `params` copies the present values into a new block, so that
    // writes from device code do not reach the graph.
    KernelWork own;
    if (const cudaError_t error = kernelWork(kernel->params, &own))
        return error;
    // kernelWork starts from an empty KernelWork, so the attributes and the handle have to be
    // carried over by hand.
    own.attributes = kernel->attributes;
    own.deviceNode = kernel->deviceNode;
    *kernel = std::move(own);
    // `node` is what leads from the handle to the instance, and it is set and cleared under the
    // handle's mutex. The handle object is shared by the graph's node and the instance's, so the
    // one read from the graph's node leads here.
    std::lock_guard<std::mutex> lock(kernel->deviceNode->mutex);
    kernel->deviceNode->node = node;
    return cudaSuccess;
}

// The handle objects can outlive the instance, since the graph's nodes share them. Clearing `node`
// keeps them from pointing at destroyed nodes and lets the graph be instantiated again.
void unbindDeviceNodes(const CUgraph_st& instance) {
    for (const auto& node : instance.nodes)
        if (const auto* kernel = std::get_if<KernelWork>(&node->work); kernel != nullptr && kernel->deviceNode) {
            std::lock_guard<std::mutex> lock(kernel->deviceNode->mutex);
            kernel->deviceNode->node = nullptr;
        }
}

// Instances run on the processor, so the flags that place, upload or free their work change
// nothing.
cudaError_t instantiate(cudaGraphExec_t* pGraphExec, cudaGraph_t graph, unsigned long long flags,
                        cudaGraphInstantiateResult* result) {
    *result = cudaGraphInstantiateError;
    // Flags outside this set are refused. `*result` holds an error before the checks start, so an
    // early return does not leave it unset.
    constexpr unsigned long long accepted = cudaGraphInstantiateFlagAutoFreeOnLaunch | cudaGraphInstantiateFlagUpload |
                                            cudaGraphInstantiateFlagDeviceLaunch |
                                            cudaGraphInstantiateFlagUseNodePriority;
    if (pGraphExec == nullptr || graph == nullptr || (flags & ~accepted) != 0)
        return fail(cudaErrorInvalidValue);
    *result = instantiable(*graph);
    if (*result != cudaGraphInstantiateSuccess)
        return fail(cudaErrorInvalidValue);
    // A handle leads to one instance node at a time, so a graph with such nodes can have one
    // instance at once. Destroying that instance clears the handles and makes room for the next.
    if (std::any_of(graph->nodes.begin(), graph->nodes.end(), [](const auto& node) {
            const auto* kernel = std::get_if<KernelWork>(&node->work);
            return kernel != nullptr && kernel->deviceNode != nullptr && kernel->deviceNode->node != nullptr;
        })) {
        *result = cudaGraphInstantiateError;
        return fail(cudaErrorInvalidValue);  // its device-updatable nodes have an instance already
    }
    auto exec = std::make_unique<CUgraphExec_st>();
    // The instance runs a clone, so later changes to the graph do not reach it. The map filled
    // here is what lets callers name the instance's nodes by the graph's handles.
    exec->graph = cloneInto(*graph, &exec->instanceOf);
    exec->flags = flags;
    // If one node cannot be bound, the handles bound so far would point into an instance that is
    // about to be freed, so they are cleared first. `*pGraphExec` is written only on success.
    for (const auto& node : exec->graph->nodes)
        if (const cudaError_t error = bindDeviceNode(node.get())) {
            unbindDeviceNodes(*exec->graph);
            return error;
        }
    *pGraphExec = exec.release();
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaGraphInstantiate(cudaGraphExec_t* pGraphExec, cudaGraph_t graph, unsigned long long flags) {
    return enterCall([&] {
        // This form of the call has no way to return the detailed result, so it is dropped; the
        // error code alone tells of a failure.
        cudaGraphInstantiateResult result;
        return instantiate(pGraphExec, graph, flags, &result);
    });
}

cudaError_t cudaGraphInstantiateWithFlags(cudaGraphExec_t* pGraphExec, cudaGraph_t graph, unsigned long long flags) {
    return cudaGraphInstantiate(pGraphExec, graph, flags);
}

// The upload stream is checked only when the flags ask for an upload, as it is used only then.
cudaError_t cudaGraphInstantiateWithParams(cudaGraphExec_t* pGraphExec, cudaGraph_t graph,
                                           cudaGraphInstantiateParams* instantiateParams) {
    return enterCall([&] {
        if (instantiateParams == nullptr)
            return fail(cudaErrorInvalidValue);
        instantiateParams->errNode_out = nullptr;
        if ((instantiateParams->flags & cudaGraphInstantiateFlagUpload) != 0 &&
            !validStream(instantiateParams->uploadStream)) {
            // The call ends before instantiate, which would otherwise fill in `result_out`.
            instantiateParams->result_out = cudaGraphInstantiateError;
            return fail(cudaErrorInvalidResourceHandle);
        }
        return instantiate(pGraphExec, graph, instantiateParams->flags, &instantiateParams->result_out);
    });
}

cudaError_t cudaGraphExecGetFlags(cudaGraphExec_t graphExec, unsigned long long* flags) {
    return enterCall([&] {
        if (graphExec == nullptr || flags == nullptr)
            return fail(cudaErrorInvalidValue);
        *flags = graphExec->flags;
        return cudaSuccess;
    });
}

// There is nothing to move to a device, so the call only checks its arguments.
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
        // A launch made from device code takes a path of its own, ahead of the check for ordinary
        // streams.
        if (deviceLaunchStream(stream))
            return launchFromDevice(graphExec, stream);
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        cudaError_t result = cudaSuccess;
        // As in captureKernelLaunch, the atomic read spares an ordinary launch the cost of cloning
        // the graph.
        if (capturesUnderWay.load(std::memory_order_relaxed) != 0) {
            // The clone is taken while the instance's mutex is held. The lock ends with this
            // block, before runLaunch. If the stream turns out not to be capturing, the clone is
            // dropped and the launch goes ahead.
            std::lock_guard<std::mutex> lock(graphExec->running);
            if (captureWork(stream, ChildGraph{cloneGraph(*graphExec->graph)}, &result))
                return result;
        }
        return runLaunch(graphExec);
    });
}

cudaError_t cudaGraphExecDestroy(cudaGraphExec_t graphExec) {
    return enterCall([&] {
        if (graphExec == nullptr)
            return fail(cudaErrorInvalidValue);
        // This must precede the delete, as the handles of device-updatable nodes may live on in
        // the graph and would point at freed nodes.
        unbindDeviceNodes(*graphExec->graph);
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
        // Starts as a success because sameTopology writes to it only when it finds a difference.
        cudaGraphExecUpdateResultInfo info{cudaGraphExecUpdateSuccess, nullptr, nullptr};
        const bool same = sameTopology(*hGraphExec->graph, *hGraph, &info);
        // The details are given on success and on failure alike. On a mismatch the function stops
        // right after, and the instance has not been changed.
        if (resultInfo != nullptr)
            *resultInfo = info;
        if (!same)
            return fail(cudaErrorGraphExecUpdateFailure);
        takeWork(hGraphExec->graph.get(), *hGraph);
        // Entries are added beside the existing ones, so handles of the graph the instance was
        // made from remain usable. Node i of the new graph leads to node i of the instance, the
        // pairing sameTopology has just checked.
        for (std::size_t i = 0; i < hGraph->nodes.size(); ++i)
            hGraphExec->instanceOf[hGraph->nodes[i].get()] = hGraphExec->graph->nodes[i].get();
        return cudaSuccess;
    });
}

cudaError_t cudaGraphExecKernelNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                             const cudaKernelNodeParams* pNodeParams) {
    return enterCall([&] {
        // `node` is a handle from the graph, and the work found is that of the instance's matching
        // node. The graph's own node keeps its parameters.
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

cudaError_t cudaGraphExecMemcpyNodeSetParams1D(cudaGraphExec_t hGraphExec, cudaGraphNode_t node, void* dst,
                                               const void* src, size_t count, cudaMemcpyKind kind) {
    // The same one-row form as in cudaGraphAddMemcpyNode1D; the function called next checks the
    // pointers and the kind of the node.
    const cudaMemcpy3DParms copy = copyParameters(dst, count, src, count, count, 1, kind);
    return cudaGraphExecMemcpyNodeSetParams(hGraphExec, node, &copy);
}

cudaError_t cudaGraphMemcpyNodeSetParams1D(cudaGraphNode_t node, void* dst, const void* src, size_t count,
                                           cudaMemcpyKind kind) {
    const cudaMemcpy3DParms copy = copyParameters(dst, count, src, count, count, 1, kind);
    return cudaGraphMemcpyNodeSetParams(node, &copy);
}

// The instance's child graph takes the nodes' parameters of a graph of its topology.
cudaError_t cudaGraphExecChildGraphNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                                 cudaGraph_t childGraph) {
    return enterCall([&] {
        ChildGraph* child = instanceWork<ChildGraph>(hGraphExec, node);
        // Needed for the call but not passed on: a mismatch is reported as an invalid value,
        // without naming the node that differs.
        cudaGraphExecUpdateResultInfo info;
        if (child == nullptr || childGraph == nullptr || !sameTopology(*child->graph, *childGraph, &info))
            return fail(cudaErrorInvalidValue);
        // The child's nodes take copies of the work, so `childGraph` stays independent of the
        // instance afterwards.
        takeWork(child->graph.get(), *childGraph);
        return cudaSuccess;
    });
}

cudaError_t cudaGraphExecEventRecordNodeSetEvent(cudaGraphExec_t hGraphExec, cudaGraphNode_t hNode, cudaEvent_t event) {
    return enterCall([&] {
        const EventRecord work{event};
        return setInstanceWork(hGraphExec, hNode, &work, event != nullptr);
    });
}

cudaError_t cudaGraphExecEventWaitNodeSetEvent(cudaGraphExec_t hGraphExec, cudaGraphNode_t hNode, cudaEvent_t event) {
    return enterCall([&] {
        const EventWait work{event};
        return setInstanceWork(hGraphExec, hNode, &work, event != nullptr);
    });
}

namespace {

// Kernel, memcpy and memset nodes can be disabled, as NVIDIA's runtime allows.
CUgraphNode_st* switchableNode(cudaGraphExec_t exec, cudaGraphNode_t node) {
    // Null stands for an unknown node as well as for one of another kind, so
    // cudaGraphNodeSetEnabled and cudaGraphNodeGetEnabled refuse the same nodes.
    CUgraphNode_st* instance = instanceNode(exec, node);
    if (instance == nullptr)
        return nullptr;
    const cudaGraphNodeType type = nodeType(instance->work);
    const bool switchable =
        type == cudaGraphNodeTypeKernel || type == cudaGraphNodeTypeMemcpy || type == cudaGraphNodeTypeMemset;
    return switchable ? instance : nullptr;
}

}  // namespace

cudaError_t cudaGraphNodeSetEnabled(cudaGraphExec_t hGraphExec, cudaGraphNode_t hNode, unsigned int isEnabled) {
    return enterCall([&] {
        CUgraphNode_st* node = switchableNode(hGraphExec, hNode);
        if (node == nullptr)
            return fail(cudaErrorInvalidValue);
        // The flag belongs to the instance's node, not the graph's. It takes effect when runGraph
        // next reaches the node, and it survives cudaGraphExecUpdate, which replaces only the
        // work.
        node->enabled = isEnabled != 0;
        return cudaSuccess;
    });
}

cudaError_t cudaGraphNodeGetEnabled(cudaGraphExec_t hGraphExec, cudaGraphNode_t hNode, unsigned int* isEnabled) {
    return enterCall([&] {
        const CUgraphNode_st* node = switchableNode(hGraphExec, hNode);
        if (node == nullptr || isEnabled == nullptr)
            return fail(cudaErrorInvalidValue);
        *isEnabled = node->enabled ? 1 : 0;
        return cudaSuccess;
    });
}

namespace {

// The attributes a kernel node keeps: those of a launch that concern one kernel. A cooperative or
// device-updatable node must hold the copy of its arguments that cudaGraphAddKernelNode makes.
bool nodeAttributeTaken(const KernelWork& work, cudaLaunchAttributeID attr, const cudaLaunchAttributeValue& value) {
    // The value matters for two attributes only; for the others the identifier decides. An
    // identifier not listed is refused when it is set and when it is read.
    switch (attr) {
    case cudaLaunchAttributeAccessPolicyWindow:
    case cudaLaunchAttributePriority:
    case cudaLaunchAttributeMemSyncDomainMap:
    case cudaLaunchAttributeMemSyncDomain:
    case cudaLaunchAttributePreferredSharedMemoryCarveout:
        return true;
    case cudaLaunchAttributeCooperative:
        // runKernelNode reads a cooperative node's `task` as an ArgumentCopy, which a captured
        // launch does not have. Zero asks for nothing special and is accepted for either sort.
        return value.cooperative == 0 || work.run == &launchCopiedArguments;
    case cudaLaunchAttributeDeviceUpdatableKernelNode:
        // bindDeviceNode copies the arguments again from `kernelParams`, which is null for a
        // captured launch, and writeArguments refuses such work.
        return value.deviceUpdatableKernelNode.deviceUpdatable == 0 || work.run == &launchCopiedArguments;
    default:
        return false;
    }
}

// Each device-updatable node has a handle of its own.
void makeDeviceUpdatable(KernelWork* work, bool updatable) {
    // Switching the attribute on twice keeps the handle made the first time, so one already given
    // out goes on naming this node. Switching it off drops the node's share of the handle.
    if (!updatable)
        work->deviceNode = nullptr;
    else if (work->deviceNode == nullptr)
        work->deviceNode = std::make_shared<CUgraphDeviceUpdatableNode_st>();
}

}  // namespace

// An attribute never set reads as zero, a launch's default.
cudaError_t cudaGraphKernelNodeGetAttribute(cudaGraphNode_t hNode, cudaKernelNodeAttrID attr,
                                            cudaKernelNodeAttrValue* value_out) {
    return enterCall([&] {
        const KernelWork* work = workOf<KernelWork>(hNode);
        // A zero value is passed so that the test comes down to whether the attribute is one that
        // nodes keep. Reading the cooperative setting of a captured launch therefore works, and
        // gives zero.
        if (work == nullptr || value_out == nullptr || !nodeAttributeTaken(*work, attr, cudaLaunchAttributeValue{}))
            return fail(cudaErrorInvalidValue);
        const auto found = work->attributes.find(attr);
        *value_out = found == work->attributes.end() ? cudaLaunchAttributeValue{} : found->second;
        // The stored value is what the caller once set and does not carry the handle. Both parts
        // of the answer come from `deviceNode`, which shows the node's present state.
        if (attr == cudaLaunchAttributeDeviceUpdatableKernelNode)
            value_out->deviceUpdatableKernelNode = {work->deviceNode != nullptr, work->deviceNode.get()};
        return cudaSuccess;
    });
}

cudaError_t cudaGraphKernelNodeSetAttribute(cudaGraphNode_t hNode, cudaKernelNodeAttrID attr,
                                            const cudaKernelNodeAttrValue* value) {
    return enterCall([&] {
        KernelWork* work = workOf<KernelWork>(hNode);
        if (work == nullptr || value == nullptr || !nodeAttributeTaken(*work, attr, *value))
            return fail(cudaErrorInvalidValue);
        work->attributes[attr] = *value;
        // The value has been stored like the others, but this attribute also has to create or drop
        // the handle that device code uses.
        if (attr == cudaLaunchAttributeDeviceUpdatableKernelNode)
            makeDeviceUpdatable(work, value->deviceUpdatableKernelNode.deviceUpdatable != 0);
        return cudaSuccess;
    });
}

cudaError_t cudaGraphKernelNodeCopyAttributes(cudaGraphNode_t hDst, cudaGraphNode_t hSrc) {
    return enterCall([&] {
        const KernelWork* source = workOf<KernelWork>(hSrc);
        KernelWork* target = workOf<KernelWork>(hDst);
        // The local name hides the function copiedArguments in the rest of this lambda. A null
        // target is settled here, before the test below.
        const bool copiedArguments = target != nullptr && target->run == &launchCopiedArguments;
        if (source == nullptr || target == nullptr ||
            ((cooperative(*source) || source->deviceNode != nullptr) && !copiedArguments))
            return fail(cudaErrorInvalidValue);
        // The target's attributes are replaced as a whole, not merged: one set only on the target
        // is gone afterwards.
        target->attributes = source->attributes;
        // The source's handle is not shared. The target keeps the one it has or gets a new one, so
        // each of the two nodes can be updated by itself.
        makeDeviceUpdatable(target, source->deviceNode != nullptr);
        return cudaSuccess;
    });
}
