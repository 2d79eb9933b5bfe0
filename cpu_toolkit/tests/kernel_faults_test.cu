// A kernel's faults, and __trap(), end its launch as on a GPU: the documented error code, one
// line on standard error, the error kept for every call until cudaDeviceReset, and the host
// program goes on. Also: launches refused before they run, calls in the child of a fork(), a
// kernel that launches a kernel, and the watchdog.
#undef NDEBUG  // the asserts under test stay in every build type
#include "check_lines.h"
#include "run_program.h"

#include <cooperative_groups.h>
#include <cuda_profiler_api.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Whether a sanitizer, not the runtime, reports faults in this build.
bool sanitizerReportsFaults() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

struct Table {
    const int* row;
};

__global__ void readThroughStruct(Table table, int* out) { out[threadIdx.x] = table.row[threadIdx.x]; }

// 64 threads write an int each into the dynamic shared memory of a launch that gives 128 bytes.
__global__ void writePastDynamicShared(int* out) {
    extern __shared__ int staged[];
    staged[threadIdx.x] = out[threadIdx.x];
    out[threadIdx.x] = staged[threadIdx.x % 32];
}

// A divisor that comes as an argument: the compiler cannot know it is 0.
__global__ void divideBy(int* out, int divisor) {
    out[threadIdx.x] = (int(threadIdx.x) + 7) / divisor + int(threadIdx.x) % divisor;
}

__global__ void useDynamicSharedWithoutAny(int* out) {
    extern __shared__ int staged[];
    staged[threadIdx.x] = out[threadIdx.x];
    __syncthreads();
    out[threadIdx.x] = staged[blockDim.x - 1 - threadIdx.x];
}

// The null pointer comes as an argument (of the parameter's type, not a nullptr_t that the launch
// would convert only in the kernel's call): a store through a null that the compiler sees is
// undefined behaviour, which it may drop.
__global__ void faultAfterBarrier(int* out, int* null) {
    __syncthreads();
    int* target = blockIdx.x == 1 && threadIdx.x == 3 ? null : out;
    target[threadIdx.x] = 1;
}

// Recursion whose frames the compiler cannot fold away: 4 KiB each, at places that depend on the
// depth, so that no part of a frame can be left out.
__device__ int deepSum(int depth) {
    volatile char frame[4096];
    const int slot = depth % 2048;
    frame[slot] = char(depth);
    frame[4095 - slot] = char(depth == 0 ? 0 : deepSum(depth - 1));
    return frame[slot] + frame[4095 - slot];
}

__global__ void deepRecursion(int* out, int depth) { out[threadIdx.x] = deepSum(depth); }

__global__ void deepRecursionAfterBarrier(int* out, int depth) {
    __syncthreads();
    out[threadIdx.x] = deepSum(depth);
}

// 320 KiB of locals that each thread keeps across a barrier: more than the stack limit, whether
// they lie on a GPU thread's stack or in the frame it keeps between meetings.
__global__ void largeFrameAcrossBarrier(int* out, int count) {
    int frame[80 * 1024];
    for (int i = 0; i < count; ++i)
        frame[i] = out[i % 64] + i;
    __syncthreads();
    out[threadIdx.x] = frame[(int(threadIdx.x) * 977) % count];
}

__global__ void trapInOneThread(int* out) {
    if (blockIdx.x == 1 && threadIdx.x == 3)
        __trap();
    out[threadIdx.x] = 1;
}

// A block of a cluster reaches shared memory of a block the cluster does not have, or global
// memory as if it were shared; or faults while the other block waits for it at the cluster's
// barrier.
__global__ void __cluster_dims__(2) mapBeyondCluster(int* out) {
    __shared__ int value;
    out[threadIdx.x] = *cooperative_groups::this_cluster().map_shared_rank(&value, 2);
}
__global__ void __cluster_dims__(2) mapGlobalMemory(int* out) {
    out[threadIdx.x] = *cooperative_groups::this_cluster().map_shared_rank(out, 1);
}
__global__ void __cluster_dims__(2) faultBeforeClusterBarrier(int* out, int* null) {
    if (cooperative_groups::this_cluster().block_rank() == 1)
        null[threadIdx.x] = 1;
    cooperative_groups::this_cluster().sync();
    out[threadIdx.x] = 1;
}

__global__ void assertZero(int* data) {
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    assert(data[i] == 0);  // fault: a failed assert at once
}

__global__ void assertZeroAfterBarrier(int* data) {
    __syncthreads();
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    assert(data[i] == 0);  // fault: a failed assert after a barrier
}

// A kernel of this file taking an int*, as the compiler names it in __PRETTY_FUNCTION__, which
// assert passes on.
std::string prettyName(const std::string& kernel) {
#ifdef __clang__
    return "void (anonymous namespace)::" + kernel + "(int *)";
#else
    return "void {anonymous}::" + kernel + "(int*)";
#endif
}

__global__ void writeIndices(int* out) { out[blockIdx.x * blockDim.x + threadIdx.x] = int(threadIdx.x); }

// What a launch and the calls after it returned, as one line: launch, a copy, and after
// cudaDeviceReset, a copy and a launch.
void reportAfterFault(void (*launch)(int*)) {
    int* data = nullptr;
    cudaMalloc(&data, 64 * sizeof(int));
    int host[64] = {};
    cudaMemcpy(data, host, sizeof host, cudaMemcpyHostToDevice);
    launch(data);
    const cudaError_t launched = cudaGetLastError();
    const cudaError_t copied = cudaMemcpy(host, data, sizeof host, cudaMemcpyDeviceToHost);
    const cudaError_t again = cudaGetLastError();
    cudaDeviceReset();
    int* fresh = nullptr;
    const cudaError_t allocated = cudaMalloc(&fresh, 64 * sizeof(int));
    writeIndices<<<dim3(2), dim3(32)>>>(fresh);
    std::printf("%d %d %d after reset %d %d\n", int(launched), int(copied), int(again), int(allocated),
                int(cudaGetLastError()));
}

TEST(KernelFaults, EndTheLaunchWithTheGpusCodeKeptUntilReset) {
    if (sanitizerReportsFaults())
        GTEST_SKIP() << "the sanitizer of this build reports faults itself, naming the allocation";
    struct Case {
        const char* name;
        void (*launch)(int*);
        cudaError_t expected;
        const char* line;  // what the line on standard error holds
    } cases[] = {
        {"null pointer in a struct argument",
         [](int* d) { readThroughStruct<<<dim3(1), dim3(32)>>>(Table{nullptr}, d); },
         cudaErrorIllegalAddress, "ERROR: kernel readThroughStruct, block (0,0,0), thread (0,0,0): illegal memory "
                                  "access at address (nil)"},
        {"dynamic shared memory the launch did not give",
         [](int* d) { useDynamicSharedWithoutAny<<<dim3(1), dim3(32)>>>(d); }, cudaErrorIllegalAddress,
         "ERROR: kernel useDynamicSharedWithoutAny, block (0,0,0), thread (0,0,0): illegal memory access"},
        {"a write past the dynamic shared memory the launch gave",
         [](int* d) { writePastDynamicShared<<<dim3(1), dim3(64), 128>>>(d); }, cudaErrorIllegalAddress,
         "ERROR: kernel writePastDynamicShared, block (0,0,0), thread ("},
        {"integer division by zero", [](int* d) { divideBy<<<dim3(1), dim3(32)>>>(d, 0); }, cudaErrorLaunchFailure,
         "ERROR: kernel divideBy, block (0,0,0), thread (0,0,0): integer division by zero or overflow"},
        {"after a barrier", [](int* d) { faultAfterBarrier<<<dim3(2), dim3(32)>>>(d, static_cast<int*>(nullptr)); },
         cudaErrorIllegalAddress, "ERROR: kernel faultAfterBarrier, block (1,0,0), thread (3,0,0): illegal memory "
                                  "access at address 0xc"},
        {"stack overflow", [](int* d) { deepRecursion<<<dim3(1), dim3(2)>>>(d, 1000); },
         cudaErrorHardwareStackError,
         "ERROR: kernel deepRecursion, block (0,0,0), thread (0,0,0): the stack of 262144 bytes per GPU thread "
         "overflowed; raise it with cudaDeviceSetLimit(cudaLimitStackSize, <bytes>)"},
        {"stack overflow after a barrier",
         [](int* d) { deepRecursionAfterBarrier<<<dim3(1), dim3(2)>>>(d, 1000); },
         cudaErrorHardwareStackError, "thread (0,0,0): the stack of 262144 bytes per GPU thread overflowed"},
        {"a frame kept across a barrier larger than the stack",
         [](int* d) { largeFrameAcrossBarrier<<<dim3(1), dim3(32)>>>(d, 80 * 1024); }, cudaErrorHardwareStackError,
         "ERROR: kernel largeFrameAcrossBarrier, block (0,0,0), thread (0,0,0): the stack of 262144 bytes per GPU "
         "thread overflowed"},
        {"__trap()", [](int* d) { trapInOneThread<<<dim3(2), dim3(32)>>>(d); }, cudaErrorIllegalInstruction,
         "ERROR: kernel trapInOneThread, block (1,0,0), thread (3,0,0): executed __trap()"},
        {"map_shared_rank beyond the cluster", [](int* d) { mapBeyondCluster<<<dim3(2), dim3(32)>>>(d); },
         cudaErrorIllegalAddress, "map_shared_rank to block 2 of a cluster of 2 blocks"},
        {"map_shared_rank of global memory", [](int* d) { mapGlobalMemory<<<dim3(2), dim3(32)>>>(d); },
         cudaErrorIllegalAddress, ", which is in no shared memory of its cluster"},
        {"a fault while the cluster waits at its barrier",
         [](int* d) { faultBeforeClusterBarrier<<<dim3(2), dim3(32)>>>(d, static_cast<int*>(nullptr)); },
         cudaErrorIllegalAddress, "ERROR: kernel faultBeforeClusterBarrier, block (1,0,0), thread (0,0,0): illegal "
                                  "memory access at address (nil)"},
    };
    // Where a loop runs threads in vectors, the report names one of the faulting vector's: the
    // thread is exact in the scalar form and on fibers.
    const bool exactThread =
        std::getenv("CPU_RUNTIME_SCALAR") != nullptr || std::getenv("CPU_RUNTIME_FIBERS") != nullptr;
    for (const Case& c : cases) {
        const ProgramRun run = runInChild([&c] { reportAfterFault(c.launch); });
        const std::string code = std::to_string(int(c.expected));
        EXPECT_EQ(run.out, code + " " + code + " " + code + " after reset 0 0\n") << c.name;
        const std::string line = c.line;
        const std::size_t thread = line.find("thread (");
        const std::string expected = exactThread || thread == std::string::npos ? line : line.substr(0, thread + 8);
        EXPECT_NE(run.err.find(expected), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": one line: " << run.err;
    }
}

TEST(KernelFaults, TheStackLimitIsTheOneSet) {
    const ProgramRun run = runInChild([] {
        int* data = nullptr;
        cudaMalloc(&data, 2 * sizeof(int));
        std::size_t limit = 0;
        cudaDeviceGetLimit(&limit, cudaLimitStackSize);
        cudaDeviceSetLimit(cudaLimitStackSize, 8 << 20);  // 1000 frames of 4 KiB fit
        deepRecursion<<<dim3(1), dim3(2)>>>(data, 1000);
        const cudaError_t plain = cudaGetLastError();
        deepRecursionAfterBarrier<<<dim3(1), dim3(2)>>>(data, 1000);
        std::printf("%zu %d %d\n", limit, int(plain), int(cudaGetLastError()));
    });
    EXPECT_EQ(run.out, "262144 0 0\n") << run.err;
}

// Element 35 is thread 3 of block 1.
void setElement35(int* d) {
    const int one = 1;
    cudaMemcpy(d + 35, &one, sizeof one, cudaMemcpyHostToDevice);
}

TEST(KernelFaults, AFailedDeviceAssertPrintsWhatAGpuPrintsAndEndsTheLaunchWith710) {
    struct Case {
        const char* kernel;
        void (*launch)(int*);
        const char* marker;
    } cases[] = {
        {"assertZero",
         [](int* d) {
             setElement35(d);
             assertZero<<<dim3(2), dim3(32)>>>(d);
         },
         "a failed assert at once"},
        {"assertZeroAfterBarrier",
         [](int* d) {
             setElement35(d);
             assertZeroAfterBarrier<<<dim3(2), dim3(32)>>>(d);
         },
         "a failed assert after a barrier"},
    };
    const std::string file = "cpu_toolkit/tests/kernel_faults_test.cu";
    for (const Case& c : cases) {
        const ProgramRun run = runInChild([&c] { reportAfterFault(c.launch); });
        EXPECT_EQ(run.out, "710 710 710 after reset 0 0\n") << c.kernel;
        EXPECT_EQ(run.err, file + ":" + std::to_string(markedLine(file, std::string("// fault: ") + c.marker)) +
                               ": " + prettyName(c.kernel) +
                               ": block: [1,0,0], thread: [3,0,0] Assertion `data[i] == 0` failed.\n");
    }
}

// ---- Launches refused before the kernel runs

__global__ void copyFirst(int* out, const int* in) { out[threadIdx.x] = in[threadIdx.x]; }

TEST(KernelFaults, ARefusedLaunchRunsNothingAndAPointerItRefusesIsNamed) {
    struct Case {
        const char* name;
        void (*launch)(int* out, int* in);
        cudaError_t expected;
        const char* line;  // how standard error starts; empty: nothing is printed
    } cases[] = {
        {"a pointer into no allocation",
         [](int* out, int*) { copyFirst<<<dim3(1), dim3(4)>>>(out, reinterpret_cast<int*>(0x10)); },
         cudaErrorIllegalAddress,
         "ERROR: kernel copyFirst, argument 2: pointer 0x10 is in no memory the device reaches (device, managed or "
         "page-locked host memory)\n"},
        // Inside the memory, so that no allocation just before it makes it one past its end.
        {"freed device memory",
         [](int* out, int* in) {
             cudaFree(in);
             copyFirst<<<dim3(1), dim3(4)>>>(out, in + 2);
         },
         cudaErrorIllegalAddress, "ERROR: kernel copyFirst, argument 2: pointer 0x"},
        {"memory of the host's malloc",
         [](int*, int* in) {
             int* host = static_cast<int*>(std::malloc(16));
             copyFirst<<<dim3(1), dim3(4)>>>(host + 2, in);
             std::free(host);
         },
         cudaErrorIllegalAddress, "ERROR: kernel copyFirst, argument 1: pointer 0x"},
        {"a destroyed stream",
         [](int* out, int* in) {
             cudaStream_t stream = nullptr;
             cudaStreamCreate(&stream);
             cudaStreamDestroy(stream);
             copyFirst<<<dim3(1), dim3(4), 0, stream>>>(out, in);
         },
         cudaErrorInvalidResourceHandle, ""},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runInChild([&c] {
            int* out = nullptr;
            int* in = nullptr;
            cudaMallocManaged(&out, 4 * sizeof(int));
            cudaMallocManaged(&in, 4 * sizeof(int));
            for (int i = 0; i < 4; ++i)
                in[i] = out[i] = i + 1;
            out[0] = 0;
            c.launch(out, in);
            std::printf("%d %d\n", int(cudaGetLastError()), out[0]);
        });
        EXPECT_EQ(run.out, std::to_string(int(c.expected)) + " 0\n") << c.name << ": refused, nothing written";
        EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), *c.line != '\0') << c.name << ": " << run.err;
    }
}

// ---- Every call the runtime provides, after a fault and in the child of a fork()

__device__ int symbol;

__global__ void addOneTo(int* data) { data[threadIdx.x] += 1; }

void hostFunction(void*) {}
void streamCallback(cudaStream_t, cudaError_t, void*) {}

// What the calls below use, made while calls succeed; what a call frees or destroys is its own.
struct CallResources {
    CallResources() {
        cudaMalloc(&device, sizeof host);
        cudaMalloc(&toFree, 4);
        cudaMallocHost(&pinned, 4);
        cudaMallocHost(&pinnedToFree, 4);
        cudaMallocManaged(&managed, 64);
        cudaStreamCreate(&stream);
        cudaStreamCreate(&streamToDestroy);
        for (cudaEvent_t* e : {&start, &end, &eventToDestroy})
            cudaEventCreate(e);
        cudaEventRecord(start);
        cudaEventRecord(end);
        cudaEventCreateWithFlags(&shared, cudaEventInterprocess | cudaEventDisableTiming);
        poolProps.allocType = cudaMemAllocationTypePinned;
        poolProps.location = access.location;
        cudaMemPoolCreate(&pool, &poolProps);
        cudaMemPoolCreate(&poolToDestroy, &poolProps);
        cudaMallocAsync(&asyncToFree, 4, stream);
        attribute.syncPolicy = cudaSyncPolicyAuto;
        clusterOfOne.id = cudaLaunchAttributeClusterDimension;
        clusterOfOne.val.clusterDim = {1, 1, 1};
        cudaMalloc3D(&pitched, make_cudaExtent(64, 4, 1));
        for (cudaArray_t* a : {&array, &arrayToFree})
            cudaMallocArray(a, &floats, 16, 4, cudaArraySurfaceLoadStore);
        cudaMallocMipmappedArray(&mipmapped, &floats, make_cudaExtent(16, 4, 0), 2);
        cudaMallocMipmappedArray(&mipmappedToFree, &floats, make_cudaExtent(16, 4, 0), 2);
        arrayResource.resType = cudaResourceTypeArray;
        arrayResource.res.array.array = array;
        for (cudaTextureObject_t* t : {&texture, &textureToDestroy})
            cudaCreateTextureObject(t, &arrayResource, &textureDesc, nullptr);
        for (cudaSurfaceObject_t* s : {&surface, &surfaceToDestroy})
            cudaCreateSurfaceObject(s, &arrayResource);
        hostToArray.srcPtr = make_cudaPitchedPtr(host, 64, 16, 4);
        hostToArray.dstArray = array;
        hostToArray.extent = make_cudaExtent(16, 4, 1);
        hostToArray.kind = cudaMemcpyHostToDevice;
        hostToArrayOfPeers.srcPtr = hostToArray.srcPtr;
        hostToArrayOfPeers.dstArray = array;
        hostToArrayOfPeers.extent = hostToArray.extent;
        copyAttributes.srcAccessOrder = cudaMemcpySrcAccessOrderStream;
        hostToArrayInBatch.src.type = cudaMemcpyOperandTypePointer;
        hostToArrayInBatch.src.op.ptr.ptr = host;
        hostToArrayInBatch.dst.type = cudaMemcpyOperandTypeArray;
        hostToArrayInBatch.dst.op.array.array = array;
        hostToArrayInBatch.extent = make_cudaExtent(4, 4, 1);
        hostToArrayInBatch.srcAccessOrder = cudaMemcpySrcAccessOrderStream;
        makeGraph();
    }
    // A node of each type, in a graph with an instance and a copy of the same topology.
    void makeGraph() {
        for (cudaGraph_t* g : {&graph, &child, &graphToDestroy})
            cudaGraphCreate(g, 0);
        cudaFuncGetAttributes(&kernelAttributes, addOneTo);
        kernelNode = cudaKernelNodeParams{reinterpret_cast<void*>(addOneTo), dim3(1), dim3(64), 0, arguments, nullptr};
        copy.srcPtr = cudaPitchedPtr{device, 4, 4, 1};
        copy.dstPtr = cudaPitchedPtr{host, 4, 4, 1};
        copy.extent = cudaExtent{4, 1, 1};
        copy.kind = cudaMemcpyDeviceToHost;
        fill = cudaMemsetParams{device, 4, 0, 1, 4, 1};
        cudaGraphAddKernelNode(&nodes[cudaGraphNodeTypeKernel], graph, nullptr, 0, &kernelNode);
        cudaGraphAddMemcpyNode(&nodes[cudaGraphNodeTypeMemcpy], graph, nullptr, 0, &copy);
        cudaGraphAddMemsetNode(&nodes[cudaGraphNodeTypeMemset], graph, nullptr, 0, &fill);
        cudaGraphAddHostNode(&nodes[cudaGraphNodeTypeHost], graph, nullptr, 0, &hostNode);
        cudaGraphAddChildGraphNode(&nodes[cudaGraphNodeTypeGraph], graph, nullptr, 0, child);
        cudaGraphAddEmptyNode(&nodes[cudaGraphNodeTypeEmpty], graph, nullptr, 0);
        cudaGraphAddEventWaitNode(&nodes[cudaGraphNodeTypeWaitEvent], graph, nullptr, 0, end);
        cudaGraphAddEventRecordNode(&nodes[cudaGraphNodeTypeEventRecord], graph, nullptr, 0, end);
        cudaGraphAddEmptyNode(&nodeToDestroy, graph, nullptr, 0);
        allocNode.poolProps.allocType = cudaMemAllocationTypePinned;
        allocNode.poolProps.location = {cudaMemLocationTypeDevice, 0};
        allocNode.bytesize = 4;
        cudaGraphAddMemAllocNode(&nodes[cudaGraphNodeTypeMemAlloc], graph, nullptr, 0, &allocNode);
        cudaGraphAddMemFreeNode(&nodes[cudaGraphNodeTypeMemFree], graph, &nodes[cudaGraphNodeTypeMemAlloc], 1,
                                allocNode.dptr);
        cudaGraphConditionalHandleCreate(&condition, graph);
        conditional.type = cudaGraphNodeTypeConditional;
        conditional.conditional = {condition, cudaGraphCondTypeIf, 1, nullptr};
        cudaGraphAddNode(&nodes[cudaGraphNodeTypeConditional], graph, nullptr, nullptr, 0, &conditional);
        cudaGraphCreate(&handleGraph, 0);
        cudaUserObjectCreate(&userObject, nullptr, hostFunction, 1, cudaUserObjectNoDestructorSync);
        empty.type = cudaGraphNodeTypeEmpty;
        cudaGraphInstantiate(&exec, graph, 0);
        cudaGraphInstantiate(&execToDestroy, graph, 0);
        cudaGraphClone(&sameGraph, graph);
    }
    int host[64] = {};
    cudaFunction_t function = nullptr;
    std::vector<int> toRegister = std::vector<int>(64);
    int* device = nullptr;
    int* toFree = nullptr;
    int* pinned = nullptr;
    int* pinnedToFree = nullptr;
    int* managed = nullptr;
    // A batch of one copy, prefetch or discard, of the first bytes of `managed`.
    void* batchDsts[1] = {nullptr};
    const void* batchSrcs[1] = {host};
    void* batchRanges[1] = {nullptr};
    std::size_t batchSizes[1] = {4};
    std::size_t batchIndices[1] = {0};
    cudaMemcpyAttributes copyAttributes{};
    cudaMemcpy3DBatchOp hostToArrayInBatch{};
    const cudaAtomicOperation atomicOperations[1] = {cudaAtomicOperationIntegerAdd};
    void* arguments[1] = {&device};
    cudaStream_t stream = nullptr, streamToDestroy = nullptr, created = nullptr;
    cudaLaunchAttribute clusterOfOne{};
    cudaLaunchConfig_t launchConfig{dim3(1), dim3(64), 0, nullptr, &clusterOfOne, 1};
    cudaEvent_t start = nullptr, end = nullptr, eventToDestroy = nullptr, recorded = nullptr, shared = nullptr;
    void* asyncToFree = nullptr;
    cudaMemPoolProps poolProps{};
    cudaMemAccessDesc access{{cudaMemLocationTypeDevice, 0}, cudaMemAccessFlagsProtReadWrite};
    cudaMemPool_t pool = nullptr, poolToDestroy = nullptr, createdPool = nullptr;
    cudaStreamAttrValue attribute{};
    // An array of 16 by 4 floats, 256 bytes as `host` is, with a texture and a surface on it.
    const cudaChannelFormatDesc floats = cudaCreateChannelDesc<float>();
    cudaPitchedPtr pitched{};
    cudaArray_t array = nullptr, arrayToFree = nullptr;
    cudaMipmappedArray_t mipmapped = nullptr, mipmappedToFree = nullptr;
    cudaResourceDesc arrayResource{};
    cudaTextureDesc textureDesc{};
    cudaTextureObject_t texture = 0, textureToDestroy = 0;
    cudaSurfaceObject_t surface = 0, surfaceToDestroy = 0;
    cudaMemcpy3DParms hostToArray{};
    cudaMemcpy3DPeerParms hostToArrayOfPeers{};
    // What the calls give back.
    void* pointer = nullptr;
    int value = 0, other = 0;
    unsigned flags = 0;
    std::size_t size = 0, otherSize = 0;
    float ms = 0;
    cudaDeviceProp properties{};
    cudaPointerAttributes attributes{};
    cudaFuncAttributes kernelAttributes{};
    cudaFuncCache cache{};
    std::uint64_t bytes = 0;
    cudaMemAccessFlags accessFlags{};
    cudaIpcMemHandle_t memHandle{};
    cudaIpcEventHandle_t eventHandle{};
    cudaSharedMemConfig sharedMemConfig{};
    unsigned long long id = 0;
    char text[16] = {};
    cudaGraph_t graph = nullptr, child = nullptr, graphToDestroy = nullptr, sameGraph = nullptr, graphOut = nullptr;
    cudaGraphNode_t nodes[cudaGraphNodeTypeCount] = {}, nodeToDestroy = nullptr, nodeOut = nullptr;
    cudaGraphExec_t exec = nullptr, execToDestroy = nullptr, execOut = nullptr;
    cudaKernelNodeParams kernelNode{};
    cudaMemcpy3DParms copy{};
    cudaMemsetParams fill{};
    cudaHostNodeParams hostNode{hostFunction, nullptr};
    cudaGraphNodeType nodeType{};
    cudaGraphExecUpdateResultInfo updateResult{};
    cudaMemAllocNodeParams allocNode{};
    cudaGraphConditionalHandle condition = 0, conditionOut = 0;
    cudaGraphNodeParams conditional{}, empty{};
    cudaGraph_t handleGraph = nullptr;
    cudaUserObject_t userObject = nullptr, userObjectOut = nullptr;
    cudaKernelNodeAttrValue nodeAttribute{};
    cudaGraphInstantiateParams instantiateParams{};
    unsigned long long noBytes = 0;
    cudaStreamCaptureStatus captureStatus{};
    cudaStreamCaptureMode captureMode = cudaStreamCaptureModeGlobal;
    cudaPitchedPtr madePitched{};
    cudaArray_t madeArray = nullptr;
    cudaMipmappedArray_t madeMipmapped = nullptr;
    cudaTextureObject_t madeTexture = 0;
    cudaSurfaceObject_t madeSurface = 0;
    cudaChannelFormatDesc format{};
    cudaExtent extent{};
    cudaResourceDesc resource{};
    cudaTextureDesc textureDescription{};
    cudaResourceViewDesc view{};
    cudaArrayMemoryRequirements requirements{};
    cudaArraySparseProperties sparse{};
    std::size_t linearWidth = 0;
    void* entryPoint = nullptr;
};

struct Call {
    std::string name;
    std::function<cudaError_t()> run;
    // What it returns on a healthy device: the calls of peers fail there, as device 0 has none, and
    // the interprocess opens, which a single process is refused.
    cudaError_t healthy = cudaSuccess;
};

const std::string launchSyntax = "kernel<<<...>>>";

// Each call that returns an error code, by the name the headers declare, with arguments it takes;
// the calls that reset the device last. The names CUDA 13 removed are still calls.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::vector<Call> everyCall(CallResources& r) {
    const cudaMemcpyKind toDevice = cudaMemcpyHostToDevice, toHost = cudaMemcpyDeviceToHost;
    return {
        {"cudaGetLastError", [] { return cudaGetLastError(); }},
        {"cudaPeekAtLastError", [] { return cudaPeekAtLastError(); }},
        {"cudaGetDeviceCount", [&] { return cudaGetDeviceCount(&r.value); }},
        {"cudaSetDevice", [] { return cudaSetDevice(0); }},
        {"cudaGetDevice", [&] { return cudaGetDevice(&r.value); }},
        {"cudaSetValidDevices", [] { return cudaSetValidDevices(nullptr, 0); }},
        {"cudaChooseDevice", [&] { return cudaChooseDevice(&r.value, &r.properties); }},
        {"cudaDeviceGetPCIBusId", [&] { return cudaDeviceGetPCIBusId(r.text, sizeof r.text, 0); }},
        {"cudaDeviceGetByPCIBusId", [&] { return cudaDeviceGetByPCIBusId(&r.value, "0000:00:00.0"); }},
        {"cudaDeviceCanAccessPeer", [&] { return cudaDeviceCanAccessPeer(&r.value, 0, 0); }},
        {"cudaDeviceEnablePeerAccess", [] { return cudaDeviceEnablePeerAccess(0, 0); }, cudaErrorInvalidDevice},
        {"cudaDeviceDisablePeerAccess", [] { return cudaDeviceDisablePeerAccess(0); }, cudaErrorInvalidDevice},
        {"cudaDeviceGetP2PAttribute",
         [&] { return cudaDeviceGetP2PAttribute(&r.value, cudaDevP2PAttrAccessSupported, 0, 0); },
         cudaErrorInvalidDevice},
        {"cudaDeviceGetP2PAtomicCapabilities",
         [&] { return cudaDeviceGetP2PAtomicCapabilities(&r.flags, r.atomicOperations, 1, 0, 0); },
         cudaErrorInvalidDevice},
        {"cudaDeviceGetHostAtomicCapabilities",
         [&] { return cudaDeviceGetHostAtomicCapabilities(&r.flags, r.atomicOperations, 1, 0); }},
        {"cudaSetDeviceFlags", [] { return cudaSetDeviceFlags(cudaDeviceMapHost); }},
        {"cudaGetDeviceFlags", [&] { return cudaGetDeviceFlags(&r.flags); }},
        {"cudaInitDevice", [] { return cudaInitDevice(0, 0, 0); }},
        {"cudaGetDeviceProperties", [&] { return cudaGetDeviceProperties(&r.properties, 0); }},
        {"cudaDeviceGetAttribute", [&] { return cudaDeviceGetAttribute(&r.value, cudaDevAttrWarpSize, 0); }},
        {"cudaGetDriverEntryPoint", [&] { return cudaGetDriverEntryPoint("cuInit", &r.entryPoint, cudaEnableDefault); }},
        {"cudaGetDriverEntryPointByVersion",
         [&] { return cudaGetDriverEntryPointByVersion("cuInit", &r.entryPoint, CUDART_VERSION, cudaEnableDefault); }},
        {"cudaDriverGetVersion", [&] { return cudaDriverGetVersion(&r.value); }},
        {"cudaRuntimeGetVersion", [&] { return cudaRuntimeGetVersion(&r.value); }},
        {"cudaDeviceSynchronize", [] { return cudaDeviceSynchronize(); }},
        {"cudaDeviceSetLimit", [] { return cudaDeviceSetLimit(cudaLimitStackSize, 1 << 18); }},
        {"cudaDeviceGetLimit", [&] { return cudaDeviceGetLimit(&r.size, cudaLimitStackSize); }},
        {"cudaDeviceSetCacheConfig", [] { return cudaDeviceSetCacheConfig(cudaFuncCachePreferNone); }},
        {"cudaDeviceGetCacheConfig", [&] { return cudaDeviceGetCacheConfig(&r.cache); }},
        {"cudaDeviceSetSharedMemConfig", [] { return cudaDeviceSetSharedMemConfig(cudaSharedMemBankSizeDefault); }},
        {"cudaDeviceGetSharedMemConfig", [&] { return cudaDeviceGetSharedMemConfig(&r.sharedMemConfig); }},
        {"cudaDeviceGetStreamPriorityRange", [&] { return cudaDeviceGetStreamPriorityRange(&r.value, &r.other); }},
        {"cudaCtxResetPersistingL2Cache", [] { return cudaCtxResetPersistingL2Cache(); }},
        {"cudaThreadSynchronize", [] { return cudaThreadSynchronize(); }},
        {"cudaThreadSetLimit", [] { return cudaThreadSetLimit(cudaLimitStackSize, 1 << 18); }},
        {"cudaThreadGetLimit", [&] { return cudaThreadGetLimit(&r.size, cudaLimitStackSize); }},
        {"cudaThreadSetCacheConfig", [] { return cudaThreadSetCacheConfig(cudaFuncCachePreferNone); }},
        {"cudaThreadGetCacheConfig", [&] { return cudaThreadGetCacheConfig(&r.cache); }},
        {"cudaMalloc", [&] { return cudaMalloc(&r.pointer, 4); }},
        {"cudaFree", [&] { return cudaFree(r.toFree); }},
        {"cudaMallocManaged", [&] { return cudaMallocManaged(&r.pointer, 4); }},
        {"cudaMallocPitch", [&] { return cudaMallocPitch(&r.pointer, &r.size, 64, 2); }},
        {"cudaMemGetInfo", [&] { return cudaMemGetInfo(&r.size, &r.otherSize); }},
        {"cudaMallocHost", [&] { return cudaMallocHost(&r.pointer, 4); }},
        {"cudaHostAlloc", [&] { return cudaHostAlloc(&r.pointer, 4, cudaHostAllocDefault); }},
        {"cudaFreeHost", [&] { return cudaFreeHost(r.pinnedToFree); }},
        {"cudaHostRegister", [&] { return cudaHostRegister(r.toRegister.data(), 256, cudaHostRegisterDefault); }},
        {"cudaHostUnregister", [&] { return cudaHostUnregister(r.toRegister.data()); }},
        {"cudaHostGetDevicePointer", [&] { return cudaHostGetDevicePointer(&r.pointer, r.pinned, 0); }},
        {"cudaHostGetFlags", [&] { return cudaHostGetFlags(&r.flags, r.pinned); }},
        {"cudaPointerGetAttributes", [&] { return cudaPointerGetAttributes(&r.attributes, r.device); }},
        {"cudaMemPrefetchAsync",
         [&] { return cudaMemPrefetchAsync(r.device, 4, cudaMemLocation{cudaMemLocationTypeDevice, 0}, 0, r.stream); }},
        {"cudaMemAdvise", [&] { return cudaMemAdvise(r.device, 4, cudaMemAdviseSetReadMostly, r.access.location); }},
        {"cudaMemPrefetchBatchAsync",
         [&] {
             r.batchRanges[0] = r.managed;
             return cudaMemPrefetchBatchAsync(r.batchRanges, r.batchSizes, 1, &r.access.location, r.batchIndices, 1, 0,
                                              r.stream);
         }},
        {"cudaMemDiscardBatchAsync",
         [&] {
             r.batchRanges[0] = r.managed;
             return cudaMemDiscardBatchAsync(r.batchRanges, r.batchSizes, 1, 0, r.stream);
         }},
        {"cudaMemDiscardAndPrefetchBatchAsync",
         [&] {
             r.batchRanges[0] = r.managed;
             return cudaMemDiscardAndPrefetchBatchAsync(r.batchRanges, r.batchSizes, 1, &r.access.location,
                                                        r.batchIndices, 1, 0, r.stream);
         }},
        {"cudaMemRangeGetAttribute",
         [&] { return cudaMemRangeGetAttribute(&r.value, sizeof r.value, cudaMemRangeAttributeReadMostly, r.managed, 4); }},
        {"cudaMemRangeGetAttributes",
         [&] {
             void* data[1] = {&r.value};
             std::size_t sizes[1] = {sizeof r.value};
             cudaMemRangeAttribute attributes[1] = {cudaMemRangeAttributeLastPrefetchLocation};
             return cudaMemRangeGetAttributes(data, sizes, attributes, 1, r.managed, 4);
         }},
        {"cudaStreamAttachMemAsync", [&] { return cudaStreamAttachMemAsync(r.stream, r.managed); }},
        {"cudaMallocAsync", [&] { return cudaMallocAsync(&r.pointer, 4, r.stream); }},
        {"cudaFreeAsync", [&] { return cudaFreeAsync(r.asyncToFree, r.stream); }},
        {"cudaMallocFromPoolAsync", [&] { return cudaMallocFromPoolAsync(&r.pointer, 4, r.pool, r.stream); }},
        {"cudaDeviceGetDefaultMemPool", [&] { return cudaDeviceGetDefaultMemPool(&r.createdPool, 0); }},
        {"cudaDeviceGetMemPool", [&] { return cudaDeviceGetMemPool(&r.createdPool, 0); }},
        {"cudaDeviceSetMemPool", [&] { return cudaDeviceSetMemPool(0, r.pool); }},
        {"cudaMemGetDefaultMemPool",
         [&] { return cudaMemGetDefaultMemPool(&r.createdPool, &r.access.location, cudaMemAllocationTypePinned); }},
        {"cudaMemGetMemPool",
         [&] { return cudaMemGetMemPool(&r.createdPool, &r.access.location, cudaMemAllocationTypePinned); }},
        {"cudaMemSetMemPool",
         [&] { return cudaMemSetMemPool(&r.access.location, cudaMemAllocationTypePinned, r.pool); }},
        {"cudaMemPoolCreate", [&] { return cudaMemPoolCreate(&r.createdPool, &r.poolProps); }},
        {"cudaMemPoolDestroy", [&] { return cudaMemPoolDestroy(r.poolToDestroy); }},
        {"cudaMemPoolSetAttribute",
         [&] { return cudaMemPoolSetAttribute(r.pool, cudaMemPoolAttrReleaseThreshold, &r.bytes); }},
        {"cudaMemPoolGetAttribute",
         [&] { return cudaMemPoolGetAttribute(r.pool, cudaMemPoolAttrUsedMemCurrent, &r.bytes); }},
        {"cudaMemPoolTrimTo", [&] { return cudaMemPoolTrimTo(r.pool, 0); }},
        {"cudaMemPoolSetAccess", [&] { return cudaMemPoolSetAccess(r.pool, &r.access, 1); }},
        {"cudaMemPoolGetAccess", [&] { return cudaMemPoolGetAccess(&r.accessFlags, r.pool, &r.access.location); }},
        {"cudaIpcGetMemHandle", [&] { return cudaIpcGetMemHandle(&r.memHandle, r.device); }},
        {"cudaIpcOpenMemHandle", [&] { return cudaIpcOpenMemHandle(&r.pointer, r.memHandle, 0); },
         cudaErrorDeviceUninitialized},
        {"cudaIpcCloseMemHandle", [&] { return cudaIpcCloseMemHandle(r.device); }, cudaErrorInvalidValue},
        {"cudaIpcGetEventHandle", [&] { return cudaIpcGetEventHandle(&r.eventHandle, r.shared); }},
        {"cudaIpcOpenEventHandle", [&] { return cudaIpcOpenEventHandle(&r.recorded, r.eventHandle); },
         cudaErrorDeviceUninitialized},
        {"cudaMemcpy", [&] { return cudaMemcpy(r.device, r.host, 256, toDevice); }},
        {"cudaMemcpyAsync", [&] { return cudaMemcpyAsync(r.device, r.host, 256, toDevice, r.stream); }},
        {"cudaMemcpy2D", [&] { return cudaMemcpy2D(r.device, 64, r.host, 64, 64, 4, toDevice); }},
        {"cudaMemcpy2DAsync", [&] { return cudaMemcpy2DAsync(r.device, 64, r.host, 64, 64, 4, toDevice, r.stream); }},
        {"cudaMemcpyPeer", [&] { return cudaMemcpyPeer(r.device, 0, r.device, 0, 4); }},
        {"cudaMemcpyPeerAsync", [&] { return cudaMemcpyPeerAsync(r.device, 0, r.device, 0, 4, r.stream); }},
        {"cudaMemcpyBatchAsync",
         [&] {
             r.batchDsts[0] = r.device;
             return cudaMemcpyBatchAsync(r.batchDsts, r.batchSrcs, r.batchSizes, 1, &r.copyAttributes, r.batchIndices,
                                         1, r.stream);
         }},
        {"cudaMemset", [&] { return cudaMemset(r.device, 0, 256); }},
        {"cudaMemsetAsync", [&] { return cudaMemsetAsync(r.device, 0, 256, r.stream); }},
        {"cudaMemset2D", [&] { return cudaMemset2D(r.device, 64, 0, 64, 4); }},
        {"cudaMemset2DAsync", [&] { return cudaMemset2DAsync(r.device, 64, 0, 64, 4, r.stream); }},
        {"cudaMalloc3D", [&] { return cudaMalloc3D(&r.madePitched, make_cudaExtent(64, 4, 1)); }},
        {"cudaMemset3D", [&] { return cudaMemset3D(r.pitched, 0, make_cudaExtent(64, 4, 1)); }},
        {"cudaMemset3DAsync", [&] { return cudaMemset3DAsync(r.pitched, 0, make_cudaExtent(64, 4, 1), r.stream); }},
        {"cudaMallocArray", [&] { return cudaMallocArray(&r.madeArray, &r.floats, 16, 4); }},
        {"cudaMalloc3DArray", [&] { return cudaMalloc3DArray(&r.madeArray, &r.floats, make_cudaExtent(16, 4, 2)); }},
        {"cudaMallocMipmappedArray",
         [&] { return cudaMallocMipmappedArray(&r.madeMipmapped, &r.floats, make_cudaExtent(16, 4, 0), 2); }},
        {"cudaGetMipmappedArrayLevel", [&] { return cudaGetMipmappedArrayLevel(&r.madeArray, r.mipmapped, 1); }},
        {"cudaFreeArray", [&] { return cudaFreeArray(r.arrayToFree); }},
        {"cudaFreeMipmappedArray", [&] { return cudaFreeMipmappedArray(r.mipmappedToFree); }},
        {"cudaArrayGetInfo", [&] { return cudaArrayGetInfo(&r.format, &r.extent, &r.flags, r.array); }},
        {"cudaGetChannelDesc", [&] { return cudaGetChannelDesc(&r.format, r.array); }},
        {"cudaArrayGetMemoryRequirements", [&] { return cudaArrayGetMemoryRequirements(&r.requirements, r.array, 0); }},
        {"cudaMipmappedArrayGetMemoryRequirements",
         [&] { return cudaMipmappedArrayGetMemoryRequirements(&r.requirements, r.mipmapped, 0); }},
        {"cudaArrayGetPlane", [&] { return cudaArrayGetPlane(&r.madeArray, r.array, 0); }, cudaErrorInvalidValue},
        {"cudaArrayGetSparseProperties", [&] { return cudaArrayGetSparseProperties(&r.sparse, r.array); },
         cudaErrorInvalidValue},
        {"cudaMipmappedArrayGetSparseProperties", [&] { return cudaMipmappedArrayGetSparseProperties(&r.sparse, r.mipmapped); },
         cudaErrorInvalidValue},
        {"cudaDeviceGetTexture1DLinearMaxWidth",
         [&] { return cudaDeviceGetTexture1DLinearMaxWidth(&r.linearWidth, &r.floats, 0); }},
        {"cudaMemcpy2DToArray", [&] { return cudaMemcpy2DToArray(r.array, 0, 0, r.host, 64, 64, 4, toDevice); }},
        {"cudaMemcpy2DFromArray", [&] { return cudaMemcpy2DFromArray(r.host, 64, r.array, 0, 0, 64, 4, toHost); }},
        {"cudaMemcpy2DArrayToArray", [&] { return cudaMemcpy2DArrayToArray(r.array, 0, 2, r.array, 0, 0, 64, 2); }},
        {"cudaMemcpy2DToArrayAsync",
         [&] { return cudaMemcpy2DToArrayAsync(r.array, 0, 0, r.host, 64, 64, 4, toDevice, r.stream); }},
        {"cudaMemcpy2DFromArrayAsync",
         [&] { return cudaMemcpy2DFromArrayAsync(r.host, 64, r.array, 0, 0, 64, 4, toHost, r.stream); }},
        {"cudaMemcpy3D", [&] { return cudaMemcpy3D(&r.hostToArray); }},
        {"cudaMemcpy3DAsync", [&] { return cudaMemcpy3DAsync(&r.hostToArray, r.stream); }},
        {"cudaMemcpy3DBatchAsync", [&] { return cudaMemcpy3DBatchAsync(1, &r.hostToArrayInBatch, 0, r.stream); }},
        {"cudaMemcpy3DPeer", [&] { return cudaMemcpy3DPeer(&r.hostToArrayOfPeers); }},
        {"cudaMemcpy3DPeerAsync", [&] { return cudaMemcpy3DPeerAsync(&r.hostToArrayOfPeers, r.stream); }},
        {"cudaMemcpyToArray", [&] { return cudaMemcpyToArray(r.array, 0, 0, r.host, 256, toDevice); }},
        {"cudaMemcpyFromArray", [&] { return cudaMemcpyFromArray(r.host, r.array, 0, 0, 256, toHost); }},
        {"cudaMemcpyArrayToArray", [&] { return cudaMemcpyArrayToArray(r.array, 0, 2, r.array, 0, 0, 128); }},
        {"cudaMemcpyToArrayAsync",
         [&] { return cudaMemcpyToArrayAsync(r.array, 0, 0, r.host, 256, toDevice, r.stream); }},
        {"cudaMemcpyFromArrayAsync",
         [&] { return cudaMemcpyFromArrayAsync(r.host, r.array, 0, 0, 256, toHost, r.stream); }},
        {"cudaCreateTextureObject",
         [&] { return cudaCreateTextureObject(&r.madeTexture, &r.arrayResource, &r.textureDesc, nullptr); }},
        {"cudaDestroyTextureObject", [&] { return cudaDestroyTextureObject(r.textureToDestroy); }},
        {"cudaGetTextureObjectResourceDesc", [&] { return cudaGetTextureObjectResourceDesc(&r.resource, r.texture); }},
        {"cudaGetTextureObjectTextureDesc",
         [&] { return cudaGetTextureObjectTextureDesc(&r.textureDescription, r.texture); }},
        {"cudaGetTextureObjectResourceViewDesc",
         [&] { return cudaGetTextureObjectResourceViewDesc(&r.view, r.texture); }},
        {"cudaCreateSurfaceObject", [&] { return cudaCreateSurfaceObject(&r.madeSurface, &r.arrayResource); }},
        {"cudaDestroySurfaceObject", [&] { return cudaDestroySurfaceObject(r.surfaceToDestroy); }},
        {"cudaGetSurfaceObjectResourceDesc", [&] { return cudaGetSurfaceObjectResourceDesc(&r.resource, r.surface); }},
        {"cudaMemcpyToSymbol", [&] { return cudaMemcpyToSymbol(symbol, r.host, sizeof symbol); }},
        {"cudaMemcpyFromSymbol", [&] { return cudaMemcpyFromSymbol(r.host, symbol, sizeof symbol); }},
        {"cudaMemcpyToSymbolAsync",
         [&] { return cudaMemcpyToSymbolAsync(symbol, r.host, sizeof symbol, 0, toDevice, r.stream); }},
        {"cudaMemcpyFromSymbolAsync",
         [&] { return cudaMemcpyFromSymbolAsync(r.host, symbol, sizeof symbol, 0, toHost, r.stream); }},
        {"cudaGetSymbolAddress", [&] { return cudaGetSymbolAddress(&r.pointer, symbol); }},
        {"cudaGetSymbolSize", [&] { return cudaGetSymbolSize(&r.size, symbol); }},
        {"cudaStreamCreate", [&] { return cudaStreamCreate(&r.created); }},
        {"cudaStreamCreateWithFlags", [&] { return cudaStreamCreateWithFlags(&r.created, cudaStreamNonBlocking); }},
        {"cudaStreamCreateWithPriority", [&] { return cudaStreamCreateWithPriority(&r.created, 0, 0); }},
        {"cudaStreamDestroy", [&] { return cudaStreamDestroy(r.streamToDestroy); }},
        {"cudaStreamSynchronize", [&] { return cudaStreamSynchronize(r.stream); }},
        {"cudaStreamQuery", [&] { return cudaStreamQuery(r.stream); }},
        {"cudaStreamWaitEvent", [&] { return cudaStreamWaitEvent(r.stream, r.start, 0); }},
        {"cudaStreamGetFlags", [&] { return cudaStreamGetFlags(r.stream, &r.flags); }},
        {"cudaStreamGetPriority", [&] { return cudaStreamGetPriority(r.stream, &r.value); }},
        {"cudaStreamSetAttribute",
         [&] { return cudaStreamSetAttribute(r.stream, cudaStreamAttributeSynchronizationPolicy, &r.attribute); }},
        {"cudaStreamGetAttribute",
         [&] { return cudaStreamGetAttribute(r.stream, cudaStreamAttributePriority, &r.attribute); }},
        {"cudaStreamCopyAttributes", [&] { return cudaStreamCopyAttributes(r.stream, r.stream); }},
        {"cudaStreamGetId", [&] { return cudaStreamGetId(r.stream, &r.id); }},
        {"cudaStreamGetDevice", [&] { return cudaStreamGetDevice(r.stream, &r.value); }},
        {"cudaStreamAddCallback", [&] { return cudaStreamAddCallback(r.stream, streamCallback, nullptr, 0); }},
        {"cudaLaunchHostFunc", [&] { return cudaLaunchHostFunc(r.stream, hostFunction, nullptr); }},
        {"cudaEventCreate", [&] { return cudaEventCreate(&r.recorded); }},
        {"cudaEventCreateWithFlags", [&] { return cudaEventCreateWithFlags(&r.recorded, cudaEventDefault); }},
        {"cudaEventDestroy", [&] { return cudaEventDestroy(r.eventToDestroy); }},
        {"cudaEventRecord", [&] { return cudaEventRecord(r.end, r.stream); }},
        {"cudaEventRecordWithFlags", [&] { return cudaEventRecordWithFlags(r.end, r.stream, cudaEventRecordDefault); }},
        {"cudaEventQuery", [&] { return cudaEventQuery(r.end); }},
        {"cudaEventSynchronize", [&] { return cudaEventSynchronize(r.end); }},
        {"cudaEventElapsedTime", [&] { return cudaEventElapsedTime(&r.ms, r.start, r.end); }},
        {"cudaStreamBeginCapture", [&] { return cudaStreamBeginCapture(r.stream, cudaStreamCaptureModeGlobal); }},
        {"cudaStreamUpdateCaptureDependencies",
         [&] { return cudaStreamUpdateCaptureDependencies(r.stream, nullptr, nullptr, 0); }},
        {"cudaStreamEndCapture", [&] { return cudaStreamEndCapture(r.stream, &r.graphOut); }},
        {"cudaStreamIsCapturing", [&] { return cudaStreamIsCapturing(r.stream, &r.captureStatus); }},
        {"cudaStreamGetCaptureInfo", [&] { return cudaStreamGetCaptureInfo(r.stream, &r.captureStatus); }},
        {"cudaThreadExchangeStreamCaptureMode", [&] { return cudaThreadExchangeStreamCaptureMode(&r.captureMode); }},
        {"cudaStreamBeginCaptureToGraph",
         [&] {
             const cudaError_t error =
                 cudaStreamBeginCaptureToGraph(r.stream, r.handleGraph, nullptr, nullptr, 0, cudaStreamCaptureModeGlobal);
             cudaStreamEndCapture(r.stream, &r.graphOut);
             return error;
         }},
        {"cudaGraphCreate", [&] { return cudaGraphCreate(&r.graphOut, 0); }},
        {"cudaGraphDestroy", [&] { return cudaGraphDestroy(r.graphToDestroy); }},
        {"cudaGraphClone", [&] { return cudaGraphClone(&r.graphOut, r.graph); }},
        {"cudaGraphNodeFindInClone",
         [&] { return cudaGraphNodeFindInClone(&r.nodeOut, r.nodes[cudaGraphNodeTypeEmpty], r.sameGraph); }},
        {"cudaGraphAddKernelNode",
         [&] { return cudaGraphAddKernelNode(&r.nodeOut, r.graph, nullptr, 0, &r.kernelNode); }},
        {"cudaGraphAddMemcpyNode", [&] { return cudaGraphAddMemcpyNode(&r.nodeOut, r.graph, nullptr, 0, &r.copy); }},
        {"cudaGraphAddMemcpyNode1D",
         [&] { return cudaGraphAddMemcpyNode1D(&r.nodeOut, r.graph, nullptr, 0, r.host, r.device, 4, toHost); }},
        {"cudaGraphAddMemsetNode", [&] { return cudaGraphAddMemsetNode(&r.nodeOut, r.graph, nullptr, 0, &r.fill); }},
        {"cudaGraphAddHostNode", [&] { return cudaGraphAddHostNode(&r.nodeOut, r.graph, nullptr, 0, &r.hostNode); }},
        {"cudaGraphAddChildGraphNode",
         [&] { return cudaGraphAddChildGraphNode(&r.nodeOut, r.graph, nullptr, 0, r.child); }},
        {"cudaGraphAddEmptyNode", [&] { return cudaGraphAddEmptyNode(&r.nodeOut, r.graph, nullptr, 0); }},
        {"cudaGraphAddEventRecordNode",
         [&] { return cudaGraphAddEventRecordNode(&r.nodeOut, r.graph, nullptr, 0, r.end); }},
        {"cudaGraphAddEventWaitNode",
         [&] { return cudaGraphAddEventWaitNode(&r.nodeOut, r.graph, nullptr, 0, r.end); }},
        {"cudaGraphKernelNodeGetParams",
         [&] { return cudaGraphKernelNodeGetParams(r.nodes[cudaGraphNodeTypeKernel], &r.kernelNode); }},
        {"cudaGraphKernelNodeSetParams",
         [&] { return cudaGraphKernelNodeSetParams(r.nodes[cudaGraphNodeTypeKernel], &r.kernelNode); }},
        {"cudaGraphMemcpyNodeGetParams",
         [&] { return cudaGraphMemcpyNodeGetParams(r.nodes[cudaGraphNodeTypeMemcpy], &r.copy); }},
        {"cudaGraphMemcpyNodeSetParams",
         [&] { return cudaGraphMemcpyNodeSetParams(r.nodes[cudaGraphNodeTypeMemcpy], &r.copy); }},
        {"cudaGraphMemsetNodeGetParams",
         [&] { return cudaGraphMemsetNodeGetParams(r.nodes[cudaGraphNodeTypeMemset], &r.fill); }},
        {"cudaGraphMemsetNodeSetParams",
         [&] { return cudaGraphMemsetNodeSetParams(r.nodes[cudaGraphNodeTypeMemset], &r.fill); }},
        {"cudaGraphHostNodeGetParams",
         [&] { return cudaGraphHostNodeGetParams(r.nodes[cudaGraphNodeTypeHost], &r.hostNode); }},
        {"cudaGraphHostNodeSetParams",
         [&] { return cudaGraphHostNodeSetParams(r.nodes[cudaGraphNodeTypeHost], &r.hostNode); }},
        {"cudaGraphChildGraphNodeGetGraph",
         [&] { return cudaGraphChildGraphNodeGetGraph(r.nodes[cudaGraphNodeTypeGraph], &r.graphOut); }},
        {"cudaGraphEventRecordNodeGetEvent",
         [&] { return cudaGraphEventRecordNodeGetEvent(r.nodes[cudaGraphNodeTypeEventRecord], &r.recorded); }},
        {"cudaGraphEventRecordNodeSetEvent",
         [&] { return cudaGraphEventRecordNodeSetEvent(r.nodes[cudaGraphNodeTypeEventRecord], r.end); }},
        {"cudaGraphEventWaitNodeGetEvent",
         [&] { return cudaGraphEventWaitNodeGetEvent(r.nodes[cudaGraphNodeTypeWaitEvent], &r.recorded); }},
        {"cudaGraphEventWaitNodeSetEvent",
         [&] { return cudaGraphEventWaitNodeSetEvent(r.nodes[cudaGraphNodeTypeWaitEvent], r.end); }},
        {"cudaGraphNodeGetType", [&] { return cudaGraphNodeGetType(r.nodes[cudaGraphNodeTypeEmpty], &r.nodeType); }},
        {"cudaGraphDestroyNode", [&] { return cudaGraphDestroyNode(r.nodeToDestroy); }},
        {"cudaGraphGetNodes", [&] { return cudaGraphGetNodes(r.graph, nullptr, &r.size); }},
        {"cudaGraphGetRootNodes", [&] { return cudaGraphGetRootNodes(r.graph, nullptr, &r.size); }},
        {"cudaGraphGetEdges", [&] { return cudaGraphGetEdges(r.graph, nullptr, nullptr, nullptr, &r.size); }},
        {"cudaGraphNodeGetDependencies",
         [&] { return cudaGraphNodeGetDependencies(r.nodes[cudaGraphNodeTypeEmpty], nullptr, nullptr, &r.size); }},
        {"cudaGraphNodeGetDependentNodes",
         [&] { return cudaGraphNodeGetDependentNodes(r.nodes[cudaGraphNodeTypeEmpty], nullptr, nullptr, &r.size); }},
        {"cudaGraphAddDependencies",
         [&] {
             return cudaGraphAddDependencies(r.graph, &r.nodes[cudaGraphNodeTypeEmpty],
                                             &r.nodes[cudaGraphNodeTypeKernel], nullptr, 1);
         }},
        {"cudaGraphRemoveDependencies",
         [&] {
             return cudaGraphRemoveDependencies(r.graph, &r.nodes[cudaGraphNodeTypeEmpty],
                                                &r.nodes[cudaGraphNodeTypeKernel], nullptr, 1);
         }},
        {"cudaGraphDebugDotPrint", [&] { return cudaGraphDebugDotPrint(r.graph, "/dev/null", 0); }},
        {"cudaGraphInstantiate", [&] { return cudaGraphInstantiate(&r.execOut, r.graph, 0); }},
        {"cudaGraphInstantiateWithFlags", [&] { return cudaGraphInstantiateWithFlags(&r.execOut, r.graph, 0); }},
        {"cudaGraphUpload", [&] { return cudaGraphUpload(r.exec, r.stream); }},
        {"cudaGraphLaunch", [&] { return cudaGraphLaunch(r.exec, r.stream); }},
        {"cudaGraphExecDestroy", [&] { return cudaGraphExecDestroy(r.execToDestroy); }},
        {"cudaGraphExecUpdate", [&] { return cudaGraphExecUpdate(r.exec, r.sameGraph, &r.updateResult); }},
        {"cudaGraphExecKernelNodeSetParams",
         [&] { return cudaGraphExecKernelNodeSetParams(r.exec, r.nodes[cudaGraphNodeTypeKernel], &r.kernelNode); }},
        {"cudaGraphExecMemcpyNodeSetParams",
         [&] { return cudaGraphExecMemcpyNodeSetParams(r.exec, r.nodes[cudaGraphNodeTypeMemcpy], &r.copy); }},
        {"cudaGraphExecMemsetNodeSetParams",
         [&] { return cudaGraphExecMemsetNodeSetParams(r.exec, r.nodes[cudaGraphNodeTypeMemset], &r.fill); }},
        {"cudaGraphExecHostNodeSetParams",
         [&] { return cudaGraphExecHostNodeSetParams(r.exec, r.nodes[cudaGraphNodeTypeHost], &r.hostNode); }},
        {"cudaGraphAddNode", [&] { return cudaGraphAddNode(&r.nodeOut, r.graph, nullptr, nullptr, 0, &r.empty); }},
        {"cudaGraphNodeSetParams", [&] { return cudaGraphNodeSetParams(r.nodes[cudaGraphNodeTypeEmpty], &r.empty); }},
        {"cudaGraphExecNodeSetParams",
         [&] { return cudaGraphExecNodeSetParams(r.exec, r.nodes[cudaGraphNodeTypeEmpty], &r.empty); }},
        {"cudaGraphMemcpyNodeSetParams1D",
         [&] { return cudaGraphMemcpyNodeSetParams1D(r.nodes[cudaGraphNodeTypeMemcpy], r.host, r.device, 4, toHost); }},
        {"cudaGraphExecMemcpyNodeSetParams1D",
         [&] {
             return cudaGraphExecMemcpyNodeSetParams1D(r.exec, r.nodes[cudaGraphNodeTypeMemcpy], r.host, r.device, 4,
                                                       toHost);
         }},
        {"cudaGraphAddMemcpyNodeToSymbol",
         [&] {
             return cudaGraphAddMemcpyNodeToSymbol(&r.nodeOut, r.graph, nullptr, 0, symbol, r.host, sizeof symbol, 0,
                                                   toDevice);
         }},
        {"cudaGraphAddMemcpyNodeFromSymbol",
         [&] {
             return cudaGraphAddMemcpyNodeFromSymbol(&r.nodeOut, r.graph, nullptr, 0, r.host, symbol, sizeof symbol, 0,
                                                     toHost);
         }},
        {"cudaGraphMemcpyNodeSetParamsToSymbol",
         [&] {
             return cudaGraphMemcpyNodeSetParamsToSymbol(r.nodes[cudaGraphNodeTypeMemcpy], symbol, r.host,
                                                         sizeof symbol, 0, toDevice);
         }},
        {"cudaGraphMemcpyNodeSetParamsFromSymbol",
         [&] {
             return cudaGraphMemcpyNodeSetParamsFromSymbol(r.nodes[cudaGraphNodeTypeMemcpy], r.host, symbol,
                                                           sizeof symbol, 0, toHost);
         }},
        {"cudaGraphExecMemcpyNodeSetParamsToSymbol",
         [&] {
             return cudaGraphExecMemcpyNodeSetParamsToSymbol(r.exec, r.nodes[cudaGraphNodeTypeMemcpy], symbol, r.host,
                                                             sizeof symbol, 0, toDevice);
         }},
        {"cudaGraphExecMemcpyNodeSetParamsFromSymbol",
         [&] {
             return cudaGraphExecMemcpyNodeSetParamsFromSymbol(r.exec, r.nodes[cudaGraphNodeTypeMemcpy], r.host, symbol,
                                                               sizeof symbol, 0, toHost);
         }},
        {"cudaGraphExecChildGraphNodeSetParams",
         [&] { return cudaGraphExecChildGraphNodeSetParams(r.exec, r.nodes[cudaGraphNodeTypeGraph], r.child); }},
        {"cudaGraphExecEventRecordNodeSetEvent",
         [&] { return cudaGraphExecEventRecordNodeSetEvent(r.exec, r.nodes[cudaGraphNodeTypeEventRecord], r.end); }},
        {"cudaGraphExecEventWaitNodeSetEvent",
         [&] { return cudaGraphExecEventWaitNodeSetEvent(r.exec, r.nodes[cudaGraphNodeTypeWaitEvent], r.end); }},
        {"cudaGraphInstantiateWithParams",
         [&] { return cudaGraphInstantiateWithParams(&r.execOut, r.graph, &r.instantiateParams); }},
        {"cudaGraphExecGetFlags", [&] { return cudaGraphExecGetFlags(r.exec, &r.id); }},
        {"cudaGraphNodeSetEnabled", [&] { return cudaGraphNodeSetEnabled(r.exec, r.nodes[cudaGraphNodeTypeKernel], 1); }},
        {"cudaGraphNodeGetEnabled",
         [&] { return cudaGraphNodeGetEnabled(r.exec, r.nodes[cudaGraphNodeTypeKernel], &r.flags); }},
        {"cudaGraphKernelNodeGetAttribute",
         [&] {
             return cudaGraphKernelNodeGetAttribute(r.nodes[cudaGraphNodeTypeKernel], cudaKernelNodeAttributePriority,
                                                    &r.nodeAttribute);
         }},
        {"cudaGraphKernelNodeSetAttribute",
         [&] {
             return cudaGraphKernelNodeSetAttribute(r.nodes[cudaGraphNodeTypeKernel], cudaKernelNodeAttributePriority,
                                                    &r.nodeAttribute);
         }},
        {"cudaGraphKernelNodeCopyAttributes",
         [&] {
             return cudaGraphKernelNodeCopyAttributes(r.nodes[cudaGraphNodeTypeKernel], r.nodes[cudaGraphNodeTypeKernel]);
         }},
        // Device code's updates, of a node that is not device-updatable here.
        {"cudaGraphKernelNodeSetParam", [&] { return cudaGraphKernelNodeSetParam(nullptr, 0, &r.value, 4); },
         cudaErrorInvalidValue},
        {"cudaGraphKernelNodeSetEnabled", [] { return cudaGraphKernelNodeSetEnabled(nullptr, true); },
         cudaErrorInvalidValue},
        {"cudaGraphKernelNodeSetGridDim", [] { return cudaGraphKernelNodeSetGridDim(nullptr, dim3(1)); },
         cudaErrorInvalidValue},
        {"cudaGraphKernelNodeUpdatesApply", [] { return cudaGraphKernelNodeUpdatesApply(nullptr, 0); }},
        {"cudaGraphAddMemAllocNode",
         [&] { return cudaGraphAddMemAllocNode(&r.nodeOut, r.graph, nullptr, 0, &r.allocNode); }},
        {"cudaGraphMemAllocNodeGetParams",
         [&] { return cudaGraphMemAllocNodeGetParams(r.nodes[cudaGraphNodeTypeMemAlloc], &r.allocNode); }},
        {"cudaGraphAddMemFreeNode",
         [&] { return cudaGraphAddMemFreeNode(&r.nodeOut, r.graph, nullptr, 0, r.allocNode.dptr); }},
        {"cudaGraphMemFreeNodeGetParams",
         [&] { return cudaGraphMemFreeNodeGetParams(r.nodes[cudaGraphNodeTypeMemFree], &r.pointer); }},
        {"cudaDeviceGetGraphMemAttribute",
         [&] { return cudaDeviceGetGraphMemAttribute(0, cudaGraphMemAttrUsedMemCurrent, &r.id); }},
        {"cudaDeviceSetGraphMemAttribute",
         [&] { return cudaDeviceSetGraphMemAttribute(0, cudaGraphMemAttrUsedMemHigh, &r.noBytes); }},
        {"cudaDeviceGraphMemTrim", [] { return cudaDeviceGraphMemTrim(0); }},
        {"cudaGraphConditionalHandleCreate",
         [&] { return cudaGraphConditionalHandleCreate(&r.conditionOut, r.handleGraph); }},
        {"cudaUserObjectCreate",
         [&] {
             return cudaUserObjectCreate(&r.userObjectOut, nullptr, hostFunction, 1, cudaUserObjectNoDestructorSync);
         }},
        {"cudaUserObjectRetain", [&] { return cudaUserObjectRetain(r.userObject); }},
        {"cudaGraphRetainUserObject", [&] { return cudaGraphRetainUserObject(r.graph, r.userObject); }},
        {"cudaGraphReleaseUserObject", [&] { return cudaGraphReleaseUserObject(r.graph, r.userObject); }},
        {"cudaUserObjectRelease", [&] { return cudaUserObjectRelease(r.userObject); }},
        {"cudaFuncGetAttributes", [&] { return cudaFuncGetAttributes(&r.kernelAttributes, addOneTo); }},
        {"cudaFuncGetParamInfo", [&] { return cudaFuncGetParamInfo(addOneTo, 0, &r.size, &r.otherSize); }},
        {"cudaFuncSetAttribute",
         [] { return cudaFuncSetAttribute(addOneTo, cudaFuncAttributeMaxDynamicSharedMemorySize, 1024); }},
        {"cudaFuncSetCacheConfig", [] { return cudaFuncSetCacheConfig(addOneTo, cudaFuncCachePreferNone); }},
        {"cudaFuncSetSharedMemConfig", [] { return cudaFuncSetSharedMemConfig(addOneTo, cudaSharedMemBankSizeDefault); }},
        {"cudaGetFuncBySymbol", [&] { return cudaGetFuncBySymbol(&r.function, addOneTo); }},
        {"cudaOccupancyMaxActiveBlocksPerMultiprocessor",
         [&] { return cudaOccupancyMaxActiveBlocksPerMultiprocessor(&r.value, addOneTo, 64, 0); }},
        {"cudaOccupancyMaxPotentialBlockSize",
         [&] { return cudaOccupancyMaxPotentialBlockSize(&r.value, &r.other, addOneTo); }},
        {"cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags",
         [&] { return cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(&r.value, addOneTo, 64, 0, 0); }},
        {"cudaOccupancyAvailableDynamicSMemPerBlock",
         [&] { return cudaOccupancyAvailableDynamicSMemPerBlock(&r.size, addOneTo, 1, 64); }},
        {"cudaOccupancyMaxPotentialBlockSizeWithFlags",
         [&] { return cudaOccupancyMaxPotentialBlockSizeWithFlags(&r.value, &r.other, addOneTo); }},
        {"cudaOccupancyMaxPotentialBlockSizeVariableSMem",
         [&] { return cudaOccupancyMaxPotentialBlockSizeVariableSMem(&r.value, &r.other, addOneTo, [](int) { return 0; }); }},
        {"cudaOccupancyMaxPotentialBlockSizeVariableSMemWithFlags",
         [&] {
             return cudaOccupancyMaxPotentialBlockSizeVariableSMemWithFlags(&r.value, &r.other, addOneTo,
                                                                            [](int) { return 0; });
         }},
        {"cudaLaunchKernel", [&] { return cudaLaunchKernel(addOneTo, dim3(1), dim3(64), r.arguments); }},
        {"cudaLaunchCooperativeKernel",
         [&] { return cudaLaunchCooperativeKernel(addOneTo, dim3(1), dim3(64), r.arguments); }},
        {"cudaLaunchKernelEx", [&] { return cudaLaunchKernelEx(&r.launchConfig, addOneTo, r.device); }},
        {"cudaLaunchKernelExC",
         [&] { return cudaLaunchKernelExC(&r.launchConfig, reinterpret_cast<const void*>(addOneTo), r.arguments); }},
        {"cudaOccupancyMaxPotentialClusterSize",
         [&] { return cudaOccupancyMaxPotentialClusterSize(&r.value, addOneTo, &r.launchConfig); }},
        {"cudaOccupancyMaxActiveClusters",
         [&] { return cudaOccupancyMaxActiveClusters(&r.value, addOneTo, &r.launchConfig); }},
        {launchSyntax,
         [&] {
             addOneTo<<<dim3(1), dim3(64), 0, r.stream>>>(r.device);
             return cudaGetLastError();
         }},
        {"cudaProfilerStart", [] { return cudaProfilerStart(); }},
        {"cudaProfilerStop", [] { return cudaProfilerStop(); }},
        {"cudaThreadExit", [] { return cudaThreadExit(); }},
        {"cudaDeviceReset", [] { return cudaDeviceReset(); }},
    };
}
#pragma GCC diagnostic pop

// The calls that the toolkit's headers declare to return an error code.
std::set<std::string> declaredCalls() {
    std::set<std::string> names;
    const std::regex declaration(R"(cudaError_t\s+(cuda\w+)\s*\()");
    for (const char* header : {"cuda_runtime_api.h", "cuda_runtime.h", "cuda_profiler_api.h"}) {
        std::ifstream file(std::string(TOOLKIT_INCLUDE_DIR) + "/" + header);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(text.empty()) << header;
        for (std::sregex_iterator m(text.begin(), text.end(), declaration), end; m != end; ++m)
            names.insert((*m)[1]);
    }
    return names;
}

TEST(KernelFaults, TheTableOfCallsHasEveryCallTheHeadersDeclare) {
    // In a child, since the resources start the runtime: this process stays free to fork.
    const ProgramRun run = runInChild([] {
        CallResources resources;
        for (const Call& call : everyCall(resources))
            if (call.name != launchSyntax)
                std::printf("%s\n", call.name.c_str());
    });
    std::set<std::string> tabled;
    std::istringstream names(run.out);
    for (std::string name; std::getline(names, name);)
        tabled.insert(name);
    EXPECT_EQ(tabled, declaredCalls());
}

// Prints each call of the table that does not return `expected` (its own healthy result where
// `expected` is cudaSuccess, and a reset that does not succeed, when `expected` is a kernel's kept
// fault, which the first reset ends), with what it returned.
void reportCallsNotReturning(cudaError_t expected, CallResources& resources) {
    const bool resetEndsIt = expected != cudaErrorInitializationError;
    for (const Call& call : everyCall(resources)) {
        const bool reset = call.name == "cudaThreadExit" || call.name == "cudaDeviceReset";
        const bool healthy = expected == cudaSuccess;
        const cudaError_t wanted = reset && resetEndsIt ? cudaSuccess : healthy ? call.healthy : expected;
        const cudaError_t returned = call.run();
        if (returned != wanted)
            std::printf("%s returned %d\n", call.name.c_str(), int(returned));
        if (healthy)
            cudaGetLastError();  // so that a call that fails there leaves no error for the next
    }
}

__global__ void waitApart(int* data) {
    if (threadIdx.x % 2 == 0) {
        __syncthreads();
    } else {
        data[threadIdx.x] = 1;
        __syncthreads();
    }
}

TEST(KernelFaults, EveryCallReturnsTheKeptFaultUntilAResetEndsIt) {
    struct Case {
        const char* name;
        void (*launch)(int*);
        cudaError_t expected;
    } cases[] = {
        {"a failed assert",
         [](int* d) {
             setElement35(d);
             assertZero<<<dim3(2), dim3(32)>>>(d);
         },
         cudaErrorAssert},
        {"threads at different barriers", [](int* d) { waitApart<<<dim3(1), dim3(64)>>>(d); }, cudaErrorLaunchFailure},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runInChild([&c] {
            CallResources before;
            reportCallsNotReturning(cudaSuccess, before);  // every call takes its arguments
            CallResources after;
            c.launch(after.device);
            reportCallsNotReturning(c.expected, after);
            int* fresh = nullptr;
            std::printf("after the reset %d\n", int(cudaMalloc(&fresh, 4)));
        });
        EXPECT_EQ(run.out, "after the reset 0\n") << c.name;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": one line: " << run.err;
    }
}

// The exit status of the child `pid`, or -1 when it has not ended within half a minute (then it is
// killed): a child that hangs fails the test rather than holding it.
int exitStatusWithin30Seconds(pid_t pid) {
    for (int wait = 0; wait < 3000; ++wait) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(KernelFaults, InTheChildOfAForkEveryCallFailsAtOnceAndTheParentGoesOn) {
#ifdef __SANITIZE_ADDRESS__
    // Seen here: the child of a parent with workers, one time in eight under load, waits forever at
    // its first allocation, on a lock of the sanitizer's allocator that the fork copied held.
    GTEST_SKIP() << "AddressSanitizer's allocator is not made safe across fork() in this compiler";
#endif
    const ProgramRun run = runInChild([] {
        CallResources resources;
        int* indices = nullptr;
        cudaMalloc(&indices, 64 * 32 * sizeof(int));
        writeIndices<<<dim3(64), dim3(32)>>>(indices);  // across the workers
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            reportCallsNotReturning(cudaErrorInitializationError, resources);
            // Not exit(), which the program of kept errors takes: LeakSanitizer cannot see the
            // parent's workers from a child, and would take what they hold for leaks.
            std::fflush(stdout);
            _exit(0);
        }
        const int childStatus = exitStatusWithin30Seconds(pid);
        writeIndices<<<dim3(64), dim3(32)>>>(indices);
        const cudaError_t launched = cudaGetLastError();
        int last = 0;
        cudaMemcpy(&last, indices + 64 * 32 - 1, sizeof last, cudaMemcpyDeviceToHost);
        std::printf("child %d, parent %d %d\n", childStatus, int(launched), last);
    });
    EXPECT_EQ(run.out, "child 0, parent 0 31\n") << run.err;
}

TEST(KernelFaults, TheHostsAssertStillEndsTheProgram) {
    const ProgramRun run = runInChild([] {
        const int zero = 0;
        assert(zero == 1);
    });
    EXPECT_NE(run.signal, 0);
    EXPECT_NE(run.err.find("Assertion `zero == 1' failed."), std::string::npos) << run.err;
}

// A kernel that launches a kernel, as with -rdc=true: the child grid completes before the parent
// thread goes on, whose indices are its own again.
__global__ void child(int* out, int parentBlock) { out[parentBlock * 8 + threadIdx.x] += int(threadIdx.x) + 100; }

__global__ void parent(int* out, int* indices) {
    __syncthreads();
    if (threadIdx.x == 1)
        child<<<dim3(1), dim3(8)>>>(out, int(blockIdx.x));
    indices[blockIdx.x * blockDim.x + threadIdx.x] = int(blockIdx.x * 100 + threadIdx.x);
}

TEST(KernelFaults, AKernelThatLaunchesAKernelRunsTheChildGridFirst) {
    const int blocks = 6, threads = 4;
    int* out = nullptr;
    int* indices = nullptr;
    cudaMalloc(&out, blocks * 8 * sizeof(int));
    cudaMalloc(&indices, blocks * threads * sizeof(int));
    int zeros[blocks * 8] = {};
    cudaMemcpy(out, zeros, sizeof zeros, cudaMemcpyHostToDevice);
    parent<<<dim3(blocks), dim3(threads)>>>(out, indices);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    int childOut[blocks * 8], parentIndices[blocks * threads];
    cudaMemcpy(childOut, out, sizeof childOut, cudaMemcpyDeviceToHost);
    cudaMemcpy(parentIndices, indices, sizeof parentIndices, cudaMemcpyDeviceToHost);
    for (int i = 0; i < blocks * 8; ++i)
        EXPECT_EQ(childOut[i], i % 8 + 100) << i;
    for (int i = 0; i < blocks * threads; ++i)
        EXPECT_EQ(parentIndices[i], i / threads * 100 + i % threads) << i;
    cudaFree(out);
    cudaFree(indices);
}

TEST(KernelFaults, TheWatchdogEndsAKernelThatWaitsForAnotherThread) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer holds back the signal that interrupts a spinning GPU thread";
#endif
    // Before its block's first barrier, the others have not started; after it, they wait at the
    // next, and those that have returned are not counted.
    struct Case {
        const char* argument;
        const char* report;
    } cases[] = {
        {"at-once", "ERROR: kernel waitForFlag, block (0,0,0), thread (0,0,0) still running after "
                    "CPU_RUNTIME_WATCHDOG=1 seconds, 31 more not yet started in its block\n"},
        {"after-barrier", "ERROR: kernel waitForFlagAfterBarrier, block (0,0,0), thread (0,0,0) still running after "
                          "CPU_RUNTIME_WATCHDOG=1 seconds, 31 more waiting in its block\n"},
        {"late-thread", "ERROR: kernel waitForFlagAfterBarrier, block (0,0,0), thread (3,0,0) still running after "
                        "CPU_RUNTIME_WATCHDOG=1 seconds, 28 more waiting in its block\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runProgram({SPIN_PROBE, c.argument}, withEnv("CPU_RUNTIME_WATCHDOG", "1"));
        EXPECT_EQ(run.out, "702 702\n") << c.argument;
        EXPECT_EQ(run.err, c.report) << c.argument;
        EXPECT_EQ(run.status, 0) << c.argument;
    }
    for (const char* seconds : {"0", "x", "1.5", "86401"}) {
        const ProgramRun refused = runProgram({SPIN_PROBE}, withEnv("CPU_RUNTIME_WATCHDOG", seconds));
        EXPECT_EQ(refused.err, std::string("ERROR: CPU_RUNTIME_WATCHDOG=") + seconds +
                                   " is not a whole number from 1 to 86400\n");
        EXPECT_EQ(refused.status, 1);
    }
}

}  // namespace
