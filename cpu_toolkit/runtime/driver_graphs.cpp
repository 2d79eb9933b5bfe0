// The driver API's graphs, stream capture and user objects (cuda.h, driver_graphs.h) over the
// runtime's: the same objects, the parameters translated field by field, the runtime's answers in
// the driver's codes.
#include "driver.h"

using namespace cpu_runtime::detail;

namespace {

// The edge helpers below cast arrays instead of copying them, so element i must sit at the same
// offset in both types. The assertion checks the size only; the order of the fields has to be kept
// equal by hand.
static_assert(sizeof(CUgraphEdgeData) == sizeof(cudaGraphEdgeData), "the edges of both APIs are the same bytes");

// The result is a view of the caller's own array, not a copy, and is valid only as long as that
// array. A null array stays null, so callers can forward edge data without testing it first.
const cudaGraphEdgeData* runtimeEdges(const CUgraphEdgeData* edges) {
    return reinterpret_cast<const cudaGraphEdgeData*>(edges);
}

// The writable view, for the queries in which the runtime fills the caller's edge array: what it
// writes needs no translation back.
cudaGraphEdgeData* runtimeEdges(CUgraphEdgeData* edges) { return reinterpret_cast<cudaGraphEdgeData*>(edges); }

// The result code of the query is dropped. The null initialiser is what comes back if the query
// writes nothing, and ownContext then accepts a null context only.
CUcontext currentContext() {
    CUcontext current = nullptr;
    cuCtxGetCurrent(&current);
    return current;
}

// A node's context is the one context (null: the current one).
bool ownContext(CUcontext ctx) { return ctx == nullptr || ctx == currentContext(); }

// A kernel node's function is a kernel's address; a CUkernel of a library is not taken, as
// libraries hold code for a GPU.
template <typename KernelParams>
cudaError_t runtimeKernel(const KernelParams& p, cudaKernelNodeParams* kernel) {
    // A set `kern` is refused rather than ignored, as the caller would otherwise get a node for
    // another function than the one asked for. On refusal `*kernel` is not written, so callers
    // must test the error before they read it.
    if (p.kern != nullptr || !ownContext(p.ctx))
        return cudaErrorInvalidValue;
    *kernel = cudaKernelNodeParams{reinterpret_cast<void*>(p.func),
                                   dim3(p.gridDimX, p.gridDimY, p.gridDimZ),
                                   dim3(p.blockDimX, p.blockDimY, p.blockDimZ),
                                   p.sharedMemBytes,
                                   p.kernelParams,
                                   p.extra};
    return cudaSuccess;
}

// The reverse of runtimeKernel, with the three-part sizes spread out again: a gridDim of {4, 2, 1}
// becomes the fields 4, 2, 1. `kern` is null and the context is the current one, so parameters
// read here pass runtimeKernel's checks when they are handed back under the same context. The
// argument pointers are copied as pointers, not the arguments behind them.
CUDA_KERNEL_NODE_PARAMS driverKernel(const cudaKernelNodeParams& p) {
    return CUDA_KERNEL_NODE_PARAMS{reinterpret_cast<CUfunction>(p.func),
                                   p.gridDim.x,
                                   p.gridDim.y,
                                   p.gridDim.z,
                                   p.blockDim.x,
                                   p.blockDim.y,
                                   p.blockDim.z,
                                   p.sharedMemBytes,
                                   p.kernelParams,
                                   p.extra,
                                   nullptr,
                                   currentContext()};
}

// Serves both the memset node's own struct and the memset member of the generic parameters, which
// share these field names. The context is not looked at here, because only the generic form
// carries one; each caller has to check it with ownContext. The initialiser is positional, so its
// order must follow cudaMemsetParams.
template <typename MemsetParams>
cudaMemsetParams runtimeMemset(const MemsetParams& p) {
    return cudaMemsetParams{address(p.dst), p.pitch, p.value, p.elementSize, p.width, p.height};
}

// The generic node parameters of both APIs: the same types, numbered alike, and the same fields
// but for the addresses and contexts. Copies and allocations take the runtime's calls here.
cudaError_t runtimeParams(const CUgraphNodeParams& p, cudaGraphNodeParams* params) {
    *params = cudaGraphNodeParams{};
    // The cast goes by number, so it holds only while both enumerations give a node type the same
    // value. The type is set before the switch, and so is also present when a case below returns
    // an error; withRuntimeParams stops at that error and never passes such parameters on.
    params->type = cudaGraphNodeType(p.type);
    switch (p.type) {
    case CU_GRAPH_NODE_TYPE_KERNEL: {
        cudaKernelNodeParams kernel;
        // `kernel` is uninitialised until runtimeKernel succeeds, so the error has to end the case
        // before the fields are copied below.
        if (const cudaError_t error = runtimeKernel(p.kernel, &kernel))
            return error;
        // The generic form has its own struct for kernels, so the checked and converted fields are
        // moved over one by one, in the order of that struct.
        params->kernel = cudaKernelNodeParamsV2{kernel.func,           kernel.gridDim,      kernel.blockDim,
                                                kernel.sharedMemBytes, kernel.kernelParams, kernel.extra};
        return cudaSuccess;
    }
    case CU_GRAPH_NODE_TYPE_MEMSET: {
        // runtimeMemset does not see the context, so a foreign one has to be refused here, before
        // anything is converted.
        if (!ownContext(p.memset.ctx))
            return cudaErrorInvalidValue;
        const cudaMemsetParams memset = runtimeMemset(p.memset);
        params->memset =
            cudaMemsetParamsV2{memset.dst, memset.pitch, memset.value, memset.elementSize, memset.width, memset.height};
        return cudaSuccess;
    }
    case CU_GRAPH_NODE_TYPE_HOST:
        // The function and its argument go over unchanged; the runtime will call the very pointer
        // the caller gave.
        params->host = cudaHostNodeParamsV2{p.host.fn, p.host.userData};
        return cudaSuccess;
    case CU_GRAPH_NODE_TYPE_GRAPH:
        // The child graph's handle is the same type in both APIs. Only the ownership is an
        // enumeration of its own, and it is converted by number.
        params->graph = cudaChildGraphNodeParams{p.graph.graph, cudaGraphChildGraphNodeOwnership(p.graph.ownership)};
        return cudaSuccess;
    // An empty node has nothing but its type, which is already set above.
    case CU_GRAPH_NODE_TYPE_EMPTY:
        return cudaSuccess;
    case CU_GRAPH_NODE_TYPE_WAIT_EVENT:
        // Event handles are one type in both APIs, so they are assigned without a cast here and in
        // the record case.
        params->eventWait.event = p.eventWait.event;
        return cudaSuccess;
    case CU_GRAPH_NODE_TYPE_EVENT_RECORD:
        params->eventRecord.event = p.eventRecord.event;
        return cudaSuccess;
    case CU_GRAPH_NODE_TYPE_MEM_FREE:
        // The driver gives the allocation as an integer address while the runtime wants a pointer;
        // address() makes the one from the other.
        params->free.dptr = address(p.free.dptr);
        return cudaSuccess;
    case CU_GRAPH_NODE_TYPE_CONDITIONAL:
        if (!ownContext(p.conditional.ctx))
            return cudaErrorInvalidValue;
        // The last field, the array of body graphs, is an output and goes in as null.
        // withRuntimeParams carries what the runtime's call leaves there back to the caller, so a
        // conditional node needs that step after this one.
        params->conditional = cudaConditionalNodeParams{
            p.conditional.handle, cudaGraphConditionalNodeType(p.conditional.type), p.conditional.size, nullptr};
        return cudaSuccess;
    // Any type without a case ends here, copies and allocations among them, so the caller gets an
    // error instead of a node with its fields left zero. A newly supported type needs its own
    // case, and a write-back in withRuntimeParams if it has outputs.
    default:
        return cudaErrorNotSupported;
    }
}

// Makes `call` with the runtime's form of a kernel node's parameters.
template <typename Call>
CUresult withRuntimeKernel(const CUDA_KERNEL_NODE_PARAMS* nodeParams, Call call) {
    // The converted parameters live in this lambda's frame, so `call` gets a pointer that is valid
    // only until it returns and must not be kept.
    return inContext([&] {
        cudaKernelNodeParams kernel;
        // The null test has to come first, as runtimeKernel takes the parameters by reference.
        if (nodeParams == nullptr)
            return cudaErrorInvalidValue;
        // A refused conversion ends here, so `call` never sees the uninitialised `kernel`.
        if (const cudaError_t error = runtimeKernel(*nodeParams, &kernel))
            return error;
        return call(&kernel);
    });
}

// The same for a memset node's, of the context `ctx`.
template <typename Call>
CUresult withRuntimeMemset(const CUDA_MEMSET_NODE_PARAMS* nodeParams, CUcontext ctx, Call call) {
    return inContext([&] {
        // The struct of a memset node has no context field, which is why the context comes as an
        // argument of its own. Functions whose signature has none pass null, and ownContext takes
        // that as the current one.
        if (nodeParams == nullptr || !ownContext(ctx))
            return cudaErrorInvalidValue;
        const cudaMemsetParams memset = runtimeMemset(*nodeParams);
        return call(&memset);
    });
}

// The same for a memcpy node's, of the context `ctx`.
template <typename Call>
CUresult withRuntimeCopy(const CUDA_MEMCPY3D* copy, CUcontext ctx, Call call) {
    // Unlike its two neighbours this helper does its steps outside inContext: runtimeCopyOf
    // answers in the driver's codes, while the lambdas given to inContext return the runtime's.
    // The initialisation test goes first, so its error is reported ahead of that of a bad
    // argument.
    if (const CUresult r = initialisedFor(true))
        return r;
    if (copy == nullptr || !ownContext(ctx))
        return CUDA_ERROR_INVALID_VALUE;
    cudaMemcpy3DParms p;
    // `p` is uninitialised until this succeeds. A failure is already a driver code and is returned
    // as it is, without passing through the translation that the runtime's answers need.
    if (const CUresult r = runtimeCopyOf(*copy, &p))
        return r;
    // From here on the error is the runtime's, so only this last step goes through the translating
    // wrapper.
    return throughRuntime([&] { return call(&p); });
}

// Makes `call` with the runtime's form of the generic parameters, and gives a conditional node's
// bodies back.
template <typename Call>
CUresult withRuntimeParams(CUgraphNodeParams* nodeParams, Call call) {
    // The parameters are not const because a conditional node has an output among them. If they
    // are null or refused by runtimeParams, the lambda returns before `call` and leaves the
    // caller's struct as it was.
    return inContext([&] {
        cudaGraphNodeParams params{};
        if (nodeParams == nullptr)
            return cudaErrorInvalidValue;
        if (const cudaError_t error = runtimeParams(*nodeParams, &params))
            return error;
        const cudaError_t error = call(&params);
        // The node parameters keep the fields of the different types in one union, so this write
        // must be limited to conditional nodes; for a kernel node it would overwrite parts of the
        // kernel's own fields. It is done whether or not `call` succeeded: if the call wrote no
        // bodies, the caller gets the null that runtimeParams put there.
        if (nodeParams->type == CU_GRAPH_NODE_TYPE_CONDITIONAL)
            nodeParams->conditional.phGraph_out = params.conditional.phGraph_out;
        return error;
    });
}

}  // namespace

extern "C" {

CUresult cuStreamBeginCapture_v2(CUstream hStream, CUstreamCaptureMode mode) {
    // The stream is the same handle in both APIs and only the mode is converted, by number.
    return inContext([&] { return cudaStreamBeginCapture(hStream, cudaStreamCaptureMode(mode)); });
}

CUresult cuStreamBeginCaptureToGraph(CUstream hStream, CUgraph hGraph, const CUgraphNode* dependencies,
                                     const CUgraphEdgeData* dependencyData, size_t numDependencies,
                                     CUstreamCaptureMode mode) {
    return inContext([&] {
        // The edge data may be null, as runtimeEdges keeps a null and the runtime then decides
        // what it means. Nodes, graph and count go through unconverted.
        return cudaStreamBeginCaptureToGraph(hStream, hGraph, dependencies, runtimeEdges(dependencyData),
                                             numDependencies, cudaStreamCaptureMode(mode));
    });
}

CUresult cuStreamEndCapture(CUstream hStream, CUgraph* phGraph) {
    return inContext([&] { return cudaStreamEndCapture(hStream, phGraph); });
}

CUresult cuStreamIsCapturing(CUstream hStream, CUstreamCaptureStatus* captureStatus) {
    // Only the status is asked for; the nulls turn off the other outputs. A null `captureStatus`
    // is refused by the function called, so it needs no test here.
    return cuStreamGetCaptureInfo_v3(hStream, captureStatus, nullptr, nullptr, nullptr, nullptr, nullptr);
}

CUresult cuStreamGetCaptureInfo_v3(CUstream hStream, CUstreamCaptureStatus* captureStatus_out, uint64_t* id_out,
                                   CUgraph* graph_out, const CUgraphNode** dependencies_out,
                                   const CUgraphEdgeData** edgeData_out, size_t* numDependencies_out) {
    return inContext([&] {
        // The status is the one output that must be given, because it is written below without
        // another test. The others may be null and are handed to the runtime as they are, except
        // for the id.
        if (captureStatus_out == nullptr)
            return cudaErrorInvalidValue;
        cudaStreamCaptureStatus status;
        unsigned long long id = 0;
        // The id goes through a local, since a uint64_t pointer need not be an unsigned long long
        // pointer on every platform. The edge data is an array pointer to be filled in, one level
        // deeper than runtimeEdges handles, hence the separate cast.
        const cudaError_t error =
            cudaStreamGetCaptureInfo(hStream, &status, &id, graph_out, dependencies_out,
                                     reinterpret_cast<const cudaGraphEdgeData**>(edgeData_out), numDependencies_out);
        *captureStatus_out = CUstreamCaptureStatus(status);
        // The id is handed over only if the query succeeded and the stream has a capture. For a
        // stream that is not capturing, the status is written and `*id_out` keeps whatever value
        // the caller had in it.
        if (id_out != nullptr && error == cudaSuccess && status != cudaStreamCaptureStatusNone)
            *id_out = id;
        return error;
    });
}

CUresult cuStreamUpdateCaptureDependencies_v2(CUstream hStream, CUgraphNode* dependencies,
                                              const CUgraphEdgeData* dependencyData, size_t numDependencies,
                                              unsigned int flags) {
    return inContext([&] {
        // The flags are forwarded without conversion, so they rely on both APIs giving each flag
        // the same value.
        return cudaStreamUpdateCaptureDependencies(hStream, dependencies, runtimeEdges(dependencyData), numDependencies,
                                                   flags);
    });
}

CUresult cuThreadExchangeStreamCaptureMode(CUstreamCaptureMode* mode) {
    return inContext([&] {
        if (mode == nullptr)
            return cudaErrorInvalidValue;
        // `mode` is both input and output: the wanted mode goes in and the one it replaced comes
        // out. If the runtime fails without touching `exchanged`, the write-back just restores the
        // value the caller passed.
        cudaStreamCaptureMode exchanged = cudaStreamCaptureMode(*mode);
        const cudaError_t error = cudaThreadExchangeStreamCaptureMode(&exchanged);
        *mode = CUstreamCaptureMode(exchanged);
        return error;
    });
}

CUresult cuGraphCreate(CUgraph* phGraph, unsigned int flags) {
    return inContext([&] { return cudaGraphCreate(phGraph, flags); });
}

CUresult cuGraphDestroy(CUgraph hGraph) {
    return inContext([&] { return cudaGraphDestroy(hGraph); });
}

CUresult cuGraphClone(CUgraph* phGraphClone, CUgraph originalGraph) {
    return inContext([&] { return cudaGraphClone(phGraphClone, originalGraph); });
}

CUresult cuGraphNodeFindInClone(CUgraphNode* phNode, CUgraphNode hOriginalNode, CUgraph hClonedGraph) {
    return inContext([&] { return cudaGraphNodeFindInClone(phNode, hOriginalNode, hClonedGraph); });
}

CUresult cuGraphAddKernelNode_v2(CUgraphNode* phGraphNode, CUgraph hGraph, const CUgraphNode* dependencies,
                                 size_t numDependencies, const CUDA_KERNEL_NODE_PARAMS* nodeParams) {
    // The helper checks the node parameters before this lambda runs, so a bad kernel is reported
    // before the runtime looks at the graph or the dependencies.
    return withRuntimeKernel(nodeParams, [&](const cudaKernelNodeParams* kernel) {
        return cudaGraphAddKernelNode(phGraphNode, hGraph, dependencies, numDependencies, kernel);
    });
}

CUresult cuGraphKernelNodeGetParams_v2(CUgraphNode hNode, CUDA_KERNEL_NODE_PARAMS* nodeParams) {
    return inContext([&] {
        cudaKernelNodeParams kernel;
        // A null `nodeParams` is passed on as null, which leaves it to the runtime to refuse. The
        // write below happens on success only, so it depends on that refusal; the other queries of
        // this shape follow the same rule.
        const cudaError_t error = cudaGraphKernelNodeGetParams(hNode, nodeParams == nullptr ? nullptr : &kernel);
        // After a failure `kernel` may still be uninitialised, so it is translated only on success
        // and the caller's struct otherwise stays untouched.
        if (error == cudaSuccess)
            *nodeParams = driverKernel(kernel);
        return error;
    });
}

CUresult cuGraphKernelNodeSetParams_v2(CUgraphNode hNode, const CUDA_KERNEL_NODE_PARAMS* nodeParams) {
    // The context inside the parameters is checked as well. Parameters read with
    // cuGraphKernelNodeGetParams_v2 can be changed and given back, as they carry the context that
    // was current then.
    return withRuntimeKernel(
        nodeParams, [&](const cudaKernelNodeParams* kernel) { return cudaGraphKernelNodeSetParams(hNode, kernel); });
}

CUresult cuGraphAddMemcpyNode(CUgraphNode* phGraphNode, CUgraph hGraph, const CUgraphNode* dependencies,
                              size_t numDependencies, const CUDA_MEMCPY3D* copyParams, CUcontext ctx) {
    // CUDA_MEMCPY3D has no context field, so the node's context is handed to the helper beside it.
    return withRuntimeCopy(copyParams, ctx, [&](const cudaMemcpy3DParms* copy) {
        return cudaGraphAddMemcpyNode(phGraphNode, hGraph, dependencies, numDependencies, copy);
    });
}

CUresult cuGraphMemcpyNodeGetParams(CUgraphNode hNode, CUDA_MEMCPY3D* nodeParams) {
    return inContext([&] {
        cudaMemcpy3DParms copy;
        // As with kernels, `copy` is filled only by a successful query, and a null output is left
        // for the runtime to answer.
        const cudaError_t error = cudaGraphMemcpyNodeGetParams(hNode, nodeParams == nullptr ? nullptr : &copy);
        if (error == cudaSuccess)
            *nodeParams = driverCopyOf(copy);
        return error;
    });
}

CUresult cuGraphMemcpyNodeSetParams(CUgraphNode hNode, const CUDA_MEMCPY3D* nodeParams) {
    // This signature has no context; the null stands for the current one and passes the helper's
    // check.
    return withRuntimeCopy(nodeParams, nullptr, [&](const cudaMemcpy3DParms* copy) {
        return cudaGraphMemcpyNodeSetParams(hNode, copy);
    });
}

CUresult cuGraphExecMemcpyNodeSetParams(CUgraphExec hGraphExec, CUgraphNode hNode, const CUDA_MEMCPY3D* copyParams,
                                        CUcontext ctx) {
    // Changes the copy inside an instantiated graph. `hNode` still names the node of the graph it
    // was made from, and the copy is converted just as for a new node.
    return withRuntimeCopy(copyParams, ctx, [&](const cudaMemcpy3DParms* copy) {
        return cudaGraphExecMemcpyNodeSetParams(hGraphExec, hNode, copy);
    });
}

CUresult cuGraphAddMemsetNode(CUgraphNode* phGraphNode, CUgraph hGraph, const CUgraphNode* dependencies,
                              size_t numDependencies, const CUDA_MEMSET_NODE_PARAMS* memsetParams, CUcontext ctx) {
    // The context is checked in the helper and then dropped: the runtime's call has no parameter
    // for it.
    return withRuntimeMemset(memsetParams, ctx, [&](const cudaMemsetParams* memset) {
        return cudaGraphAddMemsetNode(phGraphNode, hGraph, dependencies, numDependencies, memset);
    });
}

CUresult cuGraphMemsetNodeGetParams(CUgraphNode hNode, CUDA_MEMSET_NODE_PARAMS* nodeParams) {
    return inContext([&] {
        cudaMemsetParams memset;
        const cudaError_t error = cudaGraphMemsetNodeGetParams(hNode, nodeParams == nullptr ? nullptr : &memset);
        // The reverse of runtimeMemset: the pointer becomes an integer address again and the other
        // fields keep their order, which the positional initialiser depends on.
        if (error == cudaSuccess)
            *nodeParams = CUDA_MEMSET_NODE_PARAMS{deviceAddress(memset.dst), memset.pitch, memset.value,
                                                  memset.elementSize,        memset.width, memset.height};
        return error;
    });
}

CUresult cuGraphMemsetNodeSetParams(CUgraphNode hNode, const CUDA_MEMSET_NODE_PARAMS* nodeParams) {
    // Null again means the current context, as the signature offers none.
    return withRuntimeMemset(nodeParams, nullptr, [&](const cudaMemsetParams* memset) {
        return cudaGraphMemsetNodeSetParams(hNode, memset);
    });
}

// The host nodes' parameters of both APIs are the same fields.
CUresult cuGraphAddHostNode(CUgraphNode* phGraphNode, CUgraph hGraph, const CUgraphNode* dependencies,
                            size_t numDependencies, const CUDA_HOST_NODE_PARAMS* nodeParams) {
    // The caller's struct is viewed as the runtime's and not copied, which holds as long as both
    // keep the function first and its argument second. A null pointer stays null through the cast,
    // so here the runtime answers for it, where the kernel and memset helpers refuse it
    // themselves.
    return inContext([&] {
        return cudaGraphAddHostNode(phGraphNode, hGraph, dependencies, numDependencies,
                                    reinterpret_cast<const cudaHostNodeParams*>(nodeParams));
    });
}

CUresult cuGraphHostNodeGetParams(CUgraphNode hNode, CUDA_HOST_NODE_PARAMS* nodeParams) {
    // The runtime writes right into the caller's struct through the cast, so there is no local and
    // no copy back on success.
    return inContext(
        [&] { return cudaGraphHostNodeGetParams(hNode, reinterpret_cast<cudaHostNodeParams*>(nodeParams)); });
}

CUresult cuGraphHostNodeSetParams(CUgraphNode hNode, const CUDA_HOST_NODE_PARAMS* nodeParams) {
    return inContext(
        [&] { return cudaGraphHostNodeSetParams(hNode, reinterpret_cast<const cudaHostNodeParams*>(nodeParams)); });
}

CUresult cuGraphAddChildGraphNode(CUgraphNode* phGraphNode, CUgraph hGraph, const CUgraphNode* dependencies,
                                  size_t numDependencies, CUgraph childGraph) {
    return inContext(
        [&] { return cudaGraphAddChildGraphNode(phGraphNode, hGraph, dependencies, numDependencies, childGraph); });
}

CUresult cuGraphChildGraphNodeGetGraph(CUgraphNode hNode, CUgraph* phGraph) {
    return inContext([&] { return cudaGraphChildGraphNodeGetGraph(hNode, phGraph); });
}

CUresult cuGraphAddEmptyNode(CUgraphNode* phGraphNode, CUgraph hGraph, const CUgraphNode* dependencies,
                             size_t numDependencies) {
    return inContext([&] { return cudaGraphAddEmptyNode(phGraphNode, hGraph, dependencies, numDependencies); });
}

CUresult cuGraphAddEventRecordNode(CUgraphNode* phGraphNode, CUgraph hGraph, const CUgraphNode* dependencies,
                                   size_t numDependencies, CUevent event) {
    return inContext(
        [&] { return cudaGraphAddEventRecordNode(phGraphNode, hGraph, dependencies, numDependencies, event); });
}

CUresult cuGraphEventRecordNodeGetEvent(CUgraphNode hNode, CUevent* event_out) {
    return inContext([&] { return cudaGraphEventRecordNodeGetEvent(hNode, event_out); });
}

CUresult cuGraphEventRecordNodeSetEvent(CUgraphNode hNode, CUevent event) {
    return inContext([&] { return cudaGraphEventRecordNodeSetEvent(hNode, event); });
}

CUresult cuGraphAddEventWaitNode(CUgraphNode* phGraphNode, CUgraph hGraph, const CUgraphNode* dependencies,
                                 size_t numDependencies, CUevent event) {
    return inContext(
        [&] { return cudaGraphAddEventWaitNode(phGraphNode, hGraph, dependencies, numDependencies, event); });
}

CUresult cuGraphEventWaitNodeGetEvent(CUgraphNode hNode, CUevent* event_out) {
    return inContext([&] { return cudaGraphEventWaitNodeGetEvent(hNode, event_out); });
}

CUresult cuGraphEventWaitNodeSetEvent(CUgraphNode hNode, CUevent event) {
    return inContext([&] { return cudaGraphEventWaitNodeSetEvent(hNode, event); });
}

CUresult cuGraphAddMemFreeNode(CUgraphNode* phGraphNode, CUgraph hGraph, const CUgraphNode* dependencies,
                               size_t numDependencies, CUdeviceptr dptr) {
    // Only the address needs converting, from the driver's integer to the runtime's pointer.
    return inContext(
        [&] { return cudaGraphAddMemFreeNode(phGraphNode, hGraph, dependencies, numDependencies, address(dptr)); });
}

CUresult cuGraphMemFreeNodeGetParams(CUgraphNode hNode, CUdeviceptr* dptr_out) {
    return inContext([&] {
        void* dptr = nullptr;
        // The runtime returns the address through a pointer to a pointer, whose type the driver's
        // output does not have, so it is received in a local and converted on success.
        const cudaError_t error = cudaGraphMemFreeNodeGetParams(hNode, dptr_out == nullptr ? nullptr : &dptr);
        if (error == cudaSuccess)
            *dptr_out = deviceAddress(dptr);
        return error;
    });
}

CUresult cuGraphAddNode_v2(CUgraphNode* phGraphNode, CUgraph hGraph, const CUgraphNode* dependencies,
                           const CUgraphEdgeData* dependencyData, size_t numDependencies,
                           CUgraphNodeParams* nodeParams) {
    // The node types open to this call are those with a case in runtimeParams; for others the
    // runtime is not reached and no node is added. For a conditional node, the caller finds the
    // body graphs in `nodeParams` afterwards.
    return withRuntimeParams(nodeParams, [&](cudaGraphNodeParams* params) {
        return cudaGraphAddNode(phGraphNode, hGraph, dependencies, runtimeEdges(dependencyData), numDependencies,
                                params);
    });
}

CUresult cuGraphNodeSetParams(CUgraphNode hNode, CUgraphNodeParams* nodeParams) {
    // The helper's write-back applies here too: for a conditional node, the caller's body array
    // pointer is replaced by what the runtime's call left in its parameters.
    return withRuntimeParams(nodeParams,
                             [&](cudaGraphNodeParams* params) { return cudaGraphNodeSetParams(hNode, params); });
}

CUresult cuGraphConditionalHandleCreate(CUgraphConditionalHandle* pHandle_out, CUgraph hGraph, CUcontext ctx,
                                        unsigned int defaultLaunchValue, unsigned int flags) {
    return inContext([&] {
        // Both tests are made here, as the runtime's call has no context parameter and is always
        // given a valid address for the handle.
        if (pHandle_out == nullptr || !ownContext(ctx))
            return cudaErrorInvalidValue;
        // The local starts at 0 and is copied out whatever the result, so a call that fails
        // without writing a handle leaves the caller with 0 and not with an old value.
        cudaGraphConditionalHandle handle = 0;
        const cudaError_t error = cudaGraphConditionalHandleCreate(&handle, hGraph, defaultLaunchValue, flags);
        *pHandle_out = handle;
        return error;
    });
}

CUresult cuGraphNodeGetType(CUgraphNode hNode, CUgraphNodeType* type) {
    return inContext([&] {
        cudaGraphNodeType runtimeType;
        // The type is received in the runtime's enumeration and converted by number, on success
        // only, since `runtimeType` has no value before that.
        const cudaError_t error = cudaGraphNodeGetType(hNode, type == nullptr ? nullptr : &runtimeType);
        if (error == cudaSuccess)
            *type = CUgraphNodeType(runtimeType);
        return error;
    });
}

CUresult cuGraphGetNodes(CUgraph hGraph, CUgraphNode* nodes, size_t* numNodes) {
    return inContext([&] { return cudaGraphGetNodes(hGraph, nodes, numNodes); });
}

CUresult cuGraphGetRootNodes(CUgraph hGraph, CUgraphNode* rootNodes, size_t* numRootNodes) {
    return inContext([&] { return cudaGraphGetRootNodes(hGraph, rootNodes, numRootNodes); });
}

CUresult cuGraphGetEdges_v2(CUgraph hGraph, CUgraphNode* from, CUgraphNode* to, CUgraphEdgeData* edgeData,
                            size_t* numEdges) {
    // Nodes and edges are written by the runtime straight into the caller's arrays. A null edge
    // array stays null, so whether the edge data may be left out is for the runtime to say.
    return inContext([&] { return cudaGraphGetEdges(hGraph, from, to, runtimeEdges(edgeData), numEdges); });
}

CUresult cuGraphNodeGetDependencies_v2(CUgraphNode hNode, CUgraphNode* dependencies, CUgraphEdgeData* edgeData,
                                       size_t* numDependencies) {
    return inContext(
        [&] { return cudaGraphNodeGetDependencies(hNode, dependencies, runtimeEdges(edgeData), numDependencies); });
}

CUresult cuGraphNodeGetDependentNodes_v2(CUgraphNode hNode, CUgraphNode* dependentNodes, CUgraphEdgeData* edgeData,
                                         size_t* numDependentNodes) {
    return inContext([&] {
        return cudaGraphNodeGetDependentNodes(hNode, dependentNodes, runtimeEdges(edgeData), numDependentNodes);
    });
}

CUresult cuGraphAddDependencies_v2(CUgraph hGraph, const CUgraphNode* from, const CUgraphNode* to,
                                   const CUgraphEdgeData* edgeData, size_t numDependencies) {
    // `from` and `to` are read in pairs with the edge data: entry i of all three describes one
    // edge, and `numDependencies` counts the entries.
    return inContext(
        [&] { return cudaGraphAddDependencies(hGraph, from, to, runtimeEdges(edgeData), numDependencies); });
}

CUresult cuGraphRemoveDependencies_v2(CUgraph hGraph, const CUgraphNode* from, const CUgraphNode* to,
                                      const CUgraphEdgeData* edgeData, size_t numDependencies) {
    return inContext(
        [&] { return cudaGraphRemoveDependencies(hGraph, from, to, runtimeEdges(edgeData), numDependencies); });
}

CUresult cuGraphDestroyNode(CUgraphNode hNode) {
    return inContext([&] { return cudaGraphDestroyNode(hNode); });
}

CUresult cuGraphDebugDotPrint(CUgraph hGraph, const char* path, unsigned int flags) {
    return inContext([&] { return cudaGraphDebugDotPrint(hGraph, path, flags); });
}

CUresult cuGraphInstantiateWithFlags(CUgraphExec* phGraphExec, CUgraph hGraph, unsigned long long flags) {
    return inContext([&] { return cudaGraphInstantiateWithFlags(phGraphExec, hGraph, flags); });
}

CUresult cuGraphInstantiateWithParams(CUgraphExec* phGraphExec, CUgraph hGraph,
                                      CUDA_GRAPH_INSTANTIATE_PARAMS* instantiateParams) {
    return inContext([&] {
        // Null must be refused here, because the struct is read in the next step and written after
        // the call.
        if (instantiateParams == nullptr)
            return cudaErrorInvalidValue;
        // The two outputs start as "no node" and "error". If the runtime returns early without
        // filling them, the caller therefore reads a failed instantiation and not a success.
        cudaGraphInstantiateParams params{instantiateParams->flags, instantiateParams->hUploadStream, nullptr,
                                          cudaGraphInstantiateError};
        const cudaError_t error = cudaGraphInstantiateWithParams(phGraphExec, hGraph, &params);
        // The outputs are copied back before the error is returned and without testing it, as the
        // node at fault and the reason matter most when the instantiation fails.
        instantiateParams->hErrNode_out = params.errNode_out;
        instantiateParams->result_out = CUgraphInstantiateResult(params.result_out);
        return error;
    });
}

CUresult cuGraphExecGetFlags(CUgraphExec hGraphExec, uint64_t* flags) {
    return inContext([&] {
        // The flags take a local because the runtime writes an unsigned long long, and the
        // caller's uint64_t may be a different type of the same width.
        unsigned long long runtimeFlags = 0;
        const cudaError_t error = cudaGraphExecGetFlags(hGraphExec, flags == nullptr ? nullptr : &runtimeFlags);
        if (error == cudaSuccess)
            *flags = runtimeFlags;
        return error;
    });
}

CUresult cuGraphUpload(CUgraphExec hGraphExec, CUstream hStream) {
    return inContext([&] { return cudaGraphUpload(hGraphExec, hStream); });
}

CUresult cuGraphLaunch(CUgraphExec hGraphExec, CUstream hStream) {
    return inContext([&] { return cudaGraphLaunch(hGraphExec, hStream); });
}

CUresult cuGraphExecDestroy(CUgraphExec hGraphExec) {
    return inContext([&] { return cudaGraphExecDestroy(hGraphExec); });
}

CUresult cuGraphExecUpdate_v2(CUgraphExec hGraphExec, CUgraph hGraph, CUgraphExecUpdateResultInfo* resultInfo) {
    return inContext([&] {
        // The runtime always gets a real struct, so the caller may pass null if only the result
        // code is wanted. It starts zeroed, so its node handles are null unless the runtime sets
        // them.
        cudaGraphExecUpdateResultInfo info{};
        const cudaError_t error = cudaGraphExecUpdate(hGraphExec, hGraph, &info);
        // Filled in on failure as well, since that is when the caller needs to know which node
        // kept the update from being made.
        if (resultInfo != nullptr)
            *resultInfo =
                CUgraphExecUpdateResultInfo{CUgraphExecUpdateResult(info.result), info.errorNode, info.errorFromNode};
        return error;
    });
}

CUresult cuGraphExecKernelNodeSetParams_v2(CUgraphExec hGraphExec, CUgraphNode hNode,
                                           const CUDA_KERNEL_NODE_PARAMS* nodeParams) {
    // Goes through the same check and conversion as a new kernel node, so `kern` and a foreign
    // context are refused here too.
    return withRuntimeKernel(nodeParams, [&](const cudaKernelNodeParams* kernel) {
        return cudaGraphExecKernelNodeSetParams(hGraphExec, hNode, kernel);
    });
}

CUresult cuGraphExecMemsetNodeSetParams(CUgraphExec hGraphExec, CUgraphNode hNode,
                                        const CUDA_MEMSET_NODE_PARAMS* memsetParams, CUcontext ctx) {
    // The executable graph's form does take a context, and it has to be null or the current one.
    return withRuntimeMemset(memsetParams, ctx, [&](const cudaMemsetParams* memset) {
        return cudaGraphExecMemsetNodeSetParams(hGraphExec, hNode, memset);
    });
}

CUresult cuGraphExecHostNodeSetParams(CUgraphExec hGraphExec, CUgraphNode hNode,
                                      const CUDA_HOST_NODE_PARAMS* nodeParams) {
    return inContext([&] {
        // The same cast as for the other host node calls, with the same demand on the layout of
        // both structs.
        return cudaGraphExecHostNodeSetParams(hGraphExec, hNode,
                                              reinterpret_cast<const cudaHostNodeParams*>(nodeParams));
    });
}

CUresult cuGraphExecChildGraphNodeSetParams(CUgraphExec hGraphExec, CUgraphNode hNode, CUgraph childGraph) {
    return inContext([&] { return cudaGraphExecChildGraphNodeSetParams(hGraphExec, hNode, childGraph); });
}

CUresult cuGraphExecEventRecordNodeSetEvent(CUgraphExec hGraphExec, CUgraphNode hNode, CUevent event) {
    return inContext([&] { return cudaGraphExecEventRecordNodeSetEvent(hGraphExec, hNode, event); });
}

CUresult cuGraphExecEventWaitNodeSetEvent(CUgraphExec hGraphExec, CUgraphNode hNode, CUevent event) {
    return inContext([&] { return cudaGraphExecEventWaitNodeSetEvent(hGraphExec, hNode, event); });
}

CUresult cuGraphExecNodeSetParams(CUgraphExec hGraphExec, CUgraphNode hNode, CUgraphNodeParams* nodeParams) {
    // Conditional nodes get their body array pointer written back here as well, which is why
    // `nodeParams` is not const.
    return withRuntimeParams(
        nodeParams, [&](cudaGraphNodeParams* params) { return cudaGraphExecNodeSetParams(hGraphExec, hNode, params); });
}

CUresult cuGraphNodeSetEnabled(CUgraphExec hGraphExec, CUgraphNode hNode, unsigned int isEnabled) {
    return inContext([&] { return cudaGraphNodeSetEnabled(hGraphExec, hNode, isEnabled); });
}

CUresult cuGraphNodeGetEnabled(CUgraphExec hGraphExec, CUgraphNode hNode, unsigned int* isEnabled) {
    return inContext([&] { return cudaGraphNodeGetEnabled(hGraphExec, hNode, isEnabled); });
}

CUresult cuDeviceGraphMemTrim(CUdevice device) {
    // A CUdevice is a plain device number, so it can be given to the runtime without conversion.
    return inContext([&] { return cudaDeviceGraphMemTrim(device); });
}

CUresult cuDeviceGetGraphMemAttribute(CUdevice device, CUgraphMem_attribute attr, void* value) {
    // The attribute is converted by number. `value` is untyped and goes on unchecked, so the
    // caller must supply storage of the type that the attribute calls for.
    return inContext([&] { return cudaDeviceGetGraphMemAttribute(device, cudaGraphMemAttributeType(attr), value); });
}

CUresult cuDeviceSetGraphMemAttribute(CUdevice device, CUgraphMem_attribute attr, void* value) {
    return inContext([&] { return cudaDeviceSetGraphMemAttribute(device, cudaGraphMemAttributeType(attr), value); });
}

CUresult cuUserObjectCreate(CUuserObject* object_out, void* ptr, void (*destroy)(void* userData),
                            unsigned int initialRefcount, unsigned int flags) {
    // The destructor and its argument reach the runtime as they are, and the reference counts are
    // kept there: nothing in this layer holds a reference of its own.
    return inContext([&] { return cudaUserObjectCreate(object_out, ptr, destroy, initialRefcount, flags); });
}

CUresult cuUserObjectRetain(CUuserObject object, unsigned int count) {
    return inContext([&] { return cudaUserObjectRetain(object, count); });
}

CUresult cuUserObjectRelease(CUuserObject object, unsigned int count) {
    return inContext([&] { return cudaUserObjectRelease(object, count); });
}

CUresult cuGraphRetainUserObject(CUgraph graph, CUuserObject object, unsigned int count, unsigned int flags) {
    // The flags pass unconverted and have to mean the same in both APIs.
    return inContext([&] { return cudaGraphRetainUserObject(graph, object, count, flags); });
}

CUresult cuGraphReleaseUserObject(CUgraph graph, CUuserObject object, unsigned int count) {
    return inContext([&] { return cudaGraphReleaseUserObject(graph, object, count); });
}

}  // extern "C"
