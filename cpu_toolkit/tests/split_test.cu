// Kernels in the forms that the compiler's split of GPU threads at their meetings must keep whole:
// what lives across a barrier (values of every width, local arrays indexed at run time, the
// address of a local), barriers in loops left by break and continue, under conditions the block
// agrees on, in a lambda, several on one line, met by the threads that have not returned; warp
// operations with partial masks and narrow widths, shuffles every thread passes, and shuffles of some warps only; blocks of any shape up to 1024 threads, and dynamic
// shared memory. Each is checked against plain loops that run the block's threads phase by phase. The suite runs this test split and on fibers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int resultsPerThread = 4;
constexpr int blocks = 2;

// The linear index of this thread in its block, the block's size, and the thread's element of the data.
struct Place {
    int t, n, g;
};

__device__ Place place() {
    const int t = int(threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z));
    const int n = int(blockDim.x * blockDim.y * blockDim.z);
    return Place{t, n, int(blockIdx.x) * n + t};
}

// Every kernel's last result: where the thread is, after its last meeting.
__device__ void reportPlace(Place p, int* out) {
    out[p.g * resultsPerThread + 3] = int(threadIdx.x + 100 * threadIdx.y + 10000 * threadIdx.z);
}

// How many lanes this thread's warp has, and the mask of the first `count` lanes.
__device__ int lanesInWarp(Place p) { return min(32, p.n - p.t / 32 * 32); }

__device__ unsigned firstLanes(int count) { return count == 32 ? ~0u : (1u << count) - 1; }

__global__ void liveAcrossBarriers(const int* in, int* out) {
    __shared__ int tile[1024];
    const Place p = place();
    int local[8];
    for (int k = 0; k < 8; ++k)
        local[k] = in[p.g] * (k + 1);
    int sum = 0;
    for (int round = 0; round < 4; ++round) {
        tile[p.t] = local[(in[p.g] + round) & 7];
        __syncthreads();
        sum += tile[(p.t + round + 1) % p.n];
        local[(p.t + round) & 7] += sum;
        __syncthreads();
    }
    out[p.g * resultsPerThread] = sum;
    out[p.g * resultsPerThread + 1] = local[in[p.g] & 7];
    reportPlace(p, out);
}

void liveAcrossBarriersReference(int, int n, const int* in, int* out) {
    std::vector<std::vector<int>> local(n, std::vector<int>(8));
    std::vector<int> sum(n, 0), tile(n);
    for (int t = 0; t < n; ++t)
        for (int k = 0; k < 8; ++k)
            local[t][k] = in[t] * (k + 1);
    for (int round = 0; round < 4; ++round) {
        for (int t = 0; t < n; ++t)
            tile[t] = local[t][(in[t] + round) & 7];
        for (int t = 0; t < n; ++t) {
            sum[t] += tile[(t + round + 1) % n];
            local[t][(t + round) & 7] += sum[t];
        }
    }
    for (int t = 0; t < n; ++t) {
        out[t * resultsPerThread] = sum[t];
        out[t * resultsPerThread + 1] = local[t][in[t] & 7];
    }
}

// Which local a pointer names is known only at run time; it is taken before the barrier and
// written through after it.
__global__ void addressTakenBeforeBarrier(const int* in, int* out) {
    __shared__ int tile[1024];
    const Place p = place();
    int mine = in[p.g];
    int other = -in[p.g];
    int* chosen = (in[p.g] & 1) != 0 ? &mine : &other;
    tile[p.t] = mine;
    __syncthreads();
    *chosen += tile[p.n - 1 - p.t];
    out[p.g * resultsPerThread] = mine;
    out[p.g * resultsPerThread + 1] = other;
    reportPlace(p, out);
}

void addressTakenBeforeBarrierReference(int, int n, const int* in, int* out) {
    for (int t = 0; t < n; ++t) {
        const bool odd = (in[t] & 1) != 0;
        out[t * resultsPerThread] = in[t] + (odd ? in[n - 1 - t] : 0);
        out[t * resultsPerThread + 1] = -in[t] + (odd ? 0 : in[n - 1 - t]);
    }
}

// Barriers in a for loop that continue skips and break leaves, and in a while loop left between
// two barriers; every condition is the same for the whole block.
__global__ void loopsWithBreakAndContinue(const int* in, int* out, int rounds) {
    __shared__ int tile[1024];
    const Place p = place();
    int acc = in[p.g];
    for (int i = 0;; ++i) {
        if (i == rounds)
            break;
        if (i % 3 == 1)
            continue;
        tile[p.t] = acc;
        __syncthreads();
        acc += tile[(p.t + i) % p.n];
        __syncthreads();
    }
    int passes = 0;
    for (;;) {
        tile[p.t] = acc;
        __syncthreads();
        if (tile[0] > 100000 || ++passes == 3)
            break;
        acc -= tile[(p.t + 1) % p.n];
        __syncthreads();
    }
    out[p.g * resultsPerThread] = acc;
    out[p.g * resultsPerThread + 1] = passes;
    reportPlace(p, out);
}

void loopsWithBreakAndContinueReference(int, int n, const int* in, int* out) {
    constexpr int rounds = 7;  // as launched
    std::vector<int> acc(in, in + n), tile(n);
    for (int i = 0; i < rounds; ++i) {
        if (i % 3 == 1)
            continue;
        tile = acc;
        for (int t = 0; t < n; ++t)
            acc[t] += tile[(t + i) % n];
    }
    int passes = 0;
    for (;;) {
        tile = acc;
        if (tile[0] > 100000 || ++passes == 3)
            break;
        for (int t = 0; t < n; ++t)
            acc[t] -= tile[(t + 1) % n];
    }
    for (int t = 0; t < n; ++t) {
        out[t * resultsPerThread] = acc[t];
        out[t * resultsPerThread + 1] = passes;
    }
}

// A barrier under a condition of the block's index, and barriers, two in one branch, in both
// branches of an if/else the block agrees on.
__global__ void uniformConditions(const int* in, int* out) {
    __shared__ int tile[1024];
    const Place p = place();
    int v = in[p.g];
    if (blockIdx.x % 2 == 0) {
        tile[p.t] = v;
        __syncthreads();
        v = tile[p.n - 1 - p.t];
        __syncthreads();
    }
    if (blockIdx.x == 1) {
        tile[p.t] = v * 2;
        __syncthreads();
        v = tile[(p.t + 1) % p.n];
    } else {
        tile[p.t] = v + 1;
        __syncthreads();
        __syncthreads();
        v = tile[(p.t + 2) % p.n];
    }
    out[p.g * resultsPerThread] = v;
    reportPlace(p, out);
}

void uniformConditionsReference(int block, int n, const int* in, int* out) {
    std::vector<int> v(in, in + n), tile(n);
    if (block % 2 == 0)
        for (int t = 0; t < n; ++t)
            v[t] = in[n - 1 - t];
    for (int t = 0; t < n; ++t)
        tile[t] = block == 1 ? v[t] * 2 : v[t] + 1;
    for (int t = 0; t < n; ++t)
        out[t * resultsPerThread] = tile[(t + (block == 1 ? 1 : 2)) % n];
}

__global__ void barrierInALambda(const int* in, int* out) {
    __shared__ int tile[1024];
    const Place p = place();
    const auto rotated = [&](int value, int by) {
        tile[p.t] = value;
        __syncthreads();
        const int r = tile[(p.t + by) % p.n];
        __syncthreads();
        return r;
    };
    out[p.g * resultsPerThread] = rotated(in[p.g], 1) + rotated(in[p.g] * 2, 3);
    reportPlace(p, out);
}

void barrierInALambdaReference(int, int n, const int* in, int* out) {
    for (int t = 0; t < n; ++t)
        out[t * resultsPerThread] = in[(t + 1) % n] + 2 * in[(t + 3) % n];
}

// clang-format off
__global__ void barriersOnOneLine(const int* in, int* out) {
    __shared__ int tile[1024];
    const Place p = place();
    int v = in[p.g];
    tile[p.t] = v; __syncthreads(); v += tile[(p.t + 1) % p.n]; __syncthreads(); tile[p.t] = v; __syncthreads(); v += tile[(p.t + 2) % p.n];
    out[p.g * resultsPerThread] = v;
    reportPlace(p, out);
}
// clang-format on

void barriersOnOneLineReference(int, int n, const int* in, int* out) {
    std::vector<int> v(n);
    for (int t = 0; t < n; ++t)
        v[t] = in[t] + in[(t + 1) % n];
    for (int t = 0; t < n; ++t)
        out[t * resultsPerThread] = v[t] + v[(t + 2) % n];
}

// Shuffles within half a warp by the lower half's lanes only and within segments of 8 lanes, a
// ballot of the even lanes; the block's own sum through shared memory, and where each thread is.
// Only lanes that the block has are named: a shuffle from a missing lane is undefined.
__global__ void warpsAndBlockShape(const int* in, int* out) {
    __shared__ int tile[1024];
    const Place p = place();
    const int lane = p.t % 32;
    const int lanes = lanesInWarp(p);
    const unsigned existing = firstLanes(lanes);
    const int v = in[p.g];
    int neighbour = 0;
    if (lane < 16) {
        const int shuffled = __shfl_down_sync(existing & 0xffffu, v, 1, 16);
        neighbour = lane + 1 < lanes ? shuffled : v;
    }
    const int wholeSegments = lanes / 8 * 8;
    int segment = v;
    if (lane < wholeSegments)
        for (int offset = 4; offset > 0; offset /= 2)
            segment += __shfl_xor_sync(firstLanes(wholeSegments), segment, offset, 8);
    unsigned evenPositive = 0;
    if (lane % 2 == 0)
        evenPositive = __ballot_sync(existing & 0x55555555u, v > 0);
    tile[p.t] = v;
    __syncthreads();
    for (int step = 1; step < p.n; step *= 2) {
        const int add = p.t % (2 * step) == 0 && p.t + step < p.n ? tile[p.t + step] : 0;
        __syncthreads();
        tile[p.t] += add;
        __syncthreads();
    }
    out[p.g * resultsPerThread] = neighbour * 7 + segment;
    out[p.g * resultsPerThread + 1] = int(evenPositive);
    out[p.g * resultsPerThread + 2] = tile[0];
    reportPlace(p, out);
}

void warpsAndBlockShapeReference(int, int n, const int* in, int* out) {
    int sum = 0;
    for (int t = 0; t < n; ++t)
        sum += in[t];
    for (int t = 0; t < n; ++t) {
        const int lane = t % 32, base = t - lane, lanes = std::min(32, n - base);
        int neighbour = 0;
        if (lane < 16)
            neighbour = lane % 16 + 1 < 16 && lane + 1 < lanes ? in[t + 1] : in[t];
        int segment = in[t];
        if (lane < lanes / 8 * 8) {
            segment = 0;
            for (int l = lane / 8 * 8; l < lane / 8 * 8 + 8; ++l)
                segment += in[base + l];
        }
        unsigned evenPositive = 0;
        for (int l = 0; l < lanes && lane % 2 == 0; l += 2)
            evenPositive |= unsigned(in[base + l] > 0) << l;
        out[t * resultsPerThread] = neighbour * 7 + segment;
        out[t * resultsPerThread + 1] = int(evenPositive);
        out[t * resultsPerThread + 2] = sum;
    }
}

// Shuffles that every thread of the block passes, in one order, with full masks: down, up within
// segments of 8 lanes, across 16 by xor, of a double from a lane each thread picks, and a
// __syncwarp. A result from a lane the block lacks is undefined, and not used.
__global__ void shufflesInSequence(const int* in, int* out) {
    const Place p = place();
    const int lane = p.t % 32;
    const int lanes = lanesInWarp(p);
    const int v = in[p.g];
    const int down = __shfl_down_sync(~0u, v, 1);
    const int up = __shfl_up_sync(~0u, v * 2, 3, 8);
    const int across = __shfl_xor_sync(~0u, v, 5, 16);
    const double picked = __shfl_sync(~0u, double(v) * 0.5, (lane * 7 + 3) % lanes);
    __syncwarp();
    out[p.g * resultsPerThread] = (lane + 1 < lanes ? down : v) * 3 + up;
    out[p.g * resultsPerThread + 1] = (lane ^ 5) < lanes ? across : v;
    out[p.g * resultsPerThread + 2] = int(picked * 4.0);
    reportPlace(p, out);
}

void shufflesInSequenceReference(int, int n, const int* in, int* out) {
    for (int t = 0; t < n; ++t) {
        const int lane = t % 32, base = t - lane, lanes = std::min(32, n - base);
        const int down = lane + 1 < lanes ? in[t + 1] : in[t], up = lane % 8 >= 3 ? in[t - 3] : in[t];
        out[t * resultsPerThread] = down * 3 + 2 * up;
        out[t * resultsPerThread + 1] = (lane ^ 5) < lanes ? in[base + (lane ^ 5)] : in[t];
        out[t * resultsPerThread + 2] = 2 * in[base + (lane * 7 + 3) % lanes];
    }
}

// Shuffles of whole warps under conditions each warp agrees on: the even warps shuffle while the
// odd ones wait at the barrier, then the first warp sums the warps' first values by shuffles
// while the others go on to return.
__global__ void warpsThatMeetApart(const int* in, int* out) {
    __shared__ int firsts[32];
    const Place p = place();
    const int lane = p.t % 32, warp = p.t / 32;
    int v = in[p.g];
    float half = float(v) * 0.5f;
    if (warp % 2 == 0) {
        v += __shfl_sync(~0u, v, 0);
        half += __shfl_up_sync(~0u, half, 1);
        v += __shfl_up_sync(~0u, v, 1);
    }
    if (lane == 0)
        firsts[warp] = v;
    __syncthreads();
    int sum = -1;
    if (warp == 0) {
        sum = lane < (p.n + 31) / 32 ? firsts[lane] : 0;
        for (int offset = 16; offset > 0; offset /= 2)
            sum += __shfl_xor_sync(~0u, sum, offset);
    }
    out[p.g * resultsPerThread] = v;
    out[p.g * resultsPerThread + 1] = sum;
    out[p.g * resultsPerThread + 2] = int(half * 4.0f);
    reportPlace(p, out);
}

void warpsThatMeetApartReference(int, int n, const int* in, int* out) {
    std::vector<int> v(in, in + n), quadrupled(n);
    for (int t = 0; t < n; ++t)
        quadrupled[t] = 2 * in[t];
    for (int base = 0; base < n; base += 64) {
        const int lanes = std::min(32, n - base);
        std::vector<int> broadcast(lanes);
        for (int l = 0; l < lanes; ++l)
            broadcast[l] = in[base + l] + in[base];
        for (int l = 0; l < lanes; ++l) {
            v[base + l] = broadcast[l] + broadcast[l > 0 ? l - 1 : l];
            quadrupled[base + l] = 2 * (in[base + l] + in[base + (l > 0 ? l - 1 : l)]);
        }
    }
    int sum = 0;
    for (int first = 0; first < n; first += 32)
        sum += v[first];
    for (int t = 0; t < n; ++t) {
        out[t * resultsPerThread] = v[t];
        out[t * resultsPerThread + 1] = t < 32 ? sum : -1;
        out[t * resultsPerThread + 2] = quadrupled[t];
    }
}

// Two arrays in the launch's dynamic shared memory, each read reversed after the barrier.
__global__ void dynamicShared(const int* in, int* out) {
    extern __shared__ int staged[];
    const Place p = place();
    staged[p.t] = in[p.g];
    staged[p.n + p.t] = in[p.g] * 3;
    __syncthreads();
    out[p.g * resultsPerThread] = staged[p.n - 1 - p.t] - staged[2 * p.n - 1 - p.t];
    reportPlace(p, out);
}

void dynamicSharedReference(int, int n, const int* in, int* out) {
    for (int t = 0; t < n; ++t)
        out[t * resultsPerThread] = -2 * in[n - 1 - t];
}

// Values of every width that a thread keeps from before its block's first barrier to after its
// third, with one made after the first and used after the second and third, and one chosen on a
// branch: the threads pass the same barriers in one order, so the compiler runs them as loops.
__global__ void valuesKeptInSequence(const int* in, int* out) {
    __shared__ int tile[1024];
    const Place p = place();
    const int v = in[p.g];
    const double wide = v * 0.5;
    const float narrow = float(v) * 0.25f;
    const bool odd = (v & 1) != 0;
    const short low = short(v * 3);
    const int chosen = v > 0 ? in[(p.g + 1) % (2 * p.n)] * 5 : -v + int(blockIdx.x);
    tile[p.t] = v;
    __syncthreads();
    const int mirrored = tile[p.n - 1 - p.t];
    const long long sum = (long long)v * 8589934592LL + mirrored;
    __syncthreads();
    tile[p.t] = mirrored + low;
    __syncthreads();
    out[p.g * resultsPerThread] = int(wide * 4.0) + int(narrow * 8.0f) + (odd ? 1 : 0);
    out[p.g * resultsPerThread + 1] = chosen + tile[(p.t + 1) % p.n];
    out[p.g * resultsPerThread + 2] = int(sum % 1000) + mirrored;
    reportPlace(p, out);
}

void valuesKeptInSequenceReference(int block, int n, const int* in, int* out) {
    for (int t = 0; t < n; ++t) {
        const int v = in[t], mirrored = in[n - 1 - t], next = (t + 1) % n;
        const int following = block == 0 || t + 1 < n ? in[t + 1] : in[-block * n];  // in[(g + 1) % (2n)]
        out[t * resultsPerThread] = 4 * v + ((v & 1) != 0 ? 1 : 0);
        out[t * resultsPerThread + 1] = (v > 0 ? following * 5 : -v + block) + in[n - 1 - next] + short(in[next] * 3);
        out[t * resultsPerThread + 2] = int(((long long)v * 8589934592LL + mirrored) % 1000) + mirrored;
    }
}

// The tutorials' tiled kernel: the threads past the end of the data return before the tile's
// barriers, which the others meet, as a GPU since sm_70 counts exited threads as arrived. The
// threads pass them in one order, so the compiler runs them as loops.
__global__ void tileOfTheThreadsInRange(const int* in, int* out, int count) {
    __shared__ int tile[1024];
    const Place p = place();
    reportPlace(p, out);
    if (p.g >= count)
        return;
    const int inRange = min(p.n, count - int(blockIdx.x) * p.n);
    tile[p.t] = in[p.g];
    __syncthreads();
    const int mirrored = tile[inRange - 1 - p.t];
    __syncthreads();
    tile[p.t] = 2 * mirrored;
    __syncthreads();
    out[p.g * resultsPerThread] = tile[(p.t + 1) % inRange] + mirrored;
}

// The count the tile kernel gets: all of the first block, and a part of the second that leaves
// out whole warps of the larger blocks.
int tileCount(int n) { return 2 * n - n / 3 - 1; }

void tileOfTheThreadsInRangeReference(int block, int n, const int* in, int* out) {
    const int inRange = std::min(n, tileCount(n) - block * n);
    for (int t = 0; t < inRange; ++t)
        out[t * resultsPerThread] = 2 * in[inRange - 1 - (t + 1) % inRange] + in[inRange - 1 - t];
}

// Each thread meets at the barrier in the loop as often as it likes, none to twice, and then
// returns: those left go on meeting there.
__global__ void barriersAsOftenAsEachThreadLikes(const int* in, int* out) {
    __shared__ int tile[1024];
    const Place p = place();
    reportPlace(p, out);
    tile[p.t] = in[p.g];
    __syncthreads();
    int sum = 0;
    for (int round = 0; round < p.t % 3; ++round) {
        __syncthreads();
        sum += tile[(p.t + round + 1) % p.n] * (round + 1);
    }
    out[p.g * resultsPerThread] = sum;
}

void barriersAsOftenAsEachThreadLikesReference(int, int n, const int* in, int* out) {
    for (int t = 0; t < n; ++t) {
        int sum = 0;
        for (int round = 0; round < t % 3; ++round)
            sum += in[(t + round + 1) % n] * (round + 1);
        out[t * resultsPerThread] = sum;
    }
}

// Half the threads return at once and the others meet twice, with a local array indexed at run
// time across the barriers, so the compiler makes coroutines of them.
__global__ void evenThreadsMeetTwice(const int* in, int* out) {
    __shared__ int first[1024], second[1024];
    const Place p = place();
    reportPlace(p, out);
    if (p.t % 2 == 1)
        return;
    const int q = p.t / 2, evens = (p.n + 1) / 2;
    int local[4];
    for (int k = 0; k < 4; ++k)
        local[k] = in[p.g] * (k + 1);
    first[p.t] = local[in[p.g] & 3];
    __syncthreads();
    local[q & 3] += first[2 * ((q + 1) % evens)];
    second[p.t] = local[(q + 1) & 3];
    __syncthreads();
    out[p.g * resultsPerThread] = second[2 * ((q + evens - 1) % evens)];
    out[p.g * resultsPerThread + 1] = local[in[p.g] & 3];
}

void evenThreadsMeetTwiceReference(int, int n, const int* in, int* out) {
    const int evens = (n + 1) / 2;
    std::vector<std::vector<int>> local(n, std::vector<int>(4));
    std::vector<int> first(n), second(n);
    for (int t = 0; t < n; t += 2) {
        for (int k = 0; k < 4; ++k)
            local[t][k] = in[t] * (k + 1);
        first[t] = local[t][in[t] & 3];
    }
    for (int t = 0; t < n; t += 2) {
        const int q = t / 2;
        local[t][q & 3] += first[2 * ((q + 1) % evens)];
        second[t] = local[t][(q + 1) & 3];
    }
    for (int t = 0; t < n; t += 2) {
        out[t * resultsPerThread] = second[2 * ((t / 2 + evens - 1) % evens)];
        out[t * resultsPerThread + 1] = local[t][in[t] & 3];
    }
}

// What the thread at linear index t of a block of `shape` reports as its place (reportPlace).
int placeOf(int t, dim3 shape) {
    const int x = t % int(shape.x), y = t / int(shape.x) % int(shape.y), z = t / int(shape.x) / int(shape.y);
    return x + 100 * y + 10000 * z;
}

TEST(Split, KernelsGiveThePlainLoopsResultsInEveryBlockShape) {
    using Launch = void (*)(dim3 block, const int* in, int* out);
    struct Case {
        const char* name;
        Launch launch;
        void (*reference)(int block, int n, const int* in, int* out);
    } cases[] = {
        {"values and local arrays live across barriers",
         [](dim3 b, const int* in, int* out) { liveAcrossBarriers<<<dim3(blocks), b>>>(in, out); },
         liveAcrossBarriersReference},
        {"the address of a local taken before a barrier",
         [](dim3 b, const int* in, int* out) { addressTakenBeforeBarrier<<<dim3(blocks), b>>>(in, out); },
         addressTakenBeforeBarrierReference},
        {"barriers in loops with break and continue",
         [](dim3 b, const int* in, int* out) { loopsWithBreakAndContinue<<<dim3(blocks), b>>>(in, out, 7); },
         loopsWithBreakAndContinueReference},
        {"barriers under conditions the block agrees on",
         [](dim3 b, const int* in, int* out) { uniformConditions<<<dim3(blocks), b>>>(in, out); },
         uniformConditionsReference},
        {"a barrier in a lambda", [](dim3 b, const int* in, int* out) { barrierInALambda<<<dim3(blocks), b>>>(in, out); },
         barrierInALambdaReference},
        {"several barriers on one line",
         [](dim3 b, const int* in, int* out) { barriersOnOneLine<<<dim3(blocks), b>>>(in, out); },
         barriersOnOneLineReference},
        {"warp operations with partial masks and widths, and the block's sum",
         [](dim3 b, const int* in, int* out) { warpsAndBlockShape<<<dim3(blocks), b>>>(in, out); },
         warpsAndBlockShapeReference},
        {"values of every width kept between barriers that every thread passes",
         [](dim3 b, const int* in, int* out) { valuesKeptInSequence<<<dim3(blocks), b>>>(in, out); },
         valuesKeptInSequenceReference},
        {"shuffles that every thread passes",
         [](dim3 b, const int* in, int* out) { shufflesInSequence<<<dim3(blocks), b>>>(in, out); },
         shufflesInSequenceReference},
        {"shuffles of some warps while others wait at a barrier or have returned",
         [](dim3 b, const int* in, int* out) { warpsThatMeetApart<<<dim3(blocks), b>>>(in, out); },
         warpsThatMeetApartReference},
        {"a tile whose threads past the end of the data return before its barriers",
         [](dim3 b, const int* in, int* out) {
             tileOfTheThreadsInRange<<<dim3(blocks), b>>>(in, out, tileCount(int(b.x * b.y * b.z)));
         },
         tileOfTheThreadsInRangeReference},
        {"barriers as often as each thread likes",
         [](dim3 b, const int* in, int* out) { barriersAsOftenAsEachThreadLikes<<<dim3(blocks), b>>>(in, out); },
         barriersAsOftenAsEachThreadLikesReference},
        {"half the threads return, the others meet twice",
         [](dim3 b, const int* in, int* out) { evenThreadsMeetTwice<<<dim3(blocks), b>>>(in, out); },
         evenThreadsMeetTwiceReference},
        {"dynamic shared memory",
         [](dim3 b, const int* in, int* out) {
             dynamicShared<<<dim3(blocks), b, 2 * b.x * b.y * b.z * sizeof(int)>>>(in, out);
         },
         dynamicSharedReference},
    };
    for (const dim3 shape : {dim3(32), dim3(48), dim3(100), dim3(8, 4, 2), dim3(7, 3, 5), dim3(1024)}) {
        const int n = int(shape.x * shape.y * shape.z), threads = blocks * n;
        std::vector<int> in(threads);
        for (int i = 0; i < threads; ++i)
            in[i] = (i * 7919) % 1001 - 500;
        int* deviceIn = nullptr;
        int* deviceOut = nullptr;
        cudaMalloc(&deviceIn, threads * sizeof(int));
        cudaMalloc(&deviceOut, threads * resultsPerThread * sizeof(int));
        cudaMemcpy(deviceIn, in.data(), threads * sizeof(int), cudaMemcpyHostToDevice);
        const std::string block = std::to_string(shape.x) + "x" + std::to_string(shape.y) + "x" + std::to_string(shape.z);
        for (const Case& c : cases) {
            std::vector<int> result(threads * resultsPerThread, 0), expected(result.size(), 0);
            cudaMemcpy(deviceOut, result.data(), result.size() * sizeof(int), cudaMemcpyHostToDevice);
            c.launch(shape, deviceIn, deviceOut);
            ASSERT_EQ(cudaGetLastError(), cudaSuccess) << c.name << ", block " << block;
            cudaMemcpy(result.data(), deviceOut, result.size() * sizeof(int), cudaMemcpyDeviceToHost);
            for (int b = 0; b < blocks; ++b) {
                c.reference(b, n, &in[b * n], &expected[b * n * resultsPerThread]);
                for (int t = 0; t < n; ++t)
                    expected[(b * n + t) * resultsPerThread + 3] = placeOf(t, shape);
            }
            for (std::size_t i = 0; i < result.size(); ++i)
                ASSERT_EQ(result[i], expected[i]) << c.name << ", block " << block << ", thread "
                                                  << i / resultsPerThread << ", result " << i % resultsPerThread;
        }
        cudaFree(deviceIn);
        cudaFree(deviceOut);
    }
}

}  // namespace
