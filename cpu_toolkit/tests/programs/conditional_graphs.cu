// A conditional while node, as the sample collections show CUDA 12.4's graphs: a graph built with
// the generic node API (cudaGraphAddNode) fills a vector, then loops over a body that adds one to
// each element and counts down, until the body's kernel sets the loop's condition to zero; an if
// node then doubles the vector when a flag asks for it. Each launch is checked against the CPU.
#include <cuda_runtime.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#define CHECK(call)                                                                      \
    do {                                                                                 \
        cudaError_t err = (call);                                                        \
        if (err != cudaSuccess) {                                                        \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, cudaGetErrorString(err)); \
            exit(EXIT_FAILURE);                                                          \
        }                                                                                \
    } while (0)

#define N 4096
#define THREADS 256
#define ROUNDS 10
#define LAUNCHES 3

__global__ void fill(float* data, int* counter, int n, int rounds) {
    int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        data[i] = (float)i;
    if (i == 0)
        *counter = rounds;
}

// One round of the loop: one block, so that its last step comes after every element's.
__global__ void addOneAndCountDown(float* data, int* counter, int n, cudaGraphConditionalHandle loop) {
    for (int i = threadIdx.x; i < n; i += blockDim.x)
        data[i] += 1.0f;
    __syncthreads();
    if (threadIdx.x == 0) {
        *counter -= 1;
        cudaGraphSetConditional(loop, *counter > 0 ? 1 : 0);
    }
}

__global__ void setFlag(const int* flag, cudaGraphConditionalHandle handle) { cudaGraphSetConditional(handle, *flag); }

__global__ void twice(float* data, int n) {
    int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        data[i] *= 2.0f;
}

// Each kernel's limits, checked against the block it gets (the attributes of a kernel named by
// itself, as the samples' helpers ask for them).
template <typename Kernel>
static void checkKernel(const char* name, Kernel kernel, int threads) {
    cudaFuncAttributes attributes;
    CHECK(cudaFuncGetAttributes(&attributes, kernel));
    printf("%s: up to %d threads per block\n", name, attributes.maxThreadsPerBlock);
    if (threads > attributes.maxThreadsPerBlock) {
        fprintf(stderr, "%s cannot run %d threads per block\n", name, threads);
        exit(EXIT_FAILURE);
    }
}

static cudaGraphNode_t addKernelNode(cudaGraph_t graph, const cudaGraphNode_t* dependencies, size_t count, void* kernel,
                                     dim3 grid, dim3 block, void** args) {
    cudaGraphNodeParams params = {};
    params.type = cudaGraphNodeTypeKernel;
    params.kernel.func = kernel;
    params.kernel.gridDim = grid;
    params.kernel.blockDim = block;
    params.kernel.kernelParams = args;
    cudaGraphNode_t node;
    CHECK(cudaGraphAddNode(&node, graph, dependencies, NULL, count, &params));
    return node;
}

// A conditional node of the given type reading `handle`; returns its first body graph.
static cudaGraph_t addConditionalNode(cudaGraph_t graph, cudaGraphNode_t* node, const cudaGraphNode_t* dependencies,
                                      size_t count, cudaGraphConditionalHandle handle,
                                      cudaGraphConditionalNodeType type) {
    cudaGraphNodeParams params = {};
    params.type = cudaGraphNodeTypeConditional;
    params.conditional.handle = handle;
    params.conditional.type = type;
    params.conditional.size = 1;
    CHECK(cudaGraphAddNode(node, graph, dependencies, NULL, count, &params));
    return params.conditional.phGraph_out[0];
}

int main() {
    float* d_data;
    int *d_counter, *d_flag;
    CHECK(cudaMalloc(&d_data, N * sizeof(float)));
    CHECK(cudaMalloc(&d_counter, sizeof(int)));
    CHECK(cudaMalloc(&d_flag, sizeof(int)));
    int n = N, rounds = ROUNDS;
    checkKernel("fill", fill, THREADS);
    checkKernel("addOneAndCountDown", addOneAndCountDown, THREADS);
    checkKernel("setFlag", setFlag, 1);
    checkKernel("twice", twice, THREADS);

    cudaGraph_t graph;
    CHECK(cudaGraphCreate(&graph, 0));
    cudaGraphConditionalHandle loopHandle, ifHandle;
    CHECK(cudaGraphConditionalHandleCreate(&loopHandle, graph, 1, cudaGraphCondAssignDefault));
    CHECK(cudaGraphConditionalHandleCreate(&ifHandle, graph, 0, 0));

    void* fillArgs[] = {&d_data, &d_counter, &n, &rounds};
    cudaGraphNode_t fillNode =
        addKernelNode(graph, NULL, 0, (void*)fill, dim3((N + THREADS - 1) / THREADS), dim3(THREADS), fillArgs);
    cudaGraphNode_t whileNode;
    cudaGraph_t loopBody = addConditionalNode(graph, &whileNode, &fillNode, 1, loopHandle, cudaGraphCondTypeWhile);
    void* bodyArgs[] = {&d_data, &d_counter, &n, &loopHandle};
    addKernelNode(loopBody, NULL, 0, (void*)addOneAndCountDown, dim3(1), dim3(THREADS), bodyArgs);

    void* flagArgs[] = {&d_flag, &ifHandle};
    cudaGraphNode_t flagNode = addKernelNode(graph, &whileNode, 1, (void*)setFlag, dim3(1), dim3(1), flagArgs);
    cudaGraphNode_t ifNode;
    cudaGraph_t ifBody = addConditionalNode(graph, &ifNode, &flagNode, 1, ifHandle, cudaGraphCondTypeIf);
    void* twiceArgs[] = {&d_data, &n};
    addKernelNode(ifBody, NULL, 0, (void*)twice, dim3((N + THREADS - 1) / THREADS), dim3(THREADS), twiceArgs);

    cudaGraphExec_t graphExec;
    CHECK(cudaGraphInstantiate(&graphExec, graph, 0));
    cudaStream_t stream;
    CHECK(cudaStreamCreate(&stream));

    std::vector<float> result(N);
    int errors = 0;
    for (int launch = 0; launch < LAUNCHES; ++launch) {
        int flag = launch % 2;
        CHECK(cudaMemcpyAsync(d_flag, &flag, sizeof(int), cudaMemcpyHostToDevice, stream));
        CHECK(cudaGraphLaunch(graphExec, stream));
        CHECK(cudaMemcpyAsync(result.data(), d_data, N * sizeof(float), cudaMemcpyDeviceToHost, stream));
        CHECK(cudaStreamSynchronize(stream));
        for (int i = 0; i < N; ++i) {
            float expected = (float)i;
            for (int r = 0; r < ROUNDS; ++r)
                expected += 1.0f;
            if (flag)
                expected *= 2.0f;
            if (result[i] != expected && errors++ < 5)
                fprintf(stderr, "launch %d, element %d: %f, expected %f\n", launch, i, result[i], expected);
        }
    }

    CHECK(cudaGraphExecDestroy(graphExec));
    CHECK(cudaGraphDestroy(graph));
    CHECK(cudaStreamDestroy(stream));
    CHECK(cudaFree(d_data));
    CHECK(cudaFree(d_counter));
    CHECK(cudaFree(d_flag));
    printf("%s\n", errors == 0 ? "Test PASSED" : "Test FAILED");
    return errors == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
