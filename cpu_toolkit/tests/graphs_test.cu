// CUDA graphs: what stream capture records, graphs built node by node, their instances launched,
// updated and launched again, and the codes that illegal calls during a capture get; results are
// checked against plain loops on the host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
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
    EXPECT_EQ(cudaGraphInstantiate(&exec, graph, cudaGraphInstantiateFlagDeviceLaunch), cudaErrorInvalidValue);
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    EXPECT_EQ(cudaGraphExecKernelNodeSetParams(exec, a, &unknown), cudaErrorInvalidValue);  // not a kernel node
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(graph);
    cudaGraphDestroy(another);
    cudaGetLastError();
}

}  // namespace
