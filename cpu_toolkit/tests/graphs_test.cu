// CUDA graphs: what stream capture records, graphs built node by node (by each type's call and by
// the generic node API), their instances launched, updated and launched again, conditional and
// memory nodes, user objects, graphs launched from the device, and the codes that illegal calls get;
// results are checked against plain loops on the host, and the order nodes ran in against edges.
#include <cooperative_groups.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int n = 1000;
constexpr int threads = 128;
constexpr int blocks = (n + threads - 1) / threads;

__global__ void scaleAdd(float* data, float scale, float offset, int count) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < count)
        data[i] = data[i] * scale + offset;
}

__global__ void sum(const float* a, const float* b, float* out, int count) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < count)
        out[i] = a[i] + b[i];
}

// Known by its address from then on, as cudaGraphAddKernelNode needs it.
template <typename Kernel>
void* named(Kernel kernel) {
    cudaFuncAttributes attributes;
    EXPECT_EQ(cudaFuncGetAttributes(&attributes, kernel), cudaSuccess);
    return reinterpret_cast<void*>(kernel);
}

struct Device {
    explicit Device(std::size_t count = n) { EXPECT_EQ(cudaMalloc(&data, count * sizeof(float)), cudaSuccess); }
    ~Device() { cudaFree(data); }
    float* data = nullptr;
};

struct Stream {
    Stream() { EXPECT_EQ(cudaStreamCreate(&stream), cudaSuccess); }
    ~Stream() { cudaStreamDestroy(stream); }
    operator cudaStream_t() const { return stream; }
    cudaStream_t stream;
};

struct Event {
    Event() { EXPECT_EQ(cudaEventCreateWithFlags(&event, cudaEventDisableTiming), cudaSuccess); }
    ~Event() { cudaEventDestroy(event); }
    operator cudaEvent_t() const { return event; }
    cudaEvent_t event;
};

std::vector<cudaGraphNodeType> nodeTypes(cudaGraph_t graph) {
    std::size_t count = 0;
    EXPECT_EQ(cudaGraphGetNodes(graph, nullptr, &count), cudaSuccess);
    std::vector<cudaGraphNode_t> nodes(count);
    EXPECT_EQ(cudaGraphGetNodes(graph, nodes.data(), &count), cudaSuccess);
    std::vector<cudaGraphNodeType> types;
    for (cudaGraphNode_t node : nodes) {
        types.emplace_back();
        EXPECT_EQ(cudaGraphNodeGetType(node, &types.back()), cudaSuccess);
    }
    return types;
}

void countCall(void* calls) { ++*static_cast<int*>(calls); }

// Memory that host and kernels both read: the cells a test's kernels write.
template <typename T>
struct Cells {
    explicit Cells(std::size_t count = 1) {
        EXPECT_EQ(cudaMallocManaged(&data, count * sizeof(T)), cudaSuccess);
        std::fill(data, data + count, T{});
    }
    ~Cells() { cudaFree(data); }
    T& operator[](std::size_t i) { return data[i]; }
    T* data = nullptr;
};

__global__ void writeValue(int* cell, int value) { *cell = value; }

__global__ void copyCell(const int* from, int* to) { *to = *from; }

__global__ void setCondition(cudaGraphConditionalHandle handle, unsigned value) {
    cudaGraphSetConditional(handle, value);
}

// The body of a while node: one more round, until the counter reaches zero.
__global__ void countDown(int* counter, int* rounds, cudaGraphConditionalHandle handle) {
    ++*rounds;
    cudaGraphSetConditional(handle, --*counter > 0);
}

__global__ void launchFromKernel(cudaGraphExec_t exec, cudaStream_t stream, cudaError_t* result) {
    *result = cudaGraphLaunch(exec, stream);
}

// Runs its own graph again after the graph ends, until the counter reaches zero.
__global__ void relaunchWhileCounting(int* counter, int* rounds) {
    ++*rounds;
    if (--*counter > 0)
        cudaGraphLaunch(cudaGetCurrentGraphExec(), cudaStreamGraphTailLaunch);
}

__global__ void writeEach(int* cells, int value) { cells[blockIdx.x] = value; }

// Changes the nodes of its instance that run after it: the writer's value and grid, and the
// other node disabled.
__global__ void updateNodes(cudaGraphDeviceNode_t writer, cudaGraphDeviceNode_t skipped, int value) {
    cudaGraphKernelNodeSetParam(writer, sizeof(int*), value);  // writeEach's second parameter
    const cudaGraphKernelNodeUpdate updates[] = {{writer, cudaGraphKernelNodeFieldGridDim, {dim3(2)}},
                                                 {skipped, cudaGraphKernelNodeFieldEnabled, {dim3(0)}}};
    cudaGraphKernelNodeUpdatesApply(updates, 2);
}

// Every block waits at the grid's barrier for the first block's write.
__global__ void afterGridBarrier(int* cells) {
    if (blockIdx.x == 0 && threadIdx.x == 0)
        cells[0] = 7;
    cooperative_groups::this_grid().sync();
    if (threadIdx.x == 0)
        cells[1 + blockIdx.x] = cells[0];
}

void launchOnce(cudaGraph_t graph, unsigned long long flags = 0) {
    cudaGraphExec_t exec;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, flags), cudaSuccess);
    EXPECT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
}

cudaGraphNodeParams kernelNode(void* kernel, void** args, dim3 grid = 1, dim3 block = 1) {
    cudaGraphNodeParams p{};
    p.type = cudaGraphNodeTypeKernel;
    p.kernel = cudaKernelNodeParamsV2{kernel, grid, block, 0, args, nullptr};
    return p;
}

cudaGraphNodeParams hostNode(cudaHostFn_t fn, void* userData) {
    cudaGraphNodeParams p{};
    p.type = cudaGraphNodeTypeHost;
    p.host = cudaHostNodeParamsV2{fn, userData};
    return p;
}

// A capture of copies, a fill, two launches and a host function records them without running
// them; each launch of the instance runs them all again, reading the host's input as it is then.
TEST(Graphs, CaptureRecordsStreamWorkThatEachLaunchRunsAgain) {
    Stream stream;
    Device device;
    std::vector<float> input(n), output(n, -1.0f);
    int calls = 0;
    float scale = 2.0f;
    void* args[] = {&device.data, &scale, &scale, const_cast<int*>(&n)};

    cudaGraph_t graph;
    ASSERT_EQ(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal), cudaSuccess);
    EXPECT_EQ(cudaMemcpyAsync(device.data, input.data(), n * sizeof(float), cudaMemcpyHostToDevice, stream),
              cudaSuccess);
    EXPECT_EQ(cudaMemsetAsync(device.data, 0, 10 * sizeof(float), stream), cudaSuccess);
    scaleAdd<<<blocks, threads, 0, stream>>>(device.data, 3.0f, 1.0f, n);
    EXPECT_EQ(cudaLaunchKernel(named(scaleAdd), blocks, threads, args, 0, stream), cudaSuccess);
    EXPECT_EQ(cudaLaunchHostFunc(stream, countCall, &calls), cudaSuccess);
    EXPECT_EQ(cudaMemcpyAsync(output.data(), device.data, n * sizeof(float), cudaMemcpyDeviceToHost, stream),
              cudaSuccess);
    ASSERT_EQ(cudaStreamEndCapture(stream, &graph), cudaSuccess);
    scale = 100.0f;  // the launch's arguments were copied when captured
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(output[0], -1.0f);
    const std::vector<cudaGraphNodeType> recorded{cudaGraphNodeTypeMemcpy, cudaGraphNodeTypeMemset,
                                                  cudaGraphNodeTypeKernel, cudaGraphNodeTypeKernel,
                                                  cudaGraphNodeTypeHost,   cudaGraphNodeTypeMemcpy};
    EXPECT_EQ(nodeTypes(graph), recorded);

    cudaGraphExec_t exec;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    for (int launch = 1; launch <= 3; ++launch) {
        std::iota(input.begin(), input.end(), float(launch));
        ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
        ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
        for (int i = 0; i < n; ++i) {
            const float filled = i < 10 ? 0.0f : input[i];
            ASSERT_EQ(output[i], (filled * 3.0f + 1.0f) * 2.0f + 2.0f) << "element " << i << ", launch " << launch;
        }
        EXPECT_EQ(calls, launch);
    }
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    EXPECT_EQ(cudaGraphDestroy(graph), cudaSuccess);
}

// A second stream joins the capture by waiting for an event of it, works beside the first, and
// joins it again: the graph has the fork and the join as dependencies.
TEST(Graphs, CaptureForksToAnotherStreamAndJoinsIt) {
    Stream first, second;
    Event forked, joined;
    Device a, b, total;
    std::vector<float> output(n);

    cudaGraph_t graph;
    ASSERT_EQ(cudaStreamBeginCapture(first, cudaStreamCaptureModeGlobal), cudaSuccess);
    EXPECT_EQ(cudaMemsetAsync(a.data, 0, n * sizeof(float), first), cudaSuccess);
    EXPECT_EQ(cudaEventRecord(forked, first), cudaSuccess);
    EXPECT_EQ(cudaStreamWaitEvent(second, forked, 0), cudaSuccess);
    cudaStreamCaptureStatus status;
    EXPECT_EQ(cudaStreamIsCapturing(second, &status), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusActive);
    EXPECT_EQ(cudaMemsetAsync(b.data, 0, n * sizeof(float), second), cudaSuccess);
    scaleAdd<<<blocks, threads, 0, second>>>(b.data, 1.0f, 5.0f, n);
    scaleAdd<<<blocks, threads, 0, first>>>(a.data, 1.0f, 2.0f, n);
    EXPECT_EQ(cudaEventRecord(joined, second), cudaSuccess);
    EXPECT_EQ(cudaStreamWaitEvent(first, joined, 0), cudaSuccess);
    sum<<<blocks, threads, 0, first>>>(a.data, b.data, total.data, n);
    EXPECT_EQ(cudaMemcpyAsync(output.data(), total.data, n * sizeof(float), cudaMemcpyDeviceToHost, first),
              cudaSuccess);
    ASSERT_EQ(cudaStreamEndCapture(first, &graph), cudaSuccess);
    EXPECT_EQ(cudaStreamIsCapturing(second, &status), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusNone);

    std::size_t roots = 0, edges = 0;
    EXPECT_EQ(cudaGraphGetRootNodes(graph, nullptr, &roots), cudaSuccess);
    EXPECT_EQ(cudaGraphGetEdges(graph, nullptr, nullptr, nullptr, &edges), cudaSuccess);
    EXPECT_EQ(roots, 1u);  // the first fill
    EXPECT_EQ(edges, 6u);  // fill -> fill, fill -> kernel, both chains -> sum, sum -> copy

    cudaGraphExec_t exec;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, first), cudaSuccess);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(output[i], 7.0f) << "element " << i;
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(graph);
}

// Built node by node: a fill, then two kernels beside each other (a diamond's sides), their sum,
// a child graph that scales it, a copy to the host and a host node that reads the copy.
TEST(Graphs, ExplicitGraphRunsNodesAfterTheirDependencies) {
    Device a(2 * n), total;
    float* b = a.data + n;
    std::vector<float> output(n);
    double seen = 0;
    int count = n;
    float one = 1.0f, three = 3.0f, zero = 0.0f, half = 0.5f;

    cudaGraph_t graph, child;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    cudaGraphNode_t fill, left, right, added, scaled, copy, host;
    const cudaMemsetParams fillParams{a.data, 0, 0x3f800000u /* 1.0f */, 4, 2 * std::size_t(n), 1};
    ASSERT_EQ(cudaGraphAddMemsetNode(&fill, graph, nullptr, 0, &fillParams), cudaSuccess);
    void* leftArgs[] = {&a.data, &three, &one, &count};
    void* rightArgs[] = {&b, &one, &three, &count};
    cudaKernelNodeParams kernel{named(scaleAdd), dim3(blocks), dim3(threads), 0, leftArgs, nullptr};
    ASSERT_EQ(cudaGraphAddKernelNode(&left, graph, &fill, 1, &kernel), cudaSuccess);
    kernel.kernelParams = rightArgs;
    ASSERT_EQ(cudaGraphAddKernelNode(&right, graph, &fill, 1, &kernel), cudaSuccess);
    void* sumArgs[] = {&a.data, &b, &total.data, &count};
    const cudaKernelNodeParams sumParams{named(sum), dim3(blocks), dim3(threads), 0, sumArgs, nullptr};
    const cudaGraphNode_t sides[] = {left, right};
    ASSERT_EQ(cudaGraphAddKernelNode(&added, graph, sides, 2, &sumParams), cudaSuccess);

    ASSERT_EQ(cudaGraphCreate(&child, 0), cudaSuccess);
    void* scaleArgs[] = {&total.data, &half, &zero, &count};
    const cudaKernelNodeParams scaleParams{named(scaleAdd), dim3(blocks), dim3(threads), 0, scaleArgs, nullptr};
    cudaGraphNode_t inChild;
    ASSERT_EQ(cudaGraphAddKernelNode(&inChild, child, nullptr, 0, &scaleParams), cudaSuccess);
    ASSERT_EQ(cudaGraphAddChildGraphNode(&scaled, graph, &added, 1, child), cudaSuccess);
    ASSERT_EQ(cudaGraphAddMemcpyNode1D(&copy, graph, &scaled, 1, output.data(), total.data, n * sizeof(float),
                                       cudaMemcpyDeviceToHost),
              cudaSuccess);
    struct Reader {
        const std::vector<float>* output;
        double* seen;
    } reader{&output, &seen};
    const cudaHostNodeParams hostParams{
        [](void* r) {
            const Reader& self = *static_cast<Reader*>(r);
            *self.seen = std::accumulate(self.output->begin(), self.output->end(), 0.0);
        },
        &reader};
    ASSERT_EQ(cudaGraphAddHostNode(&host, graph, &copy, 1, &hostParams), cudaSuccess);
    EXPECT_EQ(cudaGraphDestroy(child), cudaSuccess);  // the node keeps a copy of it

    std::size_t dependencies = 0;
    EXPECT_EQ(cudaGraphNodeGetDependencies(added, nullptr, nullptr, &dependencies), cudaSuccess);
    EXPECT_EQ(dependencies, 2u);
    const std::string dotPath = testing::TempDir() + "graph.dot";
    EXPECT_EQ(cudaGraphDebugDotPrint(graph, dotPath.c_str(), cudaGraphDebugDotFlagsVerbose), cudaSuccess);
    std::ifstream dotFile(dotPath);
    const std::string dot{std::istreambuf_iterator<char>(dotFile), {}};
    EXPECT_NE(dot.find("digraph"), std::string::npos);
    EXPECT_NE(dot.find("node3 -> node4"), std::string::npos) << dot;
    EXPECT_NE(dot.find("1: kernel\\n<<<(8,1,1), (128,1,1), 0>>>"), std::string::npos) << dot;
    EXPECT_NE(dot.find("subgraph cluster_node4_0_"), std::string::npos) << dot;  // the child graph
    EXPECT_NE(dot.find("node4_0_node0 [label=\"0: kernel"), std::string::npos) << dot;
    std::remove(dotPath.c_str());

    cudaGraphExec_t exec;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(output[i], ((1.0f * 3.0f + 1.0f) + (1.0f * 1.0f + 3.0f)) * 0.5f) << "element " << i;
    EXPECT_EQ(seen, 4.0 * n);
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(graph);
}

// An instance launched many times runs its kernel each time; its kernel node's parameters and a
// whole graph of the same topology change what later launches do, and nothing else.
TEST(Graphs, InstanceRelaunchedAndUpdated) {
    Device device;
    ASSERT_EQ(cudaMemset(device.data, 0, n * sizeof(float)), cudaSuccess);
    std::vector<float> output(n);
    int count = n;
    float scale = 1.0f, offset = 1.0f;
    void* args[] = {&device.data, &scale, &offset, &count};
    const auto build = [&](cudaGraph_t* graph, cudaGraphNode_t* kernelNode) {
        ASSERT_EQ(cudaGraphCreate(graph, 0), cudaSuccess);
        const cudaKernelNodeParams params{named(scaleAdd), dim3(blocks), dim3(threads), 0, args, nullptr};
        ASSERT_EQ(cudaGraphAddKernelNode(kernelNode, *graph, nullptr, 0, &params), cudaSuccess);
    };
    const auto launchAndRead = [&](cudaGraphExec_t exec, int times) {
        for (int i = 0; i < times; ++i)
            EXPECT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
        EXPECT_EQ(cudaMemcpy(output.data(), device.data, n * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
        return output[n - 1];
    };
    cudaGraph_t graph;
    cudaGraphNode_t kernelNode;
    build(&graph, &kernelNode);
    offset = 99.0f;  // copied at the node's creation
    cudaGraphExec_t exec;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    EXPECT_EQ(launchAndRead(exec, 200), 200.0f);

    cudaKernelNodeParams params;
    ASSERT_EQ(cudaGraphKernelNodeGetParams(kernelNode, &params), cudaSuccess);
    EXPECT_EQ(*static_cast<float*>(params.kernelParams[2]), 1.0f);
    offset = 7.0f;
    params.kernelParams = args;
    ASSERT_EQ(cudaGraphExecKernelNodeSetParams(exec, kernelNode, &params), cudaSuccess);
    EXPECT_EQ(launchAndRead(exec, 3), 221.0f);
    ASSERT_EQ(cudaGraphKernelNodeGetParams(kernelNode, &params), cudaSuccess);
    EXPECT_EQ(*static_cast<float*>(params.kernelParams[2]), 1.0f) << "the graph's own node changed";

    offset = 5.0f;
    cudaGraph_t same;
    cudaGraphNode_t sameKernel;
    build(&same, &sameKernel);
    cudaGraphExecUpdateResultInfo info;
    ASSERT_EQ(cudaGraphExecUpdate(exec, same, &info), cudaSuccess);
    EXPECT_EQ(info.result, cudaGraphExecUpdateSuccess);
    EXPECT_EQ(launchAndRead(exec, 1), 226.0f);

    cudaGraphNode_t extra;
    ASSERT_EQ(cudaGraphAddEmptyNode(&extra, same, &sameKernel, 1), cudaSuccess);
    EXPECT_EQ(cudaGraphExecUpdate(exec, same, &info), cudaErrorGraphExecUpdateFailure);
    EXPECT_EQ(info.result, cudaGraphExecUpdateErrorTopologyChanged);
    EXPECT_EQ(launchAndRead(exec, 1), 231.0f) << "a failed update changed the instance";
    for (cudaGraph_t g : {graph, same})
        cudaGraphDestroy(g);
    cudaGraphExecDestroy(exec);
}

struct CaptureMisuse {
    const char* name;
    cudaStreamCaptureMode mode;
    std::function<cudaError_t(cudaStream_t capturing)> call;
    cudaError_t callResult;
    cudaError_t endResult;
};

// What the programming guide lays down for calls during a capture, and what the capture's end
// then answers.
TEST(Graphs, CallsDuringCaptureGetTheDocumentedCodes) {
    Device device;
    Event uncaptured;
    Stream other;
    ASSERT_EQ(cudaEventRecord(uncaptured, other), cudaSuccess);
    const CaptureMisuse cases[] = {
        {"cudaMalloc in global mode", cudaStreamCaptureModeGlobal,
         [](cudaStream_t) {
             void* p;
             return cudaMalloc(&p, 16);
         },
         cudaErrorStreamCaptureUnsupported, cudaErrorStreamCaptureInvalidated},
        {"cudaMalloc in relaxed mode", cudaStreamCaptureModeRelaxed,
         [](cudaStream_t) {
             void* p;
             const cudaError_t error = cudaMalloc(&p, 16);
             cudaFree(p);
             return error;
         },
         cudaSuccess, cudaSuccess},
        {"synchronous copy", cudaStreamCaptureModeThreadLocal,
         [&](cudaStream_t) { return cudaMemcpy(device.data, device.data + 1, 4, cudaMemcpyDeviceToDevice); },
         cudaErrorStreamCaptureUnsupported, cudaErrorStreamCaptureInvalidated},
        {"cudaStreamSynchronize of the capturing stream", cudaStreamCaptureModeRelaxed,
         [](cudaStream_t s) { return cudaStreamSynchronize(s); }, cudaErrorStreamCaptureUnsupported,
         cudaErrorStreamCaptureInvalidated},
        {"cudaStreamQuery of the capturing stream", cudaStreamCaptureModeGlobal,
         [](cudaStream_t s) { return cudaStreamQuery(s); }, cudaErrorStreamCaptureUnsupported,
         cudaErrorStreamCaptureInvalidated},
        {"cudaDeviceSynchronize", cudaStreamCaptureModeGlobal, [](cudaStream_t) { return cudaDeviceSynchronize(); },
         cudaErrorStreamCaptureUnsupported, cudaErrorStreamCaptureInvalidated},
        {"work after the capture was invalidated", cudaStreamCaptureModeGlobal,
         [&](cudaStream_t s) {
             cudaStreamSynchronize(s);
             return cudaMemsetAsync(device.data, 0, 4, s);
         },
         cudaErrorStreamCaptureInvalidated, cudaErrorStreamCaptureInvalidated},
        {"a wait for an event recorded outside the capture", cudaStreamCaptureModeGlobal,
         [&](cudaStream_t s) { return cudaStreamWaitEvent(s, uncaptured, 0); }, cudaErrorStreamCaptureIsolation,
         cudaErrorStreamCaptureInvalidated},
        {"the same wait, external", cudaStreamCaptureModeGlobal,
         [&](cudaStream_t s) { return cudaStreamWaitEvent(s, uncaptured, cudaEventWaitExternal); }, cudaSuccess,
         cudaSuccess},
        {"a query of an event recorded in the capture", cudaStreamCaptureModeGlobal,
         [&](cudaStream_t s) {
             cudaEventRecord(uncaptured, s);
             return cudaEventQuery(uncaptured);
         },
         cudaErrorCapturedEvent, cudaSuccess},
        {"a second capture of the stream", cudaStreamCaptureModeGlobal,
         [](cudaStream_t s) { return cudaStreamBeginCapture(s, cudaStreamCaptureModeGlobal); },
         cudaErrorIllegalState, cudaSuccess},
        {"a fork that does not join", cudaStreamCaptureModeGlobal,
         [&](cudaStream_t s) {
             Event fork;
             cudaEventRecord(fork, s);
             cudaStreamWaitEvent(other, fork, 0);
             return cudaMemsetAsync(device.data, 0, 4, other);
         },
         cudaSuccess, cudaErrorStreamCaptureUnjoined},
    };
    for (const CaptureMisuse& c : cases) {
        Stream stream;
        ASSERT_EQ(cudaStreamBeginCapture(stream, c.mode), cudaSuccess) << c.name;
        EXPECT_EQ(c.call(stream), c.callResult) << c.name;
        cudaGraph_t graph = nullptr;
        EXPECT_EQ(cudaStreamEndCapture(stream, &graph), c.endResult) << c.name;
        EXPECT_EQ(graph != nullptr, c.endResult == cudaSuccess) << c.name;
        cudaGraphDestroy(graph);
        cudaGetLastError();
    }
}

TEST(Graphs, CaptureOutsideItsStreamAndThread) {
    Stream first, second, third;
    Event e1, e2;
    cudaGraph_t graph = nullptr;
    EXPECT_EQ(cudaStreamBeginCapture(nullptr, cudaStreamCaptureModeGlobal), cudaErrorStreamCaptureUnsupported);
    EXPECT_EQ(cudaStreamEndCapture(first, &graph), cudaErrorIllegalState);

    // Waiting for an event of another capture would merge the two.
    ASSERT_EQ(cudaStreamBeginCapture(first, cudaStreamCaptureModeGlobal), cudaSuccess);
    ASSERT_EQ(cudaStreamBeginCapture(second, cudaStreamCaptureModeGlobal), cudaSuccess);
    EXPECT_EQ(cudaEventRecord(e1, first), cudaSuccess);
    EXPECT_EQ(cudaStreamWaitEvent(second, e1, 0), cudaErrorStreamCaptureMerge);
    EXPECT_EQ(cudaStreamEndCapture(second, &graph), cudaErrorStreamCaptureInvalidated);

    // A stream the capture forked to cannot end it; another thread cannot end a global capture,
    // and is refused unsafe calls while it is under way unless its own mode is relaxed.
    EXPECT_EQ(cudaStreamWaitEvent(third, e1, 0), cudaErrorStreamCaptureInvalidated);
    EXPECT_EQ(cudaStreamEndCapture(third, &graph), cudaErrorStreamCaptureUnmatched);
    std::thread([&] {
        EXPECT_EQ(cudaStreamEndCapture(first, &graph), cudaErrorStreamCaptureWrongThread);
        void* p = nullptr;
        EXPECT_EQ(cudaMalloc(&p, 16), cudaErrorStreamCaptureUnsupported);
        cudaStreamCaptureMode mode = cudaStreamCaptureModeRelaxed;
        EXPECT_EQ(cudaThreadExchangeStreamCaptureMode(&mode), cudaSuccess);
        EXPECT_EQ(mode, cudaStreamCaptureModeGlobal);
        EXPECT_EQ(cudaMalloc(&p, 16), cudaSuccess);
        cudaFree(p);
    }).join();
    EXPECT_EQ(cudaStreamEndCapture(first, &graph), cudaErrorStreamCaptureInvalidated);
    EXPECT_EQ(graph, nullptr);
    cudaGetLastError();
}

// A launch of an instance on a capturing stream is captured as a child graph of its nodes.
TEST(Graphs, LaunchOfAnInstanceIsCapturedAsAChildGraph) {
    Stream stream;
    Device device;
    cudaGraph_t inner, outer;
    ASSERT_EQ(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal), cudaSuccess);
    EXPECT_EQ(cudaMemsetAsync(device.data, 0, n * sizeof(float), stream), cudaSuccess);
    scaleAdd<<<blocks, threads, 0, stream>>>(device.data, 1.0f, 1.0f, n);
    ASSERT_EQ(cudaStreamEndCapture(stream, &inner), cudaSuccess);
    cudaGraphExec_t innerExec, outerExec;
    ASSERT_EQ(cudaGraphInstantiate(&innerExec, inner, 0), cudaSuccess);

    ASSERT_EQ(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal), cudaSuccess);
    EXPECT_EQ(cudaGraphLaunch(innerExec, stream), cudaSuccess);
    scaleAdd<<<blocks, threads, 0, stream>>>(device.data, 4.0f, 0.0f, n);
    ASSERT_EQ(cudaStreamEndCapture(stream, &outer), cudaSuccess);
    EXPECT_EQ(nodeTypes(outer), (std::vector<cudaGraphNodeType>{cudaGraphNodeTypeGraph, cudaGraphNodeTypeKernel}));
    ASSERT_EQ(cudaGraphInstantiate(&outerExec, outer, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(outerExec, stream), cudaSuccess);
    float last = 0;
    EXPECT_EQ(cudaMemcpy(&last, device.data + n - 1, sizeof last, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(last, 4.0f);
    for (cudaGraphExec_t e : {innerExec, outerExec})
        cudaGraphExecDestroy(e);
    for (cudaGraph_t g : {inner, outer})
        cudaGraphDestroy(g);
}

// 3-D copies and fills on a capturing stream become nodes too: a pitched volume filled slice by
// slice, an array written from the host and read back into the volume, each launch afresh.
TEST(Graphs, CapturedThreeDimensionalCopiesReachArrays) {
    constexpr std::size_t width = 8, height = 4, depth = 2;
    Stream stream;
    cudaPitchedPtr volume{};
    ASSERT_EQ(cudaMalloc3D(&volume, make_cudaExtent(width * sizeof(float), height, depth)), cudaSuccess);
    const cudaChannelFormatDesc floats = cudaCreateChannelDesc<float>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMalloc3DArray(&array, &floats, make_cudaExtent(width, height, 1)), cudaSuccess);
    std::vector<float> input(width * height), output(width * height * depth, -1.0f);

    cudaMemcpy3DParms toArray{};
    toArray.srcPtr = make_cudaPitchedPtr(input.data(), width * sizeof(float), width, height);
    toArray.dstArray = array;
    toArray.extent = make_cudaExtent(width, height, 1);
    toArray.kind = cudaMemcpyHostToDevice;
    cudaMemcpy3DParms toSecondSlice{};
    toSecondSlice.srcArray = array;
    toSecondSlice.dstPtr = volume;
    toSecondSlice.dstPos = make_cudaPos(0, 0, 1);
    toSecondSlice.extent = toArray.extent;
    toSecondSlice.kind = cudaMemcpyDeviceToDevice;
    cudaMemcpy3DParms toHost{};
    toHost.srcPtr = volume;
    toHost.dstPtr = make_cudaPitchedPtr(output.data(), width * sizeof(float), width, height);
    toHost.extent = make_cudaExtent(width * sizeof(float), height, depth);
    toHost.kind = cudaMemcpyDeviceToHost;

    cudaGraph_t graph;
    ASSERT_EQ(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal), cudaSuccess);
    EXPECT_EQ(cudaMemset3DAsync(volume, 0, make_cudaExtent(width * sizeof(float), height, depth), stream), cudaSuccess);
    for (const cudaMemcpy3DParms* copy : {&toArray, &toSecondSlice, &toHost})
        EXPECT_EQ(cudaMemcpy3DAsync(copy, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamEndCapture(stream, &graph), cudaSuccess);
    EXPECT_EQ(output[0], -1.0f);
    EXPECT_EQ(nodeTypes(graph),
              (std::vector<cudaGraphNodeType>{cudaGraphNodeTypeMemset, cudaGraphNodeTypeMemset, cudaGraphNodeTypeMemcpy,
                                              cudaGraphNodeTypeMemcpy, cudaGraphNodeTypeMemcpy}));
    cudaGraphExec_t exec;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    for (int launch = 1; launch <= 2; ++launch) {
        std::iota(input.begin(), input.end(), float(launch));
        ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
        for (std::size_t i = 0; i < input.size(); ++i) {
            ASSERT_EQ(output[i], 0.0f) << "first slice, element " << i << ", launch " << launch;
            ASSERT_EQ(output[input.size() + i], input[i]) << "second slice, element " << i << ", launch " << launch;
        }
    }
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(graph);
    cudaFreeArray(array);
    cudaFree(volume.ptr);
}

TEST(Graphs, MisuseOfTheGraphApiGetsInvalidValue) {
    cudaGraph_t graph, another;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphCreate(&another, 0), cudaSuccess);
    cudaGraphNode_t a, b, foreign;
    ASSERT_EQ(cudaGraphAddEmptyNode(&a, graph, nullptr, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphAddEmptyNode(&b, graph, &a, 1), cudaSuccess);
    ASSERT_EQ(cudaGraphAddEmptyNode(&foreign, another, nullptr, 0), cudaSuccess);
    EXPECT_EQ(cudaGraphAddEmptyNode(&a, graph, &foreign, 1), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGraphAddDependencies(graph, &a, &b, nullptr, 1), cudaErrorInvalidValue);  // already there
    EXPECT_EQ(cudaGraphRemoveDependencies(graph, &b, &a, nullptr, 1), cudaErrorInvalidValue);
    const cudaGraphEdgeData programmatic{cudaGraphKernelNodePortProgrammatic, 0, cudaGraphDependencyTypeProgrammatic,
                                         {}};
    EXPECT_EQ(cudaGraphAddDependencies(graph, &b, &a, &programmatic, 1), cudaErrorInvalidValue);
    const cudaMemsetParams oddElements{a, 0, 0, 3, 1, 1};
    EXPECT_EQ(cudaGraphAddMemsetNode(&foreign, graph, nullptr, 0, &oddElements), cudaErrorInvalidValue);
    int unnamed;
    void* args[] = {&unnamed};
    const cudaKernelNodeParams unknown{reinterpret_cast<void*>(&countCall), dim3(1), dim3(1), 0, args, nullptr};
    EXPECT_EQ(cudaGraphAddKernelNode(&foreign, graph, nullptr, 0, &unknown), cudaErrorInvalidDeviceFunction);

    cudaGraphExec_t exec;
    ASSERT_EQ(cudaGraphAddDependencies(graph, &b, &a, nullptr, 1), cudaSuccess);  // a cycle
    EXPECT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaErrorInvalidValue);
    ASSERT_EQ(cudaGraphRemoveDependencies(graph, &b, &a, nullptr, 1), cudaSuccess);
    EXPECT_EQ(cudaGraphInstantiate(&exec, graph, 1ull << 20), cudaErrorInvalidValue);  // no such flag
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    EXPECT_EQ(cudaGraphExecKernelNodeSetParams(exec, a, &unknown), cudaErrorInvalidValue);  // not a kernel node
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(graph);
    cudaGraphDestroy(another);
    cudaGetLastError();
}

// A random graph of host nodes added by the generic node API in a random order, its edges added
// afterwards (so that a node may depend on one added after it), each node recording when it ran:
// every node runs once, after all the nodes it depends on.
TEST(Graphs, NodesRunAfterEveryNodeTheyDependOn) {
    constexpr int count = 40;
    std::mt19937 random(23);
    struct Record {
        std::vector<int>* order;
        int node;
    };
    std::vector<int> order;
    std::vector<Record> records;
    for (int i = 0; i < count; ++i)
        records.push_back({&order, i});
    std::vector<int> additionOrder(count);
    std::iota(additionOrder.begin(), additionOrder.end(), 0);
    std::shuffle(additionOrder.begin(), additionOrder.end(), random);
    cudaGraph_t graph;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    std::vector<cudaGraphNode_t> nodes(count);
    for (const int i : additionOrder) {
        cudaGraphNodeParams p = hostNode(
            [](void* r) {
                const Record& record = *static_cast<Record*>(r);
                record.order->push_back(record.node);
            },
            &records[i]);
        ASSERT_EQ(cudaGraphAddNode(&nodes[i], graph, nullptr, nullptr, 0, &p), cudaSuccess);
    }
    std::vector<std::pair<int, int>> edges;
    for (int from = 0; from < count; ++from)
        for (int to = from + 1; to < count; ++to)
            if (random() % 4 == 0) {
                edges.emplace_back(from, to);
                ASSERT_EQ(cudaGraphAddDependencies(graph, &nodes[from], &nodes[to], nullptr, 1), cudaSuccess);
            }
    launchOnce(graph);
    ASSERT_EQ(order.size(), std::size_t(count));
    std::vector<int> position(count);
    for (int i = 0; i < count; ++i)
        position[order[i]] = i;
    for (const auto& [from, to] : edges)
        EXPECT_LT(position[from], position[to]) << "edge " << from << " -> " << to;
    cudaGraphDestroy(graph);
}

// Each node type through cudaGraphAddNode, then new parameters through cudaGraphExecNodeSetParams
// (the instance) and cudaGraphNodeSetParams (the graph, for a new instance): each run's result
// against the values written by hand.
TEST(Graphs, GenericNodesTakeAndChangeTheirParameters) {
    Cells<int> cells(4);
    int hostCopy = 0;
    int calls = 0, otherCalls = 0;
    int* cell = cells.data;
    int first = 5, second = 9;
    void* firstArgs[] = {&cell, &first};
    void* secondArgs[] = {&cell, &second};
    cudaGraphNodeParams kernel = kernelNode(named(writeValue), firstArgs);
    cudaGraphNodeParams fill{};
    fill.type = cudaGraphNodeTypeMemset;
    fill.memset = cudaMemsetParamsV2{cells.data + 1, 0, 3, 4, 1, 1};
    cudaGraphNodeParams copy{};
    copy.type = cudaGraphNodeTypeMemcpy;
    copy.memcpy.copyParams.srcPtr = make_cudaPitchedPtr(cells.data, sizeof(int), 1, 1);
    copy.memcpy.copyParams.dstPtr = make_cudaPitchedPtr(&hostCopy, sizeof(int), 1, 1);
    copy.memcpy.copyParams.extent = make_cudaExtent(sizeof(int), 1, 1);
    copy.memcpy.copyParams.kind = cudaMemcpyDefault;
    cudaGraphNodeParams host = hostNode(countCall, &calls);

    cudaGraph_t graph;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    cudaGraphNode_t kernelAt, fillAt, copyAt, hostAt;
    ASSERT_EQ(cudaGraphAddNode(&kernelAt, graph, nullptr, nullptr, 0, &kernel), cudaSuccess);
    ASSERT_EQ(cudaGraphAddNode(&fillAt, graph, nullptr, nullptr, 0, &fill), cudaSuccess);
    ASSERT_EQ(cudaGraphAddNode(&copyAt, graph, &kernelAt, nullptr, 1, &copy), cudaSuccess);
    ASSERT_EQ(cudaGraphAddNode(&hostAt, graph, &copyAt, nullptr, 1, &host), cudaSuccess);
    EXPECT_EQ(nodeTypes(graph), (std::vector<cudaGraphNodeType>{cudaGraphNodeTypeKernel, cudaGraphNodeTypeMemset,
                                                                cudaGraphNodeTypeMemcpy, cudaGraphNodeTypeHost}));
    cudaGraphExec_t exec;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    EXPECT_EQ(cells[0], 5);
    EXPECT_EQ(cells[1], 3);
    EXPECT_EQ(hostCopy, 5);
    EXPECT_EQ(calls, 1);

    kernel.kernel.kernelParams = secondArgs;
    fill.memset.value = 4;
    host.host.userData = &otherCalls;
    ASSERT_EQ(cudaGraphExecNodeSetParams(exec, kernelAt, &kernel), cudaSuccess);
    ASSERT_EQ(cudaGraphExecNodeSetParams(exec, fillAt, &fill), cudaSuccess);
    ASSERT_EQ(cudaGraphExecNodeSetParams(exec, hostAt, &host), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    EXPECT_EQ(cells[0], 9);
    EXPECT_EQ(cells[1], 4);
    EXPECT_EQ(hostCopy, 9);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(otherCalls, 1);

    // The graph still has the first parameters until it is given others.
    fill.memset.value = 8;
    ASSERT_EQ(cudaGraphNodeSetParams(fillAt, &fill), cudaSuccess);
    launchOnce(graph);
    EXPECT_EQ(cells[0], 5);
    EXPECT_EQ(cells[1], 8);
    EXPECT_EQ(calls, 2);

    cudaGraphNodeParams wrongType = host;
    EXPECT_EQ(cudaGraphNodeSetParams(kernelAt, &wrongType), cudaErrorInvalidValue);
    cudaGraphNodeParams reserved = host;
    reserved.reserved2 = 1;
    EXPECT_EQ(cudaGraphNodeSetParams(hostAt, &reserved), cudaErrorInvalidValue);
    cudaGraphNodeParams semaphore{};
    semaphore.type = cudaGraphNodeTypeExtSemaphoreSignal;
    cudaGraphNode_t refused;
    EXPECT_EQ(cudaGraphAddNode(&refused, graph, nullptr, nullptr, 0, &semaphore), cudaErrorNotSupported);
    const cudaGraphEdgeData programmatic{
        cudaGraphKernelNodePortProgrammatic, 0, cudaGraphDependencyTypeProgrammatic, {}};
    EXPECT_EQ(cudaGraphAddNode(&refused, graph, &kernelAt, &programmatic, 1, &host), cudaErrorInvalidValue);
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(graph);
    cudaGetLastError();
}

// A child graph moved into its node is the node's: destroying the parent destroys it.
TEST(Graphs, AChildGraphMovedIntoItsNodeRunsAsTheNodesOwn) {
    int calls = 0;
    cudaGraph_t parent, child;
    ASSERT_EQ(cudaGraphCreate(&parent, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphCreate(&child, 0), cudaSuccess);
    cudaGraphNode_t inChild, node;
    cudaGraphNodeParams host = hostNode(countCall, &calls);
    ASSERT_EQ(cudaGraphAddNode(&inChild, child, nullptr, nullptr, 0, &host), cudaSuccess);
    cudaGraphNodeParams moved{};
    moved.type = cudaGraphNodeTypeGraph;
    moved.graph = cudaChildGraphNodeParams{child, cudaGraphChildGraphOwnershipMove};
    ASSERT_EQ(cudaGraphAddNode(&node, parent, nullptr, nullptr, 0, &moved), cudaSuccess);
    cudaGraph_t held;
    ASSERT_EQ(cudaGraphChildGraphNodeGetGraph(node, &held), cudaSuccess);
    EXPECT_EQ(held, child);
    launchOnce(parent);
    EXPECT_EQ(calls, 1);
    cudaGraphDestroy(parent);
}

struct ConditionalCase {
    cudaGraphConditionalNodeType type;
    unsigned size;     // bodies
    unsigned value;    // the handle's, set by a kernel before the node
    int expectedBody;  // -1: none runs
};

// If, if/else and switch nodes run the body that the value a kernel set picks, and only that.
TEST(Graphs, ConditionalNodesRunTheBodyTheValuePicks) {
    const ConditionalCase cases[] = {
        {cudaGraphCondTypeIf, 1, 1, 0},      {cudaGraphCondTypeIf, 1, 0, -1},    {cudaGraphCondTypeIf, 2, 7, 0},
        {cudaGraphCondTypeIf, 2, 0, 1},      {cudaGraphCondTypeSwitch, 3, 0, 0}, {cudaGraphCondTypeSwitch, 3, 2, 2},
        {cudaGraphCondTypeSwitch, 3, 3, -1}, {cudaGraphCondTypeWhile, 1, 0, -1},
    };
    for (const ConditionalCase& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", " + std::to_string(c.size) + " bodies, value " +
                     std::to_string(c.value));
        Cells<int> ran;
        ran[0] = -1;
        cudaGraph_t graph;
        ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
        cudaGraphConditionalHandle handle;
        ASSERT_EQ(cudaGraphConditionalHandleCreate(&handle, graph, 0, 0), cudaSuccess);
        unsigned value = c.value;
        void* setArgs[] = {&handle, &value};
        cudaGraphNodeParams set = kernelNode(named(setCondition), setArgs);
        cudaGraphNode_t setter, conditional;
        ASSERT_EQ(cudaGraphAddNode(&setter, graph, nullptr, nullptr, 0, &set), cudaSuccess);
        cudaGraphNodeParams p{};
        p.type = cudaGraphNodeTypeConditional;
        p.conditional = cudaConditionalNodeParams{handle, c.type, c.size, nullptr};
        ASSERT_EQ(cudaGraphAddNode(&conditional, graph, &setter, nullptr, 1, &p), cudaSuccess);
        ASSERT_NE(p.conditional.phGraph_out, nullptr);
        std::vector<int> bodies(c.size);
        std::iota(bodies.begin(), bodies.end(), 0);
        int* cell = ran.data;
        std::vector<std::vector<void*>> args;
        for (unsigned b = 0; b < c.size; ++b) {
            args.push_back({&cell, &bodies[b]});
            cudaGraphNodeParams write = kernelNode(named(writeValue), args.back().data());
            cudaGraphNode_t inBody;
            ASSERT_EQ(cudaGraphAddNode(&inBody, p.conditional.phGraph_out[b], nullptr, nullptr, 0, &write),
                      cudaSuccess);
        }
        launchOnce(graph);
        EXPECT_EQ(ran[0], c.expectedBody);
        cudaGraphDestroy(graph);
    }
}

// A while node runs its body until the body's kernel sets the value to zero; with the default
// assigned at each launch, every launch loops again. Its body is captured into, as the
// programming guide shows.
TEST(Graphs, AWhileNodeLoopsUntilItsBodyClearsTheValue) {
    Cells<int> counter, rounds;
    cudaGraph_t graph;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    cudaGraphConditionalHandle handle;
    ASSERT_EQ(cudaGraphConditionalHandleCreate(&handle, graph, 1, cudaGraphCondAssignDefault), cudaSuccess);
    int* count = counter.data;
    int start = 5;
    void* resetArgs[] = {&count, &start};
    cudaGraphNodeParams reset = kernelNode(named(writeValue), resetArgs);
    cudaGraphNode_t resetAt, loop;
    ASSERT_EQ(cudaGraphAddNode(&resetAt, graph, nullptr, nullptr, 0, &reset), cudaSuccess);
    cudaGraphNodeParams p{};
    p.type = cudaGraphNodeTypeConditional;
    p.conditional = cudaConditionalNodeParams{handle, cudaGraphCondTypeWhile, 1, nullptr};
    ASSERT_EQ(cudaGraphAddNode(&loop, graph, &resetAt, nullptr, 1, &p), cudaSuccess);

    Stream stream;
    ASSERT_EQ(cudaStreamBeginCaptureToGraph(stream, p.conditional.phGraph_out[0], nullptr, nullptr, 0,
                                            cudaStreamCaptureModeGlobal),
              cudaSuccess);
    countDown<<<1, 1, 0, stream>>>(counter.data, rounds.data, handle);
    cudaGraph_t body;
    ASSERT_EQ(cudaStreamEndCapture(stream, &body), cudaSuccess);
    EXPECT_EQ(body, p.conditional.phGraph_out[0]);

    cudaGraphExec_t exec;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    for (int launch = 1; launch <= 3; ++launch) {
        ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
        EXPECT_EQ(rounds[0], 5 * launch);
        EXPECT_EQ(counter[0], 0);
    }
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(graph);
}

// A handle that no conditional node reads, and a cycle, make no instance, and say why.
TEST(Graphs, InstantiationWithParametersReportsWhyItFailed) {
    cudaGraph_t graph;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    cudaGraphNode_t a, b;
    ASSERT_EQ(cudaGraphAddEmptyNode(&a, graph, nullptr, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphAddEmptyNode(&b, graph, &a, 1), cudaSuccess);
    cudaGraphExec_t exec;
    cudaGraphInstantiateParams params{cudaGraphInstantiateFlagUpload | cudaGraphInstantiateFlagDeviceLaunch, nullptr,
                                      nullptr, cudaGraphInstantiateError};
    ASSERT_EQ(cudaGraphInstantiateWithParams(&exec, graph, &params), cudaSuccess);
    EXPECT_EQ(params.result_out, cudaGraphInstantiateSuccess);
    unsigned long long flags = 0;
    EXPECT_EQ(cudaGraphExecGetFlags(exec, &flags), cudaSuccess);
    EXPECT_EQ(flags, params.flags);
    cudaGraphExecDestroy(exec);

    ASSERT_EQ(cudaGraphAddDependencies(graph, &b, &a, nullptr, 1), cudaSuccess);
    params.flags = 0;
    EXPECT_EQ(cudaGraphInstantiateWithParams(&exec, graph, &params), cudaErrorInvalidValue);
    EXPECT_EQ(params.result_out, cudaGraphInstantiateInvalidStructure);
    ASSERT_EQ(cudaGraphRemoveDependencies(graph, &b, &a, nullptr, 1), cudaSuccess);
    cudaGraphConditionalHandle unused;
    ASSERT_EQ(cudaGraphConditionalHandleCreate(&unused, graph), cudaSuccess);
    EXPECT_EQ(cudaGraphInstantiateWithParams(&exec, graph, &params), cudaErrorInvalidValue);
    EXPECT_EQ(params.result_out, cudaGraphInstantiateConditionalHandleUnused);
    cudaGraphDestroy(graph);
    cudaGetLastError();
}

// An allocation node's memory has one address for every launch, in use from the node to its free
// (a free node, or cudaFree after the launch); the device's graph memory counts it.
TEST(Graphs, MemoryNodesAllocateAtTheSameAddressEachLaunch) {
    unsigned long long reservedBefore = 0, used = 0;
    ASSERT_EQ(cudaDeviceGetGraphMemAttribute(0, cudaGraphMemAttrReservedMemCurrent, &reservedBefore), cudaSuccess);
    cudaGraph_t graph;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    cudaMemAllocNodeParams alloc{};
    alloc.poolProps.allocType = cudaMemAllocationTypePinned;
    alloc.poolProps.location = {cudaMemLocationTypeDevice, 0};
    alloc.bytesize = 256;
    cudaGraphNode_t allocAt, writeAt, copyAt, freeAt;
    ASSERT_EQ(cudaGraphAddMemAllocNode(&allocAt, graph, nullptr, 0, &alloc), cudaSuccess);
    ASSERT_NE(alloc.dptr, nullptr);
    int* memory = static_cast<int*>(alloc.dptr);
    int value = 42, result = 0;
    void* args[] = {&memory, &value};
    cudaGraphNodeParams write = kernelNode(named(writeValue), args);
    ASSERT_EQ(cudaGraphAddNode(&writeAt, graph, &allocAt, nullptr, 1, &write), cudaSuccess);
    ASSERT_EQ(
        cudaGraphAddMemcpyNode1D(&copyAt, graph, &writeAt, 1, &result, memory, sizeof(int), cudaMemcpyDeviceToHost),
        cudaSuccess);
    cudaGraph_t withoutFree;
    ASSERT_EQ(cudaGraphClone(&withoutFree, graph), cudaSuccess);
    ASSERT_EQ(cudaGraphAddMemFreeNode(&freeAt, graph, &copyAt, 1, memory), cudaSuccess);
    void* freed = nullptr;
    EXPECT_EQ(cudaGraphMemFreeNodeGetParams(freeAt, &freed), cudaSuccess);
    EXPECT_EQ(freed, memory);
    cudaMemAllocNodeParams kept{};
    EXPECT_EQ(cudaGraphMemAllocNodeGetParams(allocAt, &kept), cudaSuccess);
    EXPECT_EQ(kept.dptr, memory);
    EXPECT_EQ(kept.bytesize, 256u);

    cudaGraphExec_t exec;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    for (int launch = 0; launch < 2; ++launch) {
        result = 0;
        ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
        EXPECT_EQ(result, 42);
        EXPECT_EQ(cudaDeviceGetGraphMemAttribute(0, cudaGraphMemAttrUsedMemCurrent, &used), cudaSuccess);
        EXPECT_EQ(used, 0u);
    }
    // Without its free node, the memory stays in use until cudaFree; a launch before that is refused.
    cudaGraphExec_t unfreed;
    ASSERT_EQ(cudaGraphInstantiate(&unfreed, withoutFree, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(unfreed, nullptr), cudaSuccess);
    EXPECT_EQ(cudaDeviceGetGraphMemAttribute(0, cudaGraphMemAttrUsedMemCurrent, &used), cudaSuccess);
    EXPECT_EQ(used, 256u);
    EXPECT_EQ(cudaGraphLaunch(unfreed, nullptr), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(memory), cudaSuccess);
    EXPECT_EQ(cudaGraphLaunch(unfreed, nullptr), cudaSuccess);
    EXPECT_EQ(cudaFree(memory), cudaSuccess);
    EXPECT_EQ(cudaFree(memory), cudaErrorInvalidValue);

    unsigned long long reserved = 0, zero = 0;
    EXPECT_EQ(cudaDeviceGetGraphMemAttribute(0, cudaGraphMemAttrReservedMemCurrent, &reserved), cudaSuccess);
    EXPECT_EQ(reserved, reservedBefore + 256);
    for (cudaGraphExec_t e : {exec, unfreed})
        cudaGraphExecDestroy(e);
    for (cudaGraph_t g : {graph, withoutFree})
        cudaGraphDestroy(g);
    EXPECT_EQ(cudaDeviceGetGraphMemAttribute(0, cudaGraphMemAttrReservedMemCurrent, &reserved), cudaSuccess);
    EXPECT_EQ(reserved, reservedBefore);
    EXPECT_EQ(cudaDeviceSetGraphMemAttribute(0, cudaGraphMemAttrUsedMemHigh, &zero), cudaSuccess);
    EXPECT_EQ(cudaDeviceSetGraphMemAttribute(0, cudaGraphMemAttrUsedMemCurrent, &zero), cudaErrorInvalidValue);
    EXPECT_EQ(cudaDeviceGraphMemTrim(0), cudaSuccess);
    EXPECT_EQ(cudaDeviceGraphMemTrim(1), cudaErrorInvalidDevice);
    cudaGetLastError();
}

// cudaMallocAsync and cudaFreeAsync on a capturing stream become allocation and free nodes.
TEST(Graphs, CapturedStreamOrderedAllocationsBecomeMemoryNodes) {
    Stream stream;
    int* memory = nullptr;
    int result = 0;
    cudaGraph_t graph;
    ASSERT_EQ(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal), cudaSuccess);
    ASSERT_EQ(cudaMallocAsync(reinterpret_cast<void**>(&memory), sizeof(int), stream), cudaSuccess);
    writeValue<<<1, 1, 0, stream>>>(memory, 11);
    ASSERT_EQ(cudaMemcpyAsync(&result, memory, sizeof(int), cudaMemcpyDeviceToHost, stream), cudaSuccess);
    ASSERT_EQ(cudaFreeAsync(memory, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamEndCapture(stream, &graph), cudaSuccess);
    EXPECT_EQ(nodeTypes(graph), (std::vector<cudaGraphNodeType>{cudaGraphNodeTypeMemAlloc, cudaGraphNodeTypeKernel,
                                                                cudaGraphNodeTypeMemcpy, cudaGraphNodeTypeMemFree}));
    EXPECT_EQ(result, 0);
    launchOnce(graph);
    EXPECT_EQ(result, 11);
    cudaGraphDestroy(graph);
}

// A user object's destructor runs when the last reference goes: the program's, a graph's, an
// instance's; the template form deletes the object it wraps.
TEST(Graphs, AUserObjectLivesUntilItsLastReferenceGoes) {
    struct Tracked {
        explicit Tracked(int* destroyed) : destroyed(destroyed) {}
        ~Tracked() { ++*destroyed; }
        int* destroyed;
    };
    int destroyed = 0;
    cudaUserObject_t object;
    ASSERT_EQ(cudaUserObjectCreate(&object, new Tracked(&destroyed), 1, cudaUserObjectNoDestructorSync), cudaSuccess);
    cudaGraph_t graph;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphRetainUserObject(graph, object, 1, cudaGraphUserObjectMove), cudaSuccess);  // the caller's
    cudaGraph_t clone;
    ASSERT_EQ(cudaGraphClone(&clone, graph), cudaSuccess);
    cudaGraphExec_t exec;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    EXPECT_EQ(cudaGraphReleaseUserObject(graph, object, 2), cudaErrorInvalidValue);  // it holds one only
    for (cudaGraph_t g : {graph, clone})
        cudaGraphDestroy(g);
    EXPECT_EQ(destroyed, 0);
    cudaGraphExecDestroy(exec);
    EXPECT_EQ(destroyed, 1);

    int calls = 0;
    ASSERT_EQ(cudaUserObjectCreate(&object, &calls, countCall, 2, cudaUserObjectNoDestructorSync), cudaSuccess);
    EXPECT_EQ(cudaUserObjectRetain(object, 1), cudaSuccess);
    EXPECT_EQ(cudaUserObjectRelease(object, 2), cudaSuccess);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(cudaUserObjectRelease(object), cudaSuccess);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cudaUserObjectCreate(&object, &calls, countCall, 1, 0), cudaErrorInvalidValue);
    cudaGetLastError();
}

// A capture into a graph of the caller's comes after the nodes given; nodes the caller adds to
// the capture's graph join the stream's work through cudaStreamUpdateCaptureDependencies.
TEST(Graphs, CaptureIntoAGivenGraphJoinsItsNodes) {
    Cells<int> cells(3);
    cudaGraph_t graph;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    int* first = cells.data;
    int* second = cells.data + 1;
    int* third = cells.data + 2;
    int one = 1;
    void* args[] = {&first, &one};
    cudaGraphNodeParams write = kernelNode(named(writeValue), args);
    cudaGraphNode_t before;
    ASSERT_EQ(cudaGraphAddNode(&before, graph, nullptr, nullptr, 0, &write), cudaSuccess);

    Stream stream;
    ASSERT_EQ(cudaStreamBeginCaptureToGraph(stream, graph, &before, nullptr, 1, cudaStreamCaptureModeGlobal),
              cudaSuccess);
    copyCell<<<1, 1, 0, stream>>>(first, second);
    cudaStreamCaptureStatus status;
    cudaGraph_t capturing;
    const cudaGraphNode_t* dependencies;
    std::size_t count = 0;
    ASSERT_EQ(cudaStreamGetCaptureInfo(stream, &status, nullptr, &capturing, &dependencies, nullptr, &count),
              cudaSuccess);
    EXPECT_EQ(capturing, graph);
    ASSERT_EQ(count, 1u);
    void* copyArgs[] = {&second, &third};
    cudaGraphNodeParams copy = kernelNode(named(copyCell), copyArgs);
    cudaGraphNode_t added;
    ASSERT_EQ(cudaGraphAddNode(&added, graph, dependencies, nullptr, count, &copy), cudaSuccess);
    ASSERT_EQ(cudaStreamUpdateCaptureDependencies(stream, &added, nullptr, 1, cudaStreamSetCaptureDependencies),
              cudaSuccess);
    writeValue<<<1, 1, 0, stream>>>(first, 2);
    cudaGraph_t ended;
    ASSERT_EQ(cudaStreamEndCapture(stream, &ended), cudaSuccess);
    EXPECT_EQ(ended, graph);
    std::size_t edges = 0;
    EXPECT_EQ(cudaGraphGetEdges(graph, nullptr, nullptr, nullptr, &edges), cudaSuccess);
    EXPECT_EQ(edges, 3u);  // a chain of four
    launchOnce(graph);
    EXPECT_EQ(cells[0], 2);
    EXPECT_EQ(cells[1], 1);
    EXPECT_EQ(cells[2], 1);
    cudaGraphDestroy(graph);
}

// A kernel node keeps the attributes set on it; a cooperative one may meet at the grid's barrier.
// Disabled in an instance, a kernel node does nothing there, and only there.
TEST(Graphs, KernelNodesKeepTheirAttributesAndCanBeDisabled) {
    constexpr unsigned gridBlocks = 2;
    Cells<int> cells(1 + gridBlocks);
    cudaGraph_t graph;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    int* data = cells.data;
    void* args[] = {&data};
    cudaGraphNodeParams kernel = kernelNode(named(afterGridBarrier), args, gridBlocks, 32);
    cudaGraphNode_t node, other;
    ASSERT_EQ(cudaGraphAddNode(&node, graph, nullptr, nullptr, 0, &kernel), cudaSuccess);
    ASSERT_EQ(cudaGraphAddNode(&other, graph, nullptr, nullptr, 0, &kernel), cudaSuccess);
    cudaKernelNodeAttrValue value{};
    value.cooperative = 1;
    ASSERT_EQ(cudaGraphKernelNodeSetAttribute(node, cudaKernelNodeAttributeCooperative, &value), cudaSuccess);
    value = {};
    value.priority = 3;
    ASSERT_EQ(cudaGraphKernelNodeSetAttribute(node, cudaKernelNodeAttributePriority, &value), cudaSuccess);
    ASSERT_EQ(cudaGraphKernelNodeCopyAttributes(other, node), cudaSuccess);
    cudaKernelNodeAttrValue read{};
    EXPECT_EQ(cudaGraphKernelNodeGetAttribute(other, cudaKernelNodeAttributePriority, &read), cudaSuccess);
    EXPECT_EQ(read.priority, 3);
    EXPECT_EQ(cudaGraphKernelNodeGetAttribute(other, cudaKernelNodeAttributeAccessPolicyWindow, &read), cudaSuccess);
    EXPECT_EQ(read.accessPolicyWindow.num_bytes, 0u);
    EXPECT_EQ(cudaGraphKernelNodeSetAttribute(node, cudaLaunchAttributeProgrammaticEvent, &value),
              cudaErrorInvalidValue);

    cudaGraphExec_t exec;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    for (unsigned b = 1; b <= gridBlocks; ++b)
        EXPECT_EQ(cells[b], 7) << "block " << b - 1;

    unsigned enabled = 0;
    EXPECT_EQ(cudaGraphNodeGetEnabled(exec, node, &enabled), cudaSuccess);
    EXPECT_EQ(enabled, 1u);
    for (cudaGraphNode_t n : {node, other})
        ASSERT_EQ(cudaGraphNodeSetEnabled(exec, n, 0), cudaSuccess);
    std::fill(cells.data, cells.data + 1 + gridBlocks, 0);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    EXPECT_EQ(cells[0], 0);
    ASSERT_EQ(cudaGraphNodeSetEnabled(exec, node, 1), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    EXPECT_EQ(cells[1], 7);
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(graph);
    cudaGetLastError();
}

// A kernel of a running graph launches an instance made for device launch: beside the running
// graph, done when it is; or as a tail launch, after it, which relaunches its own graph while a
// counter says so. Instances not made for it are refused.
TEST(Graphs, KernelsLaunchGraphsFromTheDevice) {
    Cells<int> cells(4);
    Cells<cudaError_t> results(2);
    int* counter = cells.data;
    int* rounds = cells.data + 1;
    int* source = cells.data + 2;
    int* target = cells.data + 3;

    // The graph launched: copies the source cell into the target.
    cudaGraph_t copyGraph;
    ASSERT_EQ(cudaGraphCreate(&copyGraph, 0), cudaSuccess);
    void* copyArgs[] = {&source, &target};
    cudaGraphNodeParams copy = kernelNode(named(copyCell), copyArgs);
    cudaGraphNode_t node;
    ASSERT_EQ(cudaGraphAddNode(&node, copyGraph, nullptr, nullptr, 0, &copy), cudaSuccess);
    cudaGraphExec_t forDevice, forHost;
    ASSERT_EQ(cudaGraphInstantiate(&forDevice, copyGraph, cudaGraphInstantiateFlagDeviceLaunch), cudaSuccess);
    ASSERT_EQ(cudaGraphUpload(forDevice, nullptr), cudaSuccess);
    ASSERT_EQ(cudaGraphInstantiate(&forHost, copyGraph, 0), cudaSuccess);

    // The launching graph: a tail launch of the copy, then the source written: the copy sees it.
    cudaStream_t tail = cudaStreamGraphTailLaunch, beside = cudaStreamGraphFireAndForget;
    cudaError_t* tailResult = results.data;
    cudaError_t* refusedResult = results.data + 1;
    int value = 6;
    void* tailArgs[] = {&forDevice, &tail, &tailResult};
    void* refusedArgs[] = {&forHost, &beside, &refusedResult};
    void* writeArgs[] = {&source, &value};
    cudaGraph_t launching;
    ASSERT_EQ(cudaGraphCreate(&launching, 0), cudaSuccess);
    cudaGraphNode_t launch, refused, write;
    cudaGraphNodeParams p = kernelNode(named(launchFromKernel), tailArgs);
    ASSERT_EQ(cudaGraphAddNode(&launch, launching, nullptr, nullptr, 0, &p), cudaSuccess);
    p = kernelNode(named(launchFromKernel), refusedArgs);
    ASSERT_EQ(cudaGraphAddNode(&refused, launching, &launch, nullptr, 1, &p), cudaSuccess);
    p = kernelNode(named(writeValue), writeArgs);
    ASSERT_EQ(cudaGraphAddNode(&write, launching, &refused, nullptr, 1, &p), cudaSuccess);
    launchOnce(launching);
    EXPECT_EQ(results[0], cudaSuccess);
    EXPECT_EQ(results[1], cudaErrorInvalidValue);
    EXPECT_EQ(cells[3], 6);

    // Beside the launching graph: done when the launching graph's launch returns.
    cells[2] = 8;
    tailArgs[1] = &beside;
    cudaKernelNodeParams kernel;
    ASSERT_EQ(cudaGraphKernelNodeGetParams(launch, &kernel), cudaSuccess);
    kernel.kernelParams = tailArgs;
    ASSERT_EQ(cudaGraphKernelNodeSetParams(launch, &kernel), cudaSuccess);
    ASSERT_EQ(cudaGraphDestroyNode(write), cudaSuccess);
    launchOnce(launching);
    EXPECT_EQ(cells[3], 8);

    // A graph that tail-launches itself while a counter says so.
    cudaGraph_t looping;
    ASSERT_EQ(cudaGraphCreate(&looping, 0), cudaSuccess);
    void* loopArgs[] = {&counter, &rounds};
    p = kernelNode(named(relaunchWhileCounting), loopArgs);
    ASSERT_EQ(cudaGraphAddNode(&node, looping, nullptr, nullptr, 0, &p), cudaSuccess);
    cudaGraphExec_t loop;
    ASSERT_EQ(cudaGraphInstantiate(&loop, looping, cudaGraphInstantiateFlagDeviceLaunch), cudaSuccess);
    cells[0] = 4;
    ASSERT_EQ(cudaGraphLaunch(loop, nullptr), cudaSuccess);
    EXPECT_EQ(cells[1], 4);
    EXPECT_EQ(cudaGraphLaunch(forDevice, cudaStreamGraphFireAndForget), cudaErrorInvalidValue);  // from the host

    for (cudaGraphExec_t e : {forDevice, forHost, loop})
        cudaGraphExecDestroy(e);
    for (cudaGraph_t g : {copyGraph, launching, looping})
        cudaGraphDestroy(g);
    cudaGetLastError();
}

// Device code changes an instance's device-updatable nodes, which run with the change; the graph
// keeps its own parameters, and has one instance at a time.
TEST(Graphs, DeviceCodeUpdatesDeviceUpdatableKernelNodes) {
    Cells<int> cells(4);
    cudaGraph_t graph;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    int* writerCells = cells.data;
    int* skippedCells = cells.data + 3;
    int one = 1, nine = 9, five = 5;
    void* writerArgs[] = {&writerCells, &one};
    void* skippedArgs[] = {&skippedCells, &nine};
    cudaGraphNodeParams p = kernelNode(named(writeEach), writerArgs);
    cudaGraphNode_t writer, skipped, updater;
    ASSERT_EQ(cudaGraphAddNode(&writer, graph, nullptr, nullptr, 0, &p), cudaSuccess);
    p = kernelNode(named(writeEach), skippedArgs);
    ASSERT_EQ(cudaGraphAddNode(&skipped, graph, &writer, nullptr, 1, &p), cudaSuccess);
    cudaKernelNodeAttrValue updatable{};
    updatable.deviceUpdatableKernelNode.deviceUpdatable = 1;
    cudaGraphDeviceNode_t handles[2];
    for (int i = 0; i < 2; ++i) {
        const cudaGraphNode_t node = i == 0 ? writer : skipped;
        ASSERT_EQ(cudaGraphKernelNodeSetAttribute(node, cudaKernelNodeAttributeDeviceUpdatableKernelNode, &updatable),
                  cudaSuccess);
        cudaKernelNodeAttrValue read{};
        ASSERT_EQ(cudaGraphKernelNodeGetAttribute(node, cudaKernelNodeAttributeDeviceUpdatableKernelNode, &read),
                  cudaSuccess);
        handles[i] = read.deviceUpdatableKernelNode.devNode;
        ASSERT_NE(handles[i], nullptr);
    }
    EXPECT_EQ(cudaGraphKernelNodeSetGridDim(handles[0], dim3(2)), cudaErrorInvalidValue);  // no instance yet
    void* updaterArgs[] = {&handles[0], &handles[1], &five};
    p = kernelNode(named(updateNodes), updaterArgs);
    ASSERT_EQ(cudaGraphAddNode(&updater, graph, nullptr, nullptr, 0, &p), cudaSuccess);
    ASSERT_EQ(cudaGraphAddDependencies(graph, &updater, &writer, nullptr, 1), cudaSuccess);

    cudaGraphExec_t exec, second;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, cudaGraphInstantiateFlagDeviceLaunch), cudaSuccess);
    EXPECT_EQ(cudaGraphInstantiate(&second, graph, 0), cudaErrorInvalidValue);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    EXPECT_EQ(std::vector<int>(cells.data, cells.data + 4), (std::vector<int>{5, 5, 0, 0}));
    cudaGraphExecDestroy(exec);

    std::fill(cells.data, cells.data + 4, 0);
    ASSERT_EQ(cudaGraphRemoveDependencies(graph, &updater, &writer, nullptr, 1), cudaSuccess);
    ASSERT_EQ(cudaGraphDestroyNode(updater), cudaSuccess);
    launchOnce(graph);
    EXPECT_EQ(std::vector<int>(cells.data, cells.data + 4), (std::vector<int>{1, 0, 0, 9}));
    cudaGraphDestroy(graph);
    cudaGetLastError();
}

__device__ int deviceTable[4];

// Copy nodes to and from a variable take the variable itself, and stay within it.
TEST(Graphs, SymbolCopyNodesCopyAVariablesBytes) {
    const int in[2] = {3, 4};
    int out[2] = {};
    cudaGraph_t graph;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    cudaGraphNode_t to, from, refused;
    ASSERT_EQ(cudaGraphAddMemcpyNodeToSymbol(&to, graph, nullptr, 0, deviceTable, in, sizeof in, 2 * sizeof(int),
                                             cudaMemcpyHostToDevice),
              cudaSuccess);
    ASSERT_EQ(cudaGraphAddMemcpyNodeFromSymbol(&from, graph, &to, 1, out, deviceTable, sizeof out, 2 * sizeof(int),
                                               cudaMemcpyDeviceToHost),
              cudaSuccess);
    EXPECT_EQ(cudaGraphAddMemcpyNodeToSymbol(&refused, graph, nullptr, 0, deviceTable, in, sizeof in, 3 * sizeof(int),
                                             cudaMemcpyHostToDevice),
              cudaErrorInvalidValue);
    launchOnce(graph);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 4);
    cudaGraphDestroy(graph);
    cudaGetLastError();
}

}  // namespace
