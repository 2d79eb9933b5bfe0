// Private header of graphs (graphs.cpp) and stream capture (stream_capture.cpp): what a graph and
// its nodes hold, and what a capturing stream adds to one.
#pragma once

#include "runtime.h"

#include <memory>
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

// What a node does, in the order of cudaGraphNodeType: a node's type is the alternative's index.
using NodeWork = std::variant<KernelWork, cudaMemcpy3DParms, cudaMemsetParams, cudaHostNodeParams, ChildGraph,
                              EmptyWork, EventWait, EventRecord>;

}  // namespace detail
}  // namespace cpu_runtime

struct CUgraphNode_st {
    CUgraph_st* graph;  // which owns the node
    cpu_runtime::detail::NodeWork work;
    std::vector<CUgraphNode_st*> dependencies;
    std::vector<CUgraphNode_st*> dependents;
};

struct CUgraph_st {
    std::vector<std::unique_ptr<CUgraphNode_st>> nodes;  // in the order they were added
};

namespace cpu_runtime {
namespace detail {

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
