// The driver API's graphs (cuda.h) over the runtime's: graphs built and captured through either
// API are the same objects, their nodes run after those they depend on, parameters cross between
// the APIs field by field, and misuse gets the driver's codes.
#include <cuda.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

__global__ void addTo(int* data, int value, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        data[i] += value;
}

__global__ void countDown(int* counter, cudaGraphConditionalHandle handle) {
    cudaGraphSetConditional(handle, --*counter > 0);
}

// A kernel's CUfunction is its address, made known by a typed call.
template <typename Kernel>
CUfunction function(Kernel kernel) {
    cudaFuncAttributes attributes;
    EXPECT_EQ(cudaFuncGetAttributes(&attributes, kernel), cudaSuccess);
    return reinterpret_cast<CUfunction>(kernel);
}

CUdeviceptr deviceAddress(const void* p) { return static_cast<CUdeviceptr>(reinterpret_cast<std::uintptr_t>(p)); }

class DriverGraphs : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(cuInit(0), CUDA_SUCCESS); }
};

// A fill, a kernel after it and a host node after the kernel, built with the driver's calls,
// launched by the runtime; the kernel's parameters read back and changed in the instance.
TEST_F(DriverGraphs, AGraphBuiltByTheDriverRunsItsNodesInOrder) {
    constexpr int n = 300;
    int* data = nullptr;
    ASSERT_EQ(cudaMallocManaged(&data, n * sizeof(int)), cudaSuccess);
    CUgraph graph;
    ASSERT_EQ(cuGraphCreate(&graph, 0), CUDA_SUCCESS);
    CUgraphNode fill, kernel, host;
    const CUDA_MEMSET_NODE_PARAMS fillParams{deviceAddress(data), 0, 5, 4, n, 1};
    ASSERT_EQ(cuGraphAddMemsetNode(&fill, graph, nullptr, 0, &fillParams, nullptr), CUDA_SUCCESS);
    int value = 3, count = n;
    void* args[] = {&data, &value, &count};
    CUDA_KERNEL_NODE_PARAMS kernelParams{function(addTo), 3, 1, 1, 128, 1, 1, 0, args, nullptr, nullptr, nullptr};
    ASSERT_EQ(cuGraphAddKernelNode(&kernel, graph, &fill, 1, &kernelParams), CUDA_SUCCESS);
    struct Seen {
        int* data;
        std::vector<int> values;
    } seen{data, {}};
    const CUDA_HOST_NODE_PARAMS hostParams{[](void* s) {
                                               Seen& self = *static_cast<Seen*>(s);
                                               self.values.assign(self.data, self.data + n);
                                           },
                                           &seen};
    ASSERT_EQ(cuGraphAddHostNode(&host, graph, &kernel, 1, &hostParams), CUDA_SUCCESS);

    CUgraphNodeType type;
    EXPECT_EQ(cuGraphNodeGetType(kernel, &type), CUDA_SUCCESS);
    EXPECT_EQ(type, CU_GRAPH_NODE_TYPE_KERNEL);
    std::size_t edges = 0;
    EXPECT_EQ(cuGraphGetEdges(graph, nullptr, nullptr, nullptr, &edges), CUDA_SUCCESS);
    EXPECT_EQ(edges, 2u);
    CUDA_KERNEL_NODE_PARAMS read{};
    ASSERT_EQ(cuGraphKernelNodeGetParams(kernel, &read), CUDA_SUCCESS);
    EXPECT_EQ(read.func, kernelParams.func);
    EXPECT_EQ(read.gridDimX, 3u);
    EXPECT_EQ(read.blockDimX, 128u);

    CUgraphExec exec;
    ASSERT_EQ(cuGraphInstantiate(&exec, graph, 0), CUDA_SUCCESS);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    EXPECT_EQ(seen.values, std::vector<int>(n, 5 + 3));
    value = 10;
    ASSERT_EQ(cuGraphExecKernelNodeSetParams(exec, kernel, &kernelParams), CUDA_SUCCESS);
    ASSERT_EQ(cuGraphLaunch(exec, nullptr), CUDA_SUCCESS);
    EXPECT_EQ(seen.values, std::vector<int>(n, 5 + 10));

    CUDA_KERNEL_NODE_PARAMS ofALibrary = kernelParams;
    ofALibrary.kern = reinterpret_cast<CUkern_st*>(&value);
    EXPECT_EQ(cuGraphKernelNodeSetParams(kernel, &ofALibrary), CUDA_ERROR_INVALID_VALUE);
    CUgraphNode outside;
    const CUgraphNode withNull[] = {kernel, nullptr};
    EXPECT_EQ(cuGraphAddEmptyNode(&outside, graph, withNull, 2), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);  // the driver's calls leave the runtime's last error
    EXPECT_EQ(cuGraphExecDestroy(exec), CUDA_SUCCESS);
    EXPECT_EQ(cuGraphDestroy(graph), CUDA_SUCCESS);
    cudaFree(data);
}

// A capture by the driver's calls of a stream's launches, then a while node added by the driver's
// generic node call: the runtime's graph, node for node.
TEST_F(DriverGraphs, CaptureAndConditionalNodesCrossBetweenTheApis) {
    int* cells = nullptr;
    ASSERT_EQ(cudaMallocManaged(&cells, 2 * sizeof(int)), cudaSuccess);
    cells[0] = cells[1] = 0;
    CUstream stream;
    ASSERT_EQ(cuStreamCreate(&stream, CU_STREAM_NON_BLOCKING), CUDA_SUCCESS);
    ASSERT_EQ(cuStreamBeginCapture(stream, CU_STREAM_CAPTURE_MODE_GLOBAL), CUDA_SUCCESS);
    addTo<<<1, 1, 0, stream>>>(cells, 4, 1);
    CUstreamCaptureStatus status;
    CUgraph capturing;
    uint64_t id = 0;
    ASSERT_EQ(cuStreamGetCaptureInfo(stream, &status, &id, &capturing, nullptr, nullptr, nullptr), CUDA_SUCCESS);
    EXPECT_EQ(status, CU_STREAM_CAPTURE_STATUS_ACTIVE);
    EXPECT_NE(id, 0u);
    CUgraph graph;
    ASSERT_EQ(cuStreamEndCapture(stream, &graph), CUDA_SUCCESS);
    EXPECT_EQ(graph, capturing);

    CUgraphConditionalHandle handle;
    ASSERT_EQ(cuGraphConditionalHandleCreate(&handle, graph, nullptr, 1, CU_GRAPH_COND_ASSIGN_DEFAULT), CUDA_SUCCESS);
    std::size_t count = 1;
    CUgraphNode captured;
    ASSERT_EQ(cuGraphGetNodes(graph, &captured, &count), CUDA_SUCCESS);
    CUgraphNodeParams loop{};
    loop.type = CU_GRAPH_NODE_TYPE_CONDITIONAL;
    loop.conditional = CUDA_CONDITIONAL_NODE_PARAMS{handle, CU_GRAPH_COND_TYPE_WHILE, 1, nullptr, nullptr};
    CUgraphNode loopNode;
    ASSERT_EQ(cuGraphAddNode(&loopNode, graph, &captured, nullptr, 1, &loop), CUDA_SUCCESS);
    ASSERT_NE(loop.conditional.phGraph_out, nullptr);
    int* counter = cells + 1;
    cudaGraphConditionalHandle runtimeHandle = handle;
    void* args[] = {&counter, &runtimeHandle};
    CUgraphNodeParams body{};
    body.type = CU_GRAPH_NODE_TYPE_KERNEL;
    body.kernel = CUDA_KERNEL_NODE_PARAMS_v3{function(countDown), 1, 1, 1, 1, 1, 1, 0, args, nullptr, nullptr, nullptr};
    CUgraphNode bodyNode;
    ASSERT_EQ(cuGraphAddNode(&bodyNode, loop.conditional.phGraph_out[0], nullptr, nullptr, 0, &body), CUDA_SUCCESS);
    CUgraphNodeParams copy{};
    copy.type = CU_GRAPH_NODE_TYPE_MEMCPY;
    CUgraphNode refused;
    EXPECT_EQ(cuGraphAddNode(&refused, graph, nullptr, nullptr, 0, &copy), CUDA_ERROR_NOT_SUPPORTED);

    CUDA_GRAPH_INSTANTIATE_PARAMS params{CUDA_GRAPH_INSTANTIATE_FLAG_UPLOAD, stream, nullptr,
                                         CUDA_GRAPH_INSTANTIATE_ERROR};
    CUgraphExec exec;
    ASSERT_EQ(cuGraphInstantiateWithParams(&exec, graph, &params), CUDA_SUCCESS);
    EXPECT_EQ(params.result_out, CUDA_GRAPH_INSTANTIATE_SUCCESS);
    cells[1] = 3;
    ASSERT_EQ(cuGraphLaunch(exec, stream), CUDA_SUCCESS);
    EXPECT_EQ(cells[0], 4);
    EXPECT_EQ(cells[1], 0);
    EXPECT_EQ(cuGraphExecDestroy(exec), CUDA_SUCCESS);
    EXPECT_EQ(cuGraphDestroy(graph), CUDA_SUCCESS);
    EXPECT_EQ(cuStreamDestroy(stream), CUDA_SUCCESS);
    cudaFree(cells);
}

void release(void* destroyed) { ++*static_cast<int*>(destroyed); }

// User objects of the driver are the runtime's: a graph's reference keeps one alive.
TEST_F(DriverGraphs, AGraphsReferenceKeepsAUserObjectAlive) {
    int destroyed = 0;
    CUuserObject object;
    ASSERT_EQ(cuUserObjectCreate(&object, &destroyed, release, 1, CU_USER_OBJECT_NO_DESTRUCTOR_SYNC), CUDA_SUCCESS);
    CUgraph graph;
    ASSERT_EQ(cuGraphCreate(&graph, 0), CUDA_SUCCESS);
    ASSERT_EQ(cuGraphRetainUserObject(graph, object, 1, 0), CUDA_SUCCESS);
    ASSERT_EQ(cuUserObjectRelease(object, 1), CUDA_SUCCESS);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(cudaGraphDestroy(graph), cudaSuccess);
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
