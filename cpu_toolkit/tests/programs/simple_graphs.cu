// CUDA graphs as sample collections show them: a two-pass sum reduction, first built node by node
// with the graph API, then captured from a stream with a fork to a second stream and back; each
// instance is launched many times and checked against the CPU's sum.
#include <cuda_runtime.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#define CHECK(call)                                                                         \
    do {                                                                                    \
        cudaError_t err = (call);                                                           \
        if (err != cudaSuccess) {                                                           \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, cudaGetErrorString(err));    \
            exit(EXIT_FAILURE);                                                             \
        }                                                                                   \
    } while (0)

#define THREADS_PER_BLOCK 256
#define GRAPH_LAUNCH_ITERATIONS 5

// The sum of the block's values, in its first thread.
__device__ double blockSum(double value) {
    __shared__ double shared[THREADS_PER_BLOCK];
    shared[threadIdx.x] = value;
    __syncthreads();
    for (unsigned stride = blockDim.x / 2; stride > 0; stride /= 2) {
        if (threadIdx.x < stride)
            shared[threadIdx.x] += shared[threadIdx.x + stride];
        __syncthreads();
    }
    return shared[0];
}

// Each block sums its grid-stride share of the input into one partial sum.
__global__ void reduce(const float* input, double* partial, size_t count) {
    double sum = 0;
    for (size_t i = blockIdx.x * blockDim.x + threadIdx.x; i < count; i += gridDim.x * blockDim.x)
        sum += input[i];
    sum = blockSum(sum);
    if (threadIdx.x == 0)
        partial[blockIdx.x] = sum;
}

// One block sums the partial sums.
__global__ void reduceFinal(const double* partial, double* result, size_t count) {
    double sum = 0;
    for (size_t i = threadIdx.x; i < count; i += blockDim.x)
        sum += partial[i];
    sum = blockSum(sum);
    if (threadIdx.x == 0)
        *result = sum;
}

struct HostResult {
    double* value;
    double* sum;  // of every launch's results
    int launches;
};

void CUDART_CB accumulateResult(void* data) {
    HostResult* result = static_cast<HostResult*>(data);
    *result->sum += *result->value;
    result->launches += 1;
}

void initInput(float* input, size_t count) {
    for (size_t i = 0; i < count; i++)
        input[i] = (rand() & 0xFF) / 255.0f;
}

// Instantiated once and launched many times; the graph is done with then.
void replay(cudaGraph_t graph, cudaStream_t stream) {
    size_t numNodes = 0;
    CHECK(cudaGraphGetNodes(graph, NULL, &numNodes));
    printf("%zu nodes\n", numNodes);
    cudaGraphExec_t exec;
    CHECK(cudaGraphInstantiate(&exec, graph, 0));
    for (int i = 0; i < GRAPH_LAUNCH_ITERATIONS; i++)
        CHECK(cudaGraphLaunch(exec, stream));
    CHECK(cudaStreamSynchronize(stream));
    CHECK(cudaGraphExecDestroy(exec));
    CHECK(cudaGraphDestroy(graph));
}

bool check(const char* name, const HostResult& result, double gold) {
    const double expected = gold * result.launches;
    const bool ok = result.launches == GRAPH_LAUNCH_ITERATIONS && fabs(*result.sum - expected) < 1e-6 * expected;
    printf("%s: %d launches, sum %.6f, CPU %.6f: %s\n", name, result.launches, *result.sum, expected,
           ok ? "match" : "MISMATCH");
    return ok;
}

// memcpy -> memset -> reduce -> reduceFinal -> memcpy -> host node, added one by one.
bool graphFromNodes(float* hostInput, float* input, double* partial, double* result, double* hostResult,
                    size_t count, int blocks, cudaStream_t stream, double gold) {
    cudaGraph_t graph;
    CHECK(cudaGraphCreate(&graph, 0));
    cudaGraphNode_t copyIn, clearPartial, firstPass, secondPass, copyOut, hostNode;

    CHECK(cudaGraphAddMemcpyNode1D(&copyIn, graph, NULL, 0, input, hostInput, count * sizeof(float),
                                   cudaMemcpyHostToDevice));

    cudaMemsetParams memsetParams = {0};
    memsetParams.dst = partial;
    memsetParams.value = 0;
    memsetParams.elementSize = sizeof(float);
    memsetParams.width = blocks * 2;
    memsetParams.height = 1;
    CHECK(cudaGraphAddMemsetNode(&clearPartial, graph, NULL, 0, &memsetParams));

    cudaKernelNodeParams kernelParams = {0};
    void* firstArgs[3] = {&input, &partial, &count};
    kernelParams.func = (void*)reduce;
    kernelParams.gridDim = dim3(blocks, 1, 1);
    kernelParams.blockDim = dim3(THREADS_PER_BLOCK, 1, 1);
    kernelParams.sharedMemBytes = 0;
    kernelParams.kernelParams = firstArgs;
    cudaGraphNode_t firstDependencies[] = {copyIn, clearPartial};
    CHECK(cudaGraphAddKernelNode(&firstPass, graph, firstDependencies, 2, &kernelParams));

    size_t partialCount = blocks;
    void* secondArgs[3] = {&partial, &result, &partialCount};
    kernelParams.func = (void*)reduceFinal;
    kernelParams.gridDim = dim3(1, 1, 1);
    kernelParams.kernelParams = secondArgs;
    CHECK(cudaGraphAddKernelNode(&secondPass, graph, &firstPass, 1, &kernelParams));

    CHECK(cudaGraphAddMemcpyNode1D(&copyOut, graph, &secondPass, 1, hostResult, result, sizeof(double),
                                   cudaMemcpyDeviceToHost));

    double sum = 0;
    HostResult host = {hostResult, &sum, 0};
    cudaHostNodeParams hostParams = {0};
    hostParams.fn = accumulateResult;
    hostParams.userData = &host;
    CHECK(cudaGraphAddHostNode(&hostNode, graph, &copyOut, 1, &hostParams));


    replay(graph, stream);
    return check("graph from nodes", host, gold);
}

// The same reduction captured: the copy in on one stream, the clearing on a second that the
// first forks to with an event and joins again.
bool graphFromCapture(float* hostInput, float* input, double* partial, double* result, double* hostResult,
                      size_t count, int blocks, cudaStream_t stream, double gold) {
    cudaStream_t side;
    cudaEvent_t forkEvent, joinEvent;
    CHECK(cudaStreamCreateWithFlags(&side, cudaStreamNonBlocking));
    CHECK(cudaEventCreate(&forkEvent));
    CHECK(cudaEventCreate(&joinEvent));

    double sum = 0;
    HostResult host = {hostResult, &sum, 0};
    cudaGraph_t graph;
    CHECK(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal));
    CHECK(cudaEventRecord(forkEvent, stream));
    CHECK(cudaStreamWaitEvent(side, forkEvent, 0));
    CHECK(cudaMemcpyAsync(input, hostInput, count * sizeof(float), cudaMemcpyHostToDevice, stream));
    CHECK(cudaMemsetAsync(partial, 0, blocks * sizeof(double), side));
    CHECK(cudaEventRecord(joinEvent, side));
    CHECK(cudaStreamWaitEvent(stream, joinEvent, 0));
    reduce<<<blocks, THREADS_PER_BLOCK, 0, stream>>>(input, partial, count);
    reduceFinal<<<1, THREADS_PER_BLOCK, 0, stream>>>(partial, result, blocks);
    CHECK(cudaMemcpyAsync(hostResult, result, sizeof(double), cudaMemcpyDeviceToHost, stream));
    CHECK(cudaLaunchHostFunc(stream, accumulateResult, &host));
    CHECK(cudaStreamEndCapture(stream, &graph));


    replay(graph, stream);
    CHECK(cudaEventDestroy(forkEvent));
    CHECK(cudaEventDestroy(joinEvent));
    CHECK(cudaStreamDestroy(side));
    return check("graph from capture", host, gold);
}

int main() {
    const size_t count = 1 << 20;
    float* hostInput;
    double* hostResult;
    CHECK(cudaMallocHost(&hostInput, count * sizeof(float)));
    CHECK(cudaMallocHost(&hostResult, sizeof(double)));
    initInput(hostInput, count);
    double gold = 0;
    for (size_t i = 0; i < count; i++)
        gold += hostInput[i];

    int minGridSize = 0, blockSize = 0;
    CHECK(cudaOccupancyMaxPotentialBlockSize(&minGridSize, &blockSize, reduce, 0, THREADS_PER_BLOCK));
    printf("reduce: %d threads a block keep a multiprocessor busiest\n", blockSize);
    CHECK(cudaOccupancyMaxPotentialBlockSize(&minGridSize, &blockSize, reduceFinal, 0, THREADS_PER_BLOCK));
    printf("reduceFinal: %d threads a block keep a multiprocessor busiest\n", blockSize);
    const int blocks = 64;

    float* input;
    double *partial, *result;
    CHECK(cudaMalloc(&input, count * sizeof(float)));
    CHECK(cudaMalloc(&partial, blocks * sizeof(double)));
    CHECK(cudaMalloc(&result, sizeof(double)));
    cudaStream_t stream;
    CHECK(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking));

    bool ok = graphFromNodes(hostInput, input, partial, result, hostResult, count, blocks, stream, gold);
    ok = graphFromCapture(hostInput, input, partial, result, hostResult, count, blocks, stream, gold) && ok;

    CHECK(cudaStreamDestroy(stream));
    CHECK(cudaFree(input));
    CHECK(cudaFree(partial));
    CHECK(cudaFree(result));
    CHECK(cudaFreeHost(hostInput));
    CHECK(cudaFreeHost(hostResult));
    printf("%s\n", ok ? "PASSED" : "FAILED");
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
