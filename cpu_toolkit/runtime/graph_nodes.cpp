// The generic node API: nodes of every type added and changed through cudaGraphNodeParams, each
// by the call of its own type.
#include "graphs.h"

#include <algorithm>

using namespace cpu_runtime::detail;

namespace {

// The initializer is positional, so its order must match the field order of cudaKernelNodeParams.
// Argument pointers are copied as pointers; what they point to stays the caller's.
cudaKernelNodeParams kernelParams(const cudaKernelNodeParamsV2& p) {
    return {p.func, p.gridDim, p.blockDim, p.sharedMemBytes, p.kernelParams, p.extra};
}

// Also positional: pitch comes before value, and elementSize before width. Swapping two of these
// integers would still compile and fill the wrong bytes.
cudaMemsetParams memsetParams(const cudaMemsetParamsV2& p) {
    return {p.dst, p.pitch, p.value, p.elementSize, p.width, p.height};
}

cudaHostNodeParams hostParams(const cudaHostNodeParamsV2& p) { return {p.fn, p.userData}; }

// Reserved fields must be zero, as NVIDIA's runtime asks, so that later fields can be told apart.
bool reservedZero(const cudaGraphNodeParams& p) {
    // One nonzero element of reserved0, or a nonzero reserved2, is enough to refuse the whole
    // struct.
    return std::all_of(std::begin(p.reserved0), std::end(p.reserved0), [](int r) { return r == 0; }) &&
           p.reserved2 == 0;
}

// The copy calls used below take only copyParams, so a flag could not be passed on. A nonzero one
// is refused here rather than dropped.
bool validCopyFlags(const cudaMemcpyNodeParams& p) {
    return p.flags == 0 && std::all_of(std::begin(p.reserved), std::end(p.reserved), [](int r) { return r == 0; });
}

// A child graph moved into its node becomes the node's own; the node is added first, so that a
// refusal leaves the graph to its caller.
cudaError_t addChildGraph(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                          size_t numDependencies, const cudaChildGraphNodeParams& p) {
    // With clone ownership the node gets a copy, and the caller still owns p.graph afterwards.
    if (p.ownership == cudaGraphChildGraphOwnershipClone)
        return cudaGraphAddChildGraphNode(pGraphNode, graph, pDependencies, numDependencies, p.graph);
    // A graph moved into itself would be held by a node that it holds, and so would never be
    // released.
    if (p.ownership != cudaGraphChildGraphOwnershipMove || p.graph == nullptr || p.graph == graph)
        return fail(cudaErrorInvalidValue);
    // The empty work is a placeholder that lets addChecked judge the graph and its dependencies
    // before ownership of p.graph changes.
    cudaError_t result = addChecked(pGraphNode, graph, pDependencies, numDependencies, EmptyWork{});
    // Only after success is *pGraphNode a node that can be written to. The shared_ptr made here
    // takes over p.graph, so from now on the caller must not destroy it; on failure no shared_ptr
    // is made and nothing is released.
    if (result == cudaSuccess)
        (*pGraphNode)->work = ChildGraph{std::shared_ptr<CUgraph_st>(p.graph)};
    return result;
}

// Goes through the older struct and copies the address back. cudaGraphAddMemAllocNode writes dptr
// only on success, so after a refusal the caller's dptr is null, whatever it held before.
cudaError_t addAllocation(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                          size_t numDependencies, cudaMemAllocNodeParamsV2* p) {
    cudaMemAllocNodeParams params{p->poolProps, p->accessDescs, p->accessDescCount, p->bytesize, nullptr};
    const cudaError_t result = cudaGraphAddMemAllocNode(pGraphNode, graph, pDependencies, numDependencies, &params);
    p->dptr = params.dptr;
    return result;
}

// The node and graph pointers are checked first, so that conditionalWork is never given a null
// graph and does no work for a node that could not be returned.
cudaError_t addConditional(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                           size_t numDependencies, cudaConditionalNodeParams* p) {
    if (pGraphNode == nullptr || graph == nullptr)
        return fail(cudaErrorInvalidValue);
    ConditionalWork work;
    if (const cudaError_t error = conditionalWork(graph, p, &work))
        return error;
    return addChecked(pGraphNode, graph, pDependencies, numDependencies, std::move(work));
}

// Needs a non-null p with its reserved fields already checked, as cudaGraphAddNode does. The type
// says which member of the union is read. p is not const because an allocation writes its address
// back into it.
cudaError_t addNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                    size_t numDependencies, cudaGraphNodeParams* p) {
    switch (p->type) {
    case cudaGraphNodeTypeKernel: {
        const cudaKernelNodeParams kernel = kernelParams(p->kernel);
        return cudaGraphAddKernelNode(pGraphNode, graph, pDependencies, numDependencies, &kernel);
    }
    case cudaGraphNodeTypeMemcpy:
        if (!validCopyFlags(p->memcpy))
            return fail(cudaErrorInvalidValue);
        return cudaGraphAddMemcpyNode(pGraphNode, graph, pDependencies, numDependencies, &p->memcpy.copyParams);
    case cudaGraphNodeTypeMemset: {
        const cudaMemsetParams memset = memsetParams(p->memset);
        return cudaGraphAddMemsetNode(pGraphNode, graph, pDependencies, numDependencies, &memset);
    }
    case cudaGraphNodeTypeHost: {
        const cudaHostNodeParams host = hostParams(p->host);
        return cudaGraphAddHostNode(pGraphNode, graph, pDependencies, numDependencies, &host);
    }
    case cudaGraphNodeTypeGraph:
        return addChildGraph(pGraphNode, graph, pDependencies, numDependencies, p->graph);
    case cudaGraphNodeTypeEmpty:
        return cudaGraphAddEmptyNode(pGraphNode, graph, pDependencies, numDependencies);
    case cudaGraphNodeTypeWaitEvent:
        return cudaGraphAddEventWaitNode(pGraphNode, graph, pDependencies, numDependencies, p->eventWait.event);
    case cudaGraphNodeTypeEventRecord:
        return cudaGraphAddEventRecordNode(pGraphNode, graph, pDependencies, numDependencies, p->eventRecord.event);
    case cudaGraphNodeTypeMemAlloc:
        return addAllocation(pGraphNode, graph, pDependencies, numDependencies, &p->alloc);
    case cudaGraphNodeTypeMemFree:
        return cudaGraphAddMemFreeNode(pGraphNode, graph, pDependencies, numDependencies, p->free.dptr);
    case cudaGraphNodeTypeConditional:
        return addConditional(pGraphNode, graph, pDependencies, numDependencies, &p->conditional);
    case cudaGraphNodeTypeExtSemaphoreSignal:
    case cudaGraphNodeTypeExtSemaphoreWait:
        return fail(cudaErrorNotSupported);  // external semaphores need a GPU's driver
    // A type outside the enumeration's handled values is a bad argument, unlike the semaphore
    // types above, which are known but cannot be run here.
    default:
        return fail(cudaErrorInvalidValue);
    }
}

// A node's new parameters, in the graph (`exec` null) or in an instance. Memory and conditional
// nodes keep theirs, as on a GPU.
cudaError_t setParams(cudaGraphExec_t exec, cudaGraphNode_t node, cudaGraphNodeParams* p) {
    // The order matters: both pointers are tested before reservedZero and nodeType read through
    // them. A node cannot change its type: kernel parameters given for a memset node end here with
    // cudaErrorInvalidValue. Past this line p->type is the node's real type, so the switch reads
    // the right union member.
    if (node == nullptr || p == nullptr || !reservedZero(*p) || nodeType(node->work) != p->type)
        return fail(cudaErrorInvalidValue);
    switch (p->type) {
    case cudaGraphNodeTypeKernel: {
        const cudaKernelNodeParams kernel = kernelParams(p->kernel);
        // The same choice recurs in the cases below: with an instance only its copy of the node is
        // changed, without one the graph's node is.
        return exec ? cudaGraphExecKernelNodeSetParams(exec, node, &kernel)
                    : cudaGraphKernelNodeSetParams(node, &kernel);
    }
    case cudaGraphNodeTypeMemcpy: {
        if (!validCopyFlags(p->memcpy))
            return fail(cudaErrorInvalidValue);
        const cudaMemcpy3DParms* copy = &p->memcpy.copyParams;
        return exec ? cudaGraphExecMemcpyNodeSetParams(exec, node, copy) : cudaGraphMemcpyNodeSetParams(node, copy);
    }
    case cudaGraphNodeTypeMemset: {
        const cudaMemsetParams memset = memsetParams(p->memset);
        return exec ? cudaGraphExecMemsetNodeSetParams(exec, node, &memset)
                    : cudaGraphMemsetNodeSetParams(node, &memset);
    }
    case cudaGraphNodeTypeHost: {
        const cudaHostNodeParams host = hostParams(p->host);
        return exec ? cudaGraphExecHostNodeSetParams(exec, node, &host) : cudaGraphHostNodeSetParams(node, &host);
    }
    // A child graph can be replaced only in an instance. Just the graph pointer is used; the
    // ownership field is not read here.
    case cudaGraphNodeTypeGraph:
        if (exec != nullptr)
            return cudaGraphExecChildGraphNodeSetParams(exec, node, p->graph.graph);
        return fail(cudaErrorNotSupported);
    case cudaGraphNodeTypeWaitEvent:
        return exec ? cudaGraphExecEventWaitNodeSetEvent(exec, node, p->eventWait.event)
                    : cudaGraphEventWaitNodeSetEvent(node, p->eventWait.event);
    case cudaGraphNodeTypeEventRecord:
        return exec ? cudaGraphExecEventRecordNodeSetEvent(exec, node, p->eventRecord.event)
                    : cudaGraphEventRecordNodeSetEvent(node, p->eventRecord.event);
    // An empty node has no parameters, so there is nothing to store.
    case cudaGraphNodeTypeEmpty:
        return cudaSuccess;
    // The type already matched the node's, so this is a valid request for a node whose parameters
    // are fixed, such as an allocation, a free or a conditional; hence not cudaErrorInvalidValue.
    default:
        return fail(cudaErrorNotSupported);
    }
}

}  // namespace

cudaError_t cudaGraphAddNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                             const cudaGraphEdgeData* dependencyData, size_t numDependencies,
                             cudaGraphNodeParams* nodeParams) {
    return enterCall([&] {
        // The null test must come first, since reservedZero dereferences. Edge data is checked
        // here and goes no further: addNode and the calls it makes take plain dependencies.
        if (nodeParams == nullptr || !reservedZero(*nodeParams) || !defaultEdges(dependencyData, numDependencies))
            return fail(cudaErrorInvalidValue);
        return addNode(pGraphNode, graph, pDependencies, numDependencies, nodeParams);
    });
}

// The null instance tells setParams to change the node in the graph itself.
cudaError_t cudaGraphNodeSetParams(cudaGraphNode_t node, cudaGraphNodeParams* nodeParams) {
    return enterCall([&] { return setParams(nullptr, node, nodeParams); });
}

cudaError_t cudaGraphExecNodeSetParams(cudaGraphExec_t graphExec, cudaGraphNode_t node,
                                       cudaGraphNodeParams* nodeParams) {
    return enterCall([&] {
        // setParams takes a null instance to mean the graph, so without this test a null graphExec
        // would change the graph's own node and could report success.
        if (graphExec == nullptr)
            return fail(cudaErrorInvalidValue);
        return setParams(graphExec, node, nodeParams);
    });
}
