// A three-point stencil over a signal, one tile of it per block, with the block's split barrier:
// each thread loads its element into shared memory and arrives, scales its own element while the
// others load, then waits and adds its neighbours'. The weights come from a function of host and
// device code that takes its form from <nv/target>. Checked against a plain loop on the host.
#include <cooperative_groups.h>
#include <nv/target>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace cg = cooperative_groups;

constexpr int tile = 128;

#define CHECK(call)                                                                              \
    do {                                                                                         \
        cudaError_t error = (call);                                                              \
        if (error != cudaSuccess) {                                                              \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, cudaGetErrorString(error)); \
            std::exit(1);                                                                        \
        }                                                                                        \
    } while (0)

// 0.5, 0.75 or 1: exact in either form.
__host__ __device__ float weight(int i) {
    NV_IF_ELSE_TARGET(NV_IS_DEVICE, (return __fmaf_rn(float(i % 3), 0.25f, 0.5f);),
                      (return float(i % 3) * 0.25f + 0.5f;))
}

__global__ void stencil(const float* in, float* out, int n) {
    __shared__ float values[tile];
    const cg::thread_block block = cg::this_thread_block();
    const int r = int(block.thread_rank());
    const int i = int(blockIdx.x) * tile + r;
    values[r] = i < n ? in[i] : 0.0f;
    cg::thread_block::arrival_token token = block.barrier_arrive();
    const float own = i < n ? in[i] * weight(i) : 0.0f;  // needs no other thread's element
    block.barrier_wait(std::move(token));
    if (i >= n)
        return;
    const float left = r > 0 ? values[r - 1] : i > 0 ? in[i - 1] : 0.0f;
    const float right = r < tile - 1 ? values[r + 1] : i + 1 < n ? in[i + 1] : 0.0f;
    out[i] = own + left + right;
}

int main() {
    const int n = 1000;
    std::vector<float> in(n), out(n);
    for (int i = 0; i < n; ++i)
        in[i] = float(i % 7);
    float *dIn = nullptr, *dOut = nullptr;
    CHECK(cudaMalloc(&dIn, n * sizeof(float)));
    CHECK(cudaMalloc(&dOut, n * sizeof(float)));
    CHECK(cudaMemcpy(dIn, in.data(), n * sizeof(float), cudaMemcpyHostToDevice));
    stencil<<<(n + tile - 1) / tile, tile>>>(dIn, dOut, n);
    CHECK(cudaGetLastError());
    CHECK(cudaMemcpy(out.data(), dOut, n * sizeof(float), cudaMemcpyDeviceToHost));
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        const float expected = in[i] * weight(i) + (i > 0 ? in[i - 1] : 0.0f) + (i + 1 < n ? in[i + 1] : 0.0f);
        wrong += out[i] != expected;
    }
    CHECK(cudaFree(dIn));
    CHECK(cudaFree(dOut));
    std::printf("split barriers: %s\n", wrong == 0 ? "passed" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
