// Source forms of CUDA programs, each launched and checked: launches with 2, 3 and 4 configuration
// arguments, qualified names, explicit and deduced templates, kernel pointers, a launch inside a
// macro, default arguments, no arguments, dynamic shared memory declared at block and file scope
// (all declarations alias the same bytes, also with the qualifier after the type), spaced chevrons,
// a literal 0 or NULL for a pointer, static shared arrays (aligned, of a template's size, at file
// scope), the qualifiers and pragmas of CUDA C++. It includes no header:
// nvcc brings cuda_runtime.h and the C library. This comment is in Windows-1252, as some are: “café”.
namespace ns {
__global__ void add(int* p, int v = 5) { p[threadIdx.x] += v; }
}
template <typename T>
__global__ void scale(T* p, T f) { p[blockIdx.x * blockDim.x + threadIdx.x] *= f; }
template <int N>
struct Size { static constexpr int v = N; };
__global__ void noArgs() {}
__global__ void __launch_bounds__(256) bounded(float* __restrict__ p) { p[threadIdx.x] = 1.0f; }
__device__ __forceinline__ int twice(int x) { return 2 * x; }
__device__ __noinline__ int thrice(int x) { return 3 * x; }
extern __shared__ float fileScope[];
__global__ void reverse(int* p) {
    extern __shared__ int s[];
    extern __shared__ __align__(16) unsigned char raw[];
    extern int __shared__ after[];
    s[threadIdx.x] = p[threadIdx.x];
    __syncthreads();
    p[threadIdx.x] = s[blockDim.x - 1 - threadIdx.x] + (raw == (unsigned char*)s ? 0 : 1000) + ((float*)fileScope == (float*)s ? 0 : 1000) + (after == s ? 0 : 1000);
}
__shared__ int staticAtFileScope[2];
template <int N>
__global__ void rotateStatic(int* p) {
    __shared__ __align__(16) int tile[N][N + 1];
    static __shared__ int count[1];
    const unsigned i = threadIdx.x, j = N * N - 1 - threadIdx.x;
    tile[i / N][i % N] = p[i];
    if (i == 0) {
        count[0] = 0;
        staticAtFileScope[1] = 7;
    }
    __syncthreads();
    atomicAdd(&count[0], 1);
    __syncthreads();
    const bool aligned = (unsigned long long)&tile % 16 == 0;
    p[i] = tile[j / N][j % N] + (count[0] == N * N && staticAtFileScope[1] == 7 && aligned ? 0 : 1000);
}
// Adds v to p[i], and to q[i] where there is a q.
__global__ void addMaybeTwice(int* p, const int* q, int v) { p[threadIdx.x] += v + (q ? q[threadIdx.x] : 0); }
__global__ void unrolled(int* p) {
#pragma unroll 4
    for (int i = 0; i < 8; ++i) p[i] = twice(i) + thrice(0);
#pragma unroll
    for (int i = 0; i < 8; ++i) p[i] += 0;
}
#define LAUNCH_ADD(k, n, ...) k<<<1, n>>>(__VA_ARGS__)
int main() {
    int* d = NULL;
    cudaMalloc(&d, 64 * sizeof(int));
    memset(&d[0], 0, 64 * sizeof(int));
    ns::add<<<1, 64>>>(d);
    ns::add<<<dim3(1), dim3(64), 0>>>(d, 1);
    ::ns::add<<<1, 64, 0, 0>>>(d, 1);
    scale<int><<<2, 32>>>(d, 2);
    scale<<<Size<Size<2>::v>::v, 32>>>(d, 1);
    void (*fp)(int*, int) = ns::add;
    fp<<<1, 64>>>(d, 1);
    (*fp)<<<1, 64>>>(d, 1);
    LAUNCH_ADD(ns::add, 64, d, 1);
    noArgs<<<1, 1>>>();
    ns::add << < 1, 64 >> > (d, 1);
    addMaybeTwice<<<1, 64>>>(d, 0, 1);
    addMaybeTwice<<<1, 64>>>(d, NULL, 0);
    reverse<<<1, 64, 64 * sizeof(int)>>>(d);
    int h[64];
    cudaMemcpy(h, d, sizeof h, cudaMemcpyDeviceToHost);
    int wrong = 0;
    for (int i = 0; i < 64; ++i) wrong += h[i] != 2 * (5 + 1 + 1) + 1 + 1 + 1 + 1 + 1;
    unrolled<<<1, 1>>>(d);
    cudaMemcpy(h, d, sizeof h, cudaMemcpyDeviceToHost);
    for (int i = 0; i < 8; ++i) wrong += h[i] != 2 * i;
    for (int i = 0; i < 64; ++i) h[i] = i;
    cudaMemcpy(d, h, sizeof h, cudaMemcpyHostToDevice);
    rotateStatic<8><<<1, 64>>>(d);
    cudaMemcpy(h, d, sizeof h, cudaMemcpyDeviceToHost);
    for (int i = 0; i < 64; ++i) wrong += h[i] != 63 - i;
    printf("%s %d wrong\n", cudaGetErrorString(cudaGetLastError()), wrong);
    cudaFree(d);
#if CUDART_VERSION >= 12000 && defined(__CUDACC__) && defined(__NVCC__) && !defined(__CUDA_ARCH__)
    return wrong != 0;
#else
    return 2;
#endif
}
