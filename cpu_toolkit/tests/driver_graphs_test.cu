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

// A memcpy node copies the box cuMemcpy3D would: host rows into pitched device memory at an
// offset, then, once its parameters are set again, into an array; what it reads back is what it was
// given, its device side as unified memory where the runtime finds the memory. An instance takes
// new parameters too.
TEST_F(DriverGraphs, MemcpyNodesCopyTheBoxesCuMemcpy3DCopies) {
    std::vector<unsigned char> host(16 * 4), back(32 * 4, 0);
    for (std::size_t i = 0; i < host.size(); ++i)
        host[i] = static_cast<unsigned char>(i * 3 + 1);
    CUdeviceptr device = 0;
    ASSERT_EQ(cuMemAlloc(&device, back.size()), CUDA_SUCCESS);
    ASSERT_EQ(cuMemsetD8(device, 0, back.size()), CUDA_SUCCESS);
    CUDA_MEMCPY3D up = {};
    up.srcMemoryType = CU_MEMORYTYPE_HOST;
    up.srcHost = host.data();
    up.srcPitch = 16;
    up.dstMemoryType = CU_MEMORYTYPE_UNIFIED;
    up.dstDevice = device;
    up.dstPitch = 32;
    up.dstXInBytes = 4, up.dstY = 1;
    up.WidthInBytes = 10, up.Height = 3, up.Depth = 1;
    CUgraph graph = nullptr;
    ASSERT_EQ(cuGraphCreate(&graph, 0), CUDA_SUCCESS);
    CUgraphNode copy = nullptr;
    ASSERT_EQ(cuGraphAddMemcpyNode(&copy, graph, nullptr, 0, &up, nullptr), CUDA_SUCCESS);
    CUDA_MEMCPY3D got = {};
    ASSERT_EQ(cuGraphMemcpyNodeGetParams(copy, &got), CUDA_SUCCESS);
    EXPECT_EQ(got.srcMemoryType, CU_MEMORYTYPE_UNIFIED);  // a copy with unified memory finds both sides
    EXPECT_EQ(got.srcDevice, deviceAddress(host.data()));
    EXPECT_EQ(got.dstDevice, up.dstDevice);
    EXPECT_EQ(got.dstMemoryType, CU_MEMORYTYPE_UNIFIED);
    EXPECT_EQ(got.dstXInBytes * 100 + got.dstY * 10 + got.dstPitch, 4u * 100 + 10 + 32);
    EXPECT_EQ(got.WidthInBytes * 100 + got.Height * 10 + got.Depth, 1031u);
    CUgraphExec exec = nullptr;
    ASSERT_EQ(cuGraphInstantiate(&exec, graph, 0), CUDA_SUCCESS);
    ASSERT_EQ(cuGraphLaunch(exec, nullptr), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxSynchronize(), CUDA_SUCCESS);
    ASSERT_EQ(cuMemcpyDtoH(back.data(), device, back.size()), CUDA_SUCCESS);
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 32; ++x) {
            const bool copied = y >= 1 && x >= 4 && x < 14;
            EXPECT_EQ(back[y * 32 + x], copied ? host[(y - 1) * 16 + x - 4] : 0) << x << ", " << y;
        }

    // The instance copies a row more once given it; the graph's node, an array's box.
    up.Height = 4 - 1, up.dstY = 0, up.dstXInBytes = 0;
    ASSERT_EQ(cuGraphExecMemcpyNodeSetParams(exec, copy, &up, nullptr), CUDA_SUCCESS);
    ASSERT_EQ(cuGraphLaunch(exec, nullptr), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxSynchronize(), CUDA_SUCCESS);
    ASSERT_EQ(cuMemcpyDtoH(back.data(), device, back.size()), CUDA_SUCCESS);
    EXPECT_EQ(back[0], host[0]);
    CUDA_ARRAY3D_DESCRIPTOR descriptor = {};
    descriptor.Width = 8, descriptor.Height = 4, descriptor.Format = CU_AD_FORMAT_UNSIGNED_INT16;
    descriptor.NumChannels = 1;
    CUarray array = nullptr;
    ASSERT_EQ(cuArray3DCreate(&array, &descriptor), CUDA_SUCCESS);
    CUDA_MEMCPY3D toArray = up;
    toArray.dstMemoryType = CU_MEMORYTYPE_ARRAY;
    toArray.dstArray = array;
    toArray.dstXInBytes = 2 * 2;  // element 2
    toArray.WidthInBytes = 6;
    ASSERT_EQ(cuGraphMemcpyNodeSetParams(copy, &toArray), CUDA_SUCCESS);
    ASSERT_EQ(cuGraphMemcpyNodeGetParams(copy, &got), CUDA_SUCCESS);
    EXPECT_EQ(got.dstMemoryType, CU_MEMORYTYPE_ARRAY);
    EXPECT_EQ(got.dstArray, array);
    EXPECT_EQ(got.dstXInBytes, 4u);
    EXPECT_EQ(got.WidthInBytes, 6u);
    toArray.dstXInBytes = 3;  // half an element
    EXPECT_EQ(cuGraphMemcpyNodeSetParams(copy, &toArray), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuGraphAddMemcpyNode(&copy, graph, nullptr, 0, nullptr, nullptr), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuGraphExecDestroy(exec), CUDA_SUCCESS);
    EXPECT_EQ(cuGraphDestroy(graph), CUDA_SUCCESS);
    EXPECT_EQ(cuArrayDestroy(array), CUDA_SUCCESS);
    EXPECT_EQ(cuMemFree(device), CUDA_SUCCESS);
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
