// Kernels in the forms on which the toolkit's compiler decides whether a block's threads run
// without fibers. Each is launched by a host function of its own, on one line; the compiler's
// remark names the kernel, points at its definition and gives the launch's line, and the line says
// what the remark must say ("// verdict: " and a regular expression). Compiled with -rdc=true, as device code that calls other files is; never linked.
#include <cassert>
#include <cstdio>
#include <cooperative_groups.h>

namespace cg = cooperative_groups;

__global__ void barrierInLoop(int* d) {
    for (int i = 0; i < d[0]; ++i) {
        d[threadIdx.x] += i;
        __syncthreads();
    }
}

__device__ void stage(int* d) {
    d[threadIdx.x] = 1;
    __syncthreads();
}

__global__ void barrierInHelper(int* d) { stage(d); }

__device__ __noinline__ void stageNotInlined(int* d) {
    d[threadIdx.x] = 2;
    __syncthreads();
}

__global__ void barrierInNoinlineHelper(int* d) { stageNotInlined(d); }

template <int N>
__global__ void barrierInTemplate(int* d) {
    d[threadIdx.x] = N;
    __syncthreads();
}

__global__ void shufflesAndVotes(int* d) {
    const int v = __shfl_down_sync(0xffffffff, int(threadIdx.x), 1);
    d[threadIdx.x] = v + int(__ballot_sync(0xffffffff, v & 1)) + __any_sync(0xffffffff, v > 3);
}

__global__ void groupSyncs(int* d) {
    const cg::thread_block block = cg::this_thread_block();
    d[threadIdx.x] = 1;
    block.sync();
    const cg::thread_block_tile<32> tile = cg::tiled_partition<32>(block);
    tile.sync();
    d[threadIdx.x] += tile.shfl(d[threadIdx.x], 0);
}

__device__ void recurse(int* d, int depth) {
    if (depth > 0)
        recurse(d, depth - 1);
    __syncthreads();
    d[threadIdx.x] += depth;
}

__global__ void barrierInRecursion(int* d) { recurse(d, d[0]); }

struct Step {
    void (*apply)(int*);
};

__global__ void callThroughPointer(int* d, Step step) {
    __syncthreads();
    step.apply(d);
}

__global__ void gridSync(int* d) {
    d[threadIdx.x] = 1;
    cg::this_grid().sync();
}

// A cluster's barrier, and the other blocks' shared memory read after it (which alone splits).
__cluster_dims__(2)
__global__ void clusterSync(int* d) {
    __shared__ int value;
    value = int(threadIdx.x);
    cg::this_cluster().sync();
    d[threadIdx.x] = *cg::this_cluster().map_shared_rank(&value, 1);
}

__cluster_dims__(2)
__global__ void clusterRead(int* d) {
    __shared__ int value;
    value = int(threadIdx.x);
    __syncthreads();
    d[threadIdx.x] = *cg::this_cluster().map_shared_rank(&value, 0);
}

__global__ void child(int* d) { d[threadIdx.x] = 1; }

__global__ void parentOfAGrid(int* d) {
    __syncthreads();
    if (threadIdx.x == 0)
        child<<<1, 32>>>(d);
}

// Barriers that not every path passes run in loops too: the runtime opens each where all threads
// wait at it, and reports those that would wait for ever. What the threads' loops cannot share, a
// stack slot of each thread's, leaves the kernel to the coroutines.
__global__ void barrierUnderCondition(int* d) {
    if (d[0] > 0)
        __syncthreads();
    d[threadIdx.x] = 1;
}

__global__ void returnBeforeBarrier(int* d) {
    if (d[threadIdx.x] < 0)
        return;
    __syncthreads();
    d[threadIdx.x] = 1;
}

__global__ void localArrayAcrossBarrier(int* d) {
    int mine[8];
    for (int i = 0; i < 8; ++i)
        mine[i] = d[threadIdx.x + i];
    __syncthreads();
    d[threadIdx.x] = mine[d[0] & 7];
}

// A barrier in a loop with two ways in: loops; a shuffle whose mask leaves lanes out: coroutines.
__global__ void barrierInLoopWithTwoWaysIn(int* d, int c) {
    int i = 0;
    if (c != 0)
        goto add;
meet:
    __syncthreads();
    if (++i == 3)
        return;
add:
    d[threadIdx.x] += 1;
    goto meet;
}

__global__ void shuffleOfHalfAWarp(int* d) { d[threadIdx.x] = __shfl_sync(0x0000ffffu, d[threadIdx.x], 3); }

// Barriers on two paths that end in a failed assertion, not a return; code after a failed check
// that threads reach from before and after a barrier, which each loop gets a copy of.
__global__ void barriersOnPathsThatNeverReturn(int* d) {
    if (threadIdx.x < 16) {
        d[threadIdx.x] = 1;
        __syncthreads();
    } else {
        __syncthreads();
        d[threadIdx.x] = 2;
    }
    assert(false);
}

__global__ void failureSharedAcrossABarrier(const int* in, int* out) {
    const int t = int(threadIdx.x);
    const int v = in[t] * 3;
    if (in[t] == 1000)
        goto fail;
    __syncthreads();
    out[t] = v;
    if (in[t] == 7)
        goto fail;
    __syncthreads();
    out[t] += 1;
    return;
fail:
    printf("thread %d v %d\n", t, v);
    assert(false);
}

// A path that fails an assertion ends the block there: every thread that goes on passes the barrier.
__global__ void assertBeforeBarrier(int* d) {
    assert(d[threadIdx.x] >= 0);
    __syncthreads();
    d[threadIdx.x] = 1;
}

// A scan of each warp by shuffles whose results the lanes take under conditions: the value a
// shuffle takes and the value the lane keeps are one.
__global__ void guardedWarpScan(const int* in, int* out, int n) {
    int v = in[threadIdx.x];
    const int lane = int(threadIdx.x % 32);
    for (int offset = 1; offset < 32; offset *= 2) {
        const int up = __shfl_up_sync(0xffffffff, v, offset);
        if (lane >= offset && int(threadIdx.x) + offset < n)
            v += up;
    }
    out[threadIdx.x] = v;
}

// A block's votes are barriers around a count in shared memory: loops take them.
__global__ void blockVotes(int* d) {
    const int count = __syncthreads_count(d[threadIdx.x] > 0);
    d[threadIdx.x] = __syncthreads_or(count > 3) + __syncthreads_and(d[threadIdx.x] != 0);
}

// Lanes that may wait at two calls of one warp operation at once meet there, which the
// coroutines follow: a call in each branch, or one a lane may come back to while another goes on.
__global__ void syncwarpInBothBranches(int* d) {
    d[threadIdx.x] = 1;
    if (threadIdx.x & 1)
        __syncwarp();
    else
        __syncwarp();
    d[threadIdx.x ^ 1] += 1;
}

__global__ void shufflesAsOftenAsEachLaneLikes(int* d) {
    int v = d[threadIdx.x];
    for (unsigned i = 0; i < threadIdx.x % 3; ++i)
        v += __shfl_xor_sync(0xffffffff, v, 1);
    d[threadIdx.x] = __shfl_xor_sync(0xffffffff, v, 2);
}

__global__ void shuffleInALoopWithABarrierAndAfterIt(int* d) {
    int v = d[threadIdx.x];
    unsigned i = 0;
    do {
        v += __shfl_xor_sync(0xffffffff, v, 1);
        __syncthreads();
    } while (++i < threadIdx.x % 3);
    d[threadIdx.x] = __shfl_xor_sync(0xffffffff, v, 2);
}

// A recursion with no meeting in it runs inside each thread as any call does.
__device__ int fibonacci(int n) { return n < 2 ? n : fibonacci(n - 1) + fibonacci(n - 2); }

__global__ void barrierBesideARecursion(int* d) {
    d[threadIdx.x] = fibonacci(d[threadIdx.x] & 7);
    __syncthreads();
    d[threadIdx.x] += d[63 - threadIdx.x];
}

// Launched by its address, the kernel is called through a pointer.
__global__ void launchedByAddress(int* d) {
    d[threadIdx.x] = 1;
    __syncthreads();
}

__device__ void stageInAnotherFile(int* d);

__global__ void callsAnotherFile(int* d) {
    __syncthreads();
    stageInAnotherFile(d);
}

// clang-format off
void launchBarrierInLoop(int* d) { barrierInLoop<<<1, 64>>>(d); }  // verdict: run without fibers, in loops
void launchBarrierInHelper(int* d) { barrierInHelper<<<1, 64>>>(d); }  // verdict: run without fibers, in loops
void launchBarrierInNoinlineHelper(int* d) { barrierInNoinlineHelper<<<1, 64>>>(d); }  // verdict: run without fibers, in loops
void launchBarrierInTemplate(int* d) { barrierInTemplate<3><<<1, 64>>>(d); }  // verdict: run without fibers, in loops
void launchShufflesAndVotes(int* d) { shufflesAndVotes<<<1, 64>>>(d); }  // verdict: run without fibers, as coroutines
void launchGroupSyncs(int* d) { groupSyncs<<<1, 64>>>(d); }  // verdict: run without fibers, in loops
void launchBarrierUnderCondition(int* d) { barrierUnderCondition<<<1, 64>>>(d); }  // verdict: run without fibers, in loops
void launchReturnBeforeBarrier(int* d) { returnBeforeBarrier<<<1, 64>>>(d); }  // verdict: run without fibers, in loops
void launchLocalArrayAcrossBarrier(int* d) { localArrayAcrossBarrier<<<1, 64>>>(d); }  // verdict: run without fibers, as coroutines
void launchBarrierInLoopWithTwoWaysIn(int* d, int c) { barrierInLoopWithTwoWaysIn<<<1, 64>>>(d, c); }  // verdict: run without fibers, in loops
void launchShuffleOfHalfAWarp(int* d) { shuffleOfHalfAWarp<<<1, 64>>>(d); }  // verdict: run without fibers, as coroutines
void launchBarriersOnPathsThatNeverReturn(int* d) { barriersOnPathsThatNeverReturn<<<1, 64>>>(d); }  // verdict: run without fibers, in loops
void launchFailureSharedAcrossABarrier(const int* in, int* out) { failureSharedAcrossABarrier<<<1, 64>>>(in, out); }  // verdict: run without fibers, in loops
void launchAssertBeforeBarrier(int* d) { assertBeforeBarrier<<<1, 64>>>(d); }  // verdict: run without fibers, in loops
void launchGuardedWarpScan(const int* in, int* out, int n) { guardedWarpScan<<<1, 48>>>(in, out, n); }  // verdict: run without fibers, in loops
void launchBlockVotes(int* d) { blockVotes<<<1, 64>>>(d); }  // verdict: run without fibers, in loops
void launchSyncwarpInBothBranches(int* d) { syncwarpInBothBranches<<<1, 64>>>(d); }  // verdict: run without fibers, as coroutines
void launchShufflesAsOftenAsEachLaneLikes(int* d) { shufflesAsOftenAsEachLaneLikes<<<1, 64>>>(d); }  // verdict: run without fibers, as coroutines
void launchShuffleInALoopWithABarrierAndAfterIt(int* d) { shuffleInALoopWithABarrierAndAfterIt<<<1, 64>>>(d); }  // verdict: run without fibers, as coroutines
void launchBarrierInRecursion(int* d) { barrierInRecursion<<<1, 64>>>(d); }  // verdict: run on fibers: a meeting inside .*recurse
void launchCallThroughPointer(int* d, Step s) { callThroughPointer<<<1, 64>>>(d, s); }  // verdict: run on fibers: a call through a pointer
void launchGridSync(int* d) { gridSync<<<1, 64>>>(d); }  // verdict: run on fibers: .*[Gg]rid
void launchClusterSync(int* d) { clusterSync<<<2, 64>>>(d); }  // verdict: run on fibers: .*syncCluster
void launchClusterRead(int* d) { clusterRead<<<2, 64>>>(d); }  // verdict: run without fibers, in loops
void launchParentOfAGrid(int* d) { parentOfAGrid<<<1, 64>>>(d); }  // verdict: run on fibers: .*[Ll]aunch
void launchCallsAnotherFile(int* d) { callsAnotherFile<<<1, 64>>>(d); }  // verdict: run on fibers: a meeting inside .*stageInAnotherFile
void launchBarrierBesideARecursion(int* d) { barrierBesideARecursion<<<1, 64>>>(d); }  // verdict: run without fibers, in loops
void launchLaunchedByAddress(int* d) { void* args[] = {&d}; cudaLaunchKernel(launchedByAddress, 1, 64, args); }  // verdict: run on fibers: a call through a pointer
// clang-format on
